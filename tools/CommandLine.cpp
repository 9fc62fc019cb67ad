// The tools' shared command-line parser.
#include "CommandLine.h"

#include <algorithm>

namespace tools {

// Sorts the words into positionals, options and the help flag in one pass from left to right,
// throwing UsageError at the first bad option. A repeated option keeps its last value.
Args Parse(const std::vector<std::string>& args, const std::vector<std::string>& valued,
           const std::vector<std::string>& flags) {
    Args out;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and single-dash words such as "-5" count as positional; "-h" is the only
        // short option.
        if (optionsEnded || a.size() < 2 || a[0] != '-' || (a[1] != '-' && a != "-h")) {
            out.positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else {
            const size_t eq = a.find('=');
            // For "--size=5" eq is 6, so four characters from index 2 give "size".
            const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const auto is = [&](const std::vector<std::string>& names) {
                return std::find(names.begin(), names.end(), name) != names.end();
            };
            if (is(valued)) {
                // "--name=" gives an empty value. Without "=", the next word is taken as it
                // stands, even "--".
                if (eq != std::string::npos)
                    out.options[name] = a.substr(eq + 1);
                else if (i + 1 < args.size())
                    out.options[name] = args[++i];
                else
                    throw UsageError{"--" + name + " needs a value"};
            } else if (is(flags)) {
                if (eq != std::string::npos) throw UsageError{"--" + name + " takes no value"};
                out.options[name] = "1";
            } else {
                throw UsageError{"unknown option --" + name};
            }
        }
    }
    return out;
}

}  // namespace tools
