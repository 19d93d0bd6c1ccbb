#pragma once
// The control characters that keys arrive as: the key decoder produces them
// from the bytes a terminal sends, the console's line editor acts on them.

namespace tolvenar::ctrl {

/// Ctrl-C; with the terminal's signals on it arrives as SIGINT instead.
inline constexpr char kCtrlC = 0x03;
/// Backspace: the key the decoder hands on for both bytes terminals send for it.
inline constexpr char kBackspace = 0x08;
/// Tab.
inline constexpr char kTab = 0x09;
/// Line feed; the decoder turns it into Enter.
inline constexpr char kLineFeed = 0x0A;
/// Enter (carriage return).
inline constexpr char kEnter = 0x0D;
/// Escape: the Esc key, and the first byte of escape sequences.
inline constexpr char kEscape = 0x1B;
/// The first character that is not a control character (the blank).
inline constexpr char kFirstPrintable = 0x20;
/// Delete, which most terminals send for the Backspace key.
inline constexpr char kDelete = 0x7F;

}  // namespace tolvenar::ctrl
