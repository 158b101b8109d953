// Sample archives through the generator script and Python's zipfile.
#include "sample_archives.h"

#include <sys/stat.h>

#include <stdexcept>

#include "tmux_host_command.h"

namespace quillmark::testing {
namespace {

// Writes the comment as raw bytes, or exits with 3 when an entry is damaged.
constexpr const char* read_comment_script =
    "import sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1]) as archive:\n"
    "    if archive.testzip() is not None: sys.exit(3)\n"
    "    sys.stdout.buffer.write(archive.comment)\n";

}  // namespace

// The names follow the directory on one command line, so the script runs once for the whole set.
// The exit status alone decides whether to throw.
void make_sample_archives(const std::filesystem::path& directory,
                          const std::vector<std::string>& names) {
  std::vector<std::string> command{
      "python3", std::string(QUILLMARK_SOURCE_DIR) + "/scripts/make-sample-archives",
      directory.string()};
  command.insert(command.end(), names.begin(), names.end());
  if (run_host_command(command).exit_status != 0)
    throw std::runtime_error("make-sample-archives failed in " + directory.string());
}

std::optional<std::string> archive_comment(const std::filesystem::path& archive) {
  HostCommandResult result =
      run_host_command({"python3", "-c", read_comment_script, archive.string()});
  // Covers both the script's own exit with 3 and the status 1 Python gives for an uncaught
  // exception, such as a file that zipfile cannot open.
  if (result.exit_status != 0) return std::nullopt;
  return std::move(result.output);
}

std::time_t modification_time(const std::filesystem::path& file) {
  // The struct keyword is needed because stat is also the name of the function.
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return -1;
  return status.st_mtime;
}

std::vector<std::filesystem::path> SampleArchives::make(const std::filesystem::path& directory,
                                                        const std::vector<std::string>& names) {
  make_sample_archives(directory, names);
  std::vector<std::filesystem::path> archives;
  for (const std::string& name : names) {
    archives.push_back(directory / name);
    // Read back from the file system after the script has finished. Making the same path again
    // replaces the earlier time.
    made_[archives.back()] = modification_time(archives.back());
  }
  return archives;
}

::testing::AssertionResult SampleArchives::carry(const std::vector<std::filesystem::path>& archives,
                                                 std::string_view comment) const {
  // Problems are gathered over the whole list, so one failure message names each archive that is
  // wrong.
  std::string problems;
  for (const std::filesystem::path& archive : archives) {
    const std::optional<std::string> found = archive_comment(archive);
    if (!found) {
      problems += "  " + archive.string() + " is no longer a readable archive\n";
    } else if (*found != comment) {
      problems += "  " + archive.string() + " has the comment \"" + *found + "\"\n";
    }
    // An archive that this object did not make has no recorded time, and only its comment is
    // checked. For a recorded one that has vanished, modification_time returns -1, which is
    // normally reported as a lost date too.
    const auto made = made_.find(archive);
    if (made != made_.end() && modification_time(archive) != made->second)
      problems += "  " + archive.string() + " lost its date\n";
  }
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected the comment \"" << comment << "\":\n"
                                       << problems;
}

}  // namespace quillmark::testing
