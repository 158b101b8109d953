// The host DOS file services on real temporary directories, and their failures through
// the host-call seam.
#include "dos/host_dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "file_bytes.h"
#include "support/host_files.h"

namespace quillmark::platform {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

// Folds a result into one code, DosError::none standing for success, so that a table can hold
// successes and refusals in the same column and a single EXPECT_EQ checks both.
template <typename T>
DosError error_of(const DosResult<T>& result) {
  return result ? DosError::none : result.error();
}

// A temporary directory with a few entries, and the process inside it for relative names.
class HostDosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and root_ is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "dosfiles.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    write_file(root_ / "a.zip", "abc");
    write_file(root_ / "My Long Archive.zip", "long");
    // Two names that differ only in case need a case-sensitive file system. README.TXT is its own
    // DOS name, so readme.txt has to be reached through its alias, and the different contents show
    // which of the two was opened.
    write_file(root_ / "README.TXT", "upper");
    write_file(root_ / "readme.txt", "lower");
    write_file(root_ / "notes", "n");
    write_file(root_ / ".hidden", "h");
    write_file(root_ / "locked.txt", "keep");
    // No write bit is left for anyone. The tests that refuse to remove or truncate this file, and
    // the read_only flag in a listing, rest on this mode.
    fs::permissions(root_ / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(root_ / "My Zips");
    write_file(root_ / "My Zips" / "inner.zip", "inner");
    // Taken before the process moves, since TearDown has to return there.
    saved_directory_ = fs::current_path();
    fs::current_path(root_);
  }
  // The process leaves the tree before it is deleted. Some tests move further down into it, and a
  // working directory that no longer exists would make the fs::current_path() call in the next
  // SetUp throw.
  void TearDown() override {
    fs::current_path(saved_directory_);
    fs::remove_all(root_);
  }

