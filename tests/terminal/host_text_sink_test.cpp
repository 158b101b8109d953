// Redirected standard output as host text: code page 437 into UTF-8, CR LF into LF.
#include "terminal/host_text_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmark::platform {
namespace {

// Each case runs through a fresh sink into an in-memory host, and the host's whole text is
// compared after finish.
TEST(HostTextSink, ConvertsGlyphsAndLineEnds) {
  struct Case {
    const char* name;
    // One write call each, so a case can cut a line end in two. In "50%\rdone\r" then "\r\n", the
    // CR ending the first write stays and the second CR pairs with the LF. The last case gives its
    // length, 8, to keep its final NUL.
    std::vector<std::string> writes;
    std::string expected;
  } cases[] = {
      {"line ends", {"one\r\ntwo\r\n"}, "one\ntwo\n"},
      {"a CR LF split between writes", {"one\r", "\ntwo"}, "one\ntwo"},
      {"a lone CR stays", {"50%\rdone\r", "\r\n"}, "50%\rdone\r\n"},
      {"a CR at the very end", {"tail\r"}, "tail\r"},
      {"box drawing and blocks", {"\xC9\xCD\xBB\xDB\xB0"}, "╔═╗█░"},
      {"letters above 127", {"\x80\x81\xE1\xFF"}, "Çüß\u00A0"},
      {"controls a terminal acts on", {"a\tb\bc\x07"}, "a\tb\bc\x07"},
      {"other controls as their glyphs", {std::string("\x01\x1B[2J\x1A\x7F\x00", 8)}, "☺←[2J→⌂ "},
  };
  for (const Case& c : cases) {
    MemorySink host;
    HostTextSink sink(host);
    for (const std::string& bytes : c.writes) sink.write(bytes);
    // Must come before the check: a CR ending the last write could still be half of a CR LF until
    // the sink hears that nothing follows.
    sink.finish();
    EXPECT_EQ(host.text(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quillmark::platform
