// The keyboard interrupt's rules: the abort key, the pause key's stop, the 15-key buffer.
#include "pc/keyboard_handler.h"

#include <gtest/gtest.h>

namespace quillmark::platform {
namespace {

// The key comes in by value, so the shared constants passed in stay presses; code, modifiers and
// character are kept as they were.
Key release_of(Key key) {
  key.action = KeyAction::release;
  return key;
}

// Empties the buffer as it reads, so a second call shows only what arrived since the first. It
// also stops at a waiting paste, because take_key gives nullopt there.
std::string buffered(KeyboardHandler& handler) {
  std::string names;
  while (std::optional<Key> key = handler.take_key()) names += key_name(*key) + " ";
  return names;
}

// Walks the abort key through its states in order: unarmed, armed, caught, then diverted once the
// catch has been taken.
TEST(KeyboardHandler, AbortKeyIsOrdinaryUntilArmedThenCaughtOnce) {
  KeyboardHandler handler;
  handler.key_event(keys::f10);
  EXPECT_EQ(buffered(handler), "F10 ");
  EXPECT_FALSE(handler.needs_attention());

  handler.arm_abort_key();
  EXPECT_EQ(handler.abort_state(), AbortKeyState::armed);
  handler.key_event(release_of(keys::f10));
  EXPECT_EQ(handler.abort_state(), AbortKeyState::armed);  // a release adds nothing
  // Shift+F10 already makes the catch, so modifiers do not matter. Ctrl+F10 then finds the state
  // caught and changes nothing; neither press reaches the buffer.
  handler.key_event(special_key(KeyCode::f10, Modifiers::shift));
  handler.key_event(special_key(KeyCode::f10, Modifiers::ctrl));
  EXPECT_EQ(handler.abort_state(), AbortKeyState::caught);
  EXPECT_TRUE(handler.needs_attention());
  EXPECT_EQ(buffered(handler), "");

  // Taking the catch succeeds once and clears the need for attention. From then on F10 is
  // swallowed without raising a second abort, so the diversion cannot be started twice by an
  // impatient user.
  EXPECT_TRUE(handler.take_caught_abort());
  EXPECT_FALSE(handler.take_caught_abort());
  EXPECT_FALSE(handler.needs_attention());
  handler.key_event(keys::f10);
  EXPECT_EQ(handler.abort_state(), AbortKeyState::diverted);
  EXPECT_FALSE(handler.needs_attention());
  EXPECT_EQ(buffered(handler), "");
}

TEST(KeyboardHandler, AbortKeyLeftUnreadByAnOutsideProgramIsAnOrdinaryKey) {
  KeyboardHandler handler;
  handler.arm_abort_key();
  // The arrival mark decides here: the same press without it would be caught, since the key is
  // armed. With it the press is buffered and the key stays armed for later.
  handler.key_event(keys::f10, KeyArrival::while_suspended);
  EXPECT_EQ(handler.abort_state(), AbortKeyState::armed);
  EXPECT_EQ(buffered(handler), "F10 ");
}

// The return value says who owns the event: true means the handler took it, false means it belongs
// to the outside program and must leave no trace here.
TEST(KeyboardHandler, WhileHandedOverOnlyTheArmedAbortKeyIsTaken) {
  KeyboardHandler handler;
  // Not armed yet: F10 too belongs to the outside program.
  EXPECT_FALSE(handler.key_event_while_handed_over(keys::f10));
  handler.arm_abort_key();
  for (const Key& key : {typewriter_key('a'), keys::ctrl_c, keys::enter, keys::shift,
                         keys::ctrl_num_lock, keys::pause, special_key(KeyCode::f9)}) {
    EXPECT_FALSE(handler.key_event_while_handed_over(key)) << key_name(key);
  }
  EXPECT_EQ(handler.abort_state(), AbortKeyState::armed);
  EXPECT_FALSE(handler.snapshot().stopped);  // Ctrl+NumLock went to the program too
  // Repeats and releases of the armed key are withheld from the program as well, although only a
  // press makes the catch.
  Key repeat = keys::f10;
  repeat.action = KeyAction::repeat;
  EXPECT_TRUE(handler.key_event_while_handed_over(repeat));
  EXPECT_TRUE(handler.key_event_while_handed_over(release_of(keys::f10)));
  EXPECT_EQ(handler.abort_state(), AbortKeyState::armed);  // neither is a press
  EXPECT_TRUE(handler.key_event_while_handed_over(special_key(KeyCode::f10, Modifiers::alt)));
  EXPECT_EQ(handler.abort_state(), AbortKeyState::caught);
  EXPECT_TRUE(handler.needs_attention());
  // A further press after the catch is still taken, so the program does not receive it while the
  // abort waits to be acted on.
  EXPECT_TRUE(handler.key_event_while_handed_over(keys::f10));
  EXPECT_TRUE(handler.take_caught_abort());
  EXPECT_EQ(buffered(handler), "");
}

TEST(KeyboardHandler, KeysTypedDuringACommandCarriedOutHereWaitForTheNextReader) {
  KeyboardHandler handler;
  handler.arm_abort_key();
  handler.key_event(typewriter_key('a'));  // typed before the command
  handler.begin_own_command();
  // Four kinds of key meet a running command: 'b' is buffered, Shift leaves nothing to read, the
  // pause key is ignored, and F10 is caught because it was armed beforehand.
  for (const Key& key : {typewriter_key('b'), keys::shift, keys::ctrl_num_lock, keys::f10})
    handler.key_event(key);
  handler.paste("pasted");
  handler.key_event(keys::enter);
  EXPECT_FALSE(handler.own_command_interrupted());
  handler.key_event(keys::ctrl_c);  // interrupts the command and waits nowhere
  EXPECT_TRUE(handler.own_command_interrupted());
  handler.end_own_command();

  EXPECT_EQ(handler.abort_state(), AbortKeyState::caught);
  EXPECT_FALSE(handler.snapshot().stopped);  // the pause key does not stop a command
  // Keys from before and during the command come out in the order of arrival, with the paste
  // between 'b' and Enter. Beginning or ending the command therefore must not empty the buffer.
  EXPECT_EQ(handler.take_key(), typewriter_key('a'));
  EXPECT_EQ(handler.take_key(), typewriter_key('b'));
  EXPECT_EQ(handler.take_paste(), "pasted");
  EXPECT_EQ(buffered(handler), "Enter ");
}

TEST(KeyboardHandler, EverythingWaitingIsTakenAtOnceInOrder) {
  KeyboardHandler handler;
  handler.key_event(typewriter_key('a'));
  handler.paste("p");
  handler.key_event(keys::enter);
  const std::vector<BufferedEntry> taken = handler.take_all();
  // An ASSERT, because the lines below index the vector and would read past its end if an entry
  // were absent.
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].key, typewriter_key('a'));
  EXPECT_FALSE(taken[0].pasted);
  EXPECT_EQ(taken[1].pasted, "p");
  EXPECT_EQ(taken[2].key, keys::enter);
  EXPECT_EQ(handler.snapshot().waiting_keys, 0u);
  // The room is free again: fifteen keys fit, and a full paste.
  for (int key = 0; key < 15; ++key) handler.key_event(typewriter_key('b'));
  handler.paste(std::string(KeyboardHandler::paste_capacity, 'w'));
  EXPECT_EQ(handler.take_dropped_keys(), 0);
}

