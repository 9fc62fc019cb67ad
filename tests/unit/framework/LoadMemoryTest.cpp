// Memory of the window-resource reader: what a hostile resource can make it allocate, and how it
// reports running out. This program counts (and can fail) every allocation made through operator new.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "SampleComponents.h"
#include "framework/ResourceStream.h"
#include "framework/ResourceText.h"

namespace {
// Live bytes and their peak; when failAt is set, the allocation with that number throws.
struct Counter {
    size_t live = 0, peak = 0;
    long count = 0, failAt = -1;
} g_heap;

constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t n) {
    if (g_heap.failAt >= 0 && g_heap.count++ == g_heap.failAt) throw std::bad_alloc();
    auto* block = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<size_t*>(block) = n;
    g_heap.live += n;
    if (g_heap.live > g_heap.peak) g_heap.peak = g_heap.live;
    return block + kHeader;
}

void Release(void* p) noexcept {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    g_heap.live -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {
void PutName(std::string& out, const std::string& name) {
    out += static_cast<char>(name.size());
    out += name;
}

// A resource whose one component X holds one setting: prop followed by the raw value bytes.
TMemoryStream ResourceWith(const std::string& prop, const std::string& value) {
    std::string r = "TPF0";
    PutName(r, "TSampleRoot");
    PutName(r, "R");
    r += '\0';  // the root's settings
    PutName(r, "TSample");
    PutName(r, "X");
    PutName(r, prop);
    r += value;
    r += std::string(3, '\0');  // X's settings and children end, then the root's children
    TMemoryStream s;
    s.WriteBuffer(r.data(), static_cast<int64_t>(r.size()));
    s.SetPosition(0);
    return s;
}

std::string Repeat(const std::string& item, size_t times) {
    std::string out;
    out.reserve(item.size() * times);
    for (size_t i = 0; i < times; ++i) out += item;
    return out;
}

constexpr size_t kValues = 5000000;
const std::string kNil = "\x0d", kEmptyString = std::string("\x06\x00", 2);

struct Case {
    const char* what;
    std::string prop, value;
    const char* error;       // nullptr: loads
    double bytesPerInput;    // the most the load may hold at its peak, per byte of the resource
};

class RegisteredSamples : public ::testing::Test {
protected:
    void SetUp() override { RegisterSampleClasses(); }
};
}  // namespace

// Five million values in a 5 MB resource: each list is refused by the first byte that cannot belong to
// the setting, or held in memory of the order of the resource itself, never in a gigabyte.
TEST_F(RegisteredSamples, HugeListsNeedMemoryBoundedByTheResource) {
    const std::vector<Case> cases = {
        {"nils for an integer", "Count", "\x01" + Repeat(kNil, kValues) + '\0', "Invalid property value for Count", 0.01},
        {"nils for a list of texts", "Lines", "\x01" + Repeat(kNil, kValues) + '\0', "Invalid property value for Lines", 0.01},
        {"nils for a design position", "Left", "\x01" + Repeat(kNil, kValues) + '\0', "Invalid property value for Left", 0.01},
        {"nils for no setting", "Nothing", "\x01" + Repeat(kNil, kValues) + '\0', "Property Nothing does not exist", 0.01},
        {"empty items of a collection", "Count", "\x0e" + Repeat(std::string("\x01\x00", 2), kValues / 2) + '\0',
         "Invalid property value for Count", 0.01},
        {"one flag named a million times", "Flags", "\x0b" + Repeat(std::string("\x05sfOne", 6), kValues / 6) + '\0',
         nullptr, 0.01},
        {"a flag of no such name", "Flags", "\x0b" + Repeat(std::string("\x05sfOne", 6), kValues / 6) + "\x05sfBad" + '\0',
         "Invalid property value for Flags: sfBad", 0.01},
        // Every text of a list is kept: the one case whose memory grows with the resource.
        {"empty texts for a list of texts", "Lines", "\x01" + Repeat(kEmptyString, kValues / 2) + '\0', nullptr, 33},
    };
    for (const Case& c : cases) {
        TMemoryStream s = ResourceWith(c.prop, c.value);
        const auto input = static_cast<double>(s.Size());
        TSampleRoot root;
        const size_t before = g_heap.live;
        g_heap.peak = before;
        std::string error;
        try {
            ReadComponentResource(s, root);
        } catch (const EReadResourceError& e) {
            error = e.Message();
        }
        const double peak = static_cast<double>(g_heap.peak - before);
        std::printf("%-34s %9.0f bytes of resource, %11.0f bytes at the peak (%.3f per byte)\n", c.what, input, peak,
                    peak / input);
        if (c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        else
            EXPECT_EQ(error, "") << c.what;
        EXPECT_LE(peak, c.bytesPerInput * input) << c.what;
        if (!c.error && c.prop == "Lines") {
            auto* x = dynamic_cast<TSample*>(root.FindComponent("X"));
            ASSERT_TRUE(x);
            EXPECT_EQ(x->lines.size(), kValues / 2);
        }
        if (!c.error && c.prop == "Flags") {
            auto* x = dynamic_cast<TSample*>(root.FindComponent("X"));
            ASSERT_TRUE(x);
            EXPECT_EQ(x->flags, std::vector<std::string>{"sfOne"});  // a set holds each member once
        }
    }
}

// The text form is written as the resource is read: five million values need the memory of their
// text (a growing string holds up to twice its length while it is copied), not of a list of them.
TEST_F(RegisteredSamples, TheTextOfAHugeListNeedsNoMoreThanTheTextItself) {
    TMemoryStream s = ResourceWith("Lines", "\x01" + Repeat(kNil, kValues) + '\0');
    const size_t before = g_heap.live;
    g_heap.peak = before;
    const std::string text = ResourceToText(s);
    const double peak = static_cast<double>(g_heap.peak - before);
    std::printf("text of %zu nils: %zu bytes of text, %.0f bytes at the peak\n", kValues, text.size(), peak);
    EXPECT_LE(peak, 3.0 * static_cast<double>(text.size()));
}

// Running out of memory anywhere in a load, allocation by allocation, ends in the reader's own error,
// as every other fault does: the user sees what could not be loaded, never a bare "std::bad_alloc".
TEST_F(RegisteredSamples, RunningOutOfMemoryIsALoadError) {
    TMemoryStream s;
    TextToResource(kSampleResourceText, s);
    int failures = 0;
    for (long n = 0;; ++n) {
        s.SetPosition(0);
        std::string error;
        {
            TSampleRoot root;
            g_heap.count = 0;
            g_heap.failAt = n;
            try {
                ReadComponentResource(s, root);
            } catch (const EReadResourceError& e) {
                error = e.Message();
            } catch (const std::exception& e) {
                error = std::string("escaped: ") + e.what();
            }
            g_heap.failAt = -1;
        }
        if (error.empty()) break;  // allocation n was never made: the load went through
        ++failures;
        ASSERT_NE(error.find("ut of memory"), std::string::npos) << "allocation " << n << ": " << error;
        ASSERT_EQ(error.find("escaped"), std::string::npos) << "allocation " << n << ": " << error;
    }
    EXPECT_GE(failures, 10) << "too few allocations failed for the loop to have tested anything";
}
