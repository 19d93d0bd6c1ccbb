#pragma once
// The modules that hold what tolvenar-ical calls of libical and of ICU,
// loaded on first use (ical/libical_module.h, ical/respell_module.h).

#include <stdexcept>
#include <string>

namespace tolvenar::ical {

/// A module that is not where the program looks for it, or cannot be loaded:
/// the run ends with this message and status 1. Not a Failure, so that no
/// caller takes it for a file it could not read.
class ModuleMissing : public std::runtime_error {
 public:
  explicit ModuleMissing(const std::string& message) : std::runtime_error(message) {}
};

/// The entry point named entry of the module file_name, loaded the first
/// time: from beside the program (its build directory) or from the program's
/// module directory relative to it (as installed), never from a path an
/// environment variable or the current directory chooses. Throws
/// ModuleMissing.
void* ModuleEntry(const char* file_name, const char* entry);

}  // namespace tolvenar::ical
