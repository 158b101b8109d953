// Keys passed on to an outside program as a legacy terminal sends them: exact bytes for
// each kind of key, and the decoder reading them back as the same keys.
#include "terminal/legacy_key_bytes.h"

#include <gtest/gtest.h>

#include "terminal/key_decoder.h"

namespace quillmark::platform {
namespace {

// Compares encoded keys with literal bytes, then sends the encoder's output through KeyDecoder and
// expects an equal key, and last checks pasted text, which has an encoder of its own. The helper
// changes its own copy of a key, so the tables can hold repeats and releases beside plain presses.
Key with_action(Key key, KeyAction action) {
  key.action = action;
  return key;
}

// A modifier travels as a number, 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: Ctrl+Up gives 5,
// Ctrl+Shift+F12 gives 6 and Alt+PgDn gives 3.
TEST(LegacyKeyBytes, EachKindOfKeyAsXtermSendsIt) {
  const struct {
    Key key;
    std::string bytes;
  } cases[] = {
      {typewriter_key('a'), "a"},
      {typewriter_key('a', Modifiers::shift), "A"},
      {typewriter_key('2', Modifiers::shift), "@"},
      {keys::ctrl_c, "\x03"},
      {typewriter_key('x', Modifiers::alt), "\x1bx"},
      {typewriter_key('x', Modifiers::alt | Modifiers::shift), "\x1bX"},
      {typewriter_key(U'\u00e9'), "\xc3\xa9"},      // é, code page 437's 0x82, as UTF-8
      {typewriter_key(U'\u20ac'), "\xe2\x82\xac"},  // €, which code page 437 lacks
      {keys::enter, "\r"},
      {special_key(KeyCode::enter, Modifiers::ctrl), "\n"},
      {keys::tab, "\t"},
      {special_key(KeyCode::tab, Modifiers::shift), "\x1b[Z"},
      {keys::backspace, "\x7f"},
      {keys::escape, "\x1b"},
      {keys::left, "\x1b[D"},
      {special_key(KeyCode::up, Modifiers::ctrl), "\x1b[1;5A"},
      {keys::home, "\x1b[H"},
      {special_key(KeyCode::f1), "\x1bOP"},
      {special_key(KeyCode::f4, Modifiers::shift), "\x1b[1;2S"},
      {special_key(KeyCode::f5), "\x1b[15~"},
      {special_key(KeyCode::f12, Modifiers::ctrl | Modifiers::shift), "\x1b[24;6~"},
      {keys::f10, "\x1b[21~"},
      {keys::del, "\x1b[3~"},
      {special_key(KeyCode::page_down, Modifiers::alt), "\x1b[6;3~"},
      // A repeat is sent as another press; a release, a modifier alone and Pause as nothing.
      {with_action(typewriter_key('q'), KeyAction::repeat), "q"},
      {with_action(typewriter_key('q'), KeyAction::release), ""},
      {keys::shift, ""},
      {special_key(KeyCode::caps_lock), ""},
      {keys::pause, ""},
      {keys::ctrl_break, ""},
  };
  for (const auto& [key, bytes] : cases) EXPECT_EQ(legacy_key_bytes(key), bytes) << key_name(key);
}

// Only keys whose bytes stand for one key can be listed. Ctrl+Enter is sent as LF, which the
// decoder reads as Ctrl+J, and a release sends nothing to read back.
TEST(LegacyKeyBytes, TheDecoderReadsThemBackAsTheSameKeys) {
  const Key round_trip[] = {
      typewriter_key('a'),
      typewriter_key('z', Modifiers::shift),
      typewriter_key(';', Modifiers::shift),
      keys::ctrl_c,
      typewriter_key('b', Modifiers::alt),
      typewriter_key(U'\u00e9'),
      keys::enter,
      keys::tab,
      keys::backspace,
      special_key(KeyCode::tab, Modifiers::shift),
      special_key(KeyCode::right, Modifiers::ctrl | Modifiers::shift),
      keys::end,
      special_key(KeyCode::f2),
      special_key(KeyCode::f3, Modifiers::alt),
      special_key(KeyCode::f9),
      special_key(KeyCode::f10, Modifiers::shift),
      special_key(KeyCode::f11),
      keys::insert,
      special_key(KeyCode::page_up, Modifiers::ctrl),
  };
  for (const Key& key : round_trip) {
    // A new decoder for each key, so bytes held back from one cannot join the next.
    KeyDecoder decoder;
    // There is no flush, so the bytes must be complete in a single feed. A lone Esc would be held
    // until its timeout and give no event here.
    const std::vector<InputEvent> events =
        decoder.feed(legacy_key_bytes(key), std::chrono::nanoseconds(0));
    // Ends the test before events[0] is read from an empty vector.
    ASSERT_EQ(events.size(), 1u) << key_name(key);
    EXPECT_EQ(events[0].key, key) << key_name(key) << " came back as " << key_name(events[0].key);
  }
}

// No paste markers are put around the text, and CR LF stays two bytes.
TEST(LegacyKeyBytes, PastedTextAsUtf8WithItsControlsAsThemselves) {
  const struct {
    // The literals are split after a hex escape because the b and e of "ber" would otherwise be
    // read as more hex digits.
    std::string_view text;  // code page 437
    std::string_view bytes;
  } cases[] = {
      {"C:\\ZIPS", "C:\\ZIPS"},
      {"a\r\nb\t", "a\r\nb\t"},
      {"\x81"
       "ber \xdb",
       "\xc3\xbc"
       "ber \xe2\x96\x88"},
      {"", ""},
  };
  for (const auto& paste : cases) EXPECT_EQ(legacy_paste_bytes(paste.text), paste.bytes);
}

}  // namespace
}  // namespace quillmark::platform
