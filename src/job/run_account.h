// The run's account: what it could not do, told on standard error once the screen has been
// given back. The screen keeps the PC's counts; this is the host's side of the same run.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::job {

/// The problems of a run, in the order they came, and the failure report's host line.
/// Archives that were changed cost nothing here: only problems are kept, and of many
/// archives of one directory with one verdict only their count, so that a job of 100,000
/// archives stays small.
class RunAccount {
 public:
  /// Up to this many archives of one directory with one verdict are named one by one;
  /// more are told as one line with their count, under their directory.
  static constexpr std::size_t named_one_by_one = 3;

  /// Whether a verdict leaves the job undone (exit status 3) or is told for the record.
  enum class Weight : bool { notice, problem };

  /// One archive of the directory `directory` (its host path) with `verdict` ("left
  /// unchanged: not a ZIP archive"). `host_name` gives the archive's host path; it is asked
  /// only while the archives of that verdict are still named one by one.
  void add_archive(const std::string& directory, const std::string& verdict, Weight weight,
                   const std::function<std::string()>& host_name);
  /// A directory given that could not be worked on ("directory not found").
  void add_directory(const std::string& directory, const std::string& verdict);
  /// From now on every archive is named on a line of its own, in the order they came,
  /// however many share a verdict (a dry run, whose user asked to see everything).
  void name_every_archive() { grouped_ = false; }
  /// The failure report's host line, without the program's name and the line end.
  void set_failure_line(std::string line) { failure_line_ = std::move(line); }

  /// Whether an archive reached was left unchanged or a directory could not be worked on.
  bool has_problems() const;
  /// The lines for standard error, each "quillmark: ..." and a line end; empty when the
  /// run has nothing to tell.
  std::string text() const;

 private:
  struct Entry {
    std::string directory;
    std::string verdict;
    Weight weight = Weight::problem;
    bool whole_directory = false;
    std::size_t count = 0;
    std::vector<std::string> names;  // while count <= named_one_by_one
  };

  std::vector<Entry> entries_;
  std::optional<std::string> failure_line_;
  bool grouped_ = true;
};

}  // namespace quillmark::job
