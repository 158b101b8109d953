// Running an operation that should end the program and telling which failure it ended with.
#pragma once

#include <source_location>
#include <string>

#include "console/failure.h"

namespace quillmark::testing {

/// The message of the failure that `action` ended the program with, or "no failure".
template <typename Action>
std::string failure_of(Action&& action) {
  try {
    action();
  } catch (const console::ProgramEnding& ending) {
    return std::string(console::failure_message(ending.failure));
  }
  return "no failure";
}

/// The address the report of `action`'s failure names, or nothing when it did not fail.
template <typename Action>
std::string failure_address_of(Action&& action) {
  try {
    action();
  } catch (const console::ProgramEnding& ending) {
    return console::formatted_address(ending.address);
  }
  return "no failure";
}

inline std::string address_of(const std::source_location& site) {
  return console::formatted_address(console::code_address(site));
}

}  // namespace quillmark::testing
