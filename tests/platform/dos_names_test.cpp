// The DOS name rules: 8.3 validity, aliases, lookup of typed components, patterns, devices.
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmark::platform {
namespace {

// A valid name has one to eight characters, then optionally one dot with one to three more. Lower
// case fails because the check is for names already in DOS form, not for what a user types.
TEST(DosNames, ValidShortNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"A", true},          {"README.TXT", true},   {"12345678.123", true}, {"~$#!.{}@", true},
      {"123456789", false}, {"A.1234", false},      {"A.", false},          {".A", false},
      {"A.B.C", false},     {"A B", false},         {"readme", false},      {"A+B", false},
      {"", false},          {"CAF\xC3\x89", false}, {"A;B", false},         {"A[1]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_short_name(c.name), c.valid) << c.name;
}

// Results line up with the host names by index. The whole directory is passed in because one
// entry's DOS name can depend on the others.
TEST(DosNames, NamesOfOneDirectory) {
  struct Case {
    std::vector<std::string> host_names;
    std::vector<std::string> dos_names;
  };
  // Alone, readme.txt becomes README.TXT; beside a real README.TXT it gets a hashed alias instead.
  // "My Zips" and "my zips" share the prefix MYZI but differ after the "~", so the hash depends on
  // the case of the host name.
  const Case cases[] = {
      {{"readme.txt"}, {"README.TXT"}},
      {{"ZIPS", "a.zip", "B.ZIP"}, {"ZIPS", "A.ZIP", "B.ZIP"}},
      // Two names that differ only in case: the one sorting first (upper case) keeps it.
      {{"readme.txt", "README.TXT"}, {"READ~BGH.TXT", "README.TXT"}},
      {{"my long archive.zip"}, {"MYLO~0I0.ZIP"}},
      {{"archive.tar.gz"}, {"ARCH~BY7.GZ"}},
      {{".profile"}, {"PROF~W6A"}},
      {{"My Zips", "my zips"}, {"MYZI~INT", "MYZI~9IX"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_names_for(c.host_names), c.dos_names) << c.host_names.front();
  }
}

TEST(DosNames, AliasShape) {
  // Base cut to 4, extension to 3; blanks and dots dropped; other illegal characters as
  // "_", one per UTF-8 character. The hash part is checked above through fixed names.
  struct Case {
    const char* host_name;
    const char* prefix;     // before the "~"
    const char* extension;  // after the hash
  };
  // The last dot splits off the extension and earlier ones vanish, so "a.b.c.d" gives ABC and .D.
  // A base made only of blanks leaves nothing before the "~".
  const Case cases[] = {
      {"toolongname.zip", "TOOL", ".ZIP"},
      {"photo.jpeg", "PHOT", ".JPE"},
      {"a+b=c.zip", "A_B_", ".ZIP"},
      {"r\xC3\xA9sum\xC3\xA9.doc", "R_SU", ".DOC"},
      {"a.b.c.d", "ABC", ".D"},
      {"x y", "XY", ""},
      {"   .txt", "", ".TXT"},
      {"name.t t", "NAME", ".TT"},
  };
  for (const Case& c : cases) {
    const std::string alias = short_alias(c.host_name);
    const std::string prefix = std::string(c.prefix) + "~";
    // An ASSERT, because substr below throws if the alias is shorter than the position asked for.
    ASSERT_TRUE(alias.starts_with(prefix)) << c.host_name << " -> " << alias;
    // The 3 skips the hash characters. For toolongname.zip the prefix "TOOL~" is 5 long, so the
    // rest starts at 8 and is ".ZIP"; 4 + 1 + 3 also fills the eight-character base exactly.
    EXPECT_EQ(alias.substr(prefix.size() + 3), c.extension) << c.host_name;
    EXPECT_TRUE(is_valid_short_name(alias)) << alias;
  }
}

TEST(DosNames, LookupOfTypedComponents) {
  const std::vector<std::string> host_names = {
      "My Zips",      "README.TXT",          "a.zip",      "longname68.zip", "longname82.zip",
      "MYLO~0I0.ZIP", "my long archive.zip", "readme.txt", "same case",      "Same Case"};
  const std::vector<std::string> dos_names = dos_names_for(host_names);
  // The shared-alias case below means something only while these two names really collide. If the
  // hash changes, the test stops here and a new colliding pair is needed.
  ASSERT_EQ(dos_names[3], dos_names[4]);  // two long names whose aliases collide
  struct Case {
    const char* typed;
    int index;  // -1: reaches nothing
  };
  // A lookup that fits two entries reaches nothing instead of picking one. MYLO~0I0.ZIP is the
  // host name of entry 5 and also the alias of entry 6; "SAME CASE" fits entries 8 and 9. An exact
  // DOS name such as README.TXT is settled before host names are compared.
  const Case cases[] = {
      {"A.ZIP", 2},          {"a.Zip", 2},
      {"README.TXT", 1},                      // the DOS name wins over the lower-case host name
      {"READ~BGH.TXT", 7},   {"my zips", 0},  // a long name typed by a user, ignoring case
      {"MY ZIPS", 0},        {"MYZI~INT", 0},
      {"LONG~9IF.ZIP", -1},   // shared alias
      {"longname68.zip", 3},  // the host name itself still reaches it
      {"MYLO~0I0.ZIP", -1},   // a host name equal to another entry's alias
      {"SAME CASE", -1},      // two host names equal ignoring case
      {"B.ZIP", -1},
  };
  for (const Case& c : cases) {
    const auto found = find_entry(host_names, dos_names, c.typed);
    if (c.index < 0) {
      // The streamed text is evaluated only when the expectation fails, so *found is not read
      // while it is empty.
      EXPECT_FALSE(found.has_value()) << c.typed << " reached " << host_names[*found];
    } else {
      ASSERT_TRUE(found.has_value()) << c.typed;
      EXPECT_EQ(*found, static_cast<std::size_t>(c.index)) << c.typed;
    }
  }
}

TEST(DosNames, Patterns) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // Matching works as if name and pattern were laid out in blank-padded fields of 8 and 3. A "*"
  // fills the rest of its field and hides what follows it, so "A*C.ZIP" accepts ABD.ZIP. A "?"
  // also accepts padding, so "A?.ZIP" accepts A.ZIP. A pattern without an extension wants a blank
  // one, and "*" alone refuses README.TXT.
  const Case cases[] = {
      {"A.ZIP", "*.ZIP", true},     {"A.ZIP", "*.zip", true},      {"A.ZIPX", "*.ZIP", true},
      {"ZIP", "*.ZIP", false},      {"A.ZI", "*.ZIP", false},      {"README", "*.*", true},
      {"README.TXT", "*.*", true},  {"README", "*", true},         {"README.TXT", "*", false},
      {"README", "*.", true},       {"README.TXT", "*.", false},   {"A.ZIP", "?.ZIP", true},
      {"AB.ZIP", "?.ZIP", false},   {"A.ZIP", "A?.ZIP", true},     {"ABC.ZIP", "A*C.ZIP", true},
      {"ABD.ZIP", "A*C.ZIP", true}, {"BBC.ZIP", "A*C.ZIP", false}, {".", "*.*", true},
      {"..", "*.*", true},          {".", "*.ZIP", false},         {"MYLO~0I0.ZIP", "MY*.Z*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches_pattern(c.name, c.pattern), c.matches) << c.name << " / " << c.pattern;
}

TEST(DosNames, NamesForNewFiles) {
  struct Case {
    const char* typed;
    const char* created;  // nullptr: refused
  };
  // New names are cut to 8.3 and get no hash: longfilename.text loses everything past LONGFILE and
  // TEX. Characters that DOS forbids are refused, not replaced by "_" as they are in aliases.
  const Case cases[] = {
      {"names.tmp", "NAMES.TMP"},
      {"NAMES.TMP", "NAMES.TMP"},
      {"longfilename.text", "LONGFILE.TEX"},
      {"out", "OUT"},
      {"a+b.txt", nullptr},
      {"a b", nullptr},
      {"*.txt", nullptr},
      {".hidden", nullptr},
  };
  for (const Case& c : cases) {
    const auto name = short_name_for_new_file(c.typed);
    if (c.created) {
      EXPECT_EQ(name, std::optional<std::string>(c.created)) << c.typed;
    } else {
      EXPECT_FALSE(name.has_value()) << c.typed << " -> " << *name;
    }
  }
}

TEST(DosNames, Devices) {
  struct Case {
    const char* component;
    DosDevice device;
  };
  // Case, a trailing colon and an extension make no difference, so NUL.TXT is still the null
  // device. PRN and COM1 are recognised as devices yet unsupported, which differs from none, the
  // answer for ordinary file names such as NULL.
  const Case cases[] = {
      {"NUL", DosDevice::null},          {"nul:", DosDevice::null},
      {"NUL.TXT", DosDevice::null},      {"CON", DosDevice::console},
      {"PRN", DosDevice::unsupported},   {"COM1", DosDevice::unsupported},
      {"LPT2:", DosDevice::unsupported}, {"NULL", DosDevice::none},
      {"COM", DosDevice::none},          {"NAMES.TMP", DosDevice::none},
  };
  for (const Case& c : cases) EXPECT_EQ(device_named(c.component), c.device) << c.component;
}

}  // namespace
}  // namespace quillmark::platform

namespace quillmark::platform {
namespace {

// The quick lookups give the same answers as working out every entry's DOS name first.
TEST(DosNamesQuickLookup, AgreesWithTheFullNamesOfTheDirectory) {
  // The directories bring together names differing only in case, a host name equal to another's
  // alias, long names, and an empty directory where every lookup has to fail.
  const std::vector<std::vector<std::string>> directories = {
      {"a.zip", "A.ZIP", "A.zip", "b.zip"},
      {"my long archive.zip", "MYLO~0I0.ZIP", "My Zips", "my zips", "readme.txt"},
      {"Long Name Dir", "notes", "NOTES", ".hidden", "x.y.z", "ABCDEFGHI.TXT"},
      {},
  };
  const std::vector<std::string> components = {
      "A.ZIP", "a.zip", "B.ZIP",   "MY ZIPS", "My Zips", "MYLO~0I0.ZIP", "LONG NAME DIR",
      "NOTES", "notes", ".HIDDEN", "X.Y.Z",   "MISSING", "README.TXT",   "ABCDEFGH.TXT"};
  for (const auto& names : directories) {
    const std::vector<std::string> dos_names = dos_names_for(names);
    for (std::size_t index = 0; index < names.size(); ++index) {
      EXPECT_EQ(dos_name_among(names, names[index]), dos_names[index]) << names[index];
    }
    for (const std::string& component : components) {
      // Only agreement is checked, failures included. What the right answer is rests on the lookup
      // test above, so a rule changed in find_entry has to be changed in the quick version too.
      EXPECT_EQ(find_entry_by_host_names(names, component), find_entry(names, dos_names, component))
          << component;
    }
  }
}

}  // namespace
}  // namespace quillmark::platform
