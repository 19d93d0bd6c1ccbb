#pragma once
// Turns the bytes a terminal sends into the keys the programs read.
//
// The decoder is pure: it is given the bytes and the time they arrived and
// answers with keys, one for each key pressed. Escape sequences of the usual
// terminals become the extended keys (ESC [ A and ESC O A are both Up), with
// the codes of the PC keyboard for the keys held with Ctrl or Alt (ESC [ 1 ; 5 B
// is Ctrl+Down) and for Shift+Tab; Shift leaves the cursor keys as they are.
// An escape followed at once by a character is that character held with Alt,
// one extended key. UTF-8 characters map into code page 437 (a character the
// page lacks, and bytes that are no UTF-8 character, come as a ForeignKey). An
// escape that is not followed within kEscapeTimeoutMs by anything is the Esc
// key; ESC [ and ESC O that go no further are Alt-[ and Alt-O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/terminal/key.h"

namespace tolvenar {

/// Decodes terminal input into keys, one read at a time.
class KeyDecoder {
 public:
  /// How long an escape waits for the rest of its sequence.
  static constexpr int64_t kEscapeTimeoutMs = 50;

  /// Decodes the bytes of one read that arrived at now_ms (any steady clock in
  /// milliseconds) and returns the keys they complete. A pending escape whose
  /// wait ran out before now_ms comes first as the Esc key; feeding no bytes
  /// after Deadline() passed yields it alone.
  std::vector<Key> Feed(std::string_view bytes, int64_t now_ms);
  /// When a pending escape turns into the Esc key; nullopt when none waits.
  std::optional<int64_t> Deadline() const;
  /// The input ended: a pending escape becomes the key it is when its wait
  /// runs out, a character cut short a ForeignKey (or, after an escape, an
  /// Alt key); an unfinished escape sequence is dropped.
  std::vector<Key> Finish();

 private:
  /// Decodes a byte that starts a key.
  void Start(unsigned char b, int64_t now_ms, std::vector<Key>& keys);
  /// Decodes a byte that follows an escape.
  void EscapeStep(unsigned char b, int64_t now_ms, std::vector<Key>& keys);
  /// Decodes a byte that follows the lead byte of a UTF-8 character.
  void Utf8Step(unsigned char b, int64_t now_ms, std::vector<Key>& keys);
  /// Ends a pending escape whose wait ran out.
  void Expire(std::vector<Key>& keys);
  /// Hands on the key that a complete escape sequence ending in final names.
  void FinishSequence(unsigned char final, std::vector<Key>& keys);

  std::string pending_;        // an unfinished escape sequence or UTF-8 character
  int64_t pending_since_ = 0;  // when the escape of pending_ arrived
  bool alt_ = false;           // an escape came before the key of pending_
  bool after_cr_ = false;      // the last byte was '\r' ...
  int64_t cr_time_ = 0;        // ... which arrived then
};

}  // namespace tolvenar
