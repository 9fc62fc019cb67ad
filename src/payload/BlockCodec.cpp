// Block codec of the compressed FileData container: the coder, the bounds-checked decoder and the hash table.
#include "BlockCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the word-wide compares below count equal bytes from the low end of a word"
#endif

namespace {

constexpr uint32_t kHashEntries = 4096;
constexpr int16_t kEmpty = -32768;
constexpr uint32_t kWindow = 4096;  // a match reaches back at most kWindow - 1 bytes
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 18;
constexpr uint32_t kMinRun = 16;
constexpr uint32_t kMaxRun = 4095;
constexpr uint32_t kGroupItems = 16;
constexpr uint8_t kKindStored = 0x80;
constexpr uint8_t kKindCompressed = 0x40;

// The process's one hash table: allocated before main runs, freed at exit.
struct HashTable {
    int16_t* entries;
    HashTable() : entries(blockcodec_detail::AllocateHashTable(std::malloc)) {}
    ~HashTable() { std::free(entries); }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
};
HashTable g_hashTable;

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Copy8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

inline uint32_t LowZeroBytes(uint64_t differing) { return static_cast<uint32_t>(__builtin_ctzll(differing)) / 8; }

// Length of the stretch of bytes equal to p[0] that starts at p, at most `limit` (limit >= 1).
inline uint32_t RunLength(const uint8_t* p, uint32_t limit) {
    const uint64_t pattern = p[0] * 0x0101010101010101ull;
    uint32_t r = 1;
    while (r + 8 <= limit) {
        const uint64_t differing = Load64(p + r) ^ pattern;
        if (differing != 0) return r + LowZeroBytes(differing);
        r += 8;
    }
    while (r < limit && p[r] == p[0]) ++r;
    return r;
}

// Number of leading bytes a and b share, at most `limit` (limit <= kMaxMatch).
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t m = 0;
    if (limit >= 16) {
        uint64_t differing = Load64(a) ^ Load64(b);
        if (differing != 0) return LowZeroBytes(differing);
        differing = Load64(a + 8) ^ Load64(b + 8);
        if (differing != 0) return 8 + LowZeroBytes(differing);
        m = 16;
    }
    while (m < limit && a[m] == b[m]) ++m;
    return m;
}

// Hash of the three bytes at the low end of `bytes` (the first in the lowest byte).
inline uint32_t HashOf(uint32_t bytes) {
    const uint32_t key = (bytes & 0xFF) << 8 ^ (bytes >> 4 & 0xFF0) ^ (bytes >> 16 & 0xFF);
    return (key * 40543u >> 4) & (kHashEntries - 1);
}

inline void EmitRun(uint8_t*& op, uint32_t count, uint8_t byte) {
    const uint32_t extra = count - kMinRun;
    op[0] = 0;
    op[1] = uint8_t(extra >> 8);
    op[2] = uint8_t(extra);
    op[3] = byte;
    op += 4;
}

inline void EmitMatch(uint8_t*& op, uint32_t distance, uint32_t length) {
    const uint32_t code = distance * 16 + (length - kMinMatch);
    op[0] = uint8_t(code >> 8);
    op[1] = uint8_t(code);
    op += 2;
}

[[noreturn]] void Corrupt(const std::string& what) { throw EBlockCodecError("Corrupt block: " + what); }

[[noreturn]] void ItemPastEnd(const char* item, uint32_t at, uint32_t needs, uint32_t size) {
    Corrupt(std::string(item) + " at " + IntToStr(at) + " needs " + IntToStr(needs) + " bytes, past the block's end at " +
            IntToStr(size));
}

[[noreturn]] void OutputTooLong(const std::string& item, uint32_t at, uint32_t count) {
    Corrupt(item + " at output " + IntToStr(at) + " makes the output " + IntToStr(uint64_t(at) + count) +
            " bytes, above " + IntToStr(kBlockChunkSize));
}

}  // namespace

int16_t* blockcodec_detail::AllocateHashTable(void* (*allocate)(std::size_t)) {
    void* memory = allocate(kHashEntries * sizeof(int16_t));
    if (memory == nullptr) throw EBlockCodecError("Block codec : no memory for HASH table");
    return static_cast<int16_t*>(memory);
}

