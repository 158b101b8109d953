// What the benchmark programs share: the scratch directory their archives are made in, a
// way to run a program (zip, pkzip) without a shell, and the main that removes the
// scratch directory after the benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "host/argument_vector.h"

extern char** environ;

namespace bench {

/// Where the archives are made: $QUILLMARK_BENCH_DIR, or the system's temporary
/// directory, in a folder named `name`; made on first use.
inline std::filesystem::path work_directory(const std::string& name) {
  const char* chosen = std::getenv("QUILLMARK_BENCH_DIR");
  std::filesystem::path path =
      chosen != nullptr ? std::filesystem::path(chosen) : std::filesystem::temp_directory_path();
  path /= name;
  std::filesystem::create_directories(path);
  return path;
}

/// Runs a program with `input` as its standard input and its output discarded; its exit
/// status, -1 when it did not exit.
inline int run(const std::vector<std::string>& arguments, const std::string& input,
               const std::filesystem::path& working_directory = {}) {
  const int input_file = ::memfd_create("bench-input", MFD_CLOEXEC);
  if (input_file < 0 || ::write(input_file, input.data(), input.size()) != ssize_t(input.size())) {
    throw std::runtime_error("cannot prepare the input");
  }
  ::lseek(input_file, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_file, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  }
  const quillmark::platform::ArgumentVector argv(arguments);
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, argv.first(), &actions, nullptr, argv.get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input_file);
  if (error != 0) throw std::runtime_error("cannot start " + arguments[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Runs the benchmarks the command line asks for, then removes `scratch`: none of the
/// archives is kept.
inline int run_benchmarks(int argc, char** argv, const std::filesystem::path& scratch) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}

}  // namespace bench
