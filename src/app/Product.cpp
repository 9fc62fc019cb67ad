// Reads the product's names from the text of the installer's PRODUCT resource.
#include "app/Product.h"

#include <map>

#include "framework/SysUtils.h"

ProductConstants ProductFromText(const std::string& text) {
    ProductConstants product;
    const std::map<std::string, std::string ProductConstants::*> fields = {
        {"exe", &ProductConstants::exe_name},       {"name", &ProductConstants::display_name},
        {"folder", &ProductConstants::folder_name}, {"window", &ProductConstants::window_title},
        {"maker", &ProductConstants::maker_name},   {"stem", &ProductConstants::installer_name},
        {"version", &ProductConstants::version},    {"id", &ProductConstants::id},
        {"shortcuts", &ProductConstants::shortcuts}, {"url", &ProductConstants::url},
        {"help", &ProductConstants::help}};
    // The product's pages are the maker's choice; every other key is always given.
    const auto optional = [](const std::string& key) { return key == "url" || key == "help"; };
    std::map<std::string, bool> seen;
    // The scope came after the other keys: a product without it installs for the machine, as every
    // product did before.
    bool scopeSeen = false;
    if (!text.empty() && text.back() != '\n') throw Exception("The product's last line has no end");
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) throw Exception("The product holds a line without \"=\": " + line);
        const std::string key = line.substr(0, equals);
        if (key == "scope") {
            if (scopeSeen) throw Exception("The product gives scope twice");
            scopeSeen = true;
            if (!ScopeSettingFromText(line.substr(equals + 1), product.scope))
                throw Exception("The product's scope is none of machine, user and both: " + line.substr(equals + 1));
            continue;
        }
        const auto field = fields.find(key);
        if (field == fields.end()) throw Exception("The product holds an unknown key: " + key);
        if (seen[key]) throw Exception("The product gives " + key + " twice");
        seen[key] = true;
        product.*(field->second) = line.substr(equals + 1);
    }
    for (const auto& [key, field] : fields)
        if (!seen[key] && !optional(key)) throw Exception("The product has no " + key);
    return product;
}
