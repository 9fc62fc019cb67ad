// What a shipped program does when an exception escapes: it ends at once, with no report on stderr.
//
// The C++ runtime's default handler writes the escaping exception's type to stderr, demangled: it
// brings the whole demangler with it, about 46 KB of every program (a third of what the uninstaller
// may weigh). Our programs are windows with no console, so that report reaches nobody; the runtime
// takes this definition in place of its own and leaves the demangler out. The program ends just as it
// did with the default handler, which aborts after its report.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