uint32_t CompressBlock(const uint8_t* source, uint8_t* dest, uint32_t size) {
    if (size > kBlockChunkSize)
        throw EBlockCodecError("Block codec: chunk of " + IntToStr(size) + " bytes exceeds " + IntToStr(kBlockChunkSize));
    int16_t* const table = g_hashTable.entries;
    // Empty entries hold -32768 rather than -1: like a position from 32768 on (which is stored as
    // -32768 and up) it is never in reach, and its distance from any position masks to a byte
    // inside the chunk, which the probe below relies on.
    std::fill_n(table, kHashEntries, kEmpty);

    const uint8_t* const s = source;
    const uint8_t* const end = s + size;
    const uint8_t* ip = s;
    uint8_t* op = dest + 3;
    uint8_t* const opLimit = dest + size;  // past it the block is no shorter than the chunk: stored
    uint8_t* control = dest + 1;
    // The current group's flags behind a marker bit: 1 << items | flags of those items.
    uint32_t flags = 1;
    dest[0] = kKindCompressed;

    // While 16 bytes or more are left, with word-wide reads that stay inside the chunk.
    const uint8_t* const wideStop = size >= 16 ? end - 15 : s;
    while (ip < wideStop && op <= opLimit) {
        if (flags >= 1u << kGroupItems) {
            control[0] = uint8_t(flags >> 8);
            control[1] = uint8_t(flags);
            control = op;
            op += 2;
            flags = 1;
        }
        const uint64_t here = Load64(ip);
        if (uint8_t(here >> 8) == uint8_t(here)) {
            const uint32_t left = uint32_t(end - ip);
            const uint32_t run = RunLength(ip, left < kMaxRun ? left : kMaxRun);
            if (run >= kMinRun) {
                EmitRun(op, run, uint8_t(here));
                ip += run;
                flags = flags << 1 | 1;
                continue;
            }
        }
        const uint32_t x = uint32_t(ip - s);
        const uint32_t h = HashOf(uint32_t(here));
        const uint32_t distance = x - uint32_t(int32_t(table[h]));
        table[h] = static_cast<int16_t>(x);
        // A distance of kWindow or more (an empty entry, a position from 32768 on, or one too far
        // back) still names a readable byte of the chunk here, so the three tests fold into one:
        // in data that does not compress, a branch on the distance alone would go either way at random.
        const uint32_t back = distance & (kWindow - 1);
        const uint64_t differing = here ^ Load64(ip - back);
        const uint32_t miss = distance >> 12 | uint32_t(differing & 0xFFFFFF);
        if (miss == 0) {
            uint32_t length;
            if (differing != 0) {
                length = LowZeroBytes(differing);
            } else {
                const uint64_t further = Load64(ip + 8) ^ Load64(ip + 8 - back);
                if (further != 0) {
                    length = 8 + LowZeroBytes(further);
                } else {
                    const uint32_t left = uint32_t(end - ip);
                    const uint32_t limit = left < kMaxMatch ? left : kMaxMatch;
                    length = 16;
                    while (length < limit && ip[length] == (ip - back)[length]) ++length;
                }
            }
            EmitMatch(op, back, length);
            ip += length;
            flags = flags << 1 | 1;
            continue;
        }
        *op++ = uint8_t(here);
        ++ip;
        flags <<= 1;
    }

    // The last bytes, one at a time.
    while (ip < end && op <= opLimit) {
        if (flags >= 1u << kGroupItems) {
            control[0] = uint8_t(flags >> 8);
            control[1] = uint8_t(flags);
            control = op;
            op += 2;
            flags = 1;
        }
        const uint32_t left = uint32_t(end - ip);
        const uint32_t run = (left > 1 && ip[1] == ip[0]) ? RunLength(ip, left < kMaxRun ? left : kMaxRun) : 1;
        if (run >= kMinRun) {
            EmitRun(op, run, ip[0]);
            ip += run;
            flags = flags << 1 | 1;
            continue;
        }
        // With fewer than three bytes left no match can start here, and the table is not consulted
        // again before the block ends, so the probe is skipped: the output is the same.
        if (left >= kMinMatch) {
            const uint32_t x = uint32_t(ip - s);
            const uint32_t h = HashOf(uint32_t(ip[0]) | uint32_t(ip[1]) << 8 | uint32_t(ip[2]) << 16);
            const int32_t earlier = table[h];
            table[h] = static_cast<int16_t>(x);
            if (earlier >= 0 && x - uint32_t(earlier) < kWindow) {
                const uint32_t length = CommonLength(ip, s + earlier, left < kMaxMatch ? left : kMaxMatch);
                if (length >= kMinMatch) {
                    EmitMatch(op, x - uint32_t(earlier), length);
                    ip += length;
                    flags = flags << 1 | 1;
                    continue;
                }
            }
        }
        *op++ = *ip++;
        flags <<= 1;
    }

    // The last group's flags move to the top of its control word; the bits below stay zero.
    const uint32_t items = 31 - uint32_t(__builtin_clz(flags));
    const uint32_t last = items == 0 ? 0 : (flags << (kGroupItems - items)) & 0xFFFF;
    control[0] = uint8_t(last >> 8);
    control[1] = uint8_t(last);
    if (op > opLimit) {
        dest[0] = kKindStored;
        if (size != 0) std::memcpy(dest + 1, s, size);
        return size + 1;
    }
    return uint32_t(op - dest);
}

