#include "driver/console.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

#include "text/freeform.h"
#include "text/lines.h"

namespace kalvo {

std::string formatF(float value, int w, int d) {
  std::string text;
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-Infinity" : "Infinity";
  } else {
    char digits[64];
    // The float converts to double exactly, so the rounding is that of the stored value.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::fabs(static_cast<double>(value)),
                                   std::chars_format::fixed, d);
    if (ec != std::errc()) // more than 60 digits: far wider than any field
      return std::string(static_cast<size_t>(w), '*');
    std::string_view magnitude(digits, static_cast<size_t>(end - digits));
    bool negative = value < 0.0f;
    if (negative && static_cast<int>(magnitude.size()) + 1 > w && magnitude.starts_with("0."))
      magnitude.remove_prefix(1); // room for only one of sign and leading zero: keep the sign
    else if (!negative && static_cast<int>(magnitude.size()) > w && magnitude.starts_with("0."))
      magnitude.remove_prefix(1);
    if (negative)
      text += '-';
    text += magnitude;
  }
  if (static_cast<int>(text.size()) > w)
    return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - text.size(), ' ') + text;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
  if (!drain())
    return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int DescriptorOutput::sync() {
  return drain() ? 0 : -1;
}

bool DescriptorOutput::drain() {
  if (error_ != 0)
    return false;
  const char *next = pbase();
  while (next < pptr()) {
    const ssize_t n = ::write(fd_, next, static_cast<size_t>(pptr() - next));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO; // a write that takes nothing would never finish
      return false;
    }
    next += n;
  }
  setp(buffer_, buffer_ + sizeof buffer_);
  return true;
}

std::string outputFailure(const std::ostream &out) {
  const auto *d = dynamic_cast<const DescriptorOutput *>(out.rdbuf());
  return d != nullptr && d->error() != 0 ? std::strerror(d->error()) : "the output stream failed";
}

void Console::flush() {
  out_.flush();
  if (!out_)
    throw RunEnded("cannot write to standard output: " + outputFailure(out_));
}

void Console::prompt(std::string_view text) {
  out_ << ' ' << text;
  lastPrompt_ = text;
}

void Console::result(std::string_view label, float value, std::string_view unit) {
  out_ << ' ' << label << formatF(value, 10, 3);
  if (!unit.empty())
    out_ << ' ' << unit;
  out_ << '\n';
}

void Console::text(std::string_view text) {
  out_ << ' ' << text << '\n';
}

void Console::warning(std::string_view text) {
  if (err_ == nullptr)
    return;
  flush(); // the warning follows the lines it concerns
  *err_ << "kalvo: warning: " << text << '\n';
}

void Console::closing() {
  out_ << "  Press any key to end\n";
  lastPrompt_ = "Press any key to end";
}

std::string Console::nextLine() {
  flush();
  std::string line;
  bool tooLong = false;
  if (!readLine(in_, line, MAX_ANSWER, tooLong)) {
    std::string where = lastPrompt_;
    while (!where.empty() && (where.back() == ' ' || where.back() == ':'))
      where.pop_back();
    if (tooLong)
      throw RunEnded("an answer longer than " + std::to_string(MAX_ANSWER) + " characters at the prompt \"" +
                     where + "\"");
    throw RunEnded("input ended at the prompt \"" + where + "\"");
  }
  return line;
}

void Console::malformed(std::string_view token, std::string_view why) const {
  std::string where = lastPrompt_;
  while (!where.empty() && (where.back() == ' ' || where.back() == ':'))
    where.pop_back();
  throw RunEnded("malformed answer \"" + printable(token) + "\" (" + std::string(why) + ") at the prompt \"" +
                 where + "\"");
}

template <class Target> void Console::readNumber(Target &target) {
  for (;;) {
    std::string line = nextLine();
    FreeLine scan(line);
    FreeItem item;
    std::string why;
    if (!scan.next(item, why))
      continue; // an empty line, or blanks only: wait for the next line
    if (!why.empty())
      malformed(item.token, why);
    if (item.kind != FreeItem::Value)
      return; // null value or slash: the target keeps its value
    Target value{};
    bool ok;
    if constexpr (std::is_same_v<Target, float>)
      ok = parseReal(item.token, value, why);
    else
      ok = parseInteger(item.token, value, why);
    if (!ok)
      malformed(item.token, why);
    target = value;
    return; // the rest of the line is discarded
  }
}

void Console::readReal(float &target) {
  readNumber(target);
}
void Console::readInteger(int &target) {
  readNumber(target);
}

std::string Console::readText() {
  std::string line;
  return readText(line);
}

std::string Console::readText(std::string &line) {
  line = nextLine();
  std::string answer = line.substr(0, TEXT_LENGTH);
  answer.resize(TEXT_LENGTH, ' ');
  return answer;
}

void Console::readClosingAnswer() {
  flush();
  std::string line;
  bool tooLong = false;
  // A line (the first MAX_ANSWER characters of a longer one) or the end of input: either ends the
  // run normally.
  (void)readLine(in_, line, MAX_ANSWER, tooLong);
}

bool Console::isBlank(std::string_view answer10) {
  return answer10.find_first_not_of(' ') == std::string_view::npos;
}

bool Console::isCut(std::string_view line) {
  const size_t typed = line.find_last_not_of(' ') + 1; // npos + 1 is 0: a line of blanks
  return typed > TEXT_LENGTH;
}

} // namespace kalvo
