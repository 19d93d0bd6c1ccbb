#include "common/printer/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/base/signals.h"
#include "common/base/unique_fd.h"
#include "common/screen/cp437.h"
#include "common/storage/file_system.h"
#include "common/storage/outside_file.h"

extern char** environ;

namespace tolvenar {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kFormFeed = '\f';

/// The most of lp's error output that is kept for the cause.
constexpr size_t kMaxErrorOutput = 64 * 1024;

Failure PrinterFailure(const std::string& cause) {
  return Failure(FailureKind::kPrinter, "The printer cannot be used: " + cause);
}

std::string ErrorText(int error) { return std::system_category().message(error); }

/// A UTF-8 text (lp's messages follow the user's locale) as code page 437 for
/// the screen: a tab becomes a blank; characters the page lacks, other controls
/// and broken bytes become "?".
std::string MessageToCp437(std::string_view text) {
  std::string out = Utf8ToCp437Lossy(text);
  for (char& c : out) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\t') {
      c = ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      c = '?';
    }
  }
  return out;
}

/// The last non-empty line of a command's error output, blanks trimmed.
std::string LastLine(std::string_view output) {
  size_t end = output.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos) return "";
  output = output.substr(0, end + 1);
  const size_t start = output.find_last_of('\n');
  output.remove_prefix(start == std::string_view::npos ? 0 : start + 1);
  output.remove_prefix(std::min(output.size(), output.find_first_not_of(" \t")));
  return std::string(output);
}

/// The end of a time span, and waits that end there.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds span)
      : end_(std::chrono::steady_clock::now() + span) {}
  /// Waits until fd is ready for events (or has hung up); false when the
  /// deadline came first.
  bool Wait(int fd, short events) const {
    for (;;) {
      const int left = Left();
      if (left <= 0) return false;
      pollfd entry{fd, events, 0};
      const int ready = poll(&entry, 1, left);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return true;  // the read or send tells the error
    }
  }
  /// Sleeps a moment; false when the deadline has passed.
  bool Sleep() const {
    if (Left() <= 0) return false;
    poll(nullptr, 0, std::min(Left(), 10));
    return true;
  }

 private:
  /// The milliseconds left, rounded up.
  int Left() const {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
  }
  std::chrono::steady_clock::time_point end_;
};

/// The channels between the program and lp, both ends of each.
struct LpChannels {
  UniqueFd job_out, job_in;      ///< the job, to lp's standard input
  UniqueFd error_in, error_out;  ///< lp's standard error, kept for the cause
};

/// Opens the channels to and from the command program.
LpChannels OpenChannels(const std::string& program) {
  LpChannels channels;
  // lp reads the job from a socket: a send to a command that ended early then
  // fails with EPIPE instead of raising SIGPIPE.
  int job_fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, job_fds) != 0) {
    throw PrinterFailure("no channel to " + program + ": " + ErrorText(errno));
  }
  channels.job_out.reset(job_fds[0]);
  channels.job_in.reset(job_fds[1]);
  int error_fds[2];
  if (pipe2(error_fds, O_CLOEXEC) != 0) {
    throw PrinterFailure("no channel from " + program + ": " + ErrorText(errno));
  }
  channels.error_in.reset(error_fds[0]);
  channels.error_out.reset(error_fds[1]);
  return channels;
}

/// Starts the command program (with `-t title` unless the title is empty) on
/// the channels; its process id.
pid_t StartCommand(const std::string& program, const std::string& title,
                   const LpChannels& channels) {
  // Standard input is the job, standard output (the request id) goes nowhere,
  // so nothing reaches the screen, and standard error is kept for the cause.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channels.job_in.get(), STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, channels.error_out.get(), STDERR_FILENO);
  // The program's threads block signals; lp starts with none blocked and the
  // default handling of each.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program_name = program;
  std::string title_option = "-t";
  std::string title_text = title;
  char* argv[] = {program_name.data(), title.empty() ? nullptr : title_option.data(),
                  title_text.data(), nullptr};
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, program_name.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw PrinterFailure(program + " cannot be started: " + ErrorText(spawned));
  return pid;
}

