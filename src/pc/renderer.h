// Shows the Display somewhere: on the user's terminal, or nowhere when there is none.
#pragma once

#include "host/byte_stream.h"
#include "pc/display.h"

namespace quillmark::platform {

/// Something that shows the Display. Flushed before every wait, before a child program
/// starts and at every way out; it sends only what changed since the last flush.
class Renderer {
 public:
  virtual ~Renderer() = default;
  /// Brings what is shown up to date with the Display.
  virtual void flush(const Display& display) = 0;
  /// Sounds the console bell at the next flush.
  virtual void bell() = 0;
  /// Gives the output device back as it was found: the last picture stays, the cursor is
  /// shown at the console's position with the user's own shape. Safe to call twice.
  virtual void restore(const Display& display) = 0;
};

/// The renderer for when there is no terminal (tests, CI, cron): it shows nothing.
class NullRenderer final : public Renderer {
 public:
  void flush(const Display&) override { ++flushes_; }
  void bell() override { ++bells_; }
  void restore(const Display&) override {}

  int flushes() const { return flushes_; }
  int bells() const { return bells_; }

 private:
  int flushes_ = 0;
  int bells_ = 0;
};

/// Another renderer, with a buffered standard output passed on first at every flush: a
/// redirected standard output is then as far on as the screen at every wait, before every
/// started program and at every way out.
class OutputFlushingRenderer final : public Renderer {
 public:
  OutputFlushingRenderer(Renderer& shown, BufferedSink& output) : shown_(shown), output_(output) {}
  void flush(const Display& display) override {
    output_.flush();
    shown_.flush(display);
  }
  void bell() override { shown_.bell(); }
  void restore(const Display& display) override {
    output_.flush();
    shown_.restore(display);
  }

 private:
  Renderer& shown_;
  BufferedSink& output_;
};

}  // namespace quillmark::platform
