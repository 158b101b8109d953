// The DOS name rules: 8.3 validity, aliases, lookup of typed components, patterns, devices.
#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ascii.h"

namespace quillmark::platform {
namespace {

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

TEST(DosNames, NamesOfOneDirectory) {
  struct Case {
    std::vector<std::string> host_names;
    std::vector<std::string> dos_names;
  };
  const Case cases[] = {
      {{"readme.txt"}, {"README.TXT"}},
      {{"ZIPS", "a.zip", "B.ZIP"}, {"ZIPS", "A.ZIP", "B.ZIP"}},
      // Two names that differ only in case: the one sorting first (upper case) keeps it.
      {{"readme.txt", "README.TXT"}, {"~EZ97TWH.TXT", "README.TXT"}},
      {{"my long archive.zip"}, {"~EPEMZU0.ZIP"}},
      {{"archive.tar.gz"}, {"~4USNJ7J.GZ"}},
      {{".profile"}, {"~S21WORM"}},
      {{"My Zips", "my zips"}, {"~RKHDP95", "~HV5ILND"}},
      // Two first aliases that meet: the entry sorting first keeps it, the other takes the
      // next hash value, whichever order the directory lists them in.
      {{"name2934445.zip", "name3051240.zip"}, {"~VX02TKA.ZIP", "~VX02TKB.ZIP"}},
      {{"name3051240.zip", "name2934445.zip"}, {"~VX02TKB.ZIP", "~VX02TKA.ZIP"}},
      // An own name that is another entry's first alias: the own name wins.
      {{"my long archive.zip", "~EPEMZU0.ZIP"}, {"~EPEMZU1.ZIP", "~EPEMZU0.ZIP"}},
      // First aliases one hash value apart (~AEJ1Z6R, ~AEJ1Z6S), the first taken by an own
      // name: the entry that moves on takes the other's, which moves on in turn.
      {{"name1209116.zip", "name1491781.zip", "~AEJ1Z6R.ZIP"},
       {"~AEJ1Z6S.ZIP", "~AEJ1Z6T.ZIP", "~AEJ1Z6R.ZIP"}},
      // The same with the entry of the higher value sorting first (~2ML7LC0, ~2ML7LC1): it
      // keeps its alias, and the one that gave way to the own name passes both.
      {{"name830217.zip", "name1017076.zip", "~2ML7LC0.ZIP"},
       {"~2ML7LC2.ZIP", "~2ML7LC1.ZIP", "~2ML7LC0.ZIP"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_names_for(c.host_names), c.dos_names) << c.host_names.front();
  }
}

// A host file whose base is a DOS device has no name of its own under DOS, which would
// reach the device: it is given its alias. Names that only look like a device keep theirs.
TEST(DosNames, HostFilesNamedLikeDevicesGetAliases) {
  struct Case {
    const char* host_name;
    bool own_name;
  };
  const Case cases[] = {
      {"CON.ZIP", false},  {"nul.zip", false},    {"Aux.Zip", false},  {"PRN.ZIP", false},
      {"COM1.ZIP", false}, {"com4.zip", false},   {"LPT1.ZIP", false}, {"lpt3.zip", false},
      {"CON", false},      {"nul", false},        {"COM5.ZIP", true},  {"LPT4.ZIP", true},
      {"COM0.ZIP", true},  {"CONSOLE.ZIP", true}, {"NULL.ZIP", true},  {"XCON.ZIP", true},
      {"COM.ZIP", true},   {"CON1.ZIP", true},
  };
  std::vector<std::string> host_names;
  for (const Case& c : cases) host_names.push_back(c.host_name);
  const std::vector<std::string> dos_names = dos_names_for(host_names);
  for (std::size_t index = 0; index < host_names.size(); ++index) {
    const std::string& dos_name = dos_names[index];
    const std::string upper = ascii_upper_case(host_names[index]);
    EXPECT_EQ(dos_name == upper, cases[index].own_name) << host_names[index] << ": " << dos_name;
    EXPECT_EQ(device_named(dos_name), DosDevice::none) << dos_name;
    EXPECT_EQ(may_be_own_dos_name(upper), cases[index].own_name) << upper;
    // Typed under the name DIR lists, each reaches its own entry.
    EXPECT_EQ(find_entry(host_names, dos_names, dos_name), index) << dos_name;
    EXPECT_EQ(find_entry_by_host_names(host_names, dos_name), index) << dos_name;
    EXPECT_EQ(dos_name_among(host_names, host_names[index]), dos_name) << host_names[index];
  }
}

TEST(DosNames, AliasShape) {
  // "~", seven characters of the hash, the extension cut to 3 with blanks and dots dropped
  // and other illegal characters as "_", one per UTF-8 character. The hash part is checked
  // above through fixed names.
  struct Case {
    const char* host_name;
    const char* extension;  // after the hash
  };
  const Case cases[] = {
      {"toolongname.zip", ".ZIP"},
      {"photo.jpeg", ".JPE"},
      {"a+b=c.z+p", ".Z_P"},
      {"r\xC3\xA9sum\xC3\xA9.d\xC3\xB6"
       "c",
       ".D_C"},
      {"a.b.c.d", ".D"},
      {"x y", ""},
      {"   .txt", ".TXT"},
      {"name.t t", ".TT"},
      {".profile", ""},
  };
  for (const Case& c : cases) {
    const std::string alias = short_alias(c.host_name);
    ASSERT_GE(alias.size(), 8u) << c.host_name;
    EXPECT_EQ(alias[0], '~') << alias;
    EXPECT_TRUE(std::all_of(alias.begin() + 1, alias.begin() + 8, [](char digit) {
      return std::isdigit(digit) || std::isupper(digit);
    })) << alias;
    EXPECT_EQ(alias.substr(8), c.extension) << c.host_name;
    EXPECT_TRUE(is_valid_short_name(alias)) << alias;
  }
}

TEST(DosNames, HundredThousandSimilarNamesAllReachable) {
  // 36^7 hash values: 100,000 names are expected to share a first alias 0.064 times.
  std::vector<std::string> host_names;
  for (int number = 1; number <= 100000; ++number) {
    host_names.push_back("backup " + std::to_string(number) + ".zip");
  }
  std::unordered_set<std::string> first_aliases;
  for (const std::string& name : host_names) first_aliases.insert(short_alias(name));
  EXPECT_GE(first_aliases.size() + 1, host_names.size()) << "more than one collision";

  const std::vector<std::string> dos_names = dos_names_for(host_names);
  std::unordered_map<std::string, std::size_t> owners;
  for (std::size_t index = 0; index < dos_names.size(); ++index) {
    EXPECT_TRUE(is_valid_short_name(dos_names[index])) << dos_names[index];
    EXPECT_TRUE(dos_names[index].ends_with(".ZIP")) << dos_names[index];
    EXPECT_TRUE(owners.emplace(dos_names[index], index).second) << dos_names[index] << " is shared";
  }
  // Every name reaches its own entry; a sample goes through the full lookup.
  for (std::size_t index = 0; index < host_names.size(); index += 997) {
    EXPECT_EQ(find_entry(host_names, dos_names, dos_names[index]), index) << host_names[index];
  }
  // The names do not depend on the order the directory lists its entries in.
  std::vector<std::string> reversed(host_names.rbegin(), host_names.rend());
  const std::vector<std::string> reversed_names = dos_names_for(reversed);
  for (std::size_t index = 0; index < reversed.size(); ++index) {
    ASSERT_EQ(reversed_names[index], dos_names[host_names.size() - 1 - index]);
  }
}

TEST(DosNames, LookupOfTypedComponents) {
  const std::vector<std::string> host_names = {
      "My Zips",      "README.TXT",          "a.zip",      "name2934445.zip", "name3051240.zip",
      "~EPEMZU0.ZIP", "my long archive.zip", "readme.txt", "same case",       "Same Case"};
  const std::vector<std::string> dos_names = dos_names_for(host_names);
  ASSERT_EQ(short_alias(host_names[3]), short_alias(host_names[4]));  // first aliases meet
  struct Case {
    const char* typed;
    int index;  // -1: reaches nothing
  };
  const Case cases[] = {
      {"A.ZIP", 2},
      {"a.Zip", 2},
      {"README.TXT", 1},  // the DOS name wins over the lower-case host name
      {"~EZ97TWH.TXT", 7},
      {"my zips", 0},  // a long name typed by a user, ignoring case
      {"MY ZIPS", 0},
      {"~RKHDP95", 0},
      {"~VX02TKA.ZIP", 3},  // the first alias, kept by the entry sorting first
      {"~vx02tkb.zip", 4},  // the second alias of the other
      {"name3051240.zip", 4},
      {"~EPEMZU0.ZIP", 5},  // an own name that is another entry's first alias
      {"~EPEMZU1.ZIP", 6},
      {"SAME CASE", -1},  // two host names equal ignoring case
      {"B.ZIP", -1},
  };
  for (const Case& c : cases) {
    const auto found = find_entry(host_names, dos_names, c.typed);
    if (c.index < 0) {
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
  const Case cases[] = {
      {"A.ZIP", "*.ZIP", true},     {"A.ZIP", "*.zip", true},      {"A.ZIPX", "*.ZIP", true},
      {"ZIP", "*.ZIP", false},      {"A.ZI", "*.ZIP", false},      {"README", "*.*", true},
      {"README.TXT", "*.*", true},  {"README", "*", true},         {"README.TXT", "*", false},
      {"README", "*.", true},       {"README.TXT", "*.", false},   {"A.ZIP", "?.ZIP", true},
      {"AB.ZIP", "?.ZIP", false},   {"A.ZIP", "A?.ZIP", true},     {"ABC.ZIP", "A*C.ZIP", true},
      {"ABD.ZIP", "A*C.ZIP", true}, {"BBC.ZIP", "A*C.ZIP", false}, {".", "*.*", true},
      {"..", "*.*", true},          {".", "*.ZIP", false},         {"~EPEMZU0.ZIP", "~E*.Z*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches_pattern(c.name, c.pattern), c.matches) << c.name << " / " << c.pattern;
}

TEST(DosNames, NamesForNewFiles) {
  struct Case {
    const char* typed;
    const char* created;  // nullptr: refused
  };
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
  const Case cases[] = {
      {"NUL", DosDevice::null},
      {"nul:", DosDevice::null},
      {"NUL.TXT", DosDevice::null},
      {"CON", DosDevice::console},
      {"PRN", DosDevice::unsupported},
      {"COM1", DosDevice::unsupported},
      {"LPT2:", DosDevice::unsupported},
      {"NULL", DosDevice::none},
      {"COM", DosDevice::none},
      {"NAMES.TMP", DosDevice::none},
      // With an extension, in any case, a device name still names the device.
      {"nul.zip", DosDevice::null},
      {"Con.Zip", DosDevice::console},
      {"aux.zip", DosDevice::unsupported},
      {"COM4.ZIP", DosDevice::unsupported},
      {"lpt3.zip", DosDevice::unsupported},
      // DOS has four serial and three printer ports.
      {"COM5", DosDevice::none},
      {"LPT4.ZIP", DosDevice::none},
      {"COM0", DosDevice::none},
      {"LPT9", DosDevice::none},
  };
  for (const Case& c : cases) EXPECT_EQ(device_named(c.component), c.device) << c.component;
}

}  // namespace
}  // namespace quillmark::platform

namespace quillmark::platform {
namespace {

// The quick lookups give the same answers as working out every entry's DOS name first.
TEST(DosNamesQuickLookup, AgreesWithTheFullNamesOfTheDirectory) {
  const std::vector<std::vector<std::string>> directories = {
      {"a.zip", "A.ZIP", "A.zip", "b.zip"},
      {"my long archive.zip", "~EPEMZU0.ZIP", "My Zips", "my zips", "readme.txt"},
      {"name2934445.zip", "name3051240.zip", "NAME1.ZIP", "~VX02TKB.ZIP", "other name.zip"},
      {"Long Name Dir", "notes", "NOTES", ".hidden", "x.y.z", "ABCDEFGHI.TXT"},
      {"CON.ZIP", "con.zip", "nul", "Aux.Zip", "COM5.ZIP", "lpt3.zip"},
      {},
  };
  const std::vector<std::string> components = {
      "A.ZIP",         "a.zip",        "B.ZIP",        "MY ZIPS",      "My Zips",
      "~EPEMZU0.ZIP",  "~EPEMZU1.ZIP", "~VX02TKA.ZIP", "~VX02TKB.ZIP", "~VX02TKC.ZIP",
      "LONG NAME DIR", "NOTES",        "notes",        ".HIDDEN",      "X.Y.Z",
      "MISSING",       "README.TXT",   "ABCDEFGH.TXT", "CON.ZIP",      "con.zip",
      "NUL",           "AUX.ZIP",      "COM5.ZIP",     "LPT3.ZIP"};
  for (const auto& names : directories) {
    const std::vector<std::string> dos_names = dos_names_for(names);
    for (std::size_t index = 0; index < names.size(); ++index) {
      EXPECT_EQ(dos_name_among(names, names[index]), dos_names[index]) << names[index];
    }
    for (const std::string& component : components) {
      EXPECT_EQ(find_entry_by_host_names(names, component), find_entry(names, dos_names, component))
          << component;
    }
  }
}

}  // namespace
}  // namespace quillmark::platform
