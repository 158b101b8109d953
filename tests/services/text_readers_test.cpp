// Reading fields, lines and the end of the data from small files.
#include "services/text_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/text_files.h"
#include "support/expect_failure.h"
#include "support/fake_dos_files.h"

namespace quillmark::services {
namespace {

using namespace std::string_literals;

// Selects which of the three reading calls a step makes.
enum class Read : std::uint8_t { field, line, end };

// One call and its expected outcome, written as a single string so that text, end state and
// failure can be compared the same way.
struct Step {
  Read read;
  std::string result;  // the text read; "end" or "more" for `at_end`; "!" and a failure
};

// The steps run in order on one open file, so each starts where the previous one stopped;
// inserting or removing a step changes what the later ones see.
struct ReadCase {
  std::string name;
  std::string bytes;
  std::vector<Step> steps;
};

// The open and all the reads must use the same number, or the reads would fail with "Bad file name
// or number".
constexpr int number = 1;

// Turns one call into the string form used by Step. The call runs inside failure_of, which hands
// back the failure's message, so a failing step does not end the test and the steps after it still
// run.
std::string outcome(TextFiles& files, Read read) {
  std::string result;
  std::string failure = testing::failure_of([&] {
    switch (read) {
      case Read::field:
        result = std::string(files.read_field(number).view());
        break;
      case Read::line:
        result = std::string(files.read_text_line(number).view());
        break;
      case Read::end:
        result = files.at_end(number) == flag_true ? "end" : "more";
        break;
    }
  });
  // The "!" keeps a failure apart from file text that happens to have the same words.
  return failure == "no failure" ? result : "!" + failure;
}

// Runs each case on a new file, store and reader, so no position or end state carries over between
// cases.
void check_reads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeDosFiles dos;
    dos.add_file("C:\\WORK\\DATA.TXT", c.bytes);
    TextStore store;
    TextFiles files(dos, store);
    files.open_text_file(Text("data.txt"), number);
    // A mismatch is recorded without stopping the loop, so one wrong read may be followed by more
    // in the same case; the first step reported is the one to look at.
    for (std::size_t index = 0; index < c.steps.size(); ++index) {
      EXPECT_EQ(outcome(files, c.steps[index].read), c.steps[index].result) << "step " << index;
    }
  }
}

// The form outcome gives to a read attempted after the data has run out.
const std::string past_end = "!Input past end of file";

// Fields end at a comma, a line end or the end of the data. Carriage return and line feed together
// count as one line end in either order, but two of the same kind count as two: in "C\r\r" the
// first ends C and the second ends an empty field.
TEST(ReadField, UnquotedFields) {
  // Bytes with embedded NULs need the s suffix, since a plain literal would be cut at its first
  // NUL. Trimming is uneven: in "   \t a b \t ,  x  " the leading blanks and tabs go, but at the
  // other end only the blank after the tab goes, leaving "a b \t". A quote that follows a tab does
  // not protect commas, so "\t\"q, r\"tail" splits into q and r"tail.
  check_reads({
      {"comma and line delimited",
       "C:\\COMMENT\\,C:\\ZIPS\\\r\nD:\\ARC\r\n",
       {{Read::field, "C:\\COMMENT\\"},
        {Read::field, "C:\\ZIPS\\"},
        {Read::field, "D:\\ARC"},
        {Read::end, "end"},
        {Read::field, past_end}}},
      {"blanks around go, blanks inside stay, trailing tabs stay",
       "   \t a b \t ,  x  \r\n",
       {{Read::field, "a b \t"}, {Read::field, "x"}, {Read::end, "end"}}},
      {"empty fields",
       ",,\r\n\r\n",
       {{Read::field, ""},
        {Read::field, ""},
        {Read::field, ""},
        {Read::field, ""},
        {Read::end, "end"}}},
      {"line feeds alone end lines, the final one makes no empty field",
       "A\nB,C\nD\n",
       {{Read::field, "A"},
        {Read::field, "B"},
        {Read::field, "C"},
        {Read::field, "D"},
        {Read::end, "end"}}},
      {"a blank line of a line feed alone is one empty field",
       "A\n\nB\n",
       {{Read::field, "A"}, {Read::field, ""}, {Read::field, "B"}, {Read::end, "end"}}},
      {"line feed and carriage return in either order are one line end",
       "A\n\rB\r\nC\r\r",
       {{Read::field, "A"},
        {Read::field, "B"},
        {Read::field, "C"},
        {Read::field, ""},
        {Read::end, "end"}}},
      {"Unix lines with blanks and quotes",
       "  C:\\CMT  \n\"C:\\MY DIR\"\n",
       {{Read::field, "C:\\CMT"}, {Read::field, "C:\\MY DIR"}, {Read::end, "end"}}},
      {"a carriage return not followed by a line feed",
       "A\rB\r",
       {{Read::field, "A"}, {Read::field, "B"}, {Read::end, "end"}}},
      {"NULs are dropped", "A\0B,\0\0C\r\n"s, {{Read::field, "AB"}, {Read::field, "C"}}},
      {"NULs inside a line end leave it one line end",
       "A\0\r\0\n\0B\0\n\0\r"s,
       {{Read::field, "A"}, {Read::field, "B"}, {Read::end, "end"}}},
      {"a quote after leading tabs takes the part up to the next quote",
       "\t\"q, r\"tail,\t\"open\r\nz",
       {{Read::field, "q"}, {Read::field, "r\"tail"}, {Read::field, "open"}, {Read::field, "z"}}},
      {"the last field without a line end",
       "A,B",
       {{Read::field, "A"}, {Read::end, "more"}, {Read::field, "B"}, {Read::end, "end"}}},
  });
}

