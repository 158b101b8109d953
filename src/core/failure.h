// The failures that end the program, with their messages, and the one way to raise them:
// `fatal_error`, which never returns to the failing operation's caller.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace quillmark {

/// A failure the program can report, numbered by its failure code.
enum class Failure : std::uint8_t {
  illegal_function_call = 5,
  out_of_memory = 7,
  out_of_string_space = 14,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  bad_file_name_or_number = 52,
  file_not_found = 53,
  file_already_open = 55,
  device_io_error = 57,
  input_past_end_of_file = 62,
  bad_file_name = 64,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
};

/// The report's text for a failure, such as "File not found".
std::string_view failure_message(Failure failure);

/// Where in the program's code a failing operation was called, as the report shows it:
/// a fixed code segment and an offset that is the same for a call site in every run.
struct CodeAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const CodeAddress&, const CodeAddress&) = default;
};

/// The address of a call site. Pure: the same file and line always give the same offset.
CodeAddress code_address(const std::source_location& site);

/// The same address from the site's file name (directories are ignored) and line.
CodeAddress code_address(std::string_view file_name, std::uint_least32_t line);

/// "XXXX:XXXX" in upper-case hexadecimal with leading zeros.
std::string formatted_address(CodeAddress address);

/// What a failure report is about on the host, for the line told after the screen is
/// given back: the file or directory (its host name, or as it was given) and the cause in
/// plain words ("No such file or directory").
struct HostCause {
  std::string subject;
  std::string cause;
  friend bool operator==(const HostCause&, const HostCause&) = default;
};

/// Thrown by the three endings and caught only by the program's top level, which then
/// does the closing steps. Deliberately not a std::exception, so that no handler for
/// ordinary errors can swallow it.
struct ProgramEnding {
  enum class Kind : std::uint8_t { normal, failure, break_key };
  Kind kind = Kind::normal;
  Failure failure = Failure::illegal_function_call;
  CodeAddress address;
  std::optional<HostCause> cause{};
};

/// Ends the program with the report of `failure`. `site` is the call of the failing
/// operation: operations that can fail take it as their last, defaulted argument and
/// pass it on, so the report names the place in the caller's code.
[[noreturn]] void fatal_error(Failure failure,
                              std::source_location site = std::source_location::current());
/// The same, with what the failure is about on the host.
[[noreturn]] void fatal_error(Failure failure, HostCause cause,
                              std::source_location site = std::source_location::current());

}  // namespace quillmark