/// Sends the job's text to fd; false when the deadline came first. A send
/// that fails leaves its errno in *send_error and ends the sending.
bool SendJob(std::string_view text, int fd, const Deadline& deadline, int* send_error) {
  for (std::string_view rest = text; !rest.empty();) {
    if (!deadline.Wait(fd, POLLOUT)) return false;
    const ssize_t sent = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      *send_error = errno;
      return true;
    }
    rest.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

/// Reads the command's error output from fd to its end, keeping the first
/// kMaxErrorOutput bytes or so in *errors; false when the deadline came first.
bool ReadErrors(int fd, const Deadline& deadline, std::string* errors) {
  char buffer[4096];
  for (;;) {
    if (!deadline.Wait(fd, POLLIN)) return false;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    if (errors->size() < kMaxErrorOutput) errors->append(buffer, static_cast<size_t>(got));
  }
}

/// Waits for the command to end, ending it at once when it has timed out
/// and when the deadline comes meanwhile; its wait status. *timed_out tells
/// afterwards whether it was ended so.
int AwaitEnd(pid_t pid, const std::string& program, const Deadline& deadline, bool* timed_out) {
  int status = 0;
  if (*timed_out) kill(pid, SIGKILL);
  for (;;) {
    const pid_t ended = waitpid(pid, &status, *timed_out ? 0 : WNOHANG);
    if (ended == pid) return status;
    if (ended < 0) {
      if (errno == EINTR) continue;
      throw PrinterFailure(program + " cannot be waited for: " + ErrorText(errno));
    }
    if (!deadline.Sleep()) {
      *timed_out = true;
      kill(pid, SIGKILL);
    }
  }
}

/// Throws the printer failure that a run of the command ended in, if any:
/// stopped at the timeout, ended by a signal or with a status other than 0
/// (lp's last line of error output for the cause, where it wrote one), or
/// without taking the whole job.
void CheckEnd(const std::string& program, std::chrono::milliseconds timeout, bool timed_out,
              int status, const std::string& errors, int send_error) {
  if (timed_out) {
    const long long seconds = std::chrono::ceil<std::chrono::seconds>(timeout).count();
    throw PrinterFailure(program + " had not ended after " + std::to_string(seconds) +
                         (seconds == 1 ? " second" : " seconds") + " and was stopped");
  }
  const std::string cause = MessageToCp437(LastLine(errors));
  if (WIFSIGNALED(status)) {
    throw PrinterFailure(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
  }
  if (WEXITSTATUS(status) != 0) {
    throw PrinterFailure(!cause.empty() ? cause
                                        : program + " ended with exit status " +
                                              std::to_string(WEXITSTATUS(status)));
  }
  if (send_error != 0) {
    throw PrinterFailure(program + " did not take the whole job: " + ErrorText(send_error));
  }
}

}  // namespace

void PrinterChannel::PrintItem(std::string_view item) {
  if (item.empty()) return;
  if (column_ > 0 && static_cast<int>(item.size()) > kPrinterWidth - column_) EndLine();
  for (char c : item) {
    job_ += c;
    if (++column_ == kPrinterWidth) EndLine();
  }
}

void PrinterChannel::EndLine() {
  job_ += kLineEnd;
  column_ = 0;
}

std::string PrinterChannel::TakeJob() {
  std::string job = std::move(job_);
  job_.clear();
  column_ = 0;
  return job;
}

std::string PrinterJobToUtf8(std::string_view job) {
  std::string text;
  text.reserve(job.size() * 2);
  for (char c : job) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      text += c;  // a control code for the printer, not a picture
    } else {
      AppendCp437AsUtf8(text, byte);
    }
  }
  return text;
}

std::string QueueJobText(std::string_view job) {
  std::string kept;
  kept.reserve(job.size());
  for (size_t i = 0; i < job.size(); ++i) {
    kept += job[i];
    if (job[i] == kFormFeed && job.substr(i + 1).starts_with(kLineEnd)) i += kLineEnd.size();
  }
  return PrinterJobToUtf8(kept);
}

void DevicePrinter::Print(std::string_view job) {
  if (guard_) guard_->BeforeWriting();  // a file past the file-size limit fails as an error
  // Appended to, and made when missing; never the data file or its lock.
  OutsideFile file = OpenOutsideFile(path_, O_APPEND | O_CREAT);
  if (!file.refusal.empty()) throw PrinterFailure(file.refusal);
  if (!file.fd) throw PrinterFailure(path_ + ": " + file.cause);
  if (!WriteAll(file.fd.get(), job)) throw PrinterFailure(path_ + ": " + ErrorText(errno));
  if (file.fd.Close() != 0 && errno != EINTR) throw PrinterFailure(path_ + ": " + ErrorText(errno));
}

void QueuePrinter::Print(std::string_view job) {
  const std::string text = QueueJobText(job);
  LpChannels channels = OpenChannels(program_);
  const pid_t pid = StartCommand(program_, title_, channels);
  channels.job_in.reset();
  channels.error_out.reset();
  // Every wait below ends at the deadline: an lp that hangs (a queue that
  // does not answer) is ended, and the listing fails.
  const Deadline deadline(timeout_);
  int send_error = 0;
  bool timed_out = !SendJob(text, channels.job_out.get(), deadline, &send_error);
  channels.job_out.reset();  // the end of the job
  std::string errors;
  if (!timed_out) timed_out = !ReadErrors(channels.error_in.get(), deadline, &errors);
  const int status = AwaitEnd(pid, program_, deadline, &timed_out);
  CheckEnd(program_, timeout_, timed_out, status, errors, send_error);
}

std::unique_ptr<PrinterPort> MakeSystemPrinter(WriteGuard* guard) {
  const char* device = std::getenv("TOLVENAR_PRINTER");
  if (device != nullptr && *device != '\0') return std::make_unique<DevicePrinter>(device, guard);
  return std::make_unique<QueuePrinter>("lp", std::string(kEventFileName));
}

}  // namespace tolvenar