  // The DOS path of a host path: the host names themselves reach their entries.
  std::string dos(const fs::path& host) const {
    // Drive C: stands for the host's root, so /tmp/x/My Zips becomes C:\tmp\x\My Zips. A host name
    // that itself holds a backslash cannot be passed through here, because it would read as two
    // components.
    std::string path = "C:" + host.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  // Opens, reads to the end and closes, all through the services under test. A refused open gives
  // the text "error", which no fixture file holds; a read that fails part way gives the bytes read
  // so far.
  std::string content(std::string_view path) {
    const DosResult<int> handle = files_.open_for_reading(path, ReadFrom::any_file);
    if (error_of(handle) != DosError::none) return "error";
    std::string bytes;
    // Deliberately smaller than the files, so that reads must carry on where the last one stopped:
    // "abc" arrives as 2 bytes, then 1, then a count of 0 that ends the loop.
    std::uint8_t buffer[2];
    for (;;) {
      const DosResult<std::size_t> count = files_.read(handle.value(), buffer);
      if (error_of(count) != DosError::none || count.value() == 0) break;
      bytes.append(reinterpret_cast<const char*>(buffer), count.value());
    }
    files_.close(handle.value());
    return bytes;
  }
  // Lists a pattern's matches keyed by DOS name. Two entries with the same DOS name would fall
  // together, so a size check also shows that the names are distinct. A failing find is reported
  // as a test failure and gives an empty map; a pattern that matches nothing gives an empty map
  // without one.
  std::map<std::string, DosDirectoryEntry> found(std::string_view pattern) {
    std::map<std::string, DosDirectoryEntry> entries;
    const auto result = files_.find(pattern);
    EXPECT_EQ(error_of(result), DosError::none) << pattern;
    if (error_of(result) != DosError::none) return entries;
    for (const auto& entry : result.value()) entries[entry.name] = entry;
    return entries;
  }

  fs::path root_;
  fs::path saved_directory_;
  testing::HostFiles host_;
  // Refers into host_, which is declared first because members are initialised in the order of
  // their declaration.
  HostDosFiles& files_ = host_.files;
};

TEST_F(HostDosFilesTest, ReadsUnderDosNamesAliasesAndTypedLongNames) {
  const std::string base = dos(root_);
  const std::string long_alias = short_alias("My Long Archive.zip");
  const std::string zips_alias = short_alias("My Zips");
  struct Case {
    std::string path;
    const char* bytes;
  };
  // The paths vary one thing at a time: slash or backslash, absolute or relative to root_, and a
  // drive without a leading backslash, as in c:A.ZIP, which also starts from the current
  // directory. The long names are matched ignoring case, in the middle of a path as well as at its
  // end, and a device name after a directory still reads as the empty null device.
  const Case cases[] = {
      {base + "\\A.ZIP", "abc"},
      {base + "/a.zip", "abc"},
      {"a.zip", "abc"},
      {".\\A.ZIP", "abc"},
      {"c:A.ZIP", "abc"},
      {base + "\\" + long_alias, "long"},
      {base + "\\my long archive.ZIP", "long"},
      {base + "\\README.TXT", "upper"},
      {base + "\\" + short_alias("readme.txt"), "lower"},
      {base + "\\MY ZIPS\\INNER.ZIP", "inner"},
      {base + "\\" + zips_alias + "\\INNER.ZIP", "inner"},
      {base + "\\My Zips\\..\\NOTES", "n"},
      {base + "\\.HIDDEN", "h"},
      {"NUL", ""},
      {base + "\\nul:", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(content(c.path), c.bytes) << c.path;
}

TEST_F(HostDosFilesTest, RefusalsOfOpening) {
  const std::string base = dos(root_);
  struct Case {
    std::string path;
    DosError error;
  };
  // Where the lookup stops decides the code: a missing last component is file_not_found, while a
  // missing directory before it, or a file used as one, is path_not_found. The directory is
  // checked even in front of a device, as NODIR\NUL shows. Opening expands no wildcards, so *.ZIP
  // is not found although two entries would match it.
  const Case cases[] = {
      {base + "\\MISSING.ZIP", DosError::file_not_found},
      {base + "\\NODIR\\A.ZIP", DosError::path_not_found},
      {base + "\\A.ZIP\\X", DosError::path_not_found},
      {base + "\\NODIR\\NUL", DosError::path_not_found},
      {base + "\\MY ZIPS", DosError::access_denied},
      {base + "\\", DosError::access_denied},
      {base + "\\*.ZIP", DosError::file_not_found},
      {"C:\\..\\X", DosError::path_not_found},
      {"D:\\X", DosError::invalid_drive},
      {"D:X", DosError::invalid_drive},
      {"CON", DosError::access_denied},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(files_.open_for_reading(c.path, ReadFrom::any_file)), c.error) << c.path;
}

TEST_F(HostDosFilesTest, FindListsDosNamesWithDotEntriesAndHiddenMarked) {
  const std::string base = dos(root_);
  const auto zips = found(base + "\\*.ZIP");
  EXPECT_EQ(zips.size(), 2u);
  ASSERT_TRUE(zips.count("A.ZIP"));
  EXPECT_EQ(zips.at("A.ZIP").size, 3u);
  // The listing shows A.ZIP, but the location keeps the host's own spelling, a.zip, which is what
  // a host call on a case-sensitive file system needs.
  EXPECT_EQ(files_.locate(base + "\\A.ZIP").value().host_path, (root_ / "a.zip").string());
  EXPECT_TRUE(zips.count(short_alias("My Long Archive.zip")));

  const auto all = found(base + "\\*.*");
  // The eight entries made by SetUp and the two dot entries. The comparison is of whole sets, so a
  // missing name and an unexpected one both fail.
  const std::set<std::string> expected = {".",          "..",
                                          "A.ZIP",      short_alias("My Long Archive.zip"),
                                          "README.TXT", short_alias("readme.txt"),
                                          "NOTES",      short_alias(".hidden"),
                                          "LOCKED.TXT", short_alias("My Zips")};
  std::set<std::string> names;
  for (const auto& [name, entry] : all) names.insert(name);
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(all.at(".").directory);
  EXPECT_TRUE(all.at(short_alias("My Zips")).directory);
  EXPECT_TRUE(all.at(short_alias(".hidden")).hidden);
  EXPECT_FALSE(all.at("NOTES").hidden);
  EXPECT_TRUE(all.at("LOCKED.TXT").read_only);
  EXPECT_FALSE(all.at("NOTES").read_only);

  // A pattern ending in a dot takes names without an extension, so NOTES matches and A.ZIP does
  // not.
  EXPECT_EQ(found(base + "\\*.").count("NOTES"), 1u);
  EXPECT_EQ(found(base + "\\*.").count("A.ZIP"), 0u);
  EXPECT_EQ(found("C:\\*.*").count(".."), 0u);  // the root has no dot entries
  // A pattern without wildcards may also be a long name as typed: "my zips" fits no DOS name here,
  // yet it finds the entry, which is listed under its alias.
  EXPECT_EQ(found(base + "\\my zips").count(short_alias("My Zips")), 1u);
  EXPECT_TRUE(found(base + "\\*.EXE").empty());
  // No match in an existing directory is a success with an empty list, as for *.EXE above; a
  // directory that does not exist is an error.
  EXPECT_EQ(error_of(files_.find(base + "\\NODIR\\*.ZIP")), DosError::path_not_found);

  // Nothing is cached: an entry made after a lookup is seen by the next one.
  write_file(root_ / "b.zip", "");
  EXPECT_EQ(found(base + "\\*.ZIP").size(), 3u);
}

TEST_F(HostDosFilesTest, EntriesWhoseFirstAliasesMeetAreBothListedAndReached) {
  write_file(root_ / "name2934445.zip", "1");
  write_file(root_ / "name3051240.zip", "2");
  ASSERT_EQ(short_alias("name2934445.zip"), short_alias("name3051240.zip"));
  // Both names hash to ~VX02TKA. The one sorting first, name2934445.zip, keeps that alias and the
  // other moves on to the next value, ~VX02TKB, so the contents "1" and "2" prove that each alias
  // leads to its own file.
  EXPECT_EQ(content("~VX02TKA.ZIP"), "1");
  EXPECT_EQ(content("~VX02TKB.ZIP"), "2");
  const auto listed = found("*.ZIP");
  EXPECT_EQ(listed.count("~VX02TKA.ZIP"), 1u);
  EXPECT_EQ(listed.count("~VX02TKB.ZIP"), 1u);
}

TEST_F(HostDosFilesTest, CurrentDirectoryInDosNames) {
  fs::current_path(root_ / "My Zips");
  const auto current = files_.current_directory('C');
  ASSERT_TRUE(current.has_value());
  const auto location = files_.locate(dos(root_ / "My Zips"));
  ASSERT_EQ(error_of(location), DosError::none);
  // The current directory comes back without drive and leading backslash, so "C:\" is put in front
  // before it is compared with the full path from locate.
  EXPECT_EQ("C:\\" + *current, location.value().dos_path);
  EXPECT_TRUE(current->ends_with("\\" + short_alias("My Zips")));
  EXPECT_EQ(content("INNER.ZIP"), "inner");
  EXPECT_EQ(content("..\\a.zip"), "abc");
  EXPECT_FALSE(files_.current_directory('D').has_value());
  EXPECT_EQ(files_.locate("C:\\")->dos_path, "C:\\");
}

TEST_F(HostDosFilesTest, WorkingDirectoryWithABackslashInItsHostName) {
  // The C++ literal holds a single backslash, an ordinary character in a Linux file name but a
  // separator in a DOS path. The directory is therefore entered through the host and its file read
  // by a relative name, while its DOS form must be an alias.
  fs::create_directory(root_ / "odd\\name");
  write_file(root_ / "odd\\name" / "inside", "in");
  fs::current_path(root_ / "odd\\name");
  const auto current = files_.current_directory('C');
  ASSERT_TRUE(current.has_value());
  EXPECT_TRUE(current->ends_with("\\" + short_alias("odd\\name"))) << *current;
  EXPECT_EQ(content("INSIDE"), "in");
}

TEST_F(HostDosFilesTest, OnlyARegularFileIsOpenedWhenOnlyOneIsTaken) {
  ASSERT_EQ(::mkfifo((root_ / "FIFO.TMP").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root_ / "ZERO.TMP");
  fs::create_symlink(root_ / "a.zip", root_ / "LINK.ZIP");
  struct Case {
    const char* path;
    DosError error;
  };
  // A FIFO without a writer would make an ordinary open wait for ever.
  for (const Case& c :
       {Case{"FIFO.TMP", DosError::access_denied}, Case{"ZERO.TMP", DosError::access_denied},
        Case{"NUL", DosError::access_denied}, Case{"MY ZIPS", DosError::access_denied},
        Case{"MISSING.TMP", DosError::file_not_found}, Case{"A.ZIP", DosError::none},
        Case{"LINK.ZIP", DosError::none}}) {
    // Links are followed before the kind is judged: LINK.ZIP leads to a regular file and opens,
    // ZERO.TMP leads to a device and is refused. Since a FIFO has to be refused without waiting, a
    // wrong open here would show as a hanging test, not as a failed check.
    const DosResult<int> handle = files_.open_for_reading(c.path, ReadFrom::regular_file);
    EXPECT_EQ(error_of(handle), c.error) << c.path;
    if (handle) files_.close(*handle);
  }
  // Another user's file in a sticky directory is not one of ours either.
  write_file(root_ / "THEIRS.TMP", "t");
  ASSERT_EQ(::chown((root_ / "THEIRS.TMP").c_str(), 65534, 65534), 0) << "the tests run as root";
  // Opened once while the directory has no sticky bit, so that the refusal below can come from
  // nothing but that bit: the file, its owner and its mode stay the same.
  const DosResult<int> theirs = files_.open_for_reading("THEIRS.TMP", ReadFrom::regular_file);
  ASSERT_EQ(error_of(theirs), DosError::none);
  files_.close(theirs.value());
  fs::permissions(root_, fs::perms::sticky_bit, fs::perm_options::add);
  EXPECT_EQ(error_of(files_.open_for_reading("THEIRS.TMP", ReadFrom::regular_file)),
            DosError::access_denied);
}

TEST_F(HostDosFilesTest, AListFileIsARegularFileOrAPipeNeverADevice) {
  ASSERT_EQ(::mkfifo((root_ / "fifo.lst").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root_ / "zero.lst");
  fs::create_symlink(root_ / "a.zip", root_ / "link.lst");
  // A writer for the pipe, so that its opening need not wait.
  const int writer = ::open((root_ / "fifo.lst").c_str(), O_RDWR | O_CLOEXEC);
  // Opening a FIFO for both reading and writing returns at once on Linux, without a partner. The
  // descriptor stays open until the end of the test because the loop opens fifo.lst twice, once by
  // host name and once as a DOS path.
  ASSERT_GE(writer, 0);
  struct Case {
    const char* name;
    DosError by_host_name;
    DosError by_dos_path;
  };
  // Each name goes through both ways in, as a host name and as a DOS path, where /dev/zero is read
  // with its slashes as separators. The two codes are held separately although they agree in each
  // case here.
  for (const Case& c : {Case{"a.zip", DosError::none, DosError::none},
                        Case{"link.lst", DosError::none, DosError::none},
                        Case{"fifo.lst", DosError::none, DosError::none},
                        Case{"zero.lst", DosError::access_denied, DosError::access_denied},
                        Case{"/dev/zero", DosError::access_denied, DosError::access_denied},
                        Case{"/dev/urandom", DosError::access_denied, DosError::access_denied},
                        Case{"/dev/null", DosError::access_denied, DosError::access_denied},
                        Case{"My Zips", DosError::access_denied, DosError::access_denied},
                        Case{"missing.lst", DosError::file_not_found, DosError::file_not_found}}) {
    const DosResult<int> by_host =
        files_.open_host_file_for_reading(c.name, ReadFrom::file_or_pipe);
    EXPECT_EQ(error_of(by_host), c.by_host_name) << c.name;
    if (by_host) files_.close(*by_host);
    const DosResult<int> by_dos = files_.open_for_reading(c.name, ReadFrom::file_or_pipe);
    EXPECT_EQ(error_of(by_dos), c.by_dos_path) << c.name;
    if (by_dos) files_.close(*by_dos);
  }
  // The DOS devices are no list files either; the null device is one for a `<`.
  EXPECT_EQ(error_of(files_.open_for_reading("NUL", ReadFrom::file_or_pipe)),
            DosError::access_denied);
  const DosResult<int> null = files_.open_for_reading("NUL", ReadFrom::any_file);
  ASSERT_EQ(error_of(null), DosError::none);
  files_.close(*null);
  ::close(writer);
}

TEST_F(HostDosFilesTest, AliasesOfADirectoryByHostNameOrDosPath) {
  write_file(root_ / "My Zips" / "second long name.zip", "s");
  write_file(root_ / "My Zips" / ".hidden.zip", "h");
  // In byte order, and without .hidden.zip, which aliases leaves out although find lists hidden
  // entries.
  const std::vector<std::string> expected_host_names = {"inner.zip", "second long name.zip"};
  // Four spellings of one directory: a relative host name, an absolute host path, a DOS path, and
  // a name in the wrong case. The last exists on no case-sensitive host, so it can be reached only
  // by the DOS rules.
  for (const std::string& name : {std::string("My Zips"), (root_ / "My Zips").string(),
                                  dos(root_ / "My Zips"), std::string("my zips")}) {
    const DosResult<std::vector<AliasEntry>> entries = files_.aliases(name);
    ASSERT_EQ(error_of(entries), DosError::none) << name;
    std::vector<std::string> host_names;
    for (const AliasEntry& entry : *entries) {
      host_names.push_back(entry.host_name);
      // Each DOS name shown is the one that reaches the entry.
      EXPECT_EQ(content(dos(root_ / "My Zips") + "\\" + entry.dos_name),
                read_file(root_ / "My Zips" / entry.host_name))
          << entry.dos_name;
    }
    EXPECT_EQ(host_names, expected_host_names) << name;
    EXPECT_EQ((*entries)[0].dos_name, "INNER.ZIP");
    // "second long name.zip" has blanks and a base longer than eight characters, so it cannot be
    // its own DOS name and must show an alias.
    EXPECT_EQ((*entries)[1].dos_name.front(), '~');
  }
  EXPECT_EQ(error_of(files_.aliases("no such directory")), DosError::path_not_found);
  EXPECT_EQ(error_of(files_.aliases("a.zip")), DosError::path_not_found);
}

TEST_F(HostDosFilesTest, RemoveRefusesDirectoriesAndReadOnlyFiles) {
  const std::string base = dos(root_);
  // Unlinking asks the host for write permission on the directory, not on the file, so the host
  // would let this file go. The refusal has to come from the services' own look at the file's
  // mode.
  EXPECT_EQ(files_.remove(base + "\\LOCKED.TXT"), DosError::access_denied);
  EXPECT_TRUE(fs::exists(root_ / "locked.txt"));
  EXPECT_EQ(files_.remove(base + "\\MY ZIPS"), DosError::access_denied);
  EXPECT_EQ(files_.remove(base + "\\MISSING"), DosError::file_not_found);
  EXPECT_EQ(files_.remove(base + "\\NODIR\\X"), DosError::path_not_found);
  EXPECT_EQ(files_.remove("notes"), DosError::none);
  EXPECT_FALSE(fs::exists(root_ / "notes"));
  // Links: only the link goes, whether it leads somewhere or not.
  fs::create_symlink(root_ / "a.zip", root_ / "LINK.TXT");
  fs::create_symlink(root_ / "nowhere", root_ / "DANGLING.TXT");
  EXPECT_EQ(files_.remove("LINK.TXT"), DosError::none);
  EXPECT_EQ(files_.remove("DANGLING.TXT"), DosError::none);
  // symlink_status looks at the link itself. A plain fs::exists follows it and would say false for
  // DANGLING.TXT even if the link were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "LINK.TXT")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "DANGLING.TXT")));
  EXPECT_EQ(read_file(root_ / "a.zip"), "abc");
  // A link is judged as itself, whatever it leads to: one to a directory or to a read-only
  // file is listed as that, and removed as a link.
  fs::create_directory_symlink(root_ / "My Zips", root_ / "TODIR.TMP");
  fs::create_symlink(root_ / "locked.txt", root_ / "TOLOCKED.TMP");
  const auto links = found("*.TMP");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_TRUE(links.at("TODIR.TMP").link);
  // The directory flag alone does not forbid removal: MY ZIPS was refused above, while TODIR.TMP,
  // also listed as a directory, is removed below because it is a link.
  EXPECT_TRUE(links.at("TODIR.TMP").directory);
  EXPECT_TRUE(links.at("TOLOCKED.TMP").link);
  // The target locked.txt is read-only, but a symbolic link has a mode of its own, which on Linux
  // grants everything.
  EXPECT_FALSE(links.at("TOLOCKED.TMP").read_only);
  EXPECT_FALSE(found("*.ZIP").at("A.ZIP").link);
  EXPECT_EQ(files_.remove("TODIR.TMP"), DosError::none);
  EXPECT_EQ(files_.remove("TOLOCKED.TMP"), DosError::none);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "TODIR.TMP")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "TOLOCKED.TMP")));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(root_ / "My Zips")));
  EXPECT_TRUE(fs::exists(root_ / "locked.txt"));
  // Another user's file in a sticky directory is theirs to remove.
  write_file(root_ / "THEIRS.TXT", "t");
  ASSERT_EQ(::chown((root_ / "THEIRS.TXT").c_str(), 65534, 65534), 0) << "the tests run as root";
  fs::permissions(root_, fs::perms::sticky_bit, fs::perm_options::add);
  EXPECT_EQ(files_.remove("THEIRS.TXT"), DosError::access_denied);
  EXPECT_TRUE(fs::exists(root_ / "THEIRS.TXT"));
}

