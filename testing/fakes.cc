/*
 * Backs a console under test with queues and maps, so that no terminal, disk or printer is
 * touched. Typed text becomes keys in a queue that Poll and Wait drain from the front. Failures
 * are switched on through public fields, which are checked before anything is stored, so a refused
 * write or print job leaves the earlier content as it was. A folder write takes two steps: Stage
 * returns a temporary name, and Install needs that name to make the content visible.
 */
#include "testing/fakes.h"

#include <strings.h>

#include "common/base/failure.h"
#include "common/base/fd_io.h"
#include "common/terminal/key_decoder.h"

namespace tolvenar {

void ScriptedKeyboard::Type(std::string_view text) {
  for (char c : text) keys_.push_back(Key(1, c == '\n' ? '\r' : c));
}

void ScriptedKeyboard::TypeLine(std::string_view line) {
  Type(line);
  Type("\n");
}

void ScriptedKeyboard::TypeUtf8Line(std::string_view utf8) {
  KeyDecoder decoder;
  for (Key& key : decoder.Feed(utf8, 0)) keys_.push_back(std::move(key));
  for (Key& key : decoder.Finish()) keys_.push_back(std::move(key));
  Type("\n");
}

std::optional<Key> ScriptedKeyboard::Poll() {
  if (keys_.empty()) return std::nullopt;
  Key key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

// Throws on an empty queue instead of blocking, so a program that asks for too much input ends its
// test. The hook runs once the last key is off the queue but before the caller gets it; keys it
// queues are there for the next call.
Key ScriptedKeyboard::Wait() {
  std::optional<Key> key = Poll();
  if (!key) throw InputEnded{};
  if (keys_.empty() && on_last_key) on_last_key();
  return *key;
}

void FakeDisplay::Check() const {
  if (fail_writes) throw Failure(FailureKind::kConsole, "the screen cannot be written: gone");
}

void CapturingPrinter::Print(std::string_view job) {
  if (!failure.empty()) throw Failure(FailureKind::kPrinter, failure);
  jobs.emplace_back(job);
}

// The exact spelling wins, because Put can store names that differ only in case. With "A.DAT" and
// "a.dat" stored, "A.dat" matches neither exactly and gets "A.DAT", the first in map order.
std::map<std::string, std::string>::const_iterator MemoryFileSystem::Find(
    std::string_view name) const {
  auto exact = files_.find(std::string(name));
  if (exact != files_.end()) return exact;
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->first.size() == name.size() &&
        strncasecmp(it->first.data(), name.data(), name.size()) == 0) {
      return it;
    }
  }
  return files_.end();
}

std::optional<std::string> MemoryFileSystem::Read(std::string_view name) { return Get(name); }

std::optional<std::string> MemoryFileSystem::Get(std::string_view name) const {
  auto it = Find(name);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void MemoryFileSystem::Replace(std::string_view name, std::string_view content) {
  if (fail_writes) {
    throw RefusedFile(name, "written", "disk full");
  }
  auto it = Find(name);
  // An existing file keeps its stored spelling: replacing "notes.txt" where "NOTES.TXT" is held
  // overwrites that entry and adds no second one.
  std::string key = it == files_.end() ? std::string(name) : it->first;
  files_[key] = std::string(content);
  ++writes;
}

bool MemoryFileSystem::LockForWriting() {
  if (held_elsewhere) return false;
  locked = true;
  return true;
}

bool MemoryFolder::Lock() { return !held_elsewhere; }

std::vector<std::string> MemoryFolder::Names(size_t max_entries) const {
  if (files.size() > max_entries) {
    throw FileInState(path_, "holds more than " + std::to_string(max_entries) + " files");
  }
  std::vector<std::string> names;
  for (const auto& [name, content] : files) names.push_back(name);
  return names;
}

std::optional<struct stat> MemoryFolder::Status(const std::string& name) const {
  struct stat info {};
  if (name == ".") {
    info.st_mode = S_IFDIR | 0755;
    return info;
  }
  const auto found = files.find(name);
  if (found == files.end()) return std::nullopt;
  info.st_mode = S_IFREG | 0644;
  info.st_size = static_cast<off_t>(found->second.size());
  return info;
}

FolderFile MemoryFolder::Read(const std::string& name, size_t max_bytes) const {
  FolderFile file;
  const auto found = files.find(name);
  if (found == files.end()) return file;
  file.exists = true;
  // A file of exactly max_bytes is still read; a larger one is reported as existing, with a
  // problem and no bytes.
  if (found->second.size() > max_bytes) {
    file.problem = "it is larger than " + std::to_string(max_bytes) + " bytes";
  } else {
    file.bytes = found->second;
  }
  return file;
}

std::string MemoryFolder::Stage(std::string_view content) {
  if (fail_writes) throw RefusedFile(path_, "written", "disk full");
  // The counter only goes up, so a name is not reused after its file is installed or discarded.
  std::string name = ".staged-" + std::to_string(next_staged_++);
  staged_[name] = std::string(content);
  return name;
}

void MemoryFolder::Install(const std::string& staged, const std::string& name) {
  const auto found = staged_.find(staged);
  if (found == staged_.end()) {
    throw Failure(FailureKind::kInternal, staged + " was not staged in " + path_);
  }
  files[name] = std::move(found->second);
  staged_.erase(found);
}

bool MemoryFolder::Remove(const std::string& name) {
  files.erase(name);
  return true;
}

std::string StringSink::Text() const {
  std::string text;
  for (const std::string& w : writes) text += w;
  return text;
}

}  // namespace tolvenar
