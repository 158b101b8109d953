// Directory texts holding a redirection or pipe character: put unquoted into a command line
// they would change what the command does, so the program ends with "Bad file name" before
// it runs any command that holds one, and no file that they name is made or overwritten.
#include <gtest/gtest.h>

#include "hardening_archives.h"
#include "hardening_job.h"

namespace quillmark::testing {
namespace {

enum class Field : std::uint8_t { directory, comment_directory };

struct RedirectionCase {
  const char* name;
  Field field;
  /// Appended to the field's DOS path; "VICTIM" stands for the victim file's DOS path.
  std::string suffix;
};

constexpr std::string_view victim_contents = "precious\r\n";

class HardeningRedirection : public ::testing::TestWithParam<RedirectionCase> {};

TEST_P(HardeningRedirection, EndsWithBadFileNameBeforeTheCommand) {
  const RedirectionCase& redirection = GetParam();
  HardeningJob job;
  const std::filesystem::path victim = job.root() / "victim.txt";
  write_file(victim, victim_contents);
  const FileSnapshot archives(job.zips());

  std::string suffix = redirection.suffix;
  if (const std::size_t at = suffix.find("VICTIM"); at != std::string::npos)
    suffix.replace(at, 6, dos_path(victim));
  std::string comment_directory = dos_path(job.comment_directory());
  std::string directory = dos_path(job.zips()) + "\\";
  (redirection.field == Field::directory ? directory : comment_directory) += suffix;
  job.write_list(comment_directory + "\r\n" + directory + "\r\n");

  const UnattendedRun run = job.run();

  EXPECT_TRUE(ended_with_report(run, "Bad file name"));
  const std::vector<std::string> commands = job.commands_run();
  if (redirection.field == Field::directory) {
    EXPECT_EQ(commands, std::vector<std::string>{});
  } else {
    // The listing names only the directory; the archiver command is never run.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], "DIR " + directory + "*.ZIP > NAMES.TMP");
  }
  EXPECT_EQ(file_bytes(victim), victim_contents);
  EXPECT_FALSE(std::filesystem::exists(job.root() / "NEW.TXT"));
  EXPECT_FALSE(std::filesystem::exists(job.root() / "new.txt"));
  EXPECT_TRUE(archives.unchanged("A.ZIP"));
  EXPECT_TRUE(archives.unchanged("B.ZIP"));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HardeningRedirection,
    ::testing::Values(RedirectionCase{"DirectoryIntoNewFile", Field::directory, ">NEW.TXT"},
                      RedirectionCase{"DirectoryOverFile", Field::directory, " >VICTIM"},
                      RedirectionCase{"DirectoryFromFile", Field::directory, "<VICTIM"},
                      RedirectionCase{"DirectoryPipe", Field::directory, "|NEW.TXT"},
                      RedirectionCase{"CommentIntoNewFile", Field::comment_directory, ">NEW.TXT"},
                      RedirectionCase{"CommentOverFile", Field::comment_directory, ">VICTIM"},
                      RedirectionCase{"CommentPipe", Field::comment_directory, "|NEW.TXT"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quillmark::testing
