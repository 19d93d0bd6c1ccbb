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
  std::string verb;     ///< empty when the reason says what is wrong in words of its own
  std::string reason;   ///< the system's text for errno_value, or a sentence of ours
  int errno_value = 0;  ///< 0 when the reason is ours
};

/// A failed operation, with a cause that can be shown to the user.
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, const std::string& cause) : std::runtime_error(cause), kind_(kind) {}
  /// A file operation that failed (kind kFile): "NAME cannot be VERB: REASON",
  /// or "NAME REASON" when there is no verb.
  explicit Failure(FileFault fault)
      : std::runtime_error(fault.verb.empty()
                               ? fault.name + " " + fault.reason
                               : fault.name + " cannot be " + fault.verb + ": " + fault.reason),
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

/// The Failure(kFile) "NAME STATE" for a file or folder whose state rules out
/// what was asked ("DIR holds more than 1000 files").
inline Failure FileInState(std::string_view name, std::string_view state) {
  return Failure(FileFault{std::string(name), "", std::string(state)});
}

/// The Failure(kFile) "NAME is being changed by another run": another run
/// holds the lock of a file or a folder that this run would change.
inline Failure HeldByAnotherRun(std::string_view name) {
  return FileInState(name, "is being changed by another run");
}

/// The failure with more said after its text ("; nothing was changed"). A
/// file failure keeps its parts, the words going after its reason.
inline Failure Continued(const Failure& failure, std::string_view more) {
  if (const std::optional<FileFault>& file = failure.file()) {
    FileFault fault = *file;
    fault.reason += more;
    return Failure(std::move(fault));
  }
  return Failure(failure.kind(), failure.what() + std::string(more));
}

/// Thrown by EndProgram; caught only at the top of the program, which ends with
/// the status given (0 for an ordinary end).
struct ProgramEnd {
  int status = 0;
};

/// Thrown when standard input has no more bytes while a key or a line is awaited.
struct InputEnded {};

}  // namespace tolvenar
