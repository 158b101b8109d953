// The framed title banner in rows 1 to 11, drawn at start and again at the finish. It
// leaves rows 12 to 24 as the working area, in black on white.
#pragma once

#include "screens/screen_context.h"

namespace quillmark::screens {

/// Draws the banner and leaves viewport 12-24, colours 0 on 7, cursor at row 12, column 1.
void show_title_banner(ScreenContext& screen);

}  // namespace quillmark::screens
