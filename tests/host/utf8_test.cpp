// UTF-8 decoding, and outside bytes made fit for one line of a terminal.
#include "host/utf8.h"

#include <gtest/gtest.h>

namespace quillmark::platform {
namespace {

TEST(Utf8, PrintableTextKeepsCharactersAndMarksEverythingElse) {
  EXPECT_EQ(printable_text("caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80"),
            "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80");
  // Controls C0, DEL and C1, one mark each.
  EXPECT_EQ(printable_text("a\x1b[2J\x7f\xC2\x9B\xC2\x85z"), "a?[2J???z");
  // Ill-formed: a lone continuation, an overlong form, a surrogate, a cut sequence.
  EXPECT_EQ(printable_text("\x9B|\xC0\xAF|\xED\xA0\x80|\xE2\x94"), "?|??|???|??");
}

}  // namespace
}  // namespace quillmark::platform
