// A scratch place for journal tests, host calls that count and fail the journal's writes
// and syncs, and archives to record.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "host/host_calls.h"
#include "journal/recorded_run.h"
#include "journal/run_journal.h"

namespace quillmark::journal {

/// A fresh directory for each test, removed after it, with the journal directory to be
/// made inside it.
class JournalScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "journal.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    directory = root + "/state/quillmark";
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  /// The journal file's bytes, read back.
  static std::vector<std::uint8_t> journal_bytes(const std::string& path) {
    const std::string bytes = testing::read_file(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }

  std::string root;
  std::string directory;
};

/// The real calls, counting the journal's writes and syncs and failing them when told.
class JournalCalls : public platform::HostCalls {
 public:
  platform::HostResult<std::size_t> write_file_at(int descriptor, const void* buffer,
                                                  std::size_t size, std::uint64_t offset) override {
    ++writes;
    if (short_write_then_fail) {
      // Half of it reaches the file; the next try finds the device full.
      if (half_written) return platform::HostError{"pwrite", ENOSPC};
      half_written = true;
      return HostCalls::write_file_at(descriptor, buffer, size / 2, offset);
    }
    return HostCalls::write_file_at(descriptor, buffer, size, offset);
  }
  platform::HostResult<> sync_data(int descriptor) override {
    ++data_syncs;
    if (failing_sync) return platform::HostError{"fdatasync", EIO};
    return HostCalls::sync_data(descriptor);
  }
  platform::HostResult<> sync(int descriptor) override {
    ++syncs;
    if (failing_sync) return platform::HostError{"fsync", EIO};
    return HostCalls::sync(descriptor);
  }
  platform::HostResult<platform::DirectoryNames> list_directory(const char* path) override {
    if (stale_listing) return platform::DirectoryNames{};
    return HostCalls::list_directory(path);
  }
  uid_t effective_user() override { return user ? *user : HostCalls::effective_user(); }

  int writes = 0;
  int data_syncs = 0;
  int syncs = 0;
  bool short_write_then_fail = false;
  bool half_written = false;
  bool failing_sync = false;
  bool stale_listing = false;  // as a run that listed the directory before another made its file
  std::optional<uid_t> user;
};

/// An archive as its tail read gives it.
inline ArchiveToRecord archive_to_record(std::string name, std::vector<std::uint8_t> tail,
                                         ino_t inode) {
  ArchiveToRecord archive;
  archive.name = std::move(name);
  archive.tail.status.st_dev = 0x801;
  archive.tail.status.st_ino = inode;
  archive.tail.status.st_size = static_cast<off_t>(1000 + tail.size());
  archive.tail.status.st_atim = {1'600'000'000, 123};
  archive.tail.status.st_mtim = {1'500'000'000, 456'789};
  archive.tail.comment_length = static_cast<std::uint16_t>(tail.size());
  archive.tail.comment_and_after = std::move(tail);
  return archive;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace quillmark::journal
