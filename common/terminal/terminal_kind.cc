#include "common/terminal/terminal_kind.h"

#include <string_view>

#if TOLVENAR_HAVE_TERMINFO
#include <dlfcn.h>
#include <unistd.h>

#include <optional>

// Last: it defines a macro for every capability name.
#include <term.h>
#endif

namespace tolvenar {

namespace {

#if TOLVENAR_HAVE_TERMINFO

/// True when a capability string is present: absent is null, and a name that
/// is no string capability gives (char*)-1.
bool Present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

/// What the terminfo database says of the type; nullopt when its library or
/// the database cannot be found. The library is loaded here, so that a run
/// that never asks (output into a pipe) does not pay for it, and it stays
/// loaded, as the state it keeps for the type is freed but not all of its own.
std::optional<bool> LookUp(const char* term) {
  void* library = nullptr;
  for (const char* name : {"libtinfo.so.6", "libncursesw.so.6", "libncurses.so.6"}) {
    library = dlopen(name, RTLD_LAZY | RTLD_LOCAL);  // few of its functions are called
    if (library != nullptr) break;
  }
  if (library == nullptr) return std::nullopt;
  const auto setup = reinterpret_cast<decltype(&setupterm)>(dlsym(library, "setupterm"));
  const auto string_of = reinterpret_cast<decltype(&tigetstr)>(dlsym(library, "tigetstr"));
  const auto set_current = reinterpret_cast<decltype(&set_curterm)>(dlsym(library, "set_curterm"));
  const auto free_terminal =
      reinterpret_cast<decltype(&del_curterm)>(dlsym(library, "del_curterm"));
  if (!setup || !string_of || !set_current || !free_terminal) return std::nullopt;

  int error = 0;
  // With somewhere to put the error, setupterm neither prints nor ends the process.
  if (setup(term, STDOUT_FILENO, &error) != 0) {
    // 0: a type the database does not know (or one too generic to draw on);
    // -1: no database at all.
    if (error == -1) return std::nullopt;
    return false;
  }
  const bool able = Present(string_of("cup")) && Present(string_of("clear"));
  free_terminal(set_current(nullptr));
  return able;
}

#endif

}  // namespace

bool TypeCannotAddressCursor(const char* term) {
  if (term == nullptr) return true;
  const std::string_view type(term);
  return type.empty() || type == "dumb";
}

bool CanAddressCursor(const char* term) {
  if (TypeCannotAddressCursor(term)) return false;
#if TOLVENAR_HAVE_TERMINFO
  if (const std::optional<bool> able = LookUp(term)) return *able;
#endif
  return true;
}

}  // namespace tolvenar
