#pragma once
// Uploaded desorption curves, read by the library's curve reader with all of its checks.
//
// The reader reads files, and names the file in its reasons and in the CSV's curve column. So an
// upload is written, under the name of the uploaded file made safe, into a folder of the
// program's own (mode 0700, made when it starts and removed when it ends), in its subfolder
// "curves", which holds nothing else and is the working directory; it is read by its bare name and
// removed at once: a reason then names the file as kalvo-sweep would name it when run beside it,
// and no name can meet the server's own files (the charts are drawn in the subfolder "charts").
// One upload at a time. No request names a path the program opens.

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kalvo/kalvo.h"

namespace kalvo::web {

/// A file the server cannot store in its folder (a full disk, a limit on file sizes): the server's
/// trouble, not the request's, answered 503.
struct StorageFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class CurveUploads {
public:
  /// Makes the folder under TMPDIR (or /tmp) and makes it the working directory: call it before
  /// any thread starts. Throws std::system_error.
  CurveUploads();
  /// Removes the folder and whatever is left in it.
  ~CurveUploads();
  CurveUploads(const CurveUploads &) = delete;
  CurveUploads &operator=(const CurveUploads &) = delete;

  /// The curve of an uploaded file. Throws InputError as DesorptionCurve::read does, and
  /// StorageFailed when the upload cannot be stored.
  std::shared_ptr<const DesorptionCurve> read(std::string_view name, std::string_view text);

  /// The folder's absolute path, where charts are drawn too (in its subfolder "charts").
  const std::string &folder() const { return folder_; }

  /// The name an upload is stored under: the last part of `name`, only letters, digits and
  /// ". _ - +", no leading dot, at most 64 characters; "curve.dat" when nothing is left.
  static std::string safeName(std::string_view name);

private:
  std::mutex mutex_;
  std::string folder_;
};

} // namespace kalvo::web