TEST_F(HostDosFilesTest, WritingCreatesTruncatesAndAppends) {
  // Gives the first error of the three steps: open, write, finish. finish is called only after a
  // write that succeeded, and its result counts, so a failure reported at the end is not lost.
  const auto write_text = [&](std::string_view path, WriteMode mode, std::string_view text) {
    DosResult<OutputFile> opened = files_.open_for_writing(path, mode);
    if (!opened) return opened.error();
    OutputFile& file = *opened;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const DosError error = error_of(files_.write(file.descriptor(), bytes));
    return error != DosError::none ? error : file.finish();
  };
  EXPECT_EQ(write_text("names.tmp", WriteMode::truncate, "one"), DosError::none);
  EXPECT_EQ(read_file(root_ / "NAMES.TMP"), "one");  // new files get the upper-case DOS name
  EXPECT_EQ(write_text("NAMES.TMP", WriteMode::append, "two"), DosError::none);
  EXPECT_EQ(read_file(root_ / "NAMES.TMP"), "onetwo");
  EXPECT_EQ(write_text("Names.Tmp", WriteMode::truncate, "3"), DosError::none);
  EXPECT_EQ(read_file(root_ / "NAMES.TMP"), "3");
  EXPECT_EQ(write_text("readme.txt", WriteMode::truncate, "R"), DosError::none);
  EXPECT_EQ(read_file(root_ / "README.TXT"), "R");  // the DOS name README.TXT is that entry
  // The base is cut to eight characters and the extension to three, giving NEWLONGN.TEX. Append
  // mode creates a file that is not there yet.
  EXPECT_EQ(write_text("newlongname.text", WriteMode::append, "x"), DosError::none);
  EXPECT_EQ(read_file(root_ / "NEWLONGN.TEX"), "x");
  EXPECT_EQ(write_text("NUL", WriteMode::truncate, "gone"), DosError::none);
  // The text is empty because the open itself must refuse: truncation would already have destroyed
  // "keep" before anything was written.
  EXPECT_EQ(write_text("locked.txt", WriteMode::truncate, ""), DosError::access_denied);
  EXPECT_EQ(read_file(root_ / "locked.txt"), "keep");
  EXPECT_EQ(write_text("NODIR\\OUT", WriteMode::truncate, ""), DosError::path_not_found);
  EXPECT_EQ(write_text("My Zips", WriteMode::truncate, ""), DosError::access_denied);
  // A new file needs a valid short name, and "+" is not allowed in one, so nothing is created.
  EXPECT_EQ(write_text("a+b", WriteMode::truncate, ""), DosError::access_denied);
}

