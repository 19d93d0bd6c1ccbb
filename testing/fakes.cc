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
  std::string key = it == files_.end() ? std::string(name) : it->first;
  files_[key] = std::string(content);
  ++writes;
}

bool MemoryFileSystem::LockForWriting() {
  if (held_elsewhere) return false;
  locked = true;
  return true;
}

std::string StringSink::Text() const {
  std::string text;
  for (const std::string& w : writes) text += w;
  return text;
}

}  // namespace tolvenar
