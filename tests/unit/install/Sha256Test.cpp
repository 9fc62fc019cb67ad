// SHA-256 against digests made by another implementation (Python's hashlib): the padding's edges
// (55, 56 and 64 bytes), and input fed in pieces of every size giving the digest of the whole.
#include <gtest/gtest.h>

#include <string>

#include "install/Sha256.h"

// Checks each message against one expected digest by two routes, the one-shot Sha256Hex and a
// Sha256 object fed in pieces, so a failure shows which route broke.
TEST(Sha256, KnownDigests) {
    std::string counting;
    // Bytes 0 to 118 all differ, so misplaced input shows, which a run of 'a' would hide; 119 is
    // 64 + 55, the most that two blocks hold with padding.
    for (int i = 0; i < 119; ++i) counting += static_cast<char>(i);
    const struct { std::string data; const char* digest; } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {counting, "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sha256Hex(c.data.data(), c.data.size()), c.digest) << c.data.size() << " bytes";
        // 63 and 65 straddle the 64-byte block, so the split drifts through it.
        for (size_t piece : {1, 3, 63, 64, 65, 1000}) {
            Sha256 hash;
            // The empty message skips Update altogether; 119 bytes by 65 gives 65, then 54.
            for (size_t at = 0; at < c.data.size(); at += piece)
                hash.Update(c.data.data() + at, std::min(piece, c.data.size() - at));
            EXPECT_EQ(hash.HexDigest(), c.digest) << c.data.size() << " bytes in pieces of " << piece;
        }
    }
}
