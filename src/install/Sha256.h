// SHA-256 (FIPS 180-4): what the install record keeps of each file's content, and what the installer
// checks its whole payload against.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void Update(const void* data, size_t size);
    using Words = std::array<uint32_t, 8>;
    // The digest as 64 lower-case hex digits; the object then starts over.
    std::string HexDigest();
    // The same as its eight words (a quarter of the room a digest in hex takes), and those in hex.
    Words Digest();
    static std::string Hex(const Words& digest);

private:
    void Block(const uint8_t* block);
    void Blocks(const uint8_t* data, size_t count);  // count blocks of 64 bytes, the fastest way there is
    uint32_t state_[8];
    uint8_t pending_[64];
    size_t pendingSize_ = 0;
    uint64_t total_ = 0;  // bytes hashed
};

// The SHA-256 of size bytes at data, as 64 lower-case hex digits.
std::string Sha256Hex(const void* data, size_t size);
