// Running an operation that should end the program and telling which failure it ended with.
#pragma once

#include <source_location>
#include <string>

#include "core/failure.h"

namespace quillmark::testing {

/// The message of the failure that `action` ended the program with, or "no failure".
template <typename Action>
std::string failure_of(Action&& action) {
  try {
    action();
  } catch (const ProgramEnding& ending) {
    return std::string(failure_message(ending.failure));
  }
  return "no failure";
}

/// The address the report of `action`'s failure names, or nothing when it did not fail.
template <typename Action>
std::string failure_address_of(Action&& action) {
  try {
    action();
  } catch (const ProgramEnding& ending) {
    return formatted_address(ending.address);
  }
  return "no failure";
}

inline std::string address_of(const std::source_location& site) {
  return formatted_address(code_address(site));
}

}  // namespace quillmark::testing
