#pragma once
// The version of the library and its programs.

#include <string_view>

namespace kalvo {

/// The version of the library and its programs, e.g. "1.1".
std::string_view version();

} // namespace kalvo
