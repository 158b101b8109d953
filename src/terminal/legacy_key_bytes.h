// The bytes a legacy terminal (xterm's normal mode, UTF-8) sends for a key: how keys
// read by the program's own keyboard reach an outside program that reads its console.
#pragma once

#include <string>
#include <string_view>

#include "pc/key.h"

namespace quillmark::platform {

/// What a legacy terminal sends when `key` goes down or repeats: a character as UTF-8
/// (Alt as an ESC in front), control characters as themselves, the cursor, editing and
/// function keys as xterm's sequences with their modifier parameter. Nothing for a key
/// going up, for Shift, Ctrl, Alt and the lock keys alone, and for keys such a terminal
/// does not report (Pause).
std::string legacy_key_bytes(const Key& key);

/// What such a terminal sends for pasted text (code page 437): each character as UTF-8,
/// control characters as themselves.
std::string legacy_paste_bytes(std::string_view text);

}  // namespace quillmark::platform
