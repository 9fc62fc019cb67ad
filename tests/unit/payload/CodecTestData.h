// Byte builders and seeded data generators shared by the codec and container tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testdata {

using Bytes = std::vector<uint8_t>;

// "40 80 00" -> {0x40, 0x80, 0x00}; spaces are ignored.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char ch : text)
        if (ch != ' ') digits += ch;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const Bytes& bytes, size_t limit = 64) {
    std::string out;
    char cell[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        out += cell;
    }
    if (bytes.size() > limit) out += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Small deterministic generator (seeded per case, the seed is printed by the tests that use it).
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return uint32_t((state_ * 0x2545F4914F6CDD1Dull) >> 32);
    }
    uint32_t Below(uint32_t bound) { return Next() % bound; }

private:
    uint64_t state_;
};

enum class Shape { Random, Text, FewSymbols, Runs, FarRepeats };

inline const char* ShapeName(Shape shape) {
    switch (shape) {
    case Shape::Random: return "random";
    case Shape::Text: return "text";
    case Shape::FewSymbols: return "few-symbols";
    case Shape::Runs: return "runs";
    case Shape::FarRepeats: return "far-repeats";
    }
    return "?";
}

// Data of a given shape: incompressible bytes, words, a 3-letter alphabet (dense short matches),
// runs of every length around the run limits, and a block repeated beyond the match window.
inline Bytes Make(Shape shape, size_t size, uint64_t seed) {
    Rng rng(seed);
    Bytes out;
    out.reserve(size);
    static const char* const words[] = {"the ", "codec ", "block ", "window ", "match ", "of ", "a ", "run ",
                                        "control\n", "word, ", "Vardo ", "Scan ", "installer ", "=", "0x40 "};
    while (out.size() < size) {
        switch (shape) {
        case Shape::Random: out.push_back(uint8_t(rng.Next())); break;
        case Shape::Text: {
            const std::string word = words[rng.Below(sizeof words / sizeof words[0])];
            out.insert(out.end(), word.begin(), word.end());
            break;
        }
        case Shape::FewSymbols: out.push_back(uint8_t('a' + rng.Below(3))); break;
        case Shape::Runs: {
            static const uint32_t lengths[] = {1, 2, 3, 15, 16, 17, 18, 19, 4094, 4095, 4096, 4111, 5000};
            const uint32_t length = rng.Below(4) == 0 ? lengths[rng.Below(13)] : 1 + rng.Below(40);
            out.insert(out.end(), length, uint8_t(rng.Below(4)));
            break;
        }
        case Shape::FarRepeats: {
            // 5000 bytes of words, then the same again: the repeat lies outside the 4095-byte window.
            const Bytes part = Make(Shape::Text, 5000, seed + 1);
            while (out.size() < size) out.insert(out.end(), part.begin(), part.end());
            break;
        }
        }
    }
    out.resize(size);
    return out;
}

}  // namespace testdata
