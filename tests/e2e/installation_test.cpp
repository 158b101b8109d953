// Setting the program up on a host: the package check of scripts/install-deps, the
// install into a prefix and the uninstall that takes back exactly that, and a manual page
// that renders without a warning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "program_process.h"
#include "test_interpreter.h"
#include "tmux_host_command.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;

const std::string source_dir = QUILLMARK_SOURCE_DIR;
const std::string binary_dir = QUILLMARK_BINARY_DIR;

// Runs `script` with /bin/sh, standard error joined to standard output.
HostCommandResult run_shell(const std::string& script) {
  return run_host_command({"/bin/sh", "-c", script + " 2>&1"});
}

TEST(Installation, PutsTheTreeInAPrefixAndUninstallTakesBackExactlyThat) {
  ScratchDirectory prefix;
  // Files of others in the directories the install shares with them.
  const std::string others_page = prefix.file("share/man/man1/other.1");
  fs::create_directories(fs::path(others_page).parent_path());
  std::ofstream(others_page) << ".TH OTHER 1\n";

  const HostCommandResult installed = run_host_command(
      {"cmake", "--install", binary_dir, "--prefix", prefix.path(), "--component", "quillmark"});
  ASSERT_EQ(installed.exit_status, 0) << installed.output;
  for (const char* name :
       {"bin/quillmark", "libexec/quillmark/command", "libexec/quillmark/pkzip",
        "share/man/man1/quillmark.1", "share/doc/quillmark/README.md",
        "share/doc/quillmark/architecture.md", "share/doc/quillmark/decisions.md"})
    EXPECT_TRUE(fs::is_regular_file(prefix.file(name))) << name;
  // The installed program finds its companions beside it.
  const HostCommandResult listed =
      run_host_command({prefix.file("libexec/quillmark/command"), "/C", "DIR", prefix.path()});
  EXPECT_NE(listed.output.find("LIBEXEC      <DIR>"), std::string::npos) << listed.output;
  EXPECT_EQ(
      run_host_command(with_scratch_state_command({prefix.file("bin/quillmark"), "--version"}))
          .output.rfind("quillmark ", 0),
      0u);

  const HostCommandResult removed = run_host_command(
      {"bash", source_dir + "/scripts/uninstall", binary_dir + "/install_manifest_quillmark.txt"});
  ASSERT_EQ(removed.exit_status, 0) << removed.output;
  std::vector<std::string> files_left;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.path()))
    if (!entry.is_directory()) files_left.push_back(entry.path().string());
  EXPECT_EQ(files_left, std::vector<std::string>{others_page});
  EXPECT_FALSE(fs::exists(prefix.file("libexec/quillmark")));
  EXPECT_FALSE(fs::exists(prefix.file("share/doc/quillmark")));
  EXPECT_TRUE(fs::is_directory(prefix.file("share/man/man1")));
}

TEST(Installation, ManualPageRendersWithoutWarnings) {
  const HostCommandResult linted =
      run_shell("groff -ww -man -z '" + source_dir + "/docs/quillmark.1'");
  EXPECT_EQ(linted.exit_status, 0) << "groff (groff-base) missing or failing: " << linted.output;
  EXPECT_EQ(linted.output, "");
}

// Without root the check names what is missing and the exact line to install it, and
// fails; it never runs apt-get itself.
TEST(Installation, MissingPackagesAreNamedWithTheSudoLineWithoutRoot) {
  ScratchDirectory tools;
  // A host where nothing is on PATH but a user id that is not root.
  const std::string id = tools.write_file("id", "#!/bin/sh\necho 1000\n");
  ::chmod(id.c_str(), 0755);
  struct Case {
    const char* target;
    const char* line;       // the start of the line to run
    const char* not_named;  // a package the target does not need
  } cases[] = {
      {"build", "  sudo apt-get install -y cmake g++ python3\n", "tmux"},
      {"check", "  sudo apt-get install -y cmake g++ python3 ", "libbenchmark-dev"},
  };
  for (const Case& c : cases) {
    const HostCommandResult result = run_shell("PATH='" + tools.path() + "' /bin/bash '" +
                                               source_dir + "/scripts/install-deps' " + c.target);
    EXPECT_EQ(result.exit_status, 1) << c.target;
    EXPECT_NE(result.output.find(c.line), std::string::npos) << c.target << ": " << result.output;
    EXPECT_EQ(result.output.find(c.not_named), std::string::npos)
        << c.target << ": " << result.output;
  }
}

}  // namespace
}  // namespace quillmark::testing
