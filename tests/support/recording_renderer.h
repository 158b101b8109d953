// A renderer for tests that shows nothing but remembers every frame it was asked to show
// (the cursor and the rows; the program flushes before every wait) and counts the bells.
#pragma once

#include <string>
#include <vector>

#include "pc/display.h"
#include "pc/renderer.h"

namespace quillmark::testing {

class RecordingRenderer final : public platform::Renderer {
 public:
  struct Frame {
    platform::Cursor cursor;
    /// Rows 1 to 25 as code page 437 bytes, row 1 first.
    std::vector<std::string> rows;
  };

  void flush(const platform::Display& display) override;
  void bell() override { ++bells_; }
  void restore(const platform::Display&) override {}

  std::vector<platform::Cursor> cursors_at_flushes() const;
  int bells() const { return bells_; }

  std::vector<Frame> frames;

 private:
  int bells_ = 0;
};

}  // namespace quillmark::testing
