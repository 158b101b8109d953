// The interpreter binary run on temporary directories: redirections, DIR, program search
// and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "dos/host_dos_files.h"
#include "file_bytes.h"
#include "sample_archives.h"
#include "support/host_files.h"

namespace quillmark {
namespace {

// " <blanks><digits> bytes free" CR LF, the last line of a listing.
bool is_free_space_line(const std::string& text) {
  // The blanks in front are required: "   512 bytes free" with its CR LF passes, while "512 bytes
  // free" fails because the first non-blank stands at 0. An empty or all-blank head gives npos and
  // fails too, and so does a digit group with commas.
  const std::string tail = " bytes free\r\n";
  if (!text.ends_with(tail)) return false;
  const std::string head = text.substr(0, text.size() - tail.size());
  const auto digits = head.find_first_not_of(' ');
  if (digits == 0 || digits == std::string::npos) return false;
  return head.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The text with the digits before every " bytes free" replaced by N.
std::string digits_before_bytes_free_masked(const std::string& text) {
  // Copies the text piece by piece: `from` marks how far it has been copied, `at` the tail found
  // next. "  512 bytes free" becomes "  N bytes free", so two listings compare equal when only the
  // number differs.
  std::string masked;
  std::size_t from = 0;
  for (auto at = text.find(" bytes free"); at != std::string::npos;
       at = text.find(" bytes free", at + 1)) {
    // Steps back over the digits just before the tail, but not past `from`, so text already copied
    // is not taken a second time.
    std::size_t start = at;
    while (start > from && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    masked += text.substr(from, start - from) + "N";
    // The tail itself is not copied yet; it goes out with the next piece or with the final substr.
    // The search goes on from at + 1 so that it does not find the same tail again.
    from = at;
  }
  return masked + text.substr(from);
}

namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

// The mode set is 0750: without an execute bit the script could not be started as a program.
void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// What one run of the interpreter left: its exit status, or -1 if it did not exit by itself, and
// the full text of both output streams.
struct RunResult {
  int status = -1;
  std::string standard_output;
  std::string standard_error;
};

// Gives each test a fresh tree under the temporary directory: commands run in `work`, listings are
// taken of `zips`, programs are searched in `bin`, and the captured streams go to `capture`. Tests
// call run() and then look at its result and at what is left on disk.
class CommandRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in place, so the string must be modifiable and
    // becomes the root only after the call.
    std::string pattern = (fs::temp_directory_path() / "command.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The order matters, since create_directory makes no parents: `zips` must exist before
    // `zips/old.zip`. That last one is a directory with an archive's extension, so a *.ZIP listing
    // has to show it as <DIR>.
    for (const char* folder : {"work", "zips", "bin", "capture", "zips/old.zip"})
      fs::create_directory(root_ / folder);
    // The sizes are what the listings add up: 6 + 2 = 8 bytes for *.ZIP, and 4 more for readme.txt
    // makes 12. The dot file matches *.zip as well but is counted in neither listing.
    write_file(root_ / "zips" / "a.zip", "123456");
    write_file(root_ / "zips" / "My Long Archive.zip", "12");
    write_file(root_ / "zips" / "readme.txt", "text");
    write_file(root_ / "zips" / ".hidden.zip", "");
    // 2024-01-02 13:05 UTC; the interpreter runs with TZ=UTC.
    const timespec fixed[2] = {{1704200700, 0}, {1704200700, 0}};
    // Done last, because creating or writing an entry would set its time anew. 13:05 is what the
    // listings show as 1:05p.
    for (const auto& entry : fs::directory_iterator(root_ / "zips"))
      ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), fixed, 0), 0);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The DOS spelling of an absolute host path: /tmp/x/zips becomes C:\tmp\x\zips. Letter case is
  // kept.
  std::string dos(const fs::path& host) const {
    std::string path = "C:" + host.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  fs::path work() const { return root_ / "work"; }

  // Runs `command /C text` in the work directory with the given PATH (and `extra`, a
  // "NAME=value" for the environment, when given), by the interpreter at `binary`.
  RunResult run(const std::string& text, const std::string& path_variable, std::string extra = {},
                const std::string& binary = QUILLMARK_LIBEXEC_DIR "/command") {
    // The captures lie outside `work`, so tests that check which files a command left there see
    // only the command's own.
    const std::string out_path = (root_ / "capture" / "out").string();
    const std::string error_path = (root_ / "capture" / "error").string();
    const std::string directory = work().string();
    // execve takes arrays of non-const char pointers, so every string lives in a named local that
    // stays in place until the child has called it.
    std::string path_setting = "PATH=" + path_variable;
    std::string time_zone = "TZ=UTC";
    // The list ends at the first null: without `extra` that is the third slot, with it the fourth.
    char* environment[] = {path_setting.data(), time_zone.data(),
                           extra.empty() ? nullptr : extra.data(), nullptr};
    std::string slash_c = "/C";
    std::string command_text = text;
    std::string program = binary;
    char* arguments[] = {program.data(), slash_c.data(), command_text.data(), nullptr};

    // The child leaves only through execve or _exit, so it never returns into the test framework
    // or flushes the parent's buffered output a second time. Status 126 means that its set-up
    // failed, 127 that the interpreter could not be started.
    const pid_t child = ::fork();
    if (child == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int error = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || error < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
      // Set after the fork, so the limit binds the interpreter and what it starts but not the test
      // process. Only the soft limit is lowered; it covers the capture files too.
      if (file_size_limit_) {
        const rlimit limit{*file_size_limit_, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      }
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(error, 2);
      ::execve(binary.c_str(), arguments, environment);
      ::_exit(127);
    }
    RunResult result;
    int status = 0;
    // A redirection that waits on a FIFO must not hang the test: it fails after a while.
    for (int waited_ms = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited_ms) {
      // Each round sleeps about a millisecond, so 10000 rounds are some ten seconds. The killed
      // child is still waited for, which leaves no zombie and fills `status` with the signal.
      if (waited_ms == 10000) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        break;
      }
      ::usleep(1000);
    }
    // A child ended by a signal gives -1, which no exit status can equal, since those run from 0
    // to 255.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.standard_output = read_file(out_path);
    result.standard_error = read_file(error_path);
    return result;
  }

  fs::path root_;
  // The interpreter's file size limit (RLIMIT_FSIZE), when it is to have one.
  std::optional<rlim_t> file_size_limit_;
};

TEST_F(CommandRunTest, DirIntoAFileInDosLayout) {
  // The listing is taken of `zips` while the output file is made in `work`, so the file being
  // written cannot turn up in its own listing.
  const RunResult result = run("DIR " + dos(root_ / "zips") + "\\*.ZIP > NAMES.TMP", "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_output, "");
  ASSERT_TRUE(fs::exists(work() / "NAMES.TMP"));  // created under its upper-case DOS name
  // The heading is compared with the path HostDosFiles gives for the folder, not with the text
  // typed after DIR.
  const auto location = testing::HostFiles().files.locate(dos(root_ / "zips"));
  ASSERT_TRUE(location.ok());
  const std::string listing = read_file(work() / "NAMES.TMP");
  // The entries are expected in the byte order of their host names, "My Long Archive.zip" before
  // "a.zip" before "old.zip", as capitals sort before small letters. The directory counts as a
  // file but adds no bytes: 3 file(s), 2 + 6 = 8 bytes.
  const std::string expected_head = "\r\n Volume in drive C has no label\r\n Directory of " +
                                    location.value().dos_path + "\r\n\r\n" +
                                    platform::short_alias("My Long Archive.zip").substr(0, 8) +
                                    " ZIP         2 01-02-24   1:05p\r\n"
                                    "A        ZIP         6 01-02-24   1:05p\r\n"
                                    "OLD      ZIP <DIR>     01-02-24   1:05p\r\n"
                                    "        3 file(s)          8 bytes\r\n";
  // The head is compared exactly, the last line only by its form, since the free space of the disk
  // is not known beforehand.
  ASSERT_TRUE(listing.starts_with(expected_head)) << listing;
  EXPECT_TRUE(is_free_space_line(listing.substr(expected_head.size()))) << listing;
}

TEST_F(CommandRunTest, DirOfADirectoryShowsItsDotEntries) {
  const RunResult result = run("DIR " + dos(root_ / "zips"), "");
  EXPECT_EQ(result.status, 0);
  // The six entries are the two dot entries, the two archives, OLD.ZIP and README.TXT. Each
  // pattern starts with CR LF so that it matches only at the start of a line.
  for (const char* line : {"\r\n.            <DIR>     ", "\r\n..           <DIR>     ",
                           "\r\nOLD      ZIP <DIR>     01-02-24   1:05p\r\n",
                           "\r\nREADME   TXT         4 01-02-24   1:05p\r\n",
                           "\r\n        6 file(s)         12 bytes\r\n"})
    EXPECT_NE(result.standard_output.find(line), std::string::npos) << line;
}

TEST_F(CommandRunTest, DirOfAMissingDirectoryHasNoArchiveLines) {
  const RunResult result = run("dir " + dos(root_ / "nosuch") + "\\*.ZIP", "");
  EXPECT_TRUE(result.standard_output.ends_with("\r\n\r\nFile not found\r\n"))
      << result.standard_output;
  std::istringstream lines(result.standard_output);
  // The extension column starts at offset 9: eight characters of name and a blank come before it,
  // as in "A        ZIP". The size test comes first because substr throws when the offset lies
  // past the end of a short line.
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.size() >= 12 && line.substr(9, 3) == "ZIP") << line;
}

TEST_F(CommandRunTest, AppendingAndTheNullDevice) {
  // LOG does not exist before the first run, so this also covers >> creating its file. It lies
  // outside the listed folder, so its growth does not change the second listing.
  const std::string command = "DIR " + dos(root_ / "zips") + "\\A.ZIP >>LOG";
  ASSERT_EQ(run(command, "").status, 0);
  // The free space may change between the runs; everything else must repeat.
  const auto without_free_space = [](const std::string& text) {
    return digits_before_bytes_free_masked(text);
  };
  const std::string once = without_free_space(read_file(work() / "LOG"));
  EXPECT_NE(once.find("A        ZIP         6"), std::string::npos) << once;
  ASSERT_EQ(run(command, "").status, 0);
  EXPECT_EQ(without_free_space(read_file(work() / "LOG")), once + once);

  const RunResult discarded = run("DIR " + dos(root_ / "zips") + " > NUL", "");
  EXPECT_EQ(discarded.standard_output, "");
  // Neither spelling may appear as an ordinary file in the working directory.
  EXPECT_FALSE(fs::exists(work() / "NUL") || fs::exists(work() / "nul"));

  // A program started with its output to NUL is handed the device itself.
  write_script(root_ / "bin" / "where",
               "where=$(/usr/bin/readlink /proc/$$/fd/1); echo \"$where\" >&2");
  // $$ keeps naming the script's own shell inside the $(...) substitution, so the link read is
  // that shell's output and not the substitution's pipe. The answer goes to standard error because
  // standard output is the device being tested.
  const RunResult started = run("WHERE > NUL", (root_ / "bin").string());
  EXPECT_EQ(started.status, 0);
  EXPECT_EQ(started.standard_error, "/dev/null\n");
}

// Past a file size limit the listing fails as on a full disk: told, none of it left, the
// earlier file kept. The interpreter is not ended by the signal with its new file half
// written, and a program it starts still gets the signal's default.
TEST_F(CommandRunTest, FileSizeLimitLeavesNoListingAndProgramsKeepTheDefault) {
  write_file(work() / "NAMES.TMP", "old listing\r\n");
  // The listing's heading and entries come to well over 100 bytes, while the error message, 23
  // bytes, still fits into its capture file under the same limit. The limit stays set for the
  // second run below.
  file_size_limit_ = 100;
  const RunResult listing = run("DIR " + dos(root_ / "zips") + " > NAMES.TMP", "");
  EXPECT_EQ(listing.status, 1);
  EXPECT_EQ(listing.standard_error, "write: File too large\r\n");
  EXPECT_EQ(read_file(work() / "NAMES.TMP"), "old listing\r\n");
  // The whole directory is compared, so a partly written file under another name would be found as
  // well.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(work()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"NAMES.TMP"});

  // The ignored signals of a program it starts: SIGXFSZ (25) is not among them.
  write_script(root_ / "bin" / "signals",
               "while read -r key value; do [ \"$key\" = SigIgn: ] && echo \"$value\"; done "
               "< /proc/self/status; true");
  // An ignored signal stays ignored across execve, so the program sees SIGXFSZ in its mask unless
  // the interpreter puts the default back. The closing `true` in the script is needed because the
  // loop ends with the status of its last test, which fails on any line other than SigIgn.
  const RunResult started = run("SIGNALS", (root_ / "bin").string());
  ASSERT_EQ(started.status, 0) << started.standard_error;
  const std::string& mask = started.standard_output;
  ASSERT_FALSE(mask.empty());
  // The mask is hexadecimal, with signal n at bit n - 1: for 25 that is bit 24, 0x1000000. stoull
  // stops at the line end by itself.
  EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGXFSZ - 1)), 0u) << mask;
}

