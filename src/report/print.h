#pragma once
// The calculation report as PDF: its HTML printed by headless Chromium, where it is installed.

#include <optional>
#include <string>
#include <string_view>

#include "report/document.h"

namespace kalvo::report {

/// How printing ended.
enum class Printed {
  Written,   ///< the PDF is written
  NoBrowser, ///< no Chromium on PATH: nothing written
  Failed,    ///< Chromium failed, or the file could not be written: nothing written
};

/// The seconds Chromium may take to print a report before it is stopped and printing fails.
inline constexpr int PRINT_SECONDS = 120;

/// Prints `html` (a document of html()) to `file` through headless Chromium ("chromium" or
/// "chromium-browser" on PATH), A4, without the browser's own header and footer. The PDF is
/// written beside `file` under another name and renamed onto it once complete, so that a failure
/// leaves no file and an existing one untouched. On any result but Written, `why` holds one line.
Printed printPdf(const std::string &html, const std::string &file, std::string &why);

/// The formats of a report file.
enum class ReportFormat { html, pdf };

/// The format a report file's name asks for by its extension (.html, .htm or .pdf, in any case),
/// or none.
std::optional<ReportFormat> reportFormatOf(std::string_view file);

/// Writes `doc` to `file` in the format its name asks for: the HTML of html(), or that printed by
/// printPdf(). The file is written under another name beside it and renamed onto it once
/// complete. On any result but Written, `why` holds one line and `file` is untouched.
Printed writeReport(const Document &doc, const std::string &file, std::string &why);

} // namespace kalvo::report
