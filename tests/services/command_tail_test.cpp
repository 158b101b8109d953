// The command tail taken from the host's arguments as DOS would hand them over.
#include "services/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmark::services {
namespace {

// Checks the line built from the arguments, where a blank precedes each one, and the tail as the
// program sees it: leading blanks dropped, letters a to z in upper case, and the text ended by a
// carriage return or a zero byte. The leading blank counts towards the limit of 127, so 200
// characters leave a tail of 126.
TEST(CommandTail, Table) {
  struct Case {
    std::vector<std::string> arguments;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"list.txt"}, "LIST.TXT"},
      {{"   list.txt  "}, "LIST.TXT  "},
      {{"\tlist.txt"}, "\tLIST.TXT"},
      {{"a:\\Jobs\\list.txt", "second"}, "A:\\JOBS\\LIST.TXT SECOND"},
      {{"", "x"}, "X"},
      {{"   ", ""}, ""},
      {{"caf\x82-{z}"}, "CAF\x82-{Z}"},
      {{"one\rtwo"}, "ONE"},
      {{std::string("one\0two", 7)}, "ONE"},
      {{std::string(200, 'x')}, std::string(126, 'X')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail " + c.tail);
    EXPECT_EQ(command_tail(c.arguments), c.tail);
  }
}

TEST(CommandTail, DosLineIsABlankThenTheArgumentsCutAt127) {
  EXPECT_EQ(dos_command_line({"a", "b c"}), " a b c");
  EXPECT_EQ(dos_command_line({}), "");
  std::string line = dos_command_line({std::string(100, 'x'), std::string(100, 'y')});
  EXPECT_EQ(line.size(), dos_command_line_limit);
  // The two blanks and the first argument use 102 of the 127 characters, which leaves 25 for the
  // second.
  EXPECT_EQ(line, " " + std::string(100, 'x') + " " + std::string(25, 'y'));
}

}  // namespace
}  // namespace quillmark::services
