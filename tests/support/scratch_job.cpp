// The scratch tree of a job.
#include "scratch_job.h"

namespace quillmark::testing {
namespace {

// Lays out a job's input files under a root directory and extends the standard environment; only
// write_comment_file creates a directory, cmt.
constexpr std::string_view list_file_name = "jobs.lst";

}  // namespace

void write_comment_file(const std::filesystem::path& root, std::string_view comment,
                        std::string_view file_name) {
  std::filesystem::create_directories(root / "cmt");
  write_file(root / "cmt" / file_name, comment);
}

void write_list_file(const std::filesystem::path& root,
                     const std::vector<std::string>& directories) {
  // The comment directory is converted with dos_path, but the other directories are written as
  // given, so callers pass them in the form the program expects.
  std::string text = dos_path(root / "cmt") + "\r\n";
  for (const std::string& directory : directories) text += directory + "\r\n";
  write_file(root / list_file_name, text);
}

std::vector<std::string> standard_environment_with(std::string entry) {
  std::vector<std::string> environment = standard_environment();
  environment.push_back(std::move(entry));
  return environment;
}

}  // namespace quillmark::testing
