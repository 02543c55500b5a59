/*
 * Quotes outside text for one-line reports, reads lines from a stream and writes CSV fields.
 * printable and printableName both escape through escaped(). The two readLine forms share one
 * loop: the plain form passes npos - 1 as the limit.
 */
#include "text/lines.h"

#include <istream>

namespace kalvo {

namespace {

/// The text with each control character and each byte at or above 0x7F as \xHH.
std::string escaped(std::string_view text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      // High nibble first, then low: byte 0x0A becomes \x0A.
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

} // namespace

std::string printableName(std::string_view name) {
  // A name of up to NAME_LENGTH characters is escaped whole; a longer one is cut to
  // PRINTABLE_LENGTH by printable().
  return name.size() <= NAME_LENGTH ? escaped(name) : printable(name);
}

std::string printable(std::string_view text) {
  const std::string_view shown = text.substr(0, PRINTABLE_LENGTH);
  std::string out = escaped(shown);
  if (shown.size() < text.size())
    out += "... (" + std::to_string(text.size()) + " characters)";
  return out;
}

bool readLine(std::istream &in, std::string &line) {
  bool tooLong = false;
  return readLine(in, line, std::string::npos - 1, tooLong);
}

bool readLine(std::istream &in, std::string &line, size_t maxLength, bool &tooLong) {
  tooLong = false;
  line.clear();
  // Tells an empty line ("\n", true) from the end of input (false).
  bool any = false;
  char c = 0;
  while (in.get(c)) {
    any = true;
    if (c == '\n')
      break;
    // With maxLength 3, "abc\r\n" stores abc\r and returns abc; "abcde" stops at four characters
    // and reports tooLong.
    if (line.size() > maxLength) // one character beyond the limit, the room for a carriage return
      break;
    line.push_back(c);
  }
  if (!any)
    return false;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  // Judged after the carriage return is dropped.
  tooLong = line.size() > maxLength;
  return !tooLong;
}

void appendCsvField(std::string &line, std::string_view text) {
  // Quoting doubles each quote: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (char c : text) {
    if (c == '"')
      line += '"';
    line += c;
  }
  line += '"';
}

} // namespace kalvo
