#pragma once
// Where the displays' bytes go: a file descriptor in the programs, a string in
// the tests.

#include <string_view>

namespace tolvenar {

/// Where a display's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all of the bytes; throws Failure(kConsole) when that fails.
  virtual void Write(std::string_view bytes) = 0;
};

/// Writes to a file descriptor, retrying interrupted and short writes.
class FdSink : public ByteSink {
 public:
  /// A sink on fd, which stays open.
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace tolvenar
