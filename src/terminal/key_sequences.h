// What the terminals' key sequences mean: the tables behind the key decoder.
#pragma once

#include <optional>
#include <string_view>

#include "pc/key.h"
#include "terminal/key_decoder.h"

namespace quillmark::platform {

/// The byte that opens every sequence.
inline constexpr char escape_byte = '\x1b';

/// ESC [ [ A to E: F1 to F5 on the Linux console.
Key linux_console_function_key(char final_byte);
/// ESC O x: cursor keys, Home, End and F1 to F4 in application mode, the keypad's Enter.
Key ss3_key(char final_byte);
/// ESC [ parameters final: legacy keys with their modifier parameter, CSI u and the kitty
/// keyboard protocol, and the terminal's answers. Nothing for a sequence that means no key.
std::optional<InputEvent> csi_event(std::string_view parameters, char final_byte);
/// The text of an ESC P ... ESC \\ string, between the two: the terminal's answers to
/// status requests. Nothing for one that tells nothing the program asks.
std::optional<InputEvent> dcs_event(std::string_view body);
/// The key for a character typed on the terminal (from UTF-8).
Key character_key(char32_t code_point);
/// The same key with more modifiers held; its character changes as the PC's would.
Key with_modifiers(const Key& key, Modifiers added);

}  // namespace quillmark::platform
