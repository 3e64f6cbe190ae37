#pragma once
// A fresh folder for one test, removed with everything in it afterwards. By
// default it is also the current directory while the test runs (state files
// land in the current directory); kStay leaves the current directory alone.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kmx2::testing {

class TempFolder {
 public:
  enum Where { kEnter, kStay };

  explicit TempFolder(Where where = kEnter, const std::filesystem::path& parent = {}) {
    previous_ = std::filesystem::current_path();
    std::error_code noTemp;
    const std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path(noTemp) : parent;
    std::string pattern = ((noTemp ? std::filesystem::path("/tmp") : base) / "kmx2-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    path_ = made != nullptr ? made : "";
    entered_ = where == kEnter && !path_.empty();
    if (entered_) std::filesystem::current_path(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    if (entered_) std::filesystem::current_path(previous_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // False when no folder could be made; the test should then stop.
  bool made() const { return !path_.empty(); }
  // The names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::vector<uint8_t> Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
  bool entered_ = false;
};

}  // namespace kmx2::testing
