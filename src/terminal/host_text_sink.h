// DOS text as this host's text files hold it: what the program writes to a redirected
// standard output arrives as the UTF-8 glyphs a screen would show, with LF line ends.
#pragma once

#include <string_view>

#include "host/byte_stream.h"

namespace quillmark::platform {

/// Turns code page 437 bytes into UTF-8 and CR LF into LF on their way to `host`. The
/// controls a terminal acts on (LF, a lone CR, TAB, BS, BEL) stay controls; every other
/// byte becomes its glyph, so no escape sequence can reach a terminal through a log.
class HostTextSink final : public ByteSink {
 public:
  explicit HostTextSink(ByteSink& host) : host_(host) {}
  void write(std::string_view bytes) override;

  /// Writes a CR still held back to see whether an LF follows it.
  void finish();

 private:
  ByteSink& host_;
  bool carriage_return_held_ = false;
};

}  // namespace quillmark::platform