// A quote at the start of a field makes commas, blanks and line ends plain text up to the next
// quote. Blanks and one comma or line end after it are consumed with the field; without a
// delimiter, as in "ab"cd, the next field begins right there with cd.
TEST(ReadField, QuotedFields) {
  check_reads({
      {"commas and blanks at either end",
       "\"  a, b  \" , next\r\n",
       {{Read::field, "  a, b  "}, {Read::field, "next"}, {Read::end, "end"}}},
      {"line ends inside the quotes",
       "\"a\r\nb\"\r\nc",
       {{Read::field, "a\r\nb"}, {Read::field, "c"}, {Read::end, "end"}}},
      {"what follows the closing quote starts the next field",
       "\"ab\"cd,e",
       {{Read::field, "ab"}, {Read::field, "cd"}, {Read::field, "e"}}},
      {"the end of the file ends an open quote",
       "\"abc",
       {{Read::field, "abc"}, {Read::end, "end"}}},
      {"NULs dropped, the empty quoted field",
       "\"a\0b\"\r\n\"\"\r\n"s,
       {{Read::field, "ab"}, {Read::field, ""}, {Read::end, "end"}}},
  });
}

// at_end looks at the next byte and not at whether a field can be made of it. After "A\r\n   " it
// answers "more" because blanks remain, yet the field read skips them, finds nothing and fails,
// and only then is the file at its end.
TEST(ReadField, EndOfTheData) {
  // A Ctrl-Z counts as the end even with bytes behind it, and later calls do not get past it. The
  // quoted example is split into two literals because c and d are hex digits and would otherwise
  // be taken into the \x1A escape.
  check_reads({
      {"an empty file", "", {{Read::end, "end"}, {Read::field, past_end}, {Read::line, past_end}}},
      {"a final line end leaves the file at its end",
       "A\r\n",
       {{Read::field, "A"}, {Read::end, "end"}}},
      {"an extra blank line is one more empty field",
       "A\r\n\r\n",
       {{Read::field, "A"}, {Read::end, "more"}, {Read::field, ""}, {Read::end, "end"}}},
      {"blanks without a carriage return are not the end, but no field",
       "A\r\n   ",
       {{Read::field, "A"}, {Read::end, "more"}, {Read::field, past_end}, {Read::end, "end"}}},
      {"a Ctrl-Z in the middle ends the data for good",
       "A,B\x1A,C\r\n",
       {{Read::field, "A"},
        {Read::end, "more"},
        {Read::field, "B"},
        {Read::end, "end"},
        {Read::field, past_end},
        {Read::line, past_end},
        {Read::end, "end"}}},
      {"a Ctrl-Z inside quotes",
       "\"ab\x1A"
       "cd\"",
       {{Read::field, "ab"}, {Read::end, "end"}}},
  });
}

// Lines use the same line-end rules as fields but keep blanks, commas and quotes. Both calls share
// one position: after the field x has taken its comma, the line read returns "y rest". Asking for
// the end twice gives "more" twice, as the question consumes nothing.
TEST(ReadTextLine, Lines) {
  // A NUL left after the last line end still counts as data for at_end, so the answer is "more";
  // the next line read drops it and returns an empty line, after which the end is reached.
  check_reads({
      {"blanks, commas and quotes stay",
       "  a, \"b\"  \r\nnext",
       {{Read::line, "  a, \"b\"  "},
        {Read::line, "next"},
        {Read::end, "end"},
        {Read::line, past_end}}},
      {"a line feed alone ends a line",
       "A\nB\r\nC\n",
       {{Read::line, "A"}, {Read::line, "B"}, {Read::line, "C"}, {Read::end, "end"}}},
      {"a carriage return right after a line feed belongs to its line end",
       "A\n\rB\rC",
       {{Read::line, "A"}, {Read::line, "B"}, {Read::line, "C"}, {Read::end, "end"}}},
      {"blank lines ended by line feeds",
       "\n\n",
       {{Read::line, ""}, {Read::line, ""}, {Read::end, "end"}}},
      {"NULs are dropped",
       "A\0B\r\n\0"s,
       {{Read::line, "AB"}, {Read::end, "more"}, {Read::line, ""}, {Read::end, "end"}}},
      {"blank lines", "\r\n\r\n", {{Read::line, ""}, {Read::line, ""}, {Read::end, "end"}}},
      {"a Ctrl-Z ends the line and the data",
       "AB\x1A"
       "CD\r\n",
       {{Read::line, "AB"}, {Read::end, "end"}}},
      {"fields and lines mixed",
       "x,y rest\r\nz",
       {{Read::field, "x"},
        {Read::line, "y rest"},
        {Read::end, "more"},
        {Read::end, "more"},
        {Read::line, "z"}}},
  });
}

// Checks both sides of text_length_limit. At the limit the text comes back whole and its line end
// is consumed too, so the file is at its end.
TEST(ReadTextLine, LongestLineAndOneBeyond) {
  // The two longer inputs have no delimiter, so the failure comes from the length alone, and it is
  // the same for lines and fields.
  check_reads({
      {"32767 characters",
       std::string(text_length_limit, 'x') + "\r\n",
       {{Read::line, std::string(text_length_limit, 'x')}, {Read::end, "end"}}},
      {"32768 characters",
       std::string(text_length_limit + 1, 'x'),
       {{Read::line, "!Illegal function call"}}},
      {"a field of 32768 characters",
       std::string(text_length_limit + 1, 'x'),
       {{Read::field, "!Illegal function call"}}},
  });
}

}  // namespace
}  // namespace quillmark::services
