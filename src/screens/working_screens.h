// The three small layouts of the white working area: the reading banner while a directory
// is listed, the progress panel for each archive, and the totals line at the finish.
#pragma once

#include <string_view>

#include "screens/screen_context.h"

namespace quillmark::screens {

/// The column that centres a text of `length` characters on the 80-column screen: 40 less
/// half the length, a half going to the even neighbour.
int centred_column(int length);

/// "READING DIRECTORY: " and the slot, centred on row 16.
void show_reading_banner(ScreenContext& screen, std::string_view banner_text,
                         std::string_view slot);

/// The first part of the panel: the archive being handed to the archiver.
void show_progress_archive(ScreenContext& screen, std::string_view archive_name);

/// The counters and paths of the panel's second part; counters as number text.
struct ProgressFigures {
  std::string_view files_this_dir;
  std::string_view total_processed;
  std::string_view slot;
  std::string_view comment_dir;
};
void show_progress_counts(ScreenContext& screen, const ProgressFigures& figures);

/// "Total Processed: " and the total, centred on row 20.
void show_totals_line(ScreenContext& screen, std::string_view total_processed);

}  // namespace quillmark::screens
