#pragma once
// Test texts written with LF line ends, turned into the CR LF that the files
// the programs read and write end their lines with.

#include <string>
#include <string_view>

namespace tolvenar {

/// The text with CR LF line ends in place of LF.
inline std::string WithCrLf(std::string_view text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

}  // namespace tolvenar
