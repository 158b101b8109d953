// Reading fields, lines and the end of the data from an open text file.
#pragma once

#include <source_location>

#include "external/flag.h"
#include "external/text.h"
#include "external/text_file.h"

namespace quillmark::external {

/// The next comma- or line-delimited field, quoted or not. Fails with "Input past end of
/// file" when only blanks or nothing remain.
Text read_field(TextFile& file, std::source_location site = std::source_location::current());

/// The rest of the current line, up to its carriage return, untrimmed. Fails with "Input
/// past end of file" when nothing remains.
Text read_text_line(TextFile& file, std::source_location site = std::source_location::current());

/// True when no data remains.
Flag at_end(TextFile& file, std::source_location site = std::source_location::current());

}  // namespace quillmark::external
