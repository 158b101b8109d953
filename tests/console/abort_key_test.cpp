// The abort key's four states through poll_abort_key, and the closing key wait.
#include "console/abort_key.h"

#include <gtest/gtest.h>

#include "console/closing_key_wait.h"
#include "console/pause.h"
#include "support/scripted_console.h"

namespace quillmark::console {
namespace {

using platform::keys::f10;
using testing::ScriptedConsole;

int diversions(KeyboardContext& context) {
  try {
    poll_abort_key(context);
  } catch (const AbortDiversion&) {
    return 1;
  }
  return 0;
}

TEST(AbortKey, BeforeArmingF10IsAnOrdinaryKey) {
  ScriptedConsole screen;
  screen.keyboard.press(f10);
  EXPECT_EQ(diversions(screen.context), 0);
  EXPECT_EQ(screen.keyboard.handler().take_key(), f10);
}

TEST(AbortKey, SeveralPressesGiveOneDiversionAndLaterOnesNone) {
  ScriptedConsole screen;
  arm_abort_key(screen.context);
  EXPECT_EQ(diversions(screen.context), 0);
  screen.keyboard.press(f10);
  screen.keyboard.press("Shift+F10");
  screen.keyboard.press("Ctrl+F10");
  EXPECT_EQ(diversions(screen.context), 1);
  EXPECT_EQ(diversions(screen.context), 0);
  screen.keyboard.press(f10);  // the finish sequence runs to its end
  EXPECT_EQ(diversions(screen.context), 0);
  EXPECT_EQ(screen.keyboard.handler().snapshot().waiting_keys, 0u);
}

TEST(AbortKey, NormalFinishStaysArmedForOneMoreDiversion) {
  ScriptedConsole screen;
  arm_abort_key(screen.context);
  // The job ended normally: nothing was caught, the finish sequence polls as it goes.
  EXPECT_EQ(diversions(screen.context), 0);
  screen.keyboard.press(f10);
  EXPECT_EQ(diversions(screen.context), 1);  // starts the finish sequence over
  screen.keyboard.press(f10);
  EXPECT_EQ(diversions(screen.context), 0);
}

TEST(AbortKey, PressWhileAnOutsideProgramRunsDivertsAtTheBoundaryAfterIt) {
  ScriptedConsole screen;
  arm_abort_key(screen.context);
  screen.keyboard.suspend();
  screen.keyboard.press("a");
  screen.keyboard.press(f10);
  screen.keyboard.press("b");
  screen.keyboard.resume({});
  EXPECT_EQ(diversions(screen.context), 1);
  EXPECT_EQ(diversions(screen.context), 0);
  ASSERT_EQ(screen.keyboard.keys_for_outside_program().size(), 2u);
  EXPECT_EQ(screen.keyboard.keys_for_outside_program()[1], platform::typewriter_key('b'));
}

TEST(AbortKey, EndsAPauseThatDivertsAtTheNextPoll) {
  ScriptedConsole screen;
  arm_abort_key(screen.context);
  screen.keyboard.press_after_ticks(10, f10);
  pause_seconds(screen.context, 3);
  EXPECT_EQ(screen.clock.ticks(), 10);
  EXPECT_EQ(diversions(screen.context), 1);
}

TEST(AbortKey, PauseKeyStopsAtThePollAndTheCaughtAbortFollows) {
  ScriptedConsole screen;
  arm_abort_key(screen.context);
  screen.keyboard.press(platform::keys::ctrl_num_lock);
  screen.keyboard.press_after_ticks(2, f10);                            // caught, does not end it
  screen.keyboard.press_after_ticks(4, platform::keys::insert);         // taken, does not end it
  screen.keyboard.press_after_ticks(6, platform::typewriter_key('z'));  // ends it, taken
  EXPECT_EQ(diversions(screen.context), 1);
  EXPECT_EQ(screen.clock.ticks(), 6);
  EXPECT_EQ(screen.keyboard.handler().snapshot().waiting_keys, 0u);
}

TEST(ClosingKeyWait, DiscardsTypedKeysAndIgnoresTheCaughtKeys) {
  ScriptedConsole screen;
  arm_abort_key(screen.context);
  KeyboardClosingKeyWait wait(screen.context);
  screen.keyboard.press("a");
  wait.discard_typed_keys();
  EXPECT_EQ(screen.keyboard.handler().snapshot().waiting_keys, 0u);

  const platform::Nanoseconds start = screen.clock.now();
  screen.keyboard.press_at(start + std::chrono::milliseconds(20), platform::typewriter_key('b'));
  screen.keyboard.press_at(start + std::chrono::milliseconds(100), f10);
  screen.keyboard.press_at(start + std::chrono::milliseconds(200), platform::keys::pause);
  screen.keyboard.press_at(start + std::chrono::milliseconds(300), platform::typewriter_key('c'));
  screen.keyboard.press_at(start + std::chrono::milliseconds(400), platform::typewriter_key('d'));
  wait.wait_for_key();
  // 'b' came in the short pause and was discarded; F10 was caught; Pause stopped until
  // 'c', which it took; 'd' ended the wait and was read.
  EXPECT_EQ(screen.clock.now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(screen.keyboard.handler().snapshot().waiting_keys, 0u);
  EXPECT_TRUE(screen.keyboard.script_done());
  EXPECT_EQ(screen.row(1).substr(0, 1), " ");  // read without echo
}

}  // namespace
}  // namespace quillmark::console
