// The decoder as a table of byte sequences and the events they give.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include "terminal/key_sequences.h"

namespace quillmark::platform {
namespace {

using std::chrono::milliseconds;

std::vector<Key> decoded_keys(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const InputEvent& event : decoder.feed(bytes, milliseconds(0))) keys.push_back(event.key);
  for (const InputEvent& event : decoder.flush(milliseconds(1000))) keys.push_back(event.key);
  return keys;
}

std::string names(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) {
    if (!text.empty()) text += ", ";
    text += key_name(key);
  }
  return text;
}

TEST(KeyDecoder, SequencesOfTheTerminals) {
  struct Case {
    std::string_view bytes;
    std::string_view keys;  // key names, as key_name writes them
  };
  const Case cases[] = {
      // Function keys: xterm and VTE, the Linux console, SS3 forms, modifiers.
      {"\x1b[21~", "F10"},
      {"\x1b[21;2~", "Shift+F10"},
      {"\x1b[21;5~", "Ctrl+F10"},
      {"\x1b[21;3~", "Alt+F10"},
      {"\x1b[34~", "Shift+F10"},  // the Linux console
      {"\x1b[25~", "Shift+F3"},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", "F1, F2, F3, F4"},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", "F1, F2, F3, F4"},
      {"\x1b[[A\x1b[[E", "F1, F5"},
      {"\x1b[1;2P\x1b[1;5S", "Shift+F1, Ctrl+F4"},
      {"\x1b[15~\x1b[20~\x1b[23~\x1b[24~", "F5, F9, F11, F12"},
      // Cursor and editing keys.
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "Up, Down, Right, Left"},
      {"\x1b[1;5D\x1b[1;5C", "Ctrl+Left, Ctrl+Right"},
      {"\x1bOA\x1bOD", "Up, Left"},
      {"\x1b[1~\x1b[H\x1bOH\x1b[7~", "Home, Home, Home, Home"},
      {"\x1b[4~\x1b[F\x1bOF\x1b[1;5F", "End, End, End, Ctrl+End"},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "Ins, Del, PgUp, PgDn"},
      {"\x1b[5;5~", "Ctrl+PgUp"},
      {"\x1b[Z", "Shift+Tab"},
      // Control bytes.
      {"\x01\x03\x1a", "Ctrl+A, Ctrl+C, Ctrl+Z"},
      {"\x7f\x08", "Backspace, Backspace"},
      {"\t\r\n", "Tab, Enter, Ctrl+J"},
      {std::string_view("\x00\x1c\x1d\x1e\x1f", 5), "Ctrl+2, Ctrl+\\, Ctrl+], Ctrl+6, Ctrl+-"},
      // Characters, with Alt as the ESC prefix.
      {"aZ:\\", "A, Shift+Z, Shift+;, \\"},
      {"\x1b"
       "a\x1bX",
       "Alt+A, Alt+Shift+X"},
      {"\x1b\x7f", "Alt+Backspace"},
      {"\x1b\x1b[A", "Esc, Up"},
      // CSI u and the kitty protocol: event types, lone modifiers, lock keys, text.
      {"\x1b[99;5u", "Ctrl+C"},
      {"\x1b[97;1:3u", "A up"},
      {"\x1b[97;1:2u", "A repeat"},
      {"\x1b[21;1:3~", "F10 up"},
      {"\x1b[1;1:2D", "Left repeat"},
      {"\x1b[57441;2u\x1b[57442;5u\x1b[57443;3u", "Shift, Ctrl, Alt"},
      {"\x1b[57358u\x1b[57360;5u\x1b[57359u", "CapsLock, Ctrl+NumLock, ScrollLock"},
      {"\x1b[57362u\x1b[57362;5u", "Pause, Ctrl+Pause"},
      {"\x1b[13u\x1b[9u\x1b[27u\x1b[127u", "Enter, Tab, Esc, Backspace"},
      {"\x1b[13;5u", "Ctrl+Enter"},
      {"\x1b[57399u\x1b[57414u\x1b[57417u", "0, Enter, Left"},
      {"\x1b[27;5;99~", "Ctrl+C"},  // xterm's modifyOtherKeys
      // Sequences that mean no key are dropped whole.
      {"\x1b[I\x1b[201~x", "X"},  // focus in, a paste's end without its start
      {"\x1b[57376u", ""},        // F13
  };
  for (const Case& test : cases) {
    EXPECT_EQ(names(decoded_keys(test.bytes)), test.keys) << testing::PrintToString(test.bytes);
  }
}

