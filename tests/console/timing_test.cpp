// Pauses, tones and the time of day on the virtual clock.
#include <gtest/gtest.h>

#include "console/pause.h"
#include "console/time_of_day.h"
#include "console/tone.h"
#include "core/failure.h"
#include "support/scripted_console.h"

namespace quillmark::console {
namespace {

using platform::Nanoseconds;
using testing::ScriptedConsole;

TEST(PauseTicks, EighteenPointTwoASecondRounded) {
  EXPECT_EQ(pause_ticks(1), 18);
  EXPECT_EQ(pause_ticks(3), 55);
  EXPECT_EQ(pause_ticks(5), 91);
  EXPECT_EQ(pause_ticks(131071), 2385492);
  EXPECT_EQ(pause_ticks(0), std::nullopt);
  EXPECT_EQ(pause_ticks(-1), std::nullopt);
  EXPECT_EQ(pause_ticks(131072), std::nullopt);
}

TEST(PauseSeconds, LastsItsTicksCountedFromTheTickRunning) {
  struct Case {
    std::int32_t seconds;
    Nanoseconds start;  // where on the clock the pause begins
    std::int64_t ticks;
  };
  const Case cases[] = {{1, Nanoseconds(0), 18},
                        {3, Nanoseconds(0), 55},
                        {1, platform::time_of_tick(1000) + std::chrono::milliseconds(30), 18}};
  for (const Case& test : cases) {
    ScriptedConsole screen;
    screen.clock.advance_to(test.start);
    pause_seconds(screen.context, test.seconds);
    const Nanoseconds elapsed = screen.clock.now() - test.start;
    EXPECT_LE(elapsed, platform::time_of_tick(test.ticks)) << test.seconds;
    EXPECT_GT(elapsed, platform::time_of_tick(test.ticks - 1)) << test.seconds;
  }
}

TEST(PauseSeconds, KeyGoingDownEndsItAndStaysInTheBuffer) {
  ScriptedConsole screen;
  screen.keyboard.press_after_ticks(5, platform::keys::shift);
  pause_seconds(screen.context, 1);
  EXPECT_EQ(screen.clock.ticks(), 5);
  EXPECT_EQ(screen.keyboard.handler().snapshot().waiting_keys, 0u);  // Shift puts nothing there

  screen.keyboard.press_after_ticks(2, platform::typewriter_key('k'));
  pause_seconds(screen.context, 0);  // no time limit: only the key ends it
  EXPECT_EQ(screen.clock.ticks(), 7);
  EXPECT_EQ(screen.keyboard.handler().take_key(), platform::typewriter_key('k'));
}

TEST(PauseSeconds, KeysTypedBeforeDoNotShortenIt) {
  ScriptedConsole screen;
  screen.keyboard.press("a");
  pause_seconds(screen.context, 1);
  EXPECT_EQ(screen.clock.ticks(), 18);
  EXPECT_EQ(screen.keyboard.handler().take_key(), platform::typewriter_key('a'));
}

TEST(PauseSeconds, FlushesTheScreenBeforeWaiting) {
  ScriptedConsole screen;
  pause_seconds(screen.context, 1);
  EXPECT_EQ(screen.renderer.cursors_at_flushes().size(), 1u);
}

TEST(WaitForNextTick, ALoopOnTheClockMovesItTickByTick) {
  ScriptedConsole screen;
  screen.clock.advance(std::chrono::milliseconds(30));
  const float start = seconds_since_midnight(screen.clock);
  int steps = 0;
  while (seconds_since_midnight(screen.clock) - start < 0.5f) {
    wait_for_next_tick(screen.context);
    ++steps;
  }
  EXPECT_EQ(steps, 10);  // 0.5 s from 30 ms in: the tenth tick begins at 549 ms
  EXPECT_EQ(screen.clock.now(), platform::time_of_tick(10));
}

TEST(SecondsSinceMidnight, FromTheTimeOfDayInHundredths) {
  struct Case {
    platform::TimeOfDay time;
    float seconds;
  };
  const Case cases[] = {
      {{13, 45, 30, 50}, 49530.5f},
      {{0, 0, 0, 0}, 0.0f},
      {{0, 0, 0, 1}, 0.01f},
      {{23, 59, 59, 99}, 86399.99f},
  };
  for (const Case& test : cases) {
    testing::VirtualClock clock(test.time);
    EXPECT_EQ(seconds_since_midnight(clock), test.seconds) << test.time.hours;
  }
  // It moves with the clock, and falls back to 0 at midnight.
  testing::VirtualClock clock({23, 59, 59, 95});
  clock.advance(std::chrono::milliseconds(60));
  EXPECT_EQ(seconds_since_midnight(clock), 0.01f);
}

ProgramEnding ending_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProgramEnding& ending) {
    return ending;
  }
  ADD_FAILURE() << "did not end the program";
  return {};
}

