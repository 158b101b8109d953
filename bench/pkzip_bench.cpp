// Replacing an archive's comment with pkzip and with `zip -z`, on archives of growing size,
// in the same run and on the same files: pkzip writes only the end of the archive, zip
// writes the archive anew. The in-process run shows pkzip's file work without the cost of
// starting a process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "archiver/comment_replacer.h"
#include "bench_support.h"
#include "host/host_calls.h"

namespace {

/// Where the archives are made.
std::filesystem::path work_directory() {
  static const std::filesystem::path directory = bench::work_directory("quillmark-bench");
  return directory;
}

/// An archive holding one stored file of `size_kilobytes` (a sparse file of zeros, so that
/// making it is quick) and a small text file; made once per run.
std::filesystem::path archive_of_size(std::int64_t size_kilobytes) {
  static std::map<std::int64_t, std::filesystem::path> made;
  if (const auto found = made.find(size_kilobytes); found != made.end()) return found->second;
  const std::filesystem::path source = work_directory() / "source";
  std::filesystem::create_directories(source);
  const std::filesystem::path payload = source / "payload.bin";
  std::filesystem::remove(payload);
  const int file = ::open(payload.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0 || ::ftruncate(file, size_kilobytes << 10) != 0) {
    throw std::runtime_error("cannot make the payload");
  }
  ::close(file);
  std::FILE* notes = std::fopen((source / "notes.txt").c_str(), "w");
  std::fputs("a small text file\r\n", notes);
  std::fclose(notes);
  const std::filesystem::path archive =
      work_directory() / ("archive-" + std::to_string(size_kilobytes) + "kb.zip");
  std::filesystem::remove(archive);
  if (bench::run({"zip", "-q", "-0", "-X", archive.string(), "payload.bin", "notes.txt"}, "",
                 source) != 0) {
    throw std::runtime_error("zip could not make the archive");
  }
  std::filesystem::remove(payload);
  return made[size_kilobytes] = archive;
}

std::string comment_for(std::int64_t iteration) {
  return "QUILLMARK benchmark comment, round " + std::to_string(iteration % 10) + "\r\n";
}

// Runs `program_words` followed by the archive once per iteration, a new comment on its
// standard input each time: the archiver as the main program starts it, or zip -z.
void replace_by_running(benchmark::State& state, std::vector<std::string> program_words,
                        const char* failure) {
  const std::filesystem::path archive = archive_of_size(state.range(0));
  program_words.push_back(archive.string());
  std::int64_t iteration = 0;
  for (auto _ : state) {
    if (bench::run(program_words, comment_for(iteration++)) != 0) {
      state.SkipWithError(failure);
      break;
    }
  }
  state.counters["archive_megabytes"] = double(std::filesystem::file_size(archive)) / (1 << 20);
}

void replace_with_pkzip(benchmark::State& state) {
  replace_by_running(state, {std::string(QUILLMARK_LIBEXEC_DIR) + "/pkzip", "-k", "-z"},
                     "pkzip failed");
}

// The replacement alone, without starting a process: the archiver's own file work.
void replace_in_process(benchmark::State& state) {
  const std::filesystem::path archive = archive_of_size(state.range(0));
  std::int64_t iteration = 0;
  for (auto _ : state) {
    const std::string comment = comment_for(iteration++);
    const quillmark::archiver::ReplaceOutcome outcome = quillmark::archiver::replace_comment(
        quillmark::platform::host_calls(),
        quillmark::archiver::replacement_of(
            archive.string(), archive.string(),
            std::span(reinterpret_cast<const std::uint8_t*>(comment.data()), comment.size())));
    if (outcome.status != quillmark::archiver::ReplaceStatus::replaced) {
      state.SkipWithError(outcome.message.c_str());
      break;
    }
  }
  state.counters["archive_megabytes"] = double(std::filesystem::file_size(archive)) / (1 << 20);
}

void replace_with_zip(benchmark::State& state) {
  replace_by_running(state, {"zip", "-q", "-z"}, "zip -z failed");
}

// Archive sizes in kilobytes: about 100 KB, 64 MB and 512 MB. zip -z copies the whole
// archive, so its iterations on the large one are kept few to hold the run to a minute or so.
constexpr std::int64_t small_kilobytes = 100;
constexpr std::int64_t medium_kilobytes = 64 << 10;
constexpr std::int64_t large_kilobytes = 512 << 10;

// Each archive size in turn, timed as wall time in milliseconds.
void timed_per_size(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}
void every_size(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(small_kilobytes)->Arg(medium_kilobytes)->Arg(large_kilobytes);
  timed_per_size(benchmark);
}

BENCHMARK(replace_with_pkzip)->Apply(every_size)->MinTime(1.0);
BENCHMARK(replace_in_process)->Apply(every_size)->MinTime(1.0);
BENCHMARK(replace_with_zip)
    ->Arg(small_kilobytes)
    ->Arg(medium_kilobytes)
    ->Apply(timed_per_size)
    ->MinTime(1.0);
BENCHMARK(replace_with_zip)->Arg(large_kilobytes)->Apply(timed_per_size)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // The archives take most of a gigabyte; none is kept.
  return bench::run_benchmarks(argc, argv, work_directory());
}