// Host calls that fail with a chosen errno.
class ErrnoCalls : public HostCalls {
 public:
  // Zero lets a call through to the real host; any other value is returned as the errno of every
  // such call until it is set back. A test can therefore open a file normally and make only the
  // later reads or writes fail.
  int open_error = 0;
  int read_error = 0;
  int write_error = 0;
  int list_error = 0;
  std::string unlistable;  // a directory whose listing is refused with EACCES

  HostResult<int> open_file(const char* path, int flags, unsigned mode) override {
    if (open_error) return HostError{"open", open_error};
    return HostCalls::open_file(path, flags, mode);
  }
  HostResult<std::size_t> read_file(int descriptor, void* buffer, std::size_t size) override {
    if (read_error) return HostError{"read", read_error};
    return HostCalls::read_file(descriptor, buffer, size);
  }
  HostResult<std::size_t> write_file(int descriptor, const void* buffer,
                                     std::size_t size) override {
    if (write_error) return HostError{"write", write_error};
    return HostCalls::write_file(descriptor, buffer, size);
  }
  HostResult<DirectoryNames> list_directory(const char* path) override {
    if (list_error) return HostError{"opendir", list_error};
    // The path is compared as a whole string, so directories below the named one can still be
    // listed.
    if (path == unlistable) return HostError{"opendir", EACCES};
    return HostCalls::list_directory(path);
  }
};

