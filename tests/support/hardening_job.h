// A scratch tree for one unattended run of the program on a list file: the comment file in
// CMT, archives in ZIPS, the working directory at the root, and an interpreter that writes
// down every command line before it carries it out.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "run_program_unattended.h"
#include "tmux_quillmark.h"

namespace quillmark::testing {

/// Who carries out the job's commands: the interpreter started for each one, or the
/// program itself, in its own process.
enum class Carried : std::uint8_t { by_started_interpreter, in_process };

/// A test name for each way, for a suite instantiated over both.
inline std::string carried_name(Carried carried) {
  return carried == Carried::in_process ? "InProcess" : "StartedInterpreter";
}

/// The comment the hardening runs put on the archives.
inline constexpr std::string_view hardening_comment = "Hardened comment\r\nline two\r\n";

class HardeningJob {
 public:
  /// Makes the tree with `comment` as QUILLMRK.CMT and the archives `archive_names` in ZIPS.
  explicit HardeningJob(const std::vector<std::string>& archive_names = {"A.ZIP", "B.ZIP"},
                        std::string_view comment = hardening_comment);

  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path zips() const { return root() / "zips"; }
  std::filesystem::path comment_directory() const { return root() / "cmt"; }

  /// The list file's bytes, exactly.
  void write_list(std::string_view bytes) const;
  /// The comment directory and ZIPS as DOS paths, each on a CR LF line.
  std::string standard_list() const;

  /// Shell commands for the interpreter to run in the working directory: `before` ahead of
  /// every command, `after_listing` after each DIR command (once the listing is made).
  void add_interpreter_steps(std::string_view before, std::string_view after_listing);

  /// Runs the program on the list file, unattended; stopped after `timeout`.
  UnattendedRun run(std::chrono::seconds timeout = std::chrono::seconds(60)) const;
  /// The same without COMSPEC: the bundled interpreter's commands are carried out in the
  /// program's own process, and commands_run() records none of them.
  UnattendedRun run_in_process(std::chrono::seconds timeout = std::chrono::seconds(60)) const;
  /// run or run_in_process, as `carried` says.
  UnattendedRun run_carried(Carried carried,
                            std::chrono::seconds timeout = std::chrono::seconds(60)) const {
    return carried == Carried::in_process ? run_in_process(timeout) : run(timeout);
  }
  /// The same with `working_directory` as the working directory, the list file named by
  /// its full DOS path.
  UnattendedRun run_in(const std::filesystem::path& working_directory,
                       std::chrono::seconds timeout) const;

  /// What the interpreter wrote on its standard error, over all its commands.
  std::string interpreter_errors() const;
  /// The command lines the interpreter was given, in order.
  std::vector<std::string> commands_run() const;
  /// Whether the temporary listing is still in the working directory.
  bool listing_left() const { return holds_listing_file(root()); }

 private:
  ShortScratchDirectory root_;
  std::string comspec_;
};

}  // namespace quillmark::testing
