// The program's own terminate handler (see below).

#include <exception>

#if defined(__GLIBCXX__)

#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <typeinfo>

// The program's terminate handler, in place of the C++ library's verbose one,
// which names the exception's type through the demangler: that brings some
// 50 KiB of code and relocated tables into every start of the program. This
// one names the type as the compiler spells it and gives what() of a
// std::exception. Defined in an object that the program always links, ahead
// of the library, it is the one the library's default handler refers to; the
// build compiles this file into each program that links the reminder, since
// nothing calls it by name and an archive would leave it out.
//
// The handler it replaces is GNU libstdc++'s; with any other C++ library this
// file defines nothing.
namespace __gnu_cxx {

void __verbose_terminate_handler() {
  auto say = [](const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
  };
  static bool terminating = false;
  if (terminating) {
    say("terminate called recursively\n");
    std::abort();
  }
  terminating = true;
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    say("terminate called without an active exception\n");
    std::abort();
  }
  say("terminate called after throwing an instance of '");
  say(type->name());
  say("'\n");
  try {
    throw;
  } catch (const std::exception& exception) {
    say("  what():  ");
    say(exception.what());
    say("\n");
  } catch (...) {
  }
  std::abort();
}

}  // namespace __gnu_cxx

#endif  // defined(__GLIBCXX__)