uint32_t CompressBlockSmallest(const uint8_t* source, uint8_t* dest, uint32_t size) {
    if (size > kBlockChunkSize)
        throw EBlockCodecError("Block codec: chunk of " + IntToStr(size) + " bytes exceeds " + IntToStr(kBlockChunkSize));
    const uint8_t* const s = source;

    // At each position, the longest match in the window (any shorter one is there at the same
    // distance) and the longest run. Earlier positions with the same first three bytes are chained
    // nearest first; the walk ends at the window's edge or at a match of the greatest length.
    constexpr uint32_t kHeads = 1u << 16;
    std::vector<int32_t> head(kHeads, -1), earlier(size, -1);
    std::vector<uint16_t> matchLength(size, 0), matchDistance(size, 0), run(size, 0);
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t left = size - i;
        const uint32_t r = RunLength(s + i, left < kMaxRun ? left : kMaxRun);
        if (r >= kMinRun) run[i] = uint16_t(r);
        if (left < kMinMatch) continue;
        const uint32_t h = (uint32_t(s[i]) << 8 ^ uint32_t(s[i + 1]) << 4 ^ s[i + 2]) * 40503u >> 16 & (kHeads - 1);
        const uint32_t limit = left < kMaxMatch ? left : kMaxMatch;
        uint32_t best = 0;
        for (int32_t j = head[h]; j >= 0 && i - uint32_t(j) < kWindow && best < limit; j = earlier[uint32_t(j)]) {
            uint32_t length = 0;
            while (length < limit && s[uint32_t(j) + length] == s[i + length]) ++length;
            if (length > best) {
                best = length;
                matchDistance[i] = uint16_t(i - uint32_t(j));
            }
        }
        if (best >= kMinMatch) matchLength[i] = uint16_t(best);
        earlier[i] = head[h];
        head[h] = int32_t(i);
    }

    // The fewest bytes that code the first i bytes with a number of items that is k modulo 16: the
    // item that opens a group after the first pays its control word's two bytes.
    constexpr uint32_t kNever = UINT32_MAX;
    struct Step {
        uint32_t bytes = kNever;
        uint16_t length = 0;   // of the item that ends here: 1 a literal, else a match or run of that length
        uint8_t fromGroup = 0;  // the k the item came from
        bool isRun = false;
    };
    std::vector<Step> best(size_t(size + 1) * kGroupItems);
    const auto at = [&](uint32_t i, uint32_t k) -> Step& { return best[size_t(i) * kGroupItems + k]; };
    at(0, 0).bytes = 0;
    for (uint32_t i = 0; i < size; ++i) {
        for (uint32_t k = 0; k < kGroupItems; ++k) {
            const uint32_t here = at(i, k).bytes;
            if (here == kNever) continue;
            const uint32_t next = (k + 1) % kGroupItems;
            const uint32_t opens = k == 0 && i > 0 ? 2 : 0;
            const auto offer = [&](uint32_t length, uint32_t itemBytes, bool isRun) {
                Step& to = at(i + length, next);
                const uint32_t bytes = here + opens + itemBytes;
                if (bytes < to.bytes) to = Step{bytes, uint16_t(length), uint8_t(k), isRun};
            };
            offer(1, 1, false);
            for (uint32_t length = kMinMatch; length <= matchLength[i]; ++length) offer(length, 2, false);
            if (run[i]) offer(run[i], 4, true);
        }
    }
    uint32_t end = 0;
    for (uint32_t k = 1; k < kGroupItems; ++k)
        if (at(size, k).bytes < at(size, end).bytes) end = k;
    // Empty, or no shorter than the chunk: stored, as CompressBlock stores it.
    if (size == 0 || 3 + at(size, end).bytes > size) {
        dest[0] = kKindStored;
        if (size != 0) std::memcpy(dest + 1, s, size);
        return size + 1;
    }

    // The items back from the end, then written in order.
    std::vector<std::pair<uint32_t, const Step*>> items;  // where each item starts, and its step
    for (uint32_t i = size, k = end; i > 0;) {
        const Step& step = at(i, k);
        i -= step.length;
        k = step.fromGroup;
        items.emplace_back(i, &step);
    }
    std::reverse(items.begin(), items.end());
    dest[0] = kKindCompressed;
    uint8_t* op = dest + 3;
    uint8_t* control = dest + 1;
    uint32_t flags = 0;
    for (size_t n = 0; n < items.size(); ++n) {
        if (n > 0 && n % kGroupItems == 0) {
            control[0] = uint8_t(flags >> 8);
            control[1] = uint8_t(flags);
            control = op;
            op += 2;
            flags = 0;
        }
        const uint32_t from = items[n].first;
        const Step& step = *items[n].second;
        const uint32_t bit = 0x8000u >> (n % kGroupItems);
        if (step.isRun) {
            EmitRun(op, step.length, s[from]);
            flags |= bit;
        } else if (step.length > 1) {
            EmitMatch(op, matchDistance[from], step.length);
            flags |= bit;
        } else {
            *op++ = s[from];
        }
    }
    control[0] = uint8_t(flags >> 8);
    control[1] = uint8_t(flags);
    return uint32_t(op - dest);
}

