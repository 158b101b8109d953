// The open files for tests of the endings: counts how often they are all closed.
#pragma once

#include "console/ending.h"

namespace quillmark::testing {

class FakeOpenFiles final : public console::OpenFiles {
 public:
  void close_all() override { ++closes; }
  int closes = 0;
};

}  // namespace quillmark::testing
