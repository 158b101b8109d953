// The closing message and its typewriter's waits on the clock.
#include "screens/closing_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "fake_abort_poll.h"
#include "screen_fixture.h"
#include "screen_grid.h"
#include "screens/screen_clock.h"
#include "screens/settings.h"
#include "scripted_console.h"

namespace quillmark::screens {
namespace {

using testing::row_text;

// A clock that moves on by one PC tick (1/18.2 s) every time it is read.
struct TickingClock {
  double seconds = 36000.0;
  int reads = 0;
  float read() {
    ++reads;
    seconds += 65536.0 / 1193180.0;
    return static_cast<float>(seconds);
  }
};

struct ClosingFixture : testing::ScreenFixture {
  void SetUp() override {
    console.set_viewport(12, 24);
    console.set_colour(0, 7);
  }
};

TEST(TenthCount, DropsTheFraction) {
  EXPECT_EQ(tenth_count(0.0f), 0);
  EXPECT_EQ(tenth_count(49530.5f), 495305);
  EXPECT_EQ(tenth_count(0.19f), 1);
}

TEST_F(ClosingFixture, WritesTheMessageAndTypesItsLastLine) {
  TickingClock ticking;
  clock.time_of_day = [&] { return ticking.read(); };
  show_closing_message(screen);

  EXPECT_EQ(row_text(display, 16).substr(0, 65),
            "             THANK YOU FOR USING VELLORA SOFTWARE'S * QUILLMARK *");
  EXPECT_EQ(row_text(display, 17), std::string(80, ' '));
  const std::string typed = "         DON'T FORGET TO CALL THE VELLORA PROJECT BBS * " +
                            std::string(bulletin_board_telephone);
  EXPECT_EQ(row_text(display, 18).substr(0, typed.size()), typed);
  EXPECT_EQ(display.at(18, 10).attribute, 0x7F);
  EXPECT_EQ(display.at(18, 35).attribute, 0x71);
  EXPECT_EQ(display.at(18, 55).attribute, 0x70);
  EXPECT_EQ(display.at(18, 57).attribute, 0x7E);
  EXPECT_EQ(console.row(), 18);
  EXPECT_EQ(console.column(), static_cast<int>(typed.size()) + 1) << "no line end after it";
  EXPECT_EQ(clock.tones.size(), 1 + 24 + 19 + 2 + bulletin_board_telephone.size());
  for (const testing::FakeScreenClock::Tone& tone : clock.tones) {
    EXPECT_EQ(tone.frequency_hz, 0);
    EXPECT_FLOAT_EQ(tone.duration_ticks, 0.7f);
  }
}

TEST_F(ClosingFixture, EachPieceWaitsForTheNextTenth) {
  // A clock at exact tenths that moves on only after several reads: every piece must wait
  // for its own boundary, so the number of boundaries crossed equals the pieces typed.
  int reads = 0;
  // Each value lies in the middle of its tenth, so that rounding cannot blur the count.
  auto seconds_at = [](int read) { return (1000.5f + static_cast<float>(read / 5)) * 0.1f; };
  clock.time_of_day = [&] { return seconds_at(reads++); };
  show_closing_message(screen);
  const int tenths_passed = tenth_count(seconds_at(reads - 1)) - tenth_count(seconds_at(0));
  EXPECT_EQ(tenths_passed, static_cast<int>(clock.tones.size()));
}

TEST_F(ClosingFixture, AJumpOrMidnightWrapEndsTheWaitInsteadOfHanging) {
  int reads = 0;
  // Jumps by half a second at each read, then falls back to midnight and goes on slowly.
  clock.time_of_day = [&] {
    ++reads;
    if (reads < 30) return 86385.0f + 0.5f * static_cast<float>(reads);
    return 0.01f * static_cast<float>(reads - 30);
  };
  show_closing_message(screen);
  EXPECT_LT(reads, 1000);
}

TEST_F(ClosingFixture, PollsTheAbortKeyInsideTheWait) {
  int reads = 0;
  clock.time_of_day = [&] { return static_cast<float>(reads++ / 3) * 0.1f + 50.0f; };
  abort_poll.catch_abort_key_at_poll(200);
  EXPECT_THROW(show_closing_message(screen), console::AbortDiversion);
  EXPECT_EQ(abort_poll.polls, 200);
}

// Without a terminal the typewriter writes the same message, every piece at once.
TEST(UnwatchedClosingMessage, IsTheSameTextWithoutAWait) {
  const auto shown = [](bool watched) {
    testing::ScriptedConsole screen;
    platform::SkippingClock skipping(screen.clock);
    console::KeyboardContext unwatched = screen.context_on(skipping);
    console::KeyboardContext& context = watched ? screen.context : unwatched;
    testing::FakeAbortPoll abort_poll;
    KeyboardScreenClock clock(context);
    ScreenContext screen_context{screen.console, abort_poll, clock};
    screen.console.set_viewport(12, 24);
    screen.console.set_colour(0, 7);
    show_closing_message(screen_context);
    std::string rows;
    for (int row = 12; row <= 24; ++row) rows += screen.row(row) + "\n";
    return std::make_tuple(rows, screen.keyboard.waits(), screen.clock.now());
  };
  const auto [watched_rows, watched_waits, watched_time] = shown(true);
  const auto [unwatched_rows, unwatched_waits, unwatched_time] = shown(false);
  EXPECT_EQ(unwatched_rows, watched_rows);
  EXPECT_NE(watched_rows.find("DON'T FORGET"), std::string::npos);
  EXPECT_GT(watched_waits, 50) << "the watched typewriter waits for every piece";
  EXPECT_GT(watched_time, std::chrono::seconds(5));
  EXPECT_EQ(unwatched_waits, 0);
  EXPECT_EQ(unwatched_time, platform::Nanoseconds(0));
}

}  // namespace
}  // namespace quillmark::screens
