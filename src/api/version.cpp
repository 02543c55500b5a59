// The version of the library and its programs, set by the build from the project's version.
#include "kalvo/kalvo.h"

namespace kalvo {

std::string_view version() {
  return KALVO_VERSION;
}

} // namespace kalvo