TEST_F(HostDosFilesTest, HostErrorsBecomeDosErrors) {
  ErrnoCalls calls;
  // Uses calls itself, not a copy: the errors set further down take effect on services that
  // already exist. That is why calls is declared first and outlives it.
  testing::HostFiles host(calls);
  HostDosFiles& files = host.files;
  const std::string base = dos(root_);
  struct Case {
    int error;
    DosError dos_error;
  };
  // Errors with no closer DOS meaning, such as EXDEV, end as general_failure.
  const Case open_cases[] = {
      {ENOENT, DosError::file_not_found},      {EACCES, DosError::access_denied},
      {EISDIR, DosError::access_denied},       {EROFS, DosError::write_protected},
      {ETXTBSY, DosError::sharing_violation},  {EBUSY, DosError::sharing_violation},
      {EMFILE, DosError::too_many_open_files}, {EIO, DosError::general_failure},
      {EXDEV, DosError::general_failure},
  };
  for (const Case& c : open_cases) {
    calls.open_error = c.error;
    EXPECT_EQ(error_of(files.open_for_reading("A.ZIP", ReadFrom::any_file)), c.dos_error)
        << c.error;
  }
  // Cleared so that the next open succeeds, since the read failure needs a valid handle.
  calls.open_error = 0;

  const DosResult<int> handle = files.open_for_reading("A.ZIP", ReadFrom::any_file);
  ASSERT_EQ(error_of(handle), DosError::none);
  std::uint8_t buffer[8];
  calls.read_error = EIO;
  // The operation counts as well as the errno: EIO is general_failure from an open, read_fault
  // from a read and write_fault from a write.
  EXPECT_EQ(error_of(files.read(handle.value(), buffer)), DosError::read_fault);
  files.close(handle.value());

  DosResult<OutputFile> output = files.open_for_writing("OUT.TXT", WriteMode::truncate);
  ASSERT_TRUE(output.ok());
  const std::uint8_t byte = 'x';
  for (const Case& c : {Case{ENOSPC, DosError::disk_full}, Case{EIO, DosError::write_fault}}) {
    calls.write_error = c.error;
    EXPECT_EQ(error_of(files.write(output.value().descriptor(), std::span(&byte, 1))), c.dos_error);
  }

  calls.list_error = EIO;
  EXPECT_EQ(error_of(files.find(base + "\\*.*")), DosError::path_not_found);  // on the way
  // The root has no components above it to look up, so the failing listing is that of the searched
  // directory itself and its own error comes through.
  EXPECT_EQ(error_of(files.find("C:\\*.*")), DosError::general_failure);
}

TEST_F(HostDosFilesTest, UnreadableDirectoryStillReachesExactAndLowerCaseNames) {
  ErrnoCalls calls;
  calls.unlistable = root_.string();
  testing::HostFiles host(calls);
  HostDosFiles& files = host.files;
  const std::string base = dos(root_);
  // Without a listing there are no aliases or case-blind matches to compare, which leaves the name
  // as typed and its lower-case form. A.ZIP is reached as a.zip and My Zips as typed, but MY ZIPS
  // fails, because neither "MY ZIPS" nor "my zips" exists on the host.
  EXPECT_EQ(error_of(files.locate(base + "\\A.ZIP")), DosError::none);
  EXPECT_EQ(error_of(files.locate(base + "\\My Zips\\INNER.ZIP")), DosError::none);
  EXPECT_EQ(error_of(files.locate(base + "\\MY ZIPS")), DosError::file_not_found);
}

}  // namespace
}  // namespace quillmark::platform
