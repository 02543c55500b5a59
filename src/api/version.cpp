// The version of the library and its programs, set by the build from the project's version.
#include "kalvo/kalvo.h"

// The headers' version macros are the project's (CMakeLists.txt), which the build passes in.
static_assert(KALVO_VERSION_MAJOR == KALVO_PROJECT_VERSION_MAJOR &&
                  KALVO_VERSION_MINOR == KALVO_PROJECT_VERSION_MINOR &&
                  KALVO_VERSION_PATCH == KALVO_PROJECT_VERSION_PATCH + 0,
              "include/kalvo/version.h and the project's version differ");

KALVO_NAMESPACE_BEGIN

std::string_view version() {
  return KALVO_VERSION;
}

KALVO_NAMESPACE_END
