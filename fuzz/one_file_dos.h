// A DOS file service that holds one file, C:\WORK\DATA.TXT, and hands its bytes out in
// reads of a chosen size, so that the readers meet their buffer's refills at any offset.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/dos_files.h"

namespace quillmark::fuzz {

// One open flag and one position carry the state: a successful open sets the flag and rewinds,
// reads advance the position until they return 0 at the end, and close clears the flag. Lookups,
// removal and host paths find nothing or fail, so a reader can only get at the bytes through open
// and read.
class OneFileDos final : public platform::DosFiles {
 public:
  static constexpr std::string_view path = "C:\\WORK\\DATA.TXT";
  static constexpr int handle = 5;

  // The bytes are viewed, not copied, so they must outlive this object. A read size of 0 makes
  // every read look like the end of the file.
  OneFileDos(std::string_view bytes, std::size_t read_size_bytes)
      : bytes_(bytes), read_size_bytes_(read_size_bytes) {}

  bool is_open() const { return open_; }

  char current_drive() const override { return 'C'; }
  std::optional<std::string> current_directory(char drive) const override {
    if (drive != 'C') return std::nullopt;
    return "WORK";
  }
  platform::DosResult<int> open_for_reading(std::string_view opened_path,
                                            platform::ReadFrom) override {
    // The path must match exactly, case included, and a second open before close fails as if the
    // file were missing.
    if (opened_path != path || open_) return platform::DosError::file_not_found;
    open_ = true;
    position_ = 0;
    return handle;
  }
  platform::DosResult<int> open_host_file_for_reading(std::string_view,
                                                      platform::ReadFrom) override {
    return platform::DosError::file_not_found;
  }
  platform::DosResult<std::size_t> read(int read_handle, std::span<std::uint8_t> buffer) override {
    if (read_handle != handle || !open_) return platform::DosError::invalid_handle;
    // With 10 bytes, a read size of 4 and a large buffer, reads give 4, 4, 2, then 0; the position
    // never passes the end, so the subtraction cannot wrap.
    const std::size_t count =
        std::min({buffer.size(), read_size_bytes_, bytes_.size() - position_});
    if (count > 0) std::memcpy(buffer.data(), bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  void close(int closed_handle) override {
    if (closed_handle == handle) open_ = false;
  }
  platform::DosResult<std::vector<platform::DosDirectoryEntry>> find(std::string_view) override {
    return std::vector<platform::DosDirectoryEntry>{};
  }
  platform::DosError remove(std::string_view) override { return platform::DosError::access_denied; }
  platform::DosResult<std::string> host_path(std::string_view) const override {
    return platform::DosError::path_not_found;
  }

 private:
  std::string_view bytes_;
  std::size_t read_size_bytes_;
  std::size_t position_ = 0;
  bool open_ = false;
};

}  // namespace quillmark::fuzz