TEST_F(CommandRunTest, ProgramsGetInputArgumentsAndOutput) {
  write_script(root_ / "bin" / "show", "exec /bin/cat");
  write_script(root_ / "bin" / "args", "for a in \"$@\"; do echo \"[$a]\"; done");
  write_file(work() / "in.txt", "comment\r\nline two\r\n");
  const std::string bin = (root_ / "bin").string();

  // The program and the input file exist in lower case and are typed in capitals, so both lookups
  // must disregard case.
  EXPECT_EQ(run("SHOW <IN.TXT >OUT.TXT", bin).status, 0);
  EXPECT_EQ(read_file(work() / "OUT.TXT"), "comment\r\nline two\r\n");

  // The redirection stands in the middle and touches the argument before it: it is cut out with
  // its file name, "three" still reaches the program, and the two blanks separate without making
  // an empty argument.
  EXPECT_EQ(run("Args one  two>ARGS.TXT three", bin).status, 0);
  EXPECT_EQ(read_file(work() / "ARGS.TXT"), "[one]\n[two]\n[three]\n");
}

TEST_F(CommandRunTest, MissingProgramCreatesNothing) {
  // The program has to be looked up before the redirection is opened; the other way round, an
  // empty OUT.TXT would be left behind.
  const RunResult result = run("NOSUCH -k > OUT.TXT", (root_ / "bin").string());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standard_error, "Bad command or file name\r\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_FALSE(fs::exists(work() / "OUT.TXT"));
}

