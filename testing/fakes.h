#pragma once
// In-memory devices for tests: a scripted keyboard, a fixed clock, a tune
// recorder, a file system and a folder held in maps, a sink that keeps what a display
// writes, and the set of them that a console runs on.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/storage/folder.h"
#include "common/terminal/byte_sink.h"

namespace tolvenar {

/// Keys given in advance. When they run out, Wait throws InputEnded.
class ScriptedKeyboard : public Keyboard {
 public:
  /// Queues one key per character of text ('\n' becomes Enter).
  void Type(std::string_view text);
  /// Queues a line of text followed by Enter.
  void TypeLine(std::string_view line);
  /// Queues the keys a terminal's UTF-8 bytes decode into, then Enter.
  void TypeUtf8Line(std::string_view utf8);
  /// Queues one key (an extended key, say).
  void Press(Key key) { keys_.push_back(std::move(key)); }
  /// Number of keys not yet read.
  size_t Pending() const { return keys_.size(); }
  /// Called by Wait as it hands out the last key queued.
  std::function<void()> on_last_key;

  std::optional<Key> Poll() override;
  Key Wait() override;

 private:
  std::deque<Key> keys_;
};

/// A display that shows nothing and can be made to fail, as a terminal that
/// has gone away does.
class FakeDisplay : public Display {
 public:
  void OnChar(unsigned char) override { Check(); }
  void OnNewRow() override { Check(); }
  void OnLocate(int, int) override { Check(); }
  void OnClear() override { Check(); }
  void OnErase() override { Check(); }
  void Present(const Screen&) override { Check(); }
  /// When true, every change and Present throws Failure(kConsole).
  bool fail_writes = false;

 private:
  /// Throws when writes fail.
  void Check() const;
};

/// A clock that always tells the same date.
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::string today) : today_(std::move(today)) {}
  std::string TodayText() override { return today_; }
  void Set(std::string today) { today_ = std::move(today); }

 private:
  std::string today_;
};

/// Records the tunes played instead of sounding them.
class RecordingPlayer : public TunePlayer {
 public:
  void Play(const Tune& tune) override { played.push_back(tune); }
  void Stop() override { ++stops; }
  std::vector<Tune> played;
  int stops = 0;
};

/// Keeps the jobs handed to the printer instead of printing them. A job can be
/// made to fail.
class CapturingPrinter : public PrinterPort {
 public:
  void Print(std::string_view job) override;
  /// The jobs printed, in order.
  std::vector<std::string> jobs;
  /// When not empty, Print throws Failure(kPrinter) with this cause and keeps nothing.
  std::string failure;
};

/// Files in a map; names matched without regard to letter case. A write can be
/// made to fail, and the lock can be held by another run.
class MemoryFileSystem : public FileSystem {
 public:
  std::optional<std::string> Read(std::string_view name) override;
  void Replace(std::string_view name, std::string_view content) override;
  /// Takes the lock unless held_elsewhere.
  bool LockForWriting() override;
  /// The content of a file, or nullopt.
  std::optional<std::string> Get(std::string_view name) const;
  /// Stores a file directly.
  void Put(std::string name, std::string content) { files_[std::move(name)] = std::move(content); }
  /// When true, Replace throws Failure and changes nothing.
  bool fail_writes = false;
  /// Number of successful Replace calls.
  int writes = 0;
  /// When true, another run holds the lock: LockForWriting returns false.
  bool held_elsewhere = false;
  /// True once LockForWriting has taken the lock.
  bool locked = false;

 private:
  std::map<std::string, std::string>::const_iterator Find(std::string_view name) const;
  std::map<std::string, std::string> files_;
};

/// A folder whose files are held in a map; names are matched exactly. Staged
/// files are kept apart until they are installed. A write can be made to
/// fail, and the lock can be held by another run.
class MemoryFolder : public Folder {
 public:
  explicit MemoryFolder(std::string path = "/memory/folder") : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  /// Takes the lock unless held_elsewhere.
  bool Lock() override;
  std::vector<std::string> Names(size_t max_entries) const override;
  /// A regular file of its size for a file, a directory for ".".
  std::optional<struct stat> Status(const std::string& name) const override;
  FolderFile Read(const std::string& name, size_t max_bytes) const override;
  /// Throws Failure, with nothing staged, while fail_writes.
  std::string Stage(std::string_view content) override;
  void Flush(const std::vector<std::string>&) override {}
  void Install(const std::string& staged, const std::string& name) override;
  void Discard(const std::string& staged) noexcept override { staged_.erase(staged); }
  bool Remove(const std::string& name) override;
  void FlushEntries() override {}
  /// Nothing is left over: a staged file that was never installed stays in
  /// staged() for a test to see.
  void RemoveLeftovers() override {}

  /// The files by name.
  std::map<std::string, std::string> files;
  /// The staged files not yet installed or discarded, by temporary name.
  const std::map<std::string, std::string>& staged() const { return staged_; }
  /// When true, Stage throws Failure and stages nothing (a full disk).
  bool fail_writes = false;
  /// When true, another run holds the lock: Lock returns false.
  bool held_elsewhere = false;

 private:
  std::string path_;
  std::map<std::string, std::string> staged_;
  int next_staged_ = 0;
};

/// Keeps what a display writes, one entry per write.
class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  /// Everything written.
  std::string Text() const;
  std::vector<std::string> writes;
};

/// The in-memory devices a console runs on in a test, and consoles over them.
struct FakeDevices {
  /// Devices whose clock tells today ("mm-dd-yyyy").
  explicit FakeDevices(std::string today = "06-15-2027") : clock(std::move(today)) {}

  /// The devices as a console takes them.
  Console::Devices Wiring(std::string tail = "", AnswerRow answer_row = AnswerRow::kStay) {
    return {keyboard,        display,    clock,    tunes,      files,
            std::move(tail), answer_row, &printer, cursor_keys};
  }
  /// A console on the devices.
  Console MakeConsole(std::string tail = "", AnswerRow answer_row = AnswerRow::kStay) {
    return Console(Wiring(std::move(tail), answer_row));
  }
  /// A console on the devices that shows its screen on another display.
  Console MakeConsole(Display& other) {
    return Console({keyboard, other, clock, tunes, files, "", AnswerRow::kStay, &printer});
  }
  /// A console on the devices that reads another keyboard.
  Console MakeConsole(Keyboard& other) {
    return Console({other, display, clock, tunes, files, "", AnswerRow::kStay, &printer});
  }

  ScriptedKeyboard keyboard;
  FakeDisplay display;
  FixedClock clock;
  RecordingPlayer tunes;
  MemoryFileSystem files;
  CapturingPrinter printer;
  /// False: the consoles of Wiring have no cursor keys, as on a terminal that hands over typed
  /// lines.
  bool cursor_keys = true;
};

}  // namespace tolvenar