TEST(Tone, RefusesDurationsAndFrequenciesOutOfRange) {
  const std::pair<std::int16_t, float> refused[] = {
      {20, 1.0f}, {1, 1.0f}, {36, 1.0f}, {-1, 1.0f}, {440, -1.0f}, {0, -0.0f}, {0, 65535.5f}};
  for (const auto& [frequency, duration] : refused) {
    ScriptedConsole screen;
    const ProgramEnding ending = ending_of([&] { tone(screen.context, frequency, duration); });
    EXPECT_EQ(ending.kind, ProgramEnding::Kind::failure) << frequency << " " << duration;
    EXPECT_EQ(ending.failure, Failure::illegal_function_call);
  }
  // Too short to sound: no check of the frequency, no wait.
  ScriptedConsole screen;
  tone(screen.context, 20, 0.02f);
  tone(screen.context, 37, 65535.4f);
}

TEST(Tone, SilentTonesTakeTheirTimeAndTheNextWaitsForThem) {
  ScriptedConsole screen;
  tone(screen.context, 0, 0.7f);
  EXPECT_EQ(screen.clock.now(), Nanoseconds(0));  // returns at once
  EXPECT_EQ(screen.speaker.frequency_hz(), 0);
  const Nanoseconds length = screen.speaker.sounding_until();
  // 0.7 ticks in steps of 1/22 tick: 15 steps, about 37.5 ms.
  const double milliseconds = std::chrono::duration<double, std::milli>(length).count();
  EXPECT_NEAR(milliseconds, 15.0 / 22 * 65536 / 1193.18, 0.001);
  tone(screen.context, 0, 0.7f);
  EXPECT_EQ(screen.clock.now(), length);  // waited for the first
  EXPECT_EQ(screen.speaker.sounding_until(), length + length);
  tone(screen.context, 0, 0.0f);  // stops the one sounding
  EXPECT_EQ(screen.speaker.sounding_until(), length);
  tone(screen.context, 0, 0.7f);
  EXPECT_EQ(screen.clock.now(), length);
}

TEST(Tone, BeepOfLineInputWaitsForTheTone) {
  ScriptedConsole screen;
  tone(screen.context, 0, 11.0f);
  beep(screen.context);
  EXPECT_EQ(screen.clock.now(), screen.speaker.sounding_until());
  EXPECT_EQ(screen.renderer.bells(), 1);
}

TEST(Tone, WaitsOutAPauseKeyStopFirst) {
  ScriptedConsole screen;
  screen.keyboard.press(platform::keys::ctrl_num_lock);
  screen.keyboard.press_after_ticks(3, platform::keys::f10);  // not armed: ends the stop
  tone(screen.context, 0, 0.7f);
  EXPECT_EQ(screen.clock.ticks(), 3);
  EXPECT_FALSE(screen.keyboard.handler().snapshot().stopped);
  EXPECT_EQ(screen.keyboard.handler().snapshot().waiting_keys, 0u);  // the ending key is taken
}

// A run without a terminal: its clock skips every timed wait, so pauses and tones take no
// time (the fake keyboard is never waited on, the world's clock never moves) while the
// run's own clock sees each one's whole length, in order.
TEST(UnwatchedRun, PausesAndTonesPassAtOnceWithTheirLengthsOnItsClock) {
  ScriptedConsole screen;
  platform::SkippingClock skipping(screen.clock);
  KeyboardContext unwatched = screen.context_on(skipping);
  pause_seconds(unwatched, 1);
  EXPECT_EQ(platform::ticks_at(skipping.now()), 18);
  pause_seconds(unwatched, 3);
  EXPECT_EQ(platform::ticks_at(skipping.now()), 18 + 55);
  tone(unwatched, 0, 22.0f);
  tone(unwatched, 0, 22.0f);  // waits for the first to end
  EXPECT_EQ(platform::ticks_at(skipping.now()), 18 + 55 + 22);
  EXPECT_EQ(screen.keyboard.waits(), 0);
  EXPECT_EQ(screen.clock.now(), Nanoseconds(0));
  // A wait with no time limit is not skipped: only a key could end it.
  screen.keyboard.press_after_ticks(3, platform::typewriter_key('k'));
  pause_seconds(unwatched, 0);
  EXPECT_EQ(screen.keyboard.waits(), 1);
}

TEST(UnwatchedRun, TheTimeOfDayMovesOnByTheTimeSkippedRoundMidnight) {
  testing::VirtualClock host({23, 59, 59, 95});
  platform::SkippingClock skipping(host);
  EXPECT_EQ(skipping.time_of_day(), (platform::TimeOfDay{23, 59, 59, 95}));
  EXPECT_TRUE(skipping.skip_to(std::chrono::milliseconds(100)));
  EXPECT_EQ(skipping.time_of_day(), (platform::TimeOfDay{0, 0, 0, 5}));
  // Never backwards, and the world's own time still counts.
  EXPECT_TRUE(skipping.skip_to(std::chrono::milliseconds(50)));
  host.advance(std::chrono::seconds(61));
  EXPECT_EQ(skipping.time_of_day(), (platform::TimeOfDay{0, 1, 1, 5}));
  EXPECT_EQ(skipping.now(), std::chrono::milliseconds(61'100));
  // The world's clock itself skips nothing.
  EXPECT_FALSE(host.skip_to(std::chrono::seconds(100)));
}

}  // namespace
}  // namespace quillmark::console
