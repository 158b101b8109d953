// Reading fields, lines and the end of the data from an open text file. A line ends at a
// carriage return, a line feed, or the two together in either order, so that files written
// on DOS and on Unix read alike.
#pragma once

#include <source_location>

#include "core/flag.h"
#include "core/text.h"
#include "services/text_file.h"

namespace quillmark::services {

/// The next comma- or line-delimited field, quoted or not. Fails with "Input past end of
/// file" when only blanks or nothing remain.
Text read_field(TextFile& file, std::source_location site = std::source_location::current());

/// The rest of the current line, up to its line end, untrimmed. Fails with "Input
/// past end of file" when nothing remains.
Text read_text_line(TextFile& file, std::source_location site = std::source_location::current());

/// True when no data remains.
Flag at_end(TextFile& file, std::source_location site = std::source_location::current());

}  // namespace quillmark::services
