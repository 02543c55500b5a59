#pragma once
// The free-form answer rules shared by the console answers and the desorption-curve file:
// how a line splits into values, null values and a slash, and how one value token becomes a
// float or an integer.

#include <string>
#include <string_view>

namespace kalvo {

/// One item of a free-form line: a value token, a null value (the target keeps its value),
/// or a slash (the record ends; the remaining targets keep their values).
struct FreeItem {
  enum Kind { Value, Null, Slash } kind = Null;
  std::string_view token; ///< the value text without its repeat count (Value only)
  int repeat = 1;         ///< r of the forms r*value and r*
};

/// Splits one input line (without its line end) into items, left to right.
/// Separators are blanks, tabs, one comma with optional blanks around it, and the line end.
/// A comma where a value should stand (first on the line, or after another comma) is a null value.
class FreeLine {
public:
  explicit FreeLine(std::string_view line) : line_(line) {}
  /// Next item; false at the end of the line. A malformed repeat form is reported through `why`
  /// (non-empty) with the return value true and kind Value.
  bool next(FreeItem &item, std::string &why);

private:
  std::string_view line_;
  size_t pos_ = 0;
  bool afterValue_ = false; // a value (not a comma) was the last thing read
};

/// Converts a value token to the float nearest its decimal value (ties to even). Accepts a sign,
/// digits with at most one point, and an exponent letter D, E or Q (either case, not first)
/// followed by an optionally signed exponent. A value too small for a float becomes the nearest
/// float (subnormal or zero); one too large, and every other form, is refused with a reason.
bool parseReal(std::string_view token, float &value, std::string &why);

/// The number a field of a table holds in the same form, blanks around it ignored; with
/// `decimalComma`, a field with one comma and no point reads with the comma as the point (1,5), as
/// spreadsheets write numbers where the comma does not separate fields. False for an empty or
/// blank field (no value, `why` empty), and for one that is no number ("'x' is not a number").
bool parseField(std::string_view field, bool decimalComma, float &value, std::string &why);

/// Converts a value token of the same form to an integer, truncating toward zero.
/// Values outside the 32-bit range are refused.
bool parseInteger(std::string_view token, int &value, std::string &why);

} // namespace kalvo
