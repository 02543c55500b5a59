#pragma once
// What the tests that run programs share: a scratch folder for their files, removed at the end,
// and a whole file read as bytes.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h> // mkdtemp
#include <string>
#include <vector>

namespace kalvo::test_support {

/// A new folder of its own under the system's temporary folder, removed with all it holds.
struct Scratch {
  Scratch() {
    std::string t = (std::filesystem::temp_directory_path() / "kalvo-test-XXXXXX").string();
    dir = ::mkdtemp(t.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  /// The names of the files in the folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> f;
    for (const auto &e : std::filesystem::directory_iterator(dir))
      f.push_back(e.path().filename().string());
    std::sort(f.begin(), f.end());
    return f;
  }
  std::filesystem::path dir;
};

/// The bytes of a file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace kalvo::test_support
