// The scratch tree of a hardening run.
#include "hardening_job.h"

#include <fstream>
#include <iterator>

#include "sample_archives.h"

namespace quillmark::testing {
namespace {

// Builds a scratch tree, runs the program in it and reads back what the interpreter logged. The
// constructor writes the comment file, the archives and a shell script that the COMSPEC entry
// names. That script appends each command to commands.log and passes it to the real interpreter,
// whose errors go to errors.log. The constructor makes no list file, so write_list must come
// before a run.
std::string file_bytes_or_empty(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

HardeningJob::HardeningJob(const std::vector<std::string>& archive_names,
                           std::string_view comment) {
  namespace fs = std::filesystem;
  fs::create_directories(comment_directory());
  write_file(comment_directory() / "QUILLMRK.CMT", comment);
  // With no archives the directory is still made, so the path that standard_list gives for it
  // exists.
  if (archive_names.empty()) {
    fs::create_directories(zips());
  } else {
    make_sample_archives(zips(), archive_names);
  }
  fs::create_directories(root() / "interp");
  add_interpreter_steps("", "");
  comspec_ = "COMSPEC=" + dos_path(root() / "interp" / "command.com");
}

void HardeningJob::add_interpreter_steps(std::string_view before, std::string_view after_listing) {
  namespace fs = std::filesystem;
  const fs::path interpreter = root() / "interp" / "command.com";
  // Each call replaces the whole script, so the steps of an earlier call are dropped. The
  // interpreter's exit status is saved at once, because the steps after a listing would otherwise
  // replace it. The case pattern takes DIR in any mix of letter cases, followed by a space.
  write_file(interpreter,
             "#!/bin/sh\n"
             "printf '%s\\n' \"$2\" >> '" +
                 (root() / "interp" / "commands.log").string() + "'\n" + std::string(before) +
                 "\n'" + std::string(QUILLMARK_LIBEXEC_DIR) + "/command' \"$@\" 2>> '" +
                 (root() / "interp" / "errors.log").string() +
                 "'\n"
                 "status=$?\n"
                 "case \"$2\" in [Dd][Ii][Rr]' '*)\n" +
                 std::string(after_listing) +
                 "\n;; esac\n"
                 "exit $status\n");
  // The script is started as a program, so it needs execute permission as well as its first line.
  fs::permissions(interpreter, fs::perms::owner_all);
}

void HardeningJob::write_list(std::string_view bytes) const {
  write_file(root() / "jobs.lst", bytes);
}

std::string HardeningJob::standard_list() const {
  return dos_path(comment_directory()) + "\r\n" + dos_path(zips()) + "\r\n";
}

UnattendedRun HardeningJob::run(std::chrono::seconds timeout) const {
  std::vector<std::string> environment = standard_environment();
  // This entry leads the program to the logging script; run_in_process leaves it out.
  environment.push_back(comspec_);
  return run_program_unattended(root(), {"jobs.lst"}, environment, timeout);
}

UnattendedRun HardeningJob::run_in_process(std::chrono::seconds timeout) const {
  return run_program_unattended(root(), {"jobs.lst"}, standard_environment(), timeout);
}

UnattendedRun HardeningJob::run_in(const std::filesystem::path& working_directory,
                                   std::chrono::seconds timeout) const {
  std::vector<std::string> environment = standard_environment();
  environment.push_back(comspec_);
  // The list file stays at the root, so a bare jobs.lst would not be found from another working
  // directory.
  return run_program_unattended(working_directory, {dos_path(root() / "jobs.lst")}, environment,
                                timeout);
}

std::string HardeningJob::interpreter_errors() const {
  return file_bytes_or_empty(root() / "interp" / "errors.log");
}

std::vector<std::string> HardeningJob::commands_run() const {
  std::vector<std::string> commands;
  // The log first appears when the script runs. Without it the stream fails at once and the result
  // is empty.
  std::ifstream log(root() / "interp" / "commands.log");
  for (std::string line; std::getline(log, line);) commands.push_back(line);
  return commands;
}

}  // namespace quillmark::testing
