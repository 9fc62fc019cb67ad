// Included before anything else in every C++ object of the Windows builds (CMakeLists.txt): the
// programs make their own std::string and std::wstring code instead of linking the runtime's.
//
// The runtime's headers declare both strings as instantiated once inside the static library, so every
// program takes the library's whole instantiation object (string-inst.o and wstring-inst.o, 33 KB and
// 35 KB in 32 bits): GNU ld keeps an object's unwind tables whole, and with them every member. With the
// value -1 the headers leave basic_string alone to be instantiated where it is used, as the library
// does itself for its checked builds (_GLIBCXX_ASSERTIONS), and the link-time optimisation keeps the
// members a program calls. Nothing else changes: every other template stays the library's.
#pragma once
#include <cstddef>  // the runtime's configuration, which sets the value this header replaces

#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1