TEST(KeyDecoder, CharactersBecomeCodePage437) {
  const std::vector<Key> keys =
      decoded_keys("\xc3\xa9\xe2\x96\x91\xc2\xa0\xe2\x82\xac");  // é ░ nbsp €
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].character, 0x82);
  EXPECT_EQ(keys[1].character, 0xB0);
  EXPECT_EQ(keys[2].character, 0xFF);
  EXPECT_EQ(keys[3].character, std::nullopt);  // no code page 437 code: a key without a character
  // The kitty protocol's text field gives the layout's own character, AltGr ones too.
  const std::vector<Key> kitty = decoded_keys("\x1b[223;1;92u\x1b[50;2;34u\x1b[97;;65u");
  ASSERT_EQ(kitty.size(), 3u);
  EXPECT_EQ(kitty[0].character, '\\');
  EXPECT_EQ(kitty[1].character, '"');
  EXPECT_EQ(kitty[2].character, 'A');
  // Without text, the US layout's shifted character.
  EXPECT_EQ(decoded_keys("\x1b[59;2u").at(0).character, ':');
  // Broken UTF-8 is dropped without taking the next key with it.
  EXPECT_EQ(names(decoded_keys("\xe2\x96"
                               "a\xff"
                               "b")),
            "A, B");
}

TEST(KeyDecoder, TerminalAnswersAreEvents) {
  KeyDecoder decoder;
  const std::vector<InputEvent> events = decoder.feed("\x1b[?1u\x1b[?62;22cq", milliseconds(0));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, InputEvent::Kind::keyboard_protocol_reply);
  EXPECT_EQ(events[1].kind, InputEvent::Kind::device_attributes_reply);
  EXPECT_EQ(events[2].key, typewriter_key('q'));
}

TEST(KeyDecoder, TheColourStatusAnswerTellsWhetherTheTerminalKeptA24BitColour) {
  const struct {
    std::string_view bytes;
    bool direct;
  } answers[] = {
      {"\x1bP1$r0;48:2::1:2:3m\x1b\\", true},  // xterm
      {"\x1bP1$r0;48:2:1:2:3m\x1b\\", true},   // kitty
      {"\x1bP1$r48;2;1;2;3m\x1b\\", true},
      {"\x1bP1$r0;48;5;16m\x1b\\", false},  // made into a colour of its palette
      {"\x1bP0$r\x1b\\", false},            // a request it does not know
  };
  for (const auto& [bytes, direct] : answers) {
    KeyDecoder decoder;
    std::vector<InputEvent> events = decoder.feed(std::string(bytes) + "q", milliseconds(0));
    ASSERT_EQ(events.size(), direct ? 2u : 1u) << testing::PrintToString(bytes);
    if (direct) {
      EXPECT_EQ(events[0].kind, InputEvent::Kind::direct_colour_reply);
    }
    EXPECT_EQ(events.back().key, typewriter_key('q')) << testing::PrintToString(bytes);
  }
  // Alt+Shift+P is still a key, alone or followed by another.
  EXPECT_EQ(names(decoded_keys("\x1bP")), "Alt+Shift+P");
  EXPECT_EQ(names(decoded_keys("\x1bPx")), "Alt+Shift+P, X");
}

TEST(KeyDecoder, TheModeReportTellsWhetherTheTerminalKnowsSynchronizedOutput) {
  const struct {
    std::string_view bytes;
    bool known;
  } answers[] = {
      {"\x1b[?2026;1$y", true},   // known and set
      {"\x1b[?2026;2$y", true},   // known and reset (kitty, VTE)
      {"\x1b[?2026;0$y", false},  // not recognised (xterm)
      {"\x1b[?2026;4$y", false},  // permanently reset
      {"\x1b[?2026;3$y", false},  // permanently set: nothing to switch
      {"\x1b[?2026$y", false},    // no state at all
      {"\x1b[?2004;2$y", false},  // another mode
      {"\x1b[2026;2$y", false},   // an ANSI mode, not the private one
  };
  for (const auto& [bytes, known] : answers) {
    KeyDecoder decoder;
    const std::vector<InputEvent> events = decoder.feed(std::string(bytes) + "q", milliseconds(0));
    ASSERT_EQ(events.size(), known ? 2u : 1u) << testing::PrintToString(bytes);
    if (known) {
      EXPECT_EQ(events[0].kind, InputEvent::Kind::synchronized_output_reply);
    }
    EXPECT_EQ(events.back().key, typewriter_key('q')) << testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, SplitSequencesWaitForTheirRest) {
  const std::string_view sequences[] = {"\x1b[21;2~",
                                        "\x1b[57441;2u",
                                        "\x1bOP",
                                        "\x1b[[B",
                                        "\xe2\x96\x91",
                                        "\x1b"
                                        "a"};
  for (const std::string_view bytes : sequences) {
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      KeyDecoder decoder;
      std::vector<InputEvent> events = decoder.feed(bytes.substr(0, cut), milliseconds(0));
      EXPECT_TRUE(events.empty()) << testing::PrintToString(bytes) << " cut at " << cut;
      EXPECT_EQ(decoder.deadline(), milliseconds(30));
      events = decoder.feed(bytes.substr(cut), milliseconds(10));
      ASSERT_EQ(events.size(), 1u) << testing::PrintToString(bytes) << " cut at " << cut;
      EXPECT_EQ(events[0].key, decoded_keys(bytes).at(0));
      EXPECT_EQ(decoder.deadline(), std::nullopt);
    }
  }
}

