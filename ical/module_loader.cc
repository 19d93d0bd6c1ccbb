/*
 * Finds a module relative to the running program, loads it, and routes calls through the table its
 * entry point returns. A forwarder asks for its table, the first such request goes through
 * ModuleEntry, and the result is kept in a function-local static for later calls. Failures leave
 * as ModuleMissing, which main turns into a message and status 1.
 */
#include "ical/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ical/libical_module.h"
#include "ical/respell_module.h"

namespace tolvenar::ical {

namespace {

/// The directory of the running program, from the kernel's link to it.
std::string ProgramDirectory() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error and adds no terminator, so a count of 4096 may mean
  // a truncated path and is refused. It sets errno only when it returns -1, so the other cases
  // report ENAMETOOLONG.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
    throw ModuleMissing(std::string("the program's own path cannot be read (/proc/self/exe): ") +
                        std::strerror(length < 0 ? errno : ENAMETOOLONG));
  }
  path.resize(static_cast<size_t>(length));
  // Keeps the trailing slash, so that a file name can be appended directly: "/opt/bin/program"
  // gives "/opt/bin/".
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

void* ModuleEntry(const char* file_name, const char* entry) {
  const std::string directory = ProgramDirectory();
  const std::string places[] = {directory + file_name,
                                directory + TOLVENAR_MODULE_DIR + "/" + file_name};
  for (const std::string& place : places) {
    // Only an absent file leads on to the second place. A file that exists but fails to load, or
    // lacks the entry, ends the search with an error.
    if (access(place.c_str(), F_OK) != 0) continue;
    // The handle is not closed, because the entry point and the table it returns live inside the
    // module. RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded
    // later.
    void* module = dlopen(place.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
      throw ModuleMissing(std::string(file_name) + " cannot be loaded: " + dlerror());
    }
    void* found = dlsym(module, entry);
    if (found == nullptr) {
      throw ModuleMissing(place + " is not a module of this program: it has no " + entry);
    }
    return found;
  }
  throw ModuleMissing(std::string(file_name) + " is missing: it is neither beside the program (" +
                      places[0] + ") nor in " + places[1]);
}

}  // namespace tolvenar::ical

namespace {

const TolvenarLibicalModule& Libical() {
  // Runs once, even with several threads. If loading throws, the static stays unset and the next
  // call tries again.
  static const TolvenarLibicalModule* const table = [] {
    using Entry = const TolvenarLibicalModule* (*)();
    return reinterpret_cast<Entry>(
        tolvenar::ical::ModuleEntry("tolvenar-ical-libical.so", "tolvenar_libical_module"))();
  }();
  return *table;
}

const TolvenarRespellModule& Respell() {
  static const TolvenarRespellModule* const table = [] {
    using Entry = const TolvenarRespellModule* (*)();
    return reinterpret_cast<Entry>(
        tolvenar::ical::ModuleEntry("tolvenar-ical-respell.so", "tolvenar_respell_module"))();
  }();
  return *table;
}

}  // namespace

// Each libical function the program calls, forwarded to the module.
#define TOLVENAR_LIBICAL_FORWARD(result, name, parameters, arguments) \
  extern "C" result name parameters { return Libical().name arguments; }
// Any of these calls may be the one that loads the module, so any may throw ModuleMissing despite
// the C linkage. The return also serves the void functions, as C++ lets them return a void
// expression.
TOLVENAR_LIBICAL_FUNCTIONS(TOLVENAR_LIBICAL_FORWARD)
#undef TOLVENAR_LIBICAL_FORWARD

namespace tolvenar {

// modules_linked.cc defines the same function for builds without modules, so a program links one
// of the two files, not both.
std::string InLatin(std::string_view text, char32_t after) {
  return InLatinThrough(Respell(), text, after);
}

}  // namespace tolvenar
