// How the shipped programs raise the standard library's own faults: the same texts, without the
// runtime's exception classes that carry them.
//
// The containers and strings report a request they cannot meet (a length past max_size(), a
// position past the end, a number std::stoi cannot read) through the std::__throw_* functions. The
// runtime defines these in one object (functexcept.o), whose std::length_error and kin hold their
// text in the old reference-counted std::string: taking it takes that string's whole instantiation
// and what it names (54 KB of the 32-bit uninstaller, which weighs 136 KB without them). The
// runtime's library takes these definitions in place of its own, as it does QuietTerminate.cpp's,
// and its object is left out: every function of that object is here, so that no use of one of them
// brings it back.
//
// Every fault is still an exception, raised where the library raised it, and caught where it was: a
// catch of std::exception gets the library's own text from what(); a catch of our Exception or of
// std::bad_alloc does not see it, as it did not before. Only a catch of the standard's class itself
// (std::length_error, std::out_of_range ...) would miss it, and no code of ours has one. The faults
// without text are the standard's own classes, which live in small objects of their own.
#include <cstdarg>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

// A fault the standard library reports, with its text.
class LibraryFault : public std::exception {
public:
    explicit LibraryFault(const char* text) { Append(text, std::strlen(text)); }
    // The library's formatted texts use %s, %zu and %% only.
    LibraryFault(const char* format, va_list values) {
        for (const char* f = format; *f; ++f) {
            if (f[0] == '%' && f[1] == 's') {
                const char* text = va_arg(values, const char*);
                Append(text, std::strlen(text));
                f += 1;
            } else if (f[0] == '%' && f[1] == 'z' && f[2] == 'u') {
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, va_arg(values, size_t)).ptr;
                Append(digits, static_cast<size_t>(end - digits));
                f += 2;
            } else {
                Append(f, 1);
                if (f[0] == '%' && f[1] == '%') f += 1;
            }
        }
    }
    const char* what() const noexcept override { return text_; }

private:
    // Keeps what fits: the library's texts are a line each.
    void Append(const char* text, size_t length) {
        const size_t room = sizeof text_ - 1 - length_;
        if (length > room) length = room;
        std::memcpy(text_ + length_, text, length);
        length_ += length;
        text_[length_] = '\0';
    }

    char text_[256] = {};
    size_t length_ = 0;
};

}  // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* text) { throw LibraryFault(text); }
void __throw_domain_error(const char* text) { throw LibraryFault(text); }
void __throw_invalid_argument(const char* text) { throw LibraryFault(text); }
void __throw_length_error(const char* text) { throw LibraryFault(text); }
void __throw_out_of_range(const char* text) { throw LibraryFault(text); }
void __throw_out_of_range_fmt(const char* format, ...) {
    va_list values;
    va_start(values, format);
    LibraryFault fault(format, values);
    va_end(values);
    throw fault;
}
void __throw_runtime_error(const char* text) { throw LibraryFault(text); }
void __throw_range_error(const char* text) { throw LibraryFault(text); }
void __throw_overflow_error(const char* text) { throw LibraryFault(text); }
void __throw_underflow_error(const char* text) { throw LibraryFault(text); }

}  // namespace std