TEST_F(CommandRunTest, SearchSkipsTheCurrentDirectoryUnlessPathNamesIt) {
  write_script(work() / "here", "echo ran");
  const std::string bin = (root_ / "bin").string();
  EXPECT_EQ(run("HERE", bin).standard_error, "Bad command or file name\r\n");
  // The "." entry is the working directory of the interpreter, which run() sets to `work`, where
  // the script lies.
  const RunResult named = run("HERE", bin + ":.");
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.standard_output, "ran\n");
}

TEST_F(CommandRunTest, ExitStatusPassesThrough) {
  // The command is typed without its extension, so the search must also try the name with .exe.
  write_script(root_ / "bin" / "fail.exe", "exit 7");
  EXPECT_EQ(run("FAIL", (root_ / "bin").string()).status, 7);
}

TEST_F(CommandRunTest, FindsProgramsBesideItselfWithoutPath) {
  // The interpreter's own directory comes first, so it finds itself as COMMAND.
  const RunResult result = run("COMMAND /C DIR " + dos(root_ / "zips") + "\\A.ZIP >OUT.TXT", "");
  EXPECT_EQ(result.status, 0) << result.standard_error;
  EXPECT_NE(read_file(work() / "OUT.TXT").find("A        ZIP         6"), std::string::npos);
}

