#pragma once
// The version of the library and its programs, and what every public header uses: the versioned
// namespace and the mark of what the shared library exports.

#include <string_view>

/// The version of these headers: major.minor.patch. The major version is the shared library's
/// (libkalvo.so.MAJOR) and the name of its namespace; the build checks that it is the project's.
///
/// A program built against MAJOR.x runs with any later MAJOR.y of the shared library. CI holds the
/// library to that: it compares the library built with the last release's (abidiff against
/// abi/libkalvo.so.MAJOR.abi) and fails on any change but an addition, unless the major version,
/// and with it the library's name (SONAME) and namespace, is a new one.
///   - Compatible: a new function, a new type, a new quantity (after the last value of Quantity,
///     its row last in quantities()), a new condition (after the last value of Condition). Report,
///     Study and Calculation keep their layout inside the library and are read through their
///     functions. quantity_count, condition_count and input_count count what a program's own
///     headers name: what it keeps per quantity of a report it sizes by quantities().size().
///   - Incompatible, so a new major version: a new field of a plain struct, whose layout a program
///     compiles in (Inputs, and so a new input; the table rows InputInfo, QuantityInfo, StepInfo,
///     ConditionInfo; Range, Target, Axis, Column, Warning, CaseRefusal, the structs of the
///     uncertainty and the calibration; the private fields of CaseTable, SampleColumns, the
///     exceptions); a new Step (done moves); an enum value moved; a function removed or its
///     signature changed.
#define KALVO_VERSION_MAJOR 2
#define KALVO_VERSION_MINOR 0
#define KALVO_VERSION_PATCH 0

/// The library's names live in kalvo::v2, an inline namespace: code says kalvo::Report, and a
/// program built against one major version never links to another's names by mistake.
#define KALVO_NAMESPACE_BEGIN                                                                                \
  namespace kalvo {                                                                                          \
  inline namespace v2 {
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
