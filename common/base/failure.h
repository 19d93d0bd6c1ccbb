#pragma once
// The failure types that travel through both programs.
//
// Every failing console, file or printer operation throws Failure. The reminder
// program catches it at the top and runs its general error path; the other
// programs print it as one line and end with status 1. An outcome that the
// caller expects (a line that is no record, an event an import skips) is not
// a failure: it is a plain return value that says why. EndProgram
// throws ProgramEnd, which only main catches, so that destructors restore the
// terminal and stop a background tune on every way out. InputEnded reports that
// standard input ran out while the program waited for a key or a line.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

/// What failed about a file: its name as the message gives it, what could
/// not be done to it ("read", "written"), and why.
struct FileFault {
  std::string name;
  std::string verb;
  std::string reason;   ///< the system's text for errno_value, or a sentence of ours
  int errno_value = 0;  ///< 0 when the reason is ours
};

/// A failed operation, with a cause that can be shown to the user.
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, const std::string& cause) : std::runtime_error(cause), kind_(kind) {}
  /// A file operation that failed (kind kFile): "NAME cannot be VERB: REASON".
  explicit Failure(FileFault fault)
      : std::runtime_error(fault.name + " cannot be " + fault.verb + ": " + fault.reason),
        kind_(FailureKind::kFile),
        file_(std::move(fault)) {}

  /// The kind of operation that failed.
  FailureKind kind() const { return kind_; }
  /// For a failed file operation, its parts.
  const std::optional<FileFault>& file() const { return file_; }

 private:
  FailureKind kind_;
  std::optional<FileFault> file_;
};

/// Thrown by EndProgram; caught only at the top of the program, which ends with
/// the status given (0 for an ordinary end).
struct ProgramEnd {
  int status = 0;
};

/// Thrown when standard input has no more bytes while a key or a line is awaited.
struct InputEnded {};

}  // namespace tolvenar