uint32_t DecompressBlock(const uint8_t* source, uint8_t* dest, uint32_t size) {
    if (size == 0 || size > kBlockMaxLength)
        Corrupt("length " + IntToStr(size) + " is outside 1 to " + IntToStr(kBlockMaxLength));
    const uint8_t* s = source;
    uint8_t* d = dest;
    if (s[0] == kKindStored) {
        if (size > 1) std::memcpy(d, s + 1, size - 1);
        return size - 1;
    }
    if (size < 3) ItemPastEnd("control word", 1, 2, size);
    constexpr uint32_t cap = kBlockChunkSize;
    uint32_t x = 3, y = 0;
    uint32_t flags = uint32_t(s[1]) << 8 | s[2];  // next item's flag in bit 15
    uint32_t flagsLeft = kGroupItems;
    while (x < size) {
        if (flagsLeft == 0) {
            // A control word is written only when an item follows it.
            if (x + 2 >= size) ItemPastEnd("control word and its item", x, 3, size);
            flags = uint32_t(s[x]) << 8 | s[x + 1];
            x += 2;
            flagsLeft = kGroupItems;
        }
        if ((flags & 0x8000) == 0) {
            // A stretch of literals: as many as the zero flags say, cut at the block's end.
            uint32_t count = (flags & 0xFFFF) == 0 ? kGroupItems : uint32_t(__builtin_clz(flags & 0xFFFF)) - 16;
            if (count > flagsLeft) count = flagsLeft;
            if (count > size - x) count = size - x;
            if (y + count > cap) OutputTooLong("literal", cap, 1);
            if (x + 16 <= size && y + 16 <= cap) {
                std::memcpy(d + y, s + x, 16);
            } else {
                std::memcpy(d + y, s + x, count);
            }
            x += count;
            y += count;
            flags <<= count;
            flagsLeft -= count;
            continue;
        }
        if (x + 2 > size) ItemPastEnd("copy item", x, 2, size);
        const uint32_t offset = uint32_t(s[x]) << 4 | s[x + 1] >> 4;
        if (offset == 0) {
            if (x + 4 > size) ItemPastEnd("run", x, 4, size);
            const uint32_t count = (uint32_t(s[x + 1]) << 8 | s[x + 2]) + kMinRun;
            if (count > cap - y) OutputTooLong("run of " + IntToStr(count), y, count);
            std::memset(d + y, s[x + 3], count);
            x += 4;
            y += count;
        } else {
            const uint32_t length = (s[x + 1] & 0x0F) + kMinMatch;
            if (offset > y)
                Corrupt("copy offset " + IntToStr(offset) + " reaches before the start of the output at " + IntToStr(y));
            if (length > cap - y) OutputTooLong("copy of " + IntToStr(length), y, length);
            uint8_t* to = d + y;
            const uint8_t* from = to - offset;
            if (offset >= 8 && y + 24 <= cap) {
                // Eight bytes at a time never reads a byte this copy has yet to write; the tail
                // written past `length` is scratch that the next items overwrite. Always three
                // words: a branch on the length would mispredict more than the copy costs.
                Copy8(to, from);
                Copy8(to + 8, from + 8);
                Copy8(to + 16, from + 16);
            } else {
                for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
            }
            x += 2;
            y += length;
        }
        flags <<= 1;
        --flagsLeft;
    }
    return y;
}
