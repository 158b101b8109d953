// Line input on the screen, typed through the fake keyboard: the rows it leaves, cell by
// cell, and the value it stores.
#include "console/line_input.h"

#include <gtest/gtest.h>

#include "console/abort_key.h"
#include "console/closing_key_wait.h"
#include "console/ending.h"
#include "support/fake_open_files.h"
#include "support/scripted_console.h"

namespace quillmark::console {
namespace {

using testing::ScriptedConsole;

std::string padded(std::string_view text) {
  std::string row(text);
  row.resize(platform::screen_columns, ' ');
  return row;
}

class LineInput : public ::testing::Test {
 protected:
  LineInput() { screen.console.set_viewport(12, 24); }

  std::string read(std::string_view prompt = "Directory") {
    std::string target = "OLD";
    read_line(screen.context, prompt, target);
    return target;
  }

  ScriptedConsole screen;
};

TEST_F(LineInput, BlanksAroundTheTextAreDropped) {
  screen.keyboard.script_text("  C:\\ZIPS  \r");
  EXPECT_EQ(read(), "C:\\ZIPS");
  EXPECT_EQ(screen.row(12), padded("Directory?   C:\\ZIPS"));
  EXPECT_EQ(screen.console.row(), 13);
  EXPECT_EQ(screen.console.column(), 1);
  EXPECT_FALSE(screen.display.cursor().visible);
}

TEST_F(LineInput, TwoItemsAreRefusedWithRedoFromStart) {
  screen.keyboard.script_text("C:\\A,C:\\B\rC:\\A\r");
  EXPECT_EQ(read(), "C:\\A");
  EXPECT_EQ(screen.row(12), padded("Directory? C:\\A,C:\\B"));
  EXPECT_EQ(screen.row(13), padded(""));
  EXPECT_EQ(screen.row(14), padded("Redo from start"));
  EXPECT_EQ(screen.row(15), padded("Directory? C:\\A"));
  EXPECT_EQ(screen.console.row(), 16);
}

TEST_F(LineInput, RefusedLineLeavesTheTargetAsItWas) {
  screen.keyboard.script_text("C:\\A,C:\\B\r");
  std::string target = "OLD";
  // The script ends at the new prompt, where the program waits for the next key.
  EXPECT_THROW(read_line(screen.context, "Directory", target), std::logic_error);
  EXPECT_EQ(target, "OLD");
  EXPECT_EQ(screen.row(15), padded("Directory? "));
}

TEST_F(LineInput, QuotesKeepBlanksAndCommas) {
  screen.keyboard.script_text("\"C:\\MY DIR,X\"\r");
  EXPECT_EQ(read(), "C:\\MY DIR,X");
  screen.keyboard.script_text("\"C:\\A\"X\r\"C:\\A\r");
  EXPECT_EQ(read(), "C:\\A");
  EXPECT_EQ(screen.row(13), padded("Directory? \"C:\\A\"X"));
  EXPECT_EQ(screen.row(15), padded("Redo from start"));
  EXPECT_EQ(screen.row(16), padded("Directory? \"C:\\A"));
}

TEST_F(LineInput, A256thCharacterOnlyBeeps) {
  screen.keyboard.script_text(std::string(255, 'x') + "y\r");
  EXPECT_EQ(read(""), std::string(255, 'x'));
  EXPECT_EQ(screen.renderer.bells(), 1);
  // "? " and 255 characters: three full rows and 17 cells of a fourth.
  EXPECT_EQ(screen.row(12), "? " + std::string(78, 'x'));
  EXPECT_EQ(screen.row(14), std::string(80, 'x'));
  EXPECT_EQ(screen.row(15), padded(std::string(17, 'x')));
  EXPECT_EQ(screen.console.row(), 16);
}

TEST_F(LineInput, WaitingCharactersAreAcceptedOrRefusedAsAGroup) {
  screen.keyboard.script_text(std::string(250, 'x'));
  screen.keyboard.script_burst("abcdef");  // would make 256: all six refused, one beep
  screen.keyboard.script_burst("ABCDE");
  screen.keyboard.script_text("\r");
  EXPECT_EQ(read(""), std::string(250, 'x') + "ABCDE");
  EXPECT_EQ(screen.renderer.bells(), 1);
}

TEST_F(LineInput, EditsRewriteFromTheFirstChangeAndBlankWhatWasLonger) {
  // Backspace at position 0 deletes the A; the row keeps no trace of the old C.
  screen.keyboard.script_text("ABC");
  screen.keyboard.script("Home");
  screen.keyboard.script("Backspace");
  screen.keyboard.script_text("\r");
  EXPECT_EQ(read("P"), "BC");
  EXPECT_EQ(screen.row(12), padded("P? BC"));

  // Right at the end enters a blank; Tab at 5 enters 3 blanks, at 8 it enters 8.
  screen.keyboard.script_text("ABC");
  screen.keyboard.script("Right");
  screen.keyboard.script_text("D\rABCDE\tX\rABCDEFGH\tX\r");
  EXPECT_EQ(read("P"), "ABC D");
  EXPECT_EQ(read("P"), "ABCDE   X");
  EXPECT_EQ(read("P"), "ABCDEFGH        X");
  EXPECT_EQ(screen.row(15), padded("P? ABCDEFGH        X"));

  // Esc erases, and typing then starts at position 0 in overwrite mode.
  screen.keyboard.script("Ins");
  screen.keyboard.script_text("ABC\x1bXY");
  screen.keyboard.script("Home");
  screen.keyboard.script_text("Z\r");
  EXPECT_EQ(read("P"), "ZY");
  EXPECT_EQ(screen.row(16), padded("P? ZY"));
}

TEST_F(LineInput, CursorShowsInsertModeWhileWaitingAndHidesAfter) {
  screen.keyboard.script_text("A");
  screen.keyboard.script("Ins");
  screen.keyboard.script_text("B\r");
  EXPECT_EQ(read("P"), "AB");
  const std::vector<platform::Cursor>& cursors = screen.renderer.cursors_at_flushes();
  ASSERT_EQ(cursors.size(), 4u);
  const platform::CursorShape shapes[] = {
      platform::CursorShape::underline, platform::CursorShape::underline,
      platform::CursorShape::lower_half, platform::CursorShape::lower_half};
  const int columns[] = {4, 5, 5, 6};  // "P? " then the edit position
  for (std::size_t wait = 0; wait < cursors.size(); ++wait) {
    EXPECT_TRUE(cursors[wait].visible);
    EXPECT_EQ(cursors[wait].shape, shapes[wait]) << wait;
    EXPECT_EQ(cursors[wait].row, 12);
    EXPECT_EQ(cursors[wait].column, columns[wait]) << wait;
  }
  EXPECT_FALSE(screen.display.cursor().visible);
}

TEST_F(LineInput, LineScrollingOffTheBottomStaysEditable) {
  screen.console.move_cursor(24, 70);
  screen.keyboard.script_text("ABCDEFGHIJKL");  // passes column 80: the viewport scrolls
  screen.keyboard.script("Home");
  screen.keyboard.script_text("Z\r");
  EXPECT_EQ(read("P"), "ZBCDEFGHIJKL");
  EXPECT_EQ(screen.row(23), padded(std::string(69, ' ') + "P? ZBCDEFGH"));
  EXPECT_EQ(screen.row(24), padded("IJKL"));
}

TEST_F(LineInput, BreakKeyShowsBreakAfterTheTypedText) {
  platform::ConsoleDevice& device = screen.console_device;
  KeyboardClosingKeyWait key_wait(screen.context);
  testing::FakeOpenFiles files;
  EndingServices services{device, screen.context.flags, key_wait, files};
  screen.keyboard.script_text("C:\\ZI");
  screen.keyboard.script("Left");
  screen.keyboard.script("Left");
  screen.keyboard.script("Ctrl+C");
  // A key after the closing wait's short pause ends it; one during the pause would not.
  screen.keyboard.press_at(screen.clock.now() + std::chrono::seconds(1), platform::keys::enter);
  try {
    read();
    FAIL() << "read_line returned";
  } catch (const ProgramEnding& ending) {
    EXPECT_EQ(ending.kind, ProgramEnding::Kind::break_key);
    EXPECT_EQ(carry_out_ending(ending, services), 130);
  }
  EXPECT_EQ(screen.row(12), padded("Directory? C:\\ZI*Break*"));
  EXPECT_EQ(screen.row(13), padded("Hit any key to return to system"));
  EXPECT_TRUE(screen.keyboard.script_done());
}

TEST_F(LineInput, AbortKeyAtThePromptDivertsOnlyAfterTheLine) {
  arm_abort_key(screen.context);
  screen.keyboard.script_text("C:\\A");
  screen.keyboard.script("F10");
  screen.keyboard.script_text("\r");
  EXPECT_EQ(read(), "C:\\A");
  EXPECT_EQ(screen.row(12), padded("Directory? C:\\A"));
  EXPECT_THROW(poll_abort_key(screen.context), AbortDiversion);
}

TEST_F(LineInput, PauseKeyStopsWhileWaitingAndTheEndingKeyIsTaken) {
  screen.keyboard.script("Ctrl+NumLock");
  screen.keyboard.script("Shift");
  screen.keyboard.script("x");  // ends the stop, is not typed
  screen.keyboard.script_text("y\r");
  EXPECT_EQ(read(""), "y");
}

TEST_F(LineInput, PasteGoesInWholeAsTypedAndNeverEndsTheLine) {
  struct Case {
    std::string_view typed_before;  // typed, then the paste, then Enter
    std::string pasted;
    std::string value;
    int beeps;
  };
  const Case cases[] = {
      // Longer than the 15-key buffer, and a line break inside that does not accept it.
      {"", "ARCHIVES\\BACKUP\\OLD\r\n", "ARCHIVES\\BACKUP\\OLD", 0},
      {"C:\\", "ONE\nTWO", "C:\\ONETWO", 0},
      // Tab gives blanks as typed; editing and break characters edit nothing.
      {"AB", "\tX\x1b\x03\x08\x15Y", "AB      XY", 0},
      // Up to the line's limit, one beep for all that did not fit.
      {"", std::string(300, 'p'), std::string(255, 'p'), 1},
      {std::string_view("qqqq"), std::string(252, 'p'), "qqqq" + std::string(251, 'p'), 1},
  };
  for (const Case& test : cases) {
    ScriptedConsole console;
    console.keyboard.script_text(test.typed_before);
    console.keyboard.script_paste(test.pasted);
    console.keyboard.script_text("\r");
    std::string target = "OLD";
    read_line(console.context, "", target);
    EXPECT_EQ(target, test.value) << ::testing::PrintToString(test.pasted);
    EXPECT_EQ(console.renderer.bells(), test.beeps) << ::testing::PrintToString(test.pasted);
    EXPECT_TRUE(console.keyboard.script_done());
  }
  // On the screen: rewritten once, as if typed.
  screen.keyboard.script_text("X");
  screen.keyboard.script("Home");
  screen.keyboard.script("Ins");
  screen.keyboard.script_paste("C:\\ARCHIVES\\BACKUP\\OLD\\");
  screen.keyboard.script_text("\r");
  EXPECT_EQ(read(), "C:\\ARCHIVES\\BACKUP\\OLD\\X");
  EXPECT_EQ(screen.row(12), padded("Directory? C:\\ARCHIVES\\BACKUP\\OLD\\X"));
}

TEST_F(LineInput, BracketedPasteIsOnOnlyWhileALineIsRead) {
  using platform::PasteMode;
  screen.keyboard.script_text("A,B\rC\r");  // a "Redo from start" keeps it on
  EXPECT_EQ(read(), "C");
  EXPECT_EQ(screen.keyboard.paste_modes(), (std::vector{PasteMode::bracketed, PasteMode::off}));

  // The break ending turns it off too.
  screen.keyboard.script("Ctrl+C");
  EXPECT_THROW(read(), ProgramEnding);
  EXPECT_EQ(screen.keyboard.paste_modes(), (std::vector{PasteMode::bracketed, PasteMode::off,
                                                        PasteMode::bracketed, PasteMode::off}));

  // Read from a file, the keyboard is not asked for it.
  ScriptedConsole from_file({.input_is_console = false, .output_is_console = true}, "X\r");
  std::string target;
  read_line(from_file.context, "", target);
  EXPECT_TRUE(from_file.keyboard.paste_modes().empty());
}

TEST(LineInputFromFile, BytesMeanTheirKeysAndTheEndOfInputIsAFailure) {
  ScriptedConsole screen({.input_is_console = false, .output_is_console = true},
                         "  C:\\ZIPX\bS\r\nAB");
  std::string target;
  read_line(screen.context, "Directory", target);
  EXPECT_EQ(target, "C:\\ZIPS");
  EXPECT_EQ(screen.row(1), padded("Directory?   C:\\ZIPS"));
  EXPECT_EQ(screen.keyboard.waits(), 0);
  try {
    read_line(screen.context, "Next", target);
    FAIL() << "read_line returned";
  } catch (const ProgramEnding& ending) {
    EXPECT_EQ(ending.kind, ProgramEnding::Kind::failure);
    EXPECT_EQ(ending.failure, Failure::input_past_end_of_file);
  }
  EXPECT_EQ(target, "C:\\ZIPS");
  EXPECT_EQ(screen.row(2), padded("Next? AB"));
}

TEST(LineInputFromFile, EachLineEndIsOneEnterWhicheverWayItIsWritten) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"CR LF", "C:\\CMT\r\nC:\\ZIPS\r\n"},
      {"LF alone", "C:\\CMT\nC:\\ZIPS\n"},
      {"CR alone", "C:\\CMT\rC:\\ZIPS\r"},
      {"LF CR", "C:\\CMT\n\rC:\\ZIPS\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConsole screen({.input_is_console = false, .output_is_console = true}, c.bytes);
    std::string first;
    std::string second;
    read_line(screen.context, "First", first);
    read_line(screen.context, "Second", second);
    EXPECT_EQ(first, "C:\\CMT");
    EXPECT_EQ(second, "C:\\ZIPS");
    // The input is used up: nothing of a line end was left to be taken for a third answer.
    std::string third = "unchanged";
    EXPECT_THROW(read_line(screen.context, "Third", third), ProgramEnding);
    EXPECT_EQ(third, "unchanged");
  }
}

TEST(LineInputFromFile, ABlankLineIsAnEmptyAnswer) {
  ScriptedConsole screen({.input_is_console = false, .output_is_console = true}, "A\n\nB\r\n\r\n");
  std::vector<std::string> answers(4, "old");
  for (std::string& answer : answers) read_line(screen.context, "Q", answer);
  EXPECT_EQ(answers, (std::vector<std::string>{"A", "", "B", ""}));
}

TEST(LineInputToFile, RedirectedOutputGetsThePromptAndTheFinishedLine) {
  ScriptedConsole screen({.input_is_console = true, .output_is_console = false});
  screen.keyboard.script_text("ABX\b\r");
  std::string target;
  read_line(screen.context, "Directory", target);
  EXPECT_EQ(target, "AB");
  EXPECT_EQ(screen.redirected_output.text(), "Directory? AB\r\n");
}

}  // namespace
}  // namespace quillmark::console
