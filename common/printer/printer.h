#pragma once
// The printer: a line channel that lays out printed items 80 columns wide, and
// the ports that take a finished job (a file or device written raw, or the
// system print queue).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/base/signals.h"

namespace tolvenar {

/// The printer's line width; a line that reaches it is ended by the channel.
inline constexpr int kPrinterWidth = 80;

/// Lays out printed items as on the screen, on lines of kPrinterWidth
/// characters ended by CR LF, and collects the bytes of one job. Pure: no I/O.
class PrinterChannel {
 public:
  /// Prints one item: an item that does not fit in the rest of the line starts
  /// on the next line unless the line is empty; when a character fills the
  /// line's last column, the line is ended at once.
  void PrintItem(std::string_view item);
  /// Ends the current line, even right after the width ended it (which leaves
  /// an empty line).
  void EndLine();
  /// The bytes printed so far.
  const std::string& job() const { return job_; }
  /// Hands out the bytes printed so far and starts a new job.
  std::string TakeJob();

 private:
  std::string job_;
  int column_ = 0;  // characters on the current line
};

/// Where finished print jobs go.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  /// Prints one whole job of code page 437 bytes (CR LF line ends, form feeds);
  /// throws Failure(kPrinter) with the cause when it cannot be printed.
  virtual void Print(std::string_view job) = 0;
};

/// Appends the raw bytes of each job to a file or a device (a printer port such
/// as /dev/usb/lp0), creating a missing file. The event file and its lock are
/// refused under any name, and a FIFO that no program reads.
class DevicePrinter : public PrinterPort {
 public:
  /// guard, when given, is called before each write.
  explicit DevicePrinter(std::string path, WriteGuard* guard = nullptr)
      : path_(std::move(path)), guard_(guard) {}
  void Print(std::string_view job) override;

 private:
  std::string path_;
  WriteGuard* guard_;
};

/// Sends each job to the system print queue through the CUPS `lp` command: no
/// shell, and no argument but the job's title, so that lp chooses the queue
/// itself (LPDEST, PRINTER, the default destination); the job goes to its
/// standard input as QueueJobText.
class QueuePrinter : public PrinterPort {
 public:
  /// program is looked up in PATH unless it holds a slash; a job with a
  /// title is sent with `-t title`; a command that has not ended after
  /// timeout is ended and the job fails.
  explicit QueuePrinter(std::string program = "lp", std::string title = {},
                        std::chrono::milliseconds timeout = kQueueTimeout)
      : program_(std::move(program)), title_(std::move(title)), timeout_(timeout) {}
  void Print(std::string_view job) override;

  /// How long lp may take for a job.
  static constexpr std::chrono::milliseconds kQueueTimeout = std::chrono::seconds(60);

 private:
  std::string program_;
  std::string title_;
  std::chrono::milliseconds timeout_;
};

/// The text of a job for a queue that takes UTF-8: each character as its code
/// page 437 glyph (the rules as box-drawing lines); control codes (CR, LF, the
/// form feed) stay as they are.
std::string PrinterJobToUtf8(std::string_view job);

/// The text of a job for a print queue, whose text filter starts a page at a
/// form feed itself: PrinterJobToUtf8 without the line end that follows each
/// form feed, which would begin the next page one line low, and after the
/// last form feed a page of its own.
std::string QueueJobText(std::string_view job);

/// The printer of this system: the file or device that the environment variable
/// TOLVENAR_PRINTER names, or else the print queue, with jobs titled with the
/// data file's name.
std::unique_ptr<PrinterPort> MakeSystemPrinter(WriteGuard* guard = nullptr);

}  // namespace tolvenar
