// What a host call gives back: its value, or the error that names the call and its errno.
// Every host call of the program and of the companion programs reports failure this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillmark::platform {

/// A failed host call: which call ("open", "pwrite") and the errno it failed with.
struct HostError {
  std::string_view call;
  int error = 0;

  friend bool operator==(const HostError&, const HostError&) = default;
};

/// The text of an error, as "open: Permission denied".
std::string host_error_message(const HostError& error);
/// The errno's own text alone, as "Permission denied".
std::string errno_text(int error);

/// What a call that gives nothing gives.
using quillmark::Done;

/// A value, or the HostError of the call that could not give it.
template <typename Value = Done>
using HostResult = Result<Value, HostError>;

}  // namespace quillmark::platform
