#pragma once
// The version of the library and its programs, and what every public header uses: the versioned
// namespace and the mark of what the shared library exports.

#include <string_view>

/// The version of these headers: major.minor.patch. The major version is the shared library's
/// (libkalvo.so.MAJOR) and the name of its namespace; the build checks that it is the project's.
#define KALVO_VERSION_MAJOR 1
#define KALVO_VERSION_MINOR 0
#define KALVO_VERSION_PATCH 0

/// The library's names live in kalvo::v1, an inline namespace: code says kalvo::Report, and a
/// program built against one major version never links to another's names by mistake.
#define KALVO_NAMESPACE_BEGIN                                                                                \
  namespace kalvo {                                                                                          \
  inline namespace v1 {
#define KALVO_NAMESPACE_END                                                                                  \
  }                                                                                                          \
  }

/// What the shared library exports: the public interface, and nothing of its inside (which is
/// built with hidden visibility).
#if defined(__GNUC__) || defined(__clang__)
#define KALVO_API __attribute__((visibility("default")))
#else
#define KALVO_API
#endif

KALVO_NAMESPACE_BEGIN

/// The version of the library and its programs, e.g. "1.1".
[[nodiscard]] KALVO_API std::string_view version();

KALVO_NAMESPACE_END
