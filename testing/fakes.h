#pragma once
// In-memory devices for tests: a scripted keyboard, a fixed clock, a tune
// recorder and a file system held in a map.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"

namespace tolvenar {

/// Keys given in advance. When they run out, Wait throws InputEnded.
class ScriptedKeyboard : public Keyboard {
 public:
  /// Queues one key per character of text ('\n' becomes Enter).
  void Type(std::string_view text);
  /// Queues a line of text followed by Enter.
  void TypeLine(std::string_view line);
  /// Queues one key (an extended key, say).
  void Press(Key key) { keys_.push_back(std::move(key)); }
  /// Number of keys not yet read.
  size_t Pending() const { return keys_.size(); }

  std::optional<Key> Poll() override;
  Key Wait() override;

 private:
  std::deque<Key> keys_;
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

}  // namespace tolvenar
