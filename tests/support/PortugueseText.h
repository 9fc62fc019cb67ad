// Whether a text the installer or the uninstaller shows speaks Portuguese around the system's words.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace portuguese_text {

// A word of English in text once the system's own words (systemWords, as the stand-ins answer) are
// taken out, or empty. The words are ones an English reason cannot do without ("is", "the", "cannot",
// "may"); no Portuguese word, path or name in these tests is one of them.
inline std::string EnglishWord(std::string text, const std::vector<std::string>& systemWords = {}) {
    for (const std::string& system : systemWords)
        for (size_t at; !system.empty() && (at = text.find(system)) != std::string::npos;) text.erase(at, system.size());
    static const std::set<std::string> english = {
        "the", "is", "are", "of", "and", "not", "cannot", "could", "be", "it", "its", "in", "way", "needed",
        "free", "may", "by", "was", "has", "with", "which", "this", "that", "to", "there", "stay", "stays",
        "lies", "outside", "carries", "file", "changed", "renamed", "read", "set", "list", "runs", "entry", "own"};
    std::string word;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            word += static_cast<char>(c | 0x20);
            continue;
        }
        if (english.count(word)) return word;
        word.clear();
    }
    return std::string();
}

}  // namespace portuguese_text