TEST(KeyboardHandler, BufferHoldsFifteenPressesAndCountsTheDropped) {
  KeyboardHandler handler;
  // The presses run from A to Q. A to O fill the fifteen places, so P and Q are the two dropped.
  // Shift takes no place and is not counted as dropped, but it makes the key-downs 17 + 1 = 18.
  for (int key = 0; key < 17; ++key) handler.key_event(typewriter_key(U'a' + key));
  handler.key_event(keys::shift);
  handler.key_event(release_of(typewriter_key('z')));
  const KeyboardSnapshot snapshot = handler.snapshot();
  EXPECT_EQ(snapshot.waiting_keys, 15u);
  EXPECT_EQ(snapshot.dropped_keys, 2);
  EXPECT_EQ(snapshot.key_downs, 18u);  // every key going down, Shift too; not the release
  // Reading the snapshot leaves the dropped count alone; taking it resets it to zero, so each loss
  // is reported once.
  EXPECT_EQ(handler.take_dropped_keys(), 2);
  EXPECT_EQ(handler.take_dropped_keys(), 0);
  EXPECT_EQ(buffered(handler), "A B C D E F G H I J K L M N O ");
}

TEST(KeyboardHandler, PasteWaitsWholeInItsPlaceBesideTheFifteenKeys) {
  KeyboardHandler handler;
  handler.key_event(typewriter_key('a'));
  const std::string long_path(300, 'x');
  handler.paste(long_path.substr(0, 100));
  handler.paste(long_path.substr(100));  // the rest of the same paste joins it
  // With the 'a' above this makes 16 typed keys for 15 places, so the last 'b' is lost and 14
  // remain. The paste takes none of the fifteen.
  for (int key = 0; key < 15; ++key) handler.key_event(typewriter_key('b'));
  EXPECT_EQ(handler.snapshot().waiting_keys, 16u);  // 15 keys and one paste
  EXPECT_EQ(handler.take_dropped_keys(), 1);        // only the 16th key typed was dropped

  // Both take calls look only at the front entry and leave it in place when it is of the other
  // kind. A reader has to try both to get past a mixed queue.
  EXPECT_EQ(handler.take_paste(), std::nullopt);  // a key stands first
  EXPECT_EQ(handler.take_key(), typewriter_key('a'));
  EXPECT_EQ(handler.take_key(), std::nullopt);  // the paste stands first
  EXPECT_EQ(handler.take_paste(), long_path);
  EXPECT_EQ(buffered(handler), "B B B B B B B B B B B B B B ");

  // Text beyond the capacity is dropped with a beep; what fits stays.
  handler.paste(std::string(KeyboardHandler::paste_capacity - 1, 'y'));
  // One character of room is left, so the first 'z' fits and the second is dropped.
  handler.paste("zz");
  EXPECT_EQ(handler.take_dropped_keys(), 1);
  EXPECT_EQ(handler.take_paste(), std::string(KeyboardHandler::paste_capacity - 1, 'y') + "z");
  handler.paste("after");  // taken text makes room again
  // Discarding removes pasted text along with keys and gives its room back, which the
  // full-capacity paste below proves.
  handler.discard_keys();
  EXPECT_EQ(handler.take_paste(), std::nullopt);
  handler.paste(std::string(KeyboardHandler::paste_capacity, 'w'));
  EXPECT_EQ(handler.take_dropped_keys(), 0);
}

