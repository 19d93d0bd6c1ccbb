#include "common/terminal/fd_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/base/control_chars.h"
#include "common/base/failure.h"

namespace tolvenar {

namespace {

/// The failure of a read from the keyboard.
Failure ReadFailure(int error) {
  return Failure(FailureKind::kConsole,
                 std::string("the keyboard cannot be read: ") + std::strerror(error));
}

}  // namespace

FdKeyboard::FdKeyboard(int fd, int wake_fd, std::function<void()> on_wake)
    : fd_(fd), wake_fd_(wake_fd), on_wake_(std::move(on_wake)) {}

int64_t FdKeyboard::NowMs() {
  if (!watch_) watch_.emplace();
  return watch_->ElapsedUs() / 1000;
}

void FdKeyboard::Add(const std::vector<Key>& keys) {
  if (next_key_ == keys_.size()) {
    keys_.clear();
    next_key_ = 0;
  }
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void FdKeyboard::Read(int timeout_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const int ready = poll(fds, wake_fd_ >= 0 ? 2 : 1, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    throw ReadFailure(errno);
  }
  if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (read(wake_fd_, drain, sizeof drain) > 0) {
    }
    if (on_wake_) on_wake_();
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    char buffer[4096];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      Add(decoder_.Feed(std::string_view(buffer, static_cast<size_t>(got)), NowMs()));
    } else if (got == 0 || errno == EIO || errno == EBADF) {
      // The end of a pipe or file, or a terminal that hung up.
      ended_ = true;
      Add(decoder_.Finish());
    } else if (errno != EINTR && errno != EAGAIN) {
      throw ReadFailure(errno);
    }
  } else {
    Add(decoder_.Feed({}, NowMs()));  // a lone escape may have waited long enough
  }
}

void FdKeyboard::ReadLines(std::function<void(bool)> on_typed) { on_typed_ = std::move(on_typed); }

Key FdKeyboard::Take() {
  Key key = std::move(keys_[next_key_++]);
  if (on_typed_) on_typed_(key == Key(1, ctrl::kEnter));
  return key;
}

std::optional<Key> FdKeyboard::Poll() {
  if (next_key_ == keys_.size() && !ended_) Read(0);
  if (next_key_ == keys_.size()) return std::nullopt;
  return Take();
}

Key FdKeyboard::Wait() {
  while (next_key_ == keys_.size()) {
    if (ended_) throw InputEnded{};
    int timeout_ms = -1;
    if (std::optional<int64_t> deadline = decoder_.Deadline()) {
      timeout_ms = static_cast<int>(std::max<int64_t>(*deadline - NowMs(), 0));
    }
    Read(timeout_ms);
  }
  return Take();
}

Key FdKeyboard::WaitKeyPress() {
  Key key = Wait();
  if (!on_typed_) return key;
  // The terminal sends a line at a time: the key and the rest of its line are one press.
  try {
    for (Key rest = key; rest != Key(1, ctrl::kEnter); rest = Wait()) {
    }
  } catch (const InputEnded&) {
    // A last line without its line end; the next wait tells of the end.
  }
  return key;
}

}  // namespace tolvenar
