// The standard library's faults as the shipped programs raise them (RuntimeThrows.cpp, linked into
// framework_wintests): the same texts and the same catches as the runtime's own. Built natively too,
// where the runtime raises them itself: there the table checks that its texts are what it expects.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/SysUtils.h"

namespace {

// What a handler of ours sees: "Exception" or "bad_alloc" for those catches, else what() of the
// std::exception caught.
std::string Caught(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception&) {
        return "Exception";
    } catch (const std::bad_alloc&) {
        return "bad_alloc";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing thrown";
}

}  // namespace

TEST(RuntimeThrows, EachFaultReachesTheCatchItDidWithTheLibrarysText) {
    const char* volatile none = nullptr;  // hidden from the compiler's own check
    const struct {
        const char* what;
        std::function<void()> action;
        std::string caught;
    } cases[] = {
        {"string past max_size", [] { std::string().reserve(std::string().max_size() + 1); }, "basic_string::_M_create"},
        {"vector past max_size", [] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); }, "vector::reserve"},
        {"string from null", [&] { std::string text(none); }, "basic_string: construction from null is not valid"},
        {"substr past the end", [] { (void)std::string("abc").substr(5); },
         "basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
        {"at past the end", [] { (void)std::vector<int>{7}.at(3); },
         "vector::_M_range_check: __n (which is 3) >= this->size() (which is 1)"},
        {"stoi of no number", [] { (void)std::stoi("x"); }, "stoi"},
        {"stoi past int", [] { (void)std::stoi("99999999999"); }, "stoi"},
        {"allocation past any size",
         [] { (void)std::allocator<int>().allocate(std::numeric_limits<size_t>::max() / 2); }, "bad_alloc"},
    };
    for (const auto& c : cases) EXPECT_EQ(Caught(c.action), c.caught) << c.what;
}