TEST(KeyDecoder, LoneEscapeBecomesEscAfterTheTimeout) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b", milliseconds(100)).empty());
  EXPECT_TRUE(decoder.flush(milliseconds(129)).empty());
  std::vector<InputEvent> events = decoder.flush(milliseconds(130));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, keys::escape);
  EXPECT_EQ(decoder.deadline(), std::nullopt);

  // A byte after the timeout is a key of its own, not Alt with it.
  EXPECT_TRUE(decoder.feed("\x1b", milliseconds(200)).empty());
  events = decoder.feed("x", milliseconds(240));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, keys::escape);
  EXPECT_EQ(events[1].key, typewriter_key('x'));

  // An unfinished CSI is Alt+[ once it times out.
  EXPECT_TRUE(decoder.feed("\x1b[", milliseconds(300)).empty());
  events = decoder.flush(milliseconds(400));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, typewriter_key('[', Modifiers::alt));
}

// What a run of input gives: key names, and each paste's text in brackets.
std::string events_text(const std::vector<InputEvent>& events) {
  std::string text;
  for (const InputEvent& event : events) {
    if (!text.empty()) text += ", ";
    text += event.kind == InputEvent::Kind::paste ? "[" + event.pasted + "]" : key_name(event.key);
  }
  return text;
}

TEST(KeyDecoder, BracketedPasteIsTextNotKeys) {
  struct Case {
    std::string_view bytes;
    std::string_view events;
  };
  const Case cases[] = {
      {"\x1b[200~C:\\ARCHIVES\\BACKUP\\OLD\x1b[201~", "[C:\\ARCHIVES\\BACKUP\\OLD]"},
      // Keys around it stay keys; Enter, Esc and Ctrl+C inside it are text.
      {"a\x1b[200~x\ry\x1b\x03\x1b[201~\r", "A, [x\ry\x1b\x03], Enter"},
      // Sequences inside it are text too, all but the end marker.
      {"\x1b[200~\x1b[21~\x1b[200~\x1b[201~", "[\x1b[21~\x1b[200~]"},
      // UTF-8 becomes code page 437; what it has no glyph for, and broken bytes, are dropped.
      {"\x1b[200~\xc3\xa9\xe2\x82\xac\xe2\x96\xff!\x1b[201~", "[\x82!]"},
      {"\x1b[200~\x1b[201~q", "Q"},  // an empty paste gives nothing
  };
  for (const Case& test : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(events_text(decoder.feed(test.bytes, milliseconds(0))), test.events)
        << testing::PrintToString(test.bytes);
    EXPECT_EQ(decoder.deadline(), std::nullopt);
  }
}

TEST(KeyDecoder, PasteMarkersSplitAcrossReadsAreStillFound) {
  const std::string_view bytes = "\x1b[200~ab\xc3\xa9\x1b[201~z";
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    for (const std::size_t second_cut : {cut, bytes.size() - 1}) {
      if (second_cut < cut) continue;
      KeyDecoder decoder;
      std::vector<InputEvent> events = decoder.feed(bytes.substr(0, cut), milliseconds(0));
      auto append = [&events](const std::vector<InputEvent>& more) {
        events.insert(events.end(), more.begin(), more.end());
      };
      // Once the paste has begun, time may pass between the reads: nothing in it times out.
      const bool in_paste = cut >= std::string_view("\x1b[200~").size();
      const milliseconds gap(in_paste ? 500 : 5);
      if (in_paste) append(decoder.flush(gap));
      append(decoder.feed(bytes.substr(cut, second_cut - cut), gap * 2));
      append(decoder.feed(bytes.substr(second_cut), gap * 3));
      // The text may come in pieces; joined, it is the paste.
      std::string pasted;
      std::vector<Key> keys;
      for (const InputEvent& event : events) {
        if (event.kind == InputEvent::Kind::paste) {
          pasted += event.pasted;
        } else {
          keys.push_back(event.key);
        }
      }
      EXPECT_EQ(pasted, "ab\x82") << "cut at " << cut << " and " << second_cut;
      EXPECT_EQ(names(keys), "Z") << "cut at " << cut << " and " << second_cut;
    }
  }
}

}  // namespace
}  // namespace quillmark::platform
