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
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

/// The length of the UTF-8 character that starts text[at], and its code point; 0 where the bytes
/// there are no UTF-8 character (a stray continuation byte, a sequence cut short, an overlong form,
/// a surrogate, a value beyond U+10FFFF).
size_t utf8Character(std::string_view text, size_t at, char32_t &code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char b = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF; // the range of the second byte
  if (b < 0x80) {
    code = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    code = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    code = b & 0x0Fu;
    low = b == 0xE0 ? 0xA0 : 0x80;
    high = b == 0xED ? 0x9F : 0xBF;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    code = b & 0x07u;
    low = b == 0xF0 ? 0x90 : 0x80;
    high = b == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (at + length > text.size())
    return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
      return 0;
    code = (code << 6) | (c & 0x3Fu);
  }
  return length;
}

/// A character a report writes as its bytes in \xHH: a control character, or one that turns or
/// hides the text around it on a terminal.
bool hidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

} // namespace

std::string printableText(std::string_view text) {
  std::string out;
  size_t shown = 0, at = 0;
  for (; at < text.size() && shown < PRINTABLE_LENGTH; ++shown) {
    char32_t code = 0;
    size_t length = utf8Character(text, at, code);
    if (length > 0 && !hidden(code))
      out.append(text.substr(at, length));
    else
      out += escaped(text.substr(at, length == 0 ? 1 : length));
    at += length == 0 ? 1 : length;
  }
  if (at < text.size()) {
    size_t characters = shown;
    for (char32_t code = 0; at < text.size(); ++characters) {
      const size_t length = utf8Character(text, at, code);
      at += length == 0 ? 1 : length;
    }
    out += "... (" + std::to_string(characters) + " characters)";
  }
  return out;
}

std::string printableName(std::string_view name) {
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
  bool any = false;
  char c = 0;
  while (in.get(c)) {
    any = true;
    if (c == '\n')
      break;
    if (line.size() > maxLength) // one character beyond the limit, the room for a carriage return
      break;
    line.push_back(c);
  }
  if (!any)
    return false;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  tooLong = line.size() > maxLength;
  return !tooLong;
}

void appendCsvField(std::string &line, std::string_view text, char separator) {
  const char special[] = {separator, '"', '\r', '\n', '\0'};
  if (text.find_first_of(special) == std::string_view::npos) {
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
