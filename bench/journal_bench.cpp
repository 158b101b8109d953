// What the run's journal costs per archive, against the archiver's own work on the same
// archives in the same run: over one directory of N small archives, the journal's part of a
// run (each archive's end read, its record added, the directory made durable once) and the
// in-process replacement of each archive's comment, with the two halves of the journal's
// part apart. Each iteration is one pass over the whole directory; scripts/bench divides by
// N.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "archiver/archive_tail.h"
#include "archiver/comment_replacer.h"
#include "bench_support.h"
#include "host/host_calls.h"
#include "journal/run_journal.h"

namespace {

namespace fs = std::filesystem;
using quillmark::archiver::ArchiveTail;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The old comment every archive holds at first, as bench/whole_job.py gives it, and the
// comment a run writes.
const std::string old_comment = "The old comment, which every run must replace";
const std::string new_comment =
    "QUILLMARK whole-job benchmark\r\nThe new comment, from QUILLMRK.CMT";

/// Where the archives are made, one folder per process.
fs::path work_directory() {
  static const fs::path directory =
      bench::work_directory("quillmark-journal-bench-" + std::to_string(::getpid()));
  return directory;
}

/// One small archive (a short text file, stored by zip, and the old comment), its bytes.
std::vector<char> small_archive() {
  const fs::path source = work_directory() / "source";
  fs::create_directories(source);
  std::ofstream(source / "NOTE.TXT") << "A short note.\r\nA short note.\r\nA short note.\r\n";
  const fs::path archive = source / "MASTER.ZIP";
  if (bench::run({"zip", "-q", "-X", archive.string(), "NOTE.TXT"}, "", source) != 0)
    throw std::runtime_error("zip could not make the archive");
  const auto set = quillmark::archiver::replace_comment(
      quillmark::platform::host_calls(),
      quillmark::archiver::replacement_of(archive.string(), archive.string(),
                                          bytes_of(old_comment)));
  if (set.status != quillmark::archiver::ReplaceStatus::replaced) {
    throw std::runtime_error("cannot give the archive its comment: " + set.message);
  }
  std::ifstream file(archive, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// A directory of `count` copies of the small archive, named as a DOS directory of them
/// would be (A00001.ZIP ...), written back before the first pass; made once per count.
struct ArchiveDirectory {
  fs::path path;
  std::vector<std::string> names;
  std::vector<std::string> host_paths;
};

const ArchiveDirectory& archives_of(std::int64_t count) {
  static std::map<std::int64_t, ArchiveDirectory> made;
  if (const auto found = made.find(count); found != made.end()) return found->second;
  static const std::vector<char> content = small_archive();
  ArchiveDirectory directory;
  directory.path = work_directory() / ("ZIPS" + std::to_string(count));
  fs::create_directories(directory.path);
  for (std::int64_t index = 1; index <= count; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "A%05d.ZIP", static_cast<int>(index));
    const fs::path path = directory.path / name;
    std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
    directory.names.emplace_back(name);
    directory.host_paths.push_back(path.string());
  }
  ::sync();
  return made[count] = std::move(directory);
}

/// The journals' directory, emptied before each pass, so that each pass is a run's first
/// directory in a journal of its own.
const fs::path& journal_directory() {
  static const fs::path directory = work_directory() / "state" / "quillmark";
  return directory;
}

quillmark::journal::RunJournal start_journal() {
  std::error_code ignored;
  fs::remove_all(journal_directory(), ignored);
  auto started = quillmark::journal::RunJournal::start(
      quillmark::platform::host_calls(), journal_directory().string(),
      {.start_time = 0, .working_directory = work_directory().string(), .list_file = "LIST.TXT"});
  if (!started) throw std::runtime_error("cannot start a journal in " + started.error().path);
  return std::move(*started);
}

std::optional<ArchiveTail> tail_of(const std::string& host_path) {
  auto tail = quillmark::archiver::read_archive_tail(quillmark::platform::host_calls(), host_path);
  if (!tail) return std::nullopt;
  return std::move(*tail);
}

/// One directory recorded: begun with the new comment, each archive added with the end
/// `tail_for` gives it (a pointer: none when it cannot be read), ended with its one
/// fdatasync. False when the journal refuses.
template <typename TailFor>
bool record_directory(quillmark::journal::RunJournal& journal, const ArchiveDirectory& directory,
                      TailFor tail_for) {
  if (!journal.begin_directory(directory.path.string(), bytes_of(new_comment))) return false;
  for (std::size_t index = 0; index < directory.names.size(); ++index) {
    const ArchiveTail* tail = tail_for(index);
    if (tail == nullptr || !journal.add_archive(directory.names[index], *tail)) return false;
  }
  return bool(journal.end_directory());
}

void count_archives(benchmark::State& state, const ArchiveDirectory& directory) {
  state.counters["archives"] = double(directory.names.size());
}

// The journal's whole part of a run, per directory: each archive's end read and recorded,
// then one sync. The journal is started (and the previous one removed) outside the timing.
void journal_tail_and_record(benchmark::State& state) {
  const ArchiveDirectory& directory = archives_of(state.range(0));
  std::uintmax_t journal_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quillmark::journal::RunJournal journal = start_journal();
    const std::uintmax_t start_bytes = fs::file_size(journal.path());
    state.ResumeTiming();
    std::optional<ArchiveTail> tail;
    if (!record_directory(journal, directory, [&](std::size_t index) {
          tail = tail_of(directory.host_paths[index]);
          return tail ? &*tail : nullptr;
        })) {
      state.SkipWithError("reading an archive's end or recording it failed");
      break;
    }
    state.PauseTiming();
    journal_bytes = fs::file_size(journal.path()) - start_bytes;
    state.ResumeTiming();
  }
  count_archives(state, directory);
  state.counters["journal_bytes_per_archive"] =
      double(journal_bytes) / double(directory.names.size());
}

// Its first half alone: each archive's end read.
void journal_tail_only(benchmark::State& state) {
  const ArchiveDirectory& directory = archives_of(state.range(0));
  for (auto _ : state) {
    for (const std::string& path : directory.host_paths) {
      std::optional<ArchiveTail> tail = tail_of(path);
      if (!tail) {
        state.SkipWithError("reading an archive's end failed");
        return;
      }
      benchmark::DoNotOptimize(tail);
    }
  }
  count_archives(state, directory);
}

// Its second half alone: the ends read beforehand, recorded and made durable.
void journal_record_only(benchmark::State& state) {
  const ArchiveDirectory& directory = archives_of(state.range(0));
  std::vector<ArchiveTail> tails;
  for (const std::string& path : directory.host_paths) {
    std::optional<ArchiveTail> tail = tail_of(path);
    if (!tail) {
      state.SkipWithError("reading an archive's end failed");
      return;
    }
    tails.push_back(std::move(*tail));
  }
  for (auto _ : state) {
    state.PauseTiming();
    quillmark::journal::RunJournal journal = start_journal();
    state.ResumeTiming();
    if (!record_directory(journal, directory, [&](std::size_t index) { return &tails[index]; })) {
      state.SkipWithError("recording an archive failed");
      break;
    }
  }
  count_archives(state, directory);
}

// The archiver's own work on the same archives: each one's comment replaced in process, as
// the job's PKZIP -k -z does it, one of two comments of the same length in turn.
void replace_in_process(benchmark::State& state) {
  const ArchiveDirectory& directory = archives_of(state.range(0));
  const std::string comments[2] = {new_comment,
                                   new_comment.substr(0, new_comment.size() - 1) + "!"};
  std::int64_t pass = 0;
  for (auto _ : state) {
    const std::string& comment = comments[pass++ % 2];
    for (const std::string& path : directory.host_paths) {
      const quillmark::archiver::ReplaceOutcome outcome = quillmark::archiver::replace_comment(
          quillmark::platform::host_calls(),
          quillmark::archiver::replacement_of(path, path, bytes_of(comment)));
      if (outcome.status != quillmark::archiver::ReplaceStatus::replaced) {
        state.SkipWithError(outcome.message.c_str());
        return;
      }
    }
  }
  count_archives(state, directory);
}

// 1,000 and 20,000 archives, timed as wall time in milliseconds per pass.
void every_count(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

BENCHMARK(journal_tail_and_record)->Apply(every_count);
BENCHMARK(journal_tail_only)->Apply(every_count);
BENCHMARK(journal_record_only)->Apply(every_count);
BENCHMARK(replace_in_process)->Apply(every_count);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_benchmarks(argc, argv, work_directory());
}
