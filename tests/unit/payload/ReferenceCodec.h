// A slow, step-by-step model of the block coder and decoder: the oracle the fast codec is checked against.
//
// The coder follows the format's defining steps with 16-bit positions and the control word as a 16-bit
// value, reading the chunk through a copy padded with zeros (the run and match loops test a byte before
// they test the position, and the hash reads two bytes past the last one). The decoder checks every
// bound and reports a malformed block by returning false.
#pragma once
#include <cstdint>
#include <vector>

namespace reference {

inline std::vector<uint8_t> CompressBlock(const std::vector<uint8_t>& chunk) {
    const uint16_t n = static_cast<uint16_t>(chunk.size());
    std::vector<uint8_t> S(chunk);
    S.resize(chunk.size() + 3, 0);
    std::vector<uint8_t> D(chunk.size() + 6, 0);
    int16_t table[4096];
    for (int16_t& entry : table) entry = -1;

    D[0] = 0x40;
    uint16_t X = 0, Y = 3, Z = 1, B = 0, C = 0;
    while (X < n && Y <= n) {
        if (B > 15) {
            D[Z] = uint8_t(C >> 8);
            D[Z + 1] = uint8_t(C);
            Z = Y;
            Y = uint16_t(Y + 2);
            B = 0;
        }
        uint16_t R = 1;
        while (S[X + R] == S[X] && R < 4095 && X + R < n) ++R;
        if (R >= 16) {
            D[Y] = 0;
            D[Y + 1] = uint8_t((R - 16) >> 8);
            D[Y + 2] = uint8_t(R - 16);
            D[Y + 3] = S[X];
            Y = uint16_t(Y + 4);
            X = uint16_t(X + R);
            C = uint16_t(C * 2 + 1);
        } else {
            // FindMatch at X
            const uint32_t h = (((((uint32_t(S[X]) * 16) ^ S[X + 1]) * 16 ^ S[X + 2]) * 40543u) >> 4) & 0xFFF;
            const int16_t P = table[h];
            bool found = false;
            uint16_t M = 0;
            if (P != -1 && int32_t(X) - int32_t(P) < 4096) {
                while (M < 18 && S[X + M] == S[P + M] && X + M < n) ++M;
                found = M >= 3;
            }
            table[h] = int16_t(X);
            if (found) {
                const uint16_t K = uint16_t((X - P) * 16 + (M - 3));
                D[Y] = uint8_t(K >> 8);
                D[Y + 1] = uint8_t(K);
                Y = uint16_t(Y + 2);
                X = uint16_t(X + M);
                C = uint16_t(C * 2 + 1);
            } else {
                D[Y] = S[X];
                Y = uint16_t(Y + 1);
                X = uint16_t(X + 1);
                C = uint16_t(C * 2);
            }
        }
        B = uint16_t(B + 1);
    }
    C = B == 0 ? 0 : uint16_t(C << (16 - B));
    D[Z] = uint8_t(C >> 8);
    D[Z + 1] = uint8_t(C);
    if (Y > n) {
        D[0] = 0x80;
        for (uint16_t i = 0; i < n; ++i) D[1 + i] = S[i];
        D.resize(n + 1u);
    } else {
        D.resize(Y);
    }
    return D;
}

// Decodes `block` into `out`; false for a block the fast decoder must reject.
inline bool DecompressBlock(const std::vector<uint8_t>& block, std::vector<uint8_t>& out) {
    const size_t L = block.size();
    out.clear();
    if (L == 0 || L > 32784) return false;
    if (block[0] == 0x80) {
        out.assign(block.begin() + 1, block.end());
        return true;
    }
    if (L < 3) return false;
    size_t X = 3;
    unsigned C = unsigned(block[1]) * 256 + block[2];
    int F = 16;
    while (X < L) {
        if (F == 0) {
            if (X + 2 >= L) return false;
            C = unsigned(block[X]) * 256 + block[X + 1];
            X += 2;
            F = 16;
        }
        if ((C & 0x8000) == 0) {
            out.push_back(block[X]);
            X += 1;
        } else {
            if (X + 2 > L) return false;
            const size_t O = size_t(block[X]) * 16 + (block[X + 1] >> 4);
            if (O == 0) {
                if (X + 4 > L) return false;
                const size_t N = size_t(block[X + 1]) * 256 + block[X + 2] + 16;
                out.insert(out.end(), N, block[X + 3]);
                X += 4;
            } else {
                const size_t N = (block[X + 1] & 0x0F) + 3;
                if (O > out.size()) return false;
                for (size_t k = 0; k < N; ++k) out.push_back(out[out.size() - O]);
                X += 2;
            }
        }
        if (out.size() > 32783) return false;
        C = (C << 1) & 0xFFFF;
        F -= 1;
    }
    return true;
}

}  // namespace reference
