#pragma once
// The failure types that travel through both programs.
//
// Every failing console, file or printer operation throws Failure. The reminder
// program catches it at the top and runs its general error path. EndProgram
// throws ProgramEnd, which only main catches, so that destructors restore the
// terminal and stop a background tune on every way out. InputEnded reports that
// standard input ran out while the program waited for a key or a line.

#include <stdexcept>
#include <string>

namespace tolvenar {

/// What kind of operation failed.
enum class FailureKind {
  kFile,           ///< a file could not be read, written or replaced
  kDataFile,       ///< a line of the event file could not be taken apart
  kTooManyEvents,  ///< the event file holds more records than the table
  kMissingFile,    ///< the event file is missing where no first-use handler is in force
  kConsole,        ///< the terminal or the keyboard failed
  kPrinter,        ///< the printer failed
  kInternal,       ///< the program reached a state it does not know
};

/// A failed operation, with a cause that can be shown to the user.
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, const std::string& cause) : std::runtime_error(cause), kind_(kind) {}
  /// The kind of operation that failed.
  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

/// Thrown by EndProgram; caught only at the top of the program, which ends with
/// the status given (0 for an ordinary end).
struct ProgramEnd {
  int status = 0;
};

/// Thrown when standard input has no more bytes while a key or a line is awaited.
struct InputEnded {};

}  // namespace tolvenar
