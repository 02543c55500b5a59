// 10-character text answers under arbitrary bytes. Each read takes one whole line (its line end
// and a carriage return before it excluded), keeps its first ten characters exactly as typed and
// pads a shorter line with blanks; the answer is blank only when all ten are blanks. At the end
// of input the read ends the run with a one-line report that names the prompt.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "driver/console.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail) {
  std::fprintf(stderr, "text_answer_fuzz: %s: \"%s\"\n", what, detail.c_str());
  std::abort();
}

/// The lines of `text` as the rules define them, each without its line end.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::vector<std::string> lines = linesOf(text);
  std::istringstream in(text);
  std::ostringstream out;
  kalvo::Console C(in, out);
  for (size_t k = 0; k <= lines.size(); ++k) {
    if (k % 2 == 0)
      C.prompt("Datafile (<Ret> => Non-hygroscopic case) : ");
    else
      C.closing();
    try {
      const std::string answer = C.readText();
      if (k == lines.size())
        fail("an answer was read after the last line", answer);
      std::string expected = lines[k].substr(0, 10);
      expected.resize(10, ' ');
      if (answer != expected)
        fail("the answer is not the first ten characters of its line", answer);
      if (kalvo::Console::isBlank(answer) != (expected == std::string(10, ' ')))
        fail("blank answer misjudged", answer);
    } catch (const kalvo::RunEnded &e) {
      const std::string report = e.what();
      if (k != lines.size())
        fail("the run ended before the input did", report);
      if (report.empty() || report.find('\n') != std::string::npos)
        fail("the report is not one line", report);
      const char *prompt = k % 2 == 0 ? "Datafile" : "Press any key to end";
      if (report.find(prompt) == std::string::npos)
        fail("the report does not name the prompt", report);
    }
  }
  return 0;
}
