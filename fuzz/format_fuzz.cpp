// The Fw.d number field under every float and every field up to 60 characters (the program's
// widest is 10; formatF converts into a buffer of 64 characters). The field is
// compared with one built independently from the rules on the C library's exact decimal
// conversion: the value rounded to d decimals, a minus sign for a value below zero, the zero
// before the point dropped when only it does not fit, right-justified in w characters, and w
// asterisks when the text does not fit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/format.h"

namespace {

std::string expectedField(float value, int w, int d) {
  std::string text;
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-Infinity" : "Infinity";
  } else {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", d, std::fabs(static_cast<double>(value)));
    std::string magnitude = buf;
    const std::string sign = value < 0.0f ? "-" : "";
    if (sign.size() + magnitude.size() > static_cast<size_t>(w) && magnitude.rfind("0.", 0) == 0)
      magnitude.erase(0, 1);
    text = sign + magnitude;
  }
  if (text.size() > static_cast<size_t>(w))
    return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - text.size(), ' ') + text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6)
    return 0;
  float value;
  std::memcpy(&value, data, sizeof value);
  const int w = 1 + data[4] % 60;
  const int d = data[5] % (w + 1); // 0 to w decimals; the program's fields have d < w
  const std::string field = kalvo::formatF(value, w, d);
  const std::string expected = expectedField(value, w, d);
  if (field != expected) {
    std::fprintf(stderr, "format_fuzz: F%d.%d of %.9g (bits %08x): \"%s\", expected \"%s\"\n", w, d,
                 static_cast<double>(value),
                 static_cast<unsigned>(data[0] | data[1] << 8 | data[2] << 16) |
                     static_cast<unsigned>(data[3]) << 24,
                 field.c_str(), expected.c_str());
    std::abort();
  }
  return 0;
}
