// Failure messages and call-site addresses.
#include "core/failure.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "core/fnv1a.h"

namespace quillmark {
namespace {

// Turns a failure and its call site into the ProgramEnding that fatal_error throws. The address is
// worked out from the site's file name and line before the throw, while the message is looked up
// separately from the failure code. Nothing here prints or ends the process; that is left to
// whoever catches the ending.
constexpr std::array<std::pair<Failure, std::string_view>, 18> messages{{
    {Failure::illegal_function_call, "Illegal function call"},
    {Failure::out_of_memory, "Out of memory"},
    {Failure::out_of_string_space, "Out of string space"},
    {Failure::device_timeout, "Device timeout"},
    {Failure::device_fault, "Device fault"},
    {Failure::out_of_paper, "Out of paper"},
    {Failure::bad_file_name_or_number, "Bad file name or number"},
    {Failure::file_not_found, "File not found"},
    {Failure::file_already_open, "File already open"},
    {Failure::device_io_error, "Device I/O error"},
    {Failure::input_past_end_of_file, "Input past end of file"},
    {Failure::bad_file_name, "Bad file name"},
    {Failure::device_unavailable, "Device unavailable"},
    {Failure::permission_denied, "Permission denied"},
    {Failure::disk_not_ready, "Disk not ready"},
    {Failure::disk_media_error, "Disk-media error"},
    {Failure::path_file_access_error, "Path/File access error"},
    {Failure::path_not_found, "Path not found"},
}};

// The segment DOS would have loaded the code into; fixed, as it is for a given machine.
constexpr std::uint16_t code_segment = 0x1F6C;

// Only '/' separates directories; a path without one is returned whole. The result is a view into
// the argument.
std::string_view base_name(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A code without an entry in the table gets the fallback text instead of failing.
std::string_view failure_message(Failure failure) {
  for (const auto& [code, message] : messages) {
    if (code == failure) return message;
  }
  return "Unprintable error";
}

CodeAddress code_address(const std::source_location& site) {
  return code_address(site.file_name(), site.line());
}

CodeAddress code_address(std::string_view file_name, std::uint_least32_t line) {
  // 32-bit FNV-1a over "file:line", folded to 16 bits: stable across builds and machines,
  // independent of where the source tree lies.
  std::string key(base_name(file_name));
  key += ':';
  key += std::to_string(line);
  const std::uint32_t hash = fnv1a_32(key);
  // Folding 12345678h gives 1234h ^ 5678h = 444Ch. With 16 bits, different sites can share an
  // offset.
  auto offset = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
  return CodeAddress{code_segment, offset};
}

std::string formatted_address(CodeAddress address) {
  // Two groups of four digits, the colon and the terminating null fill the ten bytes exactly.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
  return text;
}

void fatal_error(Failure failure, std::source_location site) {
  throw ProgramEnding{ProgramEnding::Kind::failure, failure, code_address(site), std::nullopt};
}

void fatal_error(Failure failure, HostCause cause, std::source_location site) {
  throw ProgramEnding{ProgramEnding::Kind::failure, failure, code_address(site), std::move(cause)};
}

}  // namespace quillmark
