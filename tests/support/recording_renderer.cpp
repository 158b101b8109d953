// The recording renderer.
#include "recording_renderer.h"

#include "screen_grid.h"

namespace quillmark::testing {

// Copies the cursor and the text of every row at each flush, so a frame keeps what the display
// held then, whatever is drawn later. cursors_at_flushes lists the cursors in flush order.
void RecordingRenderer::flush(const platform::Display& display) {
  Frame frame{display.cursor(), {}};
  for (int row = 1; row <= platform::screen_rows; ++row) {
    frame.rows.push_back(row_text(display, row));
  }
  frames.push_back(std::move(frame));
}

std::vector<platform::Cursor> RecordingRenderer::cursors_at_flushes() const {
  std::vector<platform::Cursor> cursors;
  for (const Frame& frame : frames) cursors.push_back(frame.cursor);
  return cursors;
}

}  // namespace quillmark::testing
