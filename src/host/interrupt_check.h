// Whether the user has asked the command at work to stop (Ctrl+C at its console). A command
// carried out in the program's own process cannot be ended by a signal, so it asks this at
// the points where stopping leaves every file whole.
#pragma once

namespace quillmark::platform {

class InterruptCheck {
 public:
  virtual ~InterruptCheck() = default;
  virtual bool interrupted() const = 0;
};

}  // namespace quillmark::platform