// The entries a redirection may not change: each refused with "Access denied" before the
// command runs, and neither the entry nor what it leads to is touched.
TEST_F(CommandRunTest, RedirectionIntoAnEntryItMayNotChangeIsRefused) {
  // One kind of forbidden target; `make` creates it at the path given, anew for each run.
  struct Case {
    const char* name;
    std::function<void(const fs::path& entry)> make;
  };
  // Kept outside `work`, so links lead out of the directory and the final check that `work` is
  // empty is not disturbed.
  const fs::path outside = root_ / "outside.txt";
  const std::string precious = "precious\r\n";
  const Case cases[] = {
      {"symbolic link", [&](const fs::path& entry) { fs::create_symlink(outside, entry); }},
      {"dangling link", [&](const fs::path& entry) { fs::create_symlink(root_ / "none", entry); }},
      {"hard link", [&](const fs::path& entry) { fs::create_hard_link(outside, entry); }},
      {"fifo", [&](const fs::path& entry) { ASSERT_EQ(::mkfifo(entry.c_str(), 0666), 0); }},
      {"link to a device", [&](const fs::path& entry) { fs::create_symlink("/dev/zero", entry); }},
      {"directory", [&](const fs::path& entry) { fs::create_directory(entry); }},
      {"read-only file",
       [&](const fs::path& entry) {
         // The tests run as root, for whom opening a file without write permission succeeds all
         // the same. The refusal must therefore come from the interpreter looking at the mode.
         write_file(entry, precious);
         fs::permissions(entry, fs::perms::owner_read);
       }},
      {"another user's file in a sticky directory",
       [&](const fs::path& entry) {
         write_file(entry, precious);
         ASSERT_EQ(::chown(entry.c_str(), 65534, 65534), 0) << "the tests run as root";
         // The sticky bit and open permissions are put on `work` itself and have to be taken off
         // again at the end of each round.
         ASSERT_EQ(::chmod(work().c_str(), 01777), 0);
       }},
  };
  // A started program would leave `marked` outside `work` as proof. DIR is carried out by the
  // interpreter and MARK is a program, so both ways are covered: 8 entries, 2 redirections and 2
  // commands make 32 runs.
  write_script(root_ / "bin" / "mark", "echo ran > '" + (root_ / "marked").string() + "'");
  const std::string bin = (root_ / "bin").string();
  for (const Case& test_case : cases) {
    for (const char* redirection : {">", ">>"}) {
      for (const std::string& command : {"DIR " + dos(root_ / "zips"), std::string("MARK")}) {
        SCOPED_TRACE(std::string(test_case.name) + ": " + command + " " + redirection);
        const fs::path entry = work() / "TARGET.TXT";
        // Must come before `make`, since a hard link can only be made to a file that exists. It
        // also gives each round the same contents to compare with.
        write_file(outside, precious);
        test_case.make(entry);
        // A failed ASSERT inside `make` returns only from that lambda, so the test has to be
        // stopped here.
        if (HasFatalFailure()) return;
        // symlink_status does not follow links, so a link replaced by a regular file shows as a
        // change of type.
        const auto before = fs::symlink_status(entry);
        const RunResult result = run(command + " " + redirection + "TARGET.TXT", bin);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.standard_error, "Access denied\r\n");
        EXPECT_EQ(read_file(outside), precious);
        EXPECT_EQ(fs::symlink_status(entry).type(), before.type());
        if (fs::is_regular_file(fs::symlink_status(entry))) {
          EXPECT_EQ(read_file(entry), precious);
        }
        EXPECT_FALSE(fs::exists(root_ / "marked")) << "the command ran";
        // If the hard-linked name had been replaced by a new file, the count would drop from 2 to
        // 1 even though the contents of `outside` were unchanged.
        EXPECT_EQ(fs::hard_link_count(outside),
                  test_case.name == std::string("hard link") ? 2u : 1u);
        // Takes back the sticky mode that one of the cases sets, so the next round starts from an
        // ordinary private directory.
        ASSERT_EQ(::chmod(work().c_str(), 0700), 0);
        fs::remove_all(entry);
      }
    }
  }
  // Nothing half-made is left beside the targets.
  EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(CommandRunTest, OutputReplacesAFileWithANewOneAndAppendingWritesOnInIt) {
  const fs::path target = work() / "OUT.TXT";
  write_file(target, "old\r\n");
  // Mode 0640 differs from the 0644 a new file gets under the usual umask of 022, so finding it
  // afterwards shows that it was carried over from the old file.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto inode = [](const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  };
  const ino_t old_inode = inode(target);
  // The old file is held open, so the new one cannot get its inode number back.
  const int held = ::open(target.c_str(), O_RDONLY);

  ASSERT_EQ(run("DIR " + dos(root_ / "zips") + "\\A.ZIP >OUT.TXT", "").status, 0);
  EXPECT_NE(inode(target), old_inode);
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string listing = read_file(target);
  EXPECT_NE(listing.find("A        ZIP         6"), std::string::npos) << listing;

  const ino_t new_inode = inode(target);
  // Appending has to keep the inode, where plain output had to change it.
  ASSERT_EQ(run("DIR " + dos(root_ / "zips") + "\\A.ZIP >>OUT.TXT", "").status, 0);
  EXPECT_EQ(inode(target), new_inode);
  // Only the beginning is compared, since the second listing may report a different amount of free
  // space.
  EXPECT_TRUE(read_file(target).starts_with(listing));
  EXPECT_GT(read_file(target).size(), listing.size());
  ::close(held);
  // Only the target is in the directory: no hidden file is left from the writing.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"OUT.TXT"});
}