TEST(KeyboardHandler, PauseKeyStopsUntilAKeyOtherThanShiftsLocksAndIns) {
  for (const Key& pause_key : {keys::ctrl_num_lock, keys::pause}) {
    // A fresh handler for each pause key, since the abort key ends this test caught and would
    // otherwise carry over into the second round.
    KeyboardHandler handler;
    handler.arm_abort_key();
    handler.key_event(pause_key);
    EXPECT_TRUE(handler.snapshot().stopped) << key_name(pause_key);
    EXPECT_TRUE(handler.needs_attention());
    // None of these ends the stop, not even a second pause key. F10 is caught on the way while the
    // stop goes on.
    for (const Key& key : {keys::shift, special_key(KeyCode::ctrl), special_key(KeyCode::alt),
                           special_key(KeyCode::caps_lock), special_key(KeyCode::scroll_lock),
                           keys::insert, keys::ctrl_num_lock, keys::f10}) {
      handler.key_event(key);
      EXPECT_TRUE(handler.snapshot().stopped) << key_name(key);
    }
    EXPECT_EQ(handler.abort_state(), AbortKeyState::caught);
    handler.key_event(typewriter_key('x'));
    EXPECT_FALSE(handler.snapshot().stopped);
    EXPECT_EQ(buffered(handler), "");        // the key that ends the stop is taken, Ins too
    EXPECT_TRUE(handler.needs_attention());  // the abort key is still to be acted on
  }
}

// Ctrl+Break throws away the 'a' typed before it and is then the only key waiting. Unlike the
// plain Pause key it does not stop the program.
TEST(KeyboardHandler, CtrlBreakEmptiesTheBufferAndStaysAsTheBreakMark) {
  KeyboardHandler handler;
  handler.key_event(typewriter_key('a'));
  handler.key_event(keys::ctrl_break);
  EXPECT_FALSE(handler.snapshot().stopped);
  EXPECT_EQ(buffered(handler), "Ctrl+Pause ");
}

}  // namespace
}  // namespace quillmark::platform
