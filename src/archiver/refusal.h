// The archiver's one shape for a step that may refuse: its value, or the one line that
// says why not. Failed host calls come as platform::HostError and become refusals here.
#pragma once

#include <string>

#include "core/result.h"

namespace quillmark::archiver {

/// Why a step refused, as the one line the archiver prints.
struct Refusal {
  std::string message;
};

/// A step's value, or its refusal.
template <typename Value>
using RefusalOr = Result<Value, Refusal>;

}  // namespace quillmark::archiver