// A host name with single blanks is reached by that name, by DIR and by a program.
TEST_F(CommandRunTest, PathsWithBlanksAreReachedWhole) {
  fs::create_directory(root_ / "my zips");
  write_file(root_ / "my zips" / "b.zip", "1234");
  // The path is typed without quotes, so the blank inside it must not end the argument.
  const RunResult listed = run("DIR " + dos(root_ / "my zips") + "\\*.ZIP", "");
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.standard_output.find("\r\nB        ZIP         4 "), std::string::npos)
      << listed.standard_output;
  const RunResult one = run("DIR " + dos(root_ / "my zips") + "\\B.ZIP", "");
  EXPECT_NE(one.standard_output.find("1 file(s)"), std::string::npos) << one.standard_output;
}

TEST_F(CommandRunTest, TheBundledArchiverRunsWithTheRedirectionsAndStatusOfAProgram) {
  testing::make_sample_archives(root_ / "zips", {"sample.zip"});
  write_file(work() / "in.txt", "New comment\r\n");
  const std::string archive = dos(root_ / "zips") + "\\SAMPLE.ZIP";
  // `refused` tells whether the archiver has anything to say: a successful run leaves OUT.TXT
  // empty, a refusal writes its message there and ends with 1.
  const struct {
    std::string arguments;
    int status;
    bool refused;
  } cases[] = {
      {"-k -z " + archive, 0, false},
      {"-k -z " + dos(root_ / "zips") + "\\A.ZIP", 1, true},  // not an archive
      {"-x " + archive, 1, true},
      {"-k -z " + dos(root_ / "zips") + "\\NOSUCH.ZIP", 1, true},
  };
  for (const auto& test_case : cases) {
    // The > makes OUT.TXT anew in each round, so the text checked belongs to this command alone.
    const RunResult result = run("PKZIP " + test_case.arguments + " <IN.TXT >OUT.TXT", "");
    EXPECT_EQ(result.status, test_case.status) << test_case.arguments;
    const std::string output = read_file(work() / "OUT.TXT");
    EXPECT_EQ(!output.empty(), test_case.refused) << test_case.arguments << ": " << output;
    EXPECT_EQ(result.standard_output, "") << test_case.arguments;
  }
  // Checked after the refused runs too, so none of them may have changed the comment set by the
  // first. The line end of the input file is part of the comment.
  EXPECT_EQ(testing::archive_comment(root_ / "zips" / "sample.zip"), "New comment\r\n");
}

TEST_F(CommandRunTest, ThePkzipTheSearchFindsIsStarted) {
  // The interpreter on its own starts every program its search finds, beside it or along
  // PATH, archiver or not: its exit status is the interpreter's.
  const std::string stand_in = "echo \"other $*\"; exit 3";
  for (const bool beside : {true, false}) {
    const fs::path home = root_ / (beside ? "beside" : "alone");
    fs::create_directory(home);
    // A copy is run because the search begins in the interpreter's own directory. In the first
    // round the script lies there and the PATH folder is empty; in the second the directory holds
    // only the copy, so the script can be found only along PATH.
    fs::copy_file(QUILLMARK_LIBEXEC_DIR "/command", home / "command");
    const fs::path bin = root_ / (beside ? "empty-bin" : "bin");
    fs::create_directories(bin);
    write_script((beside ? home : bin) / "pkzip", stand_in);
    const RunResult result =
        run("PKZIP -k -z X.ZIP >OUT.TXT", bin.string(), "UNUSED=1", (home / "command").string());
    EXPECT_EQ(result.status, 3) << beside;
    EXPECT_EQ(read_file(work() / "OUT.TXT"), "other -k -z X.ZIP\n") << beside;
  }
}

}  // namespace
}  // namespace quillmark
