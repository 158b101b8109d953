// The bundled command interpreter kept running for the whole run: a command that it would
// carry out in its own process (DIR, the bundled archiver) is handed to it over a channel
// instead of starting a program for it. Each command still gets a pseudo-terminal of its
// own as its console and controlling terminal, its environment, its working directory and
// its standard handles, exactly as a freshly started interpreter would.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "dos/child_process.h"
#include "host/host_calls.h"
#include "host/owned_descriptor.h"

namespace quillmark::platform {

class ResidentInterpreter {
 public:
  /// `bundled_path`: the bundled interpreter's program file. Nothing is started before
  /// the first command offered to it.
  explicit ResidentInterpreter(std::string bundled_path, HostCalls& calls = host_calls());
  /// Closes the channel, on which the interpreter ends, and waits for it.
  ~ResidentInterpreter();
  ResidentInterpreter(const ResidentInterpreter&) = delete;
  ResidentInterpreter& operator=(const ResidentInterpreter&) = delete;

  /// Offers `program`. True when it runs in the resident interpreter now, on console();
  /// false when the caller must start it itself: it is not the bundled interpreter's file,
  /// the interpreter declined it (it would start another program), or the interpreter
  /// could not be started or reached. Nothing of the command has run when it is false.
  bool offer(const ChildProgram& program);

  /// After an accepted offer: whether the command has ended, waiting for that when
  /// `wait`. An interpreter that died (a signal from the command's console) has ended it.
  bool command_ended(bool wait);
  /// Readable once the command has ended.
  int channel() const { return channel_.get(); }
  /// The session the command runs in: the interpreter's process.
  pid_t session() const { return process_; }
  /// The master side of the commands' pseudo-terminal, not blocking, and its slave
  /// side's device. One for the whole run: each command gets it with its input emptied
  /// and its modes set afresh, and no longer holds it once ended.
  int console() const { return console_.get(); }
  dev_t console_device() const { return console_device_; }

 private:
  bool start(const ChildProgram& program, const struct stat& file);
  bool open_console();
  void stop();

  std::string bundled_path_;
  HostCalls& calls_;
  OwnedDescriptor channel_;
  OwnedDescriptor console_;
  dev_t console_device_ = 0;
  pid_t process_ = -1;
  struct stat started_from_ {};  // the program file as it was when the interpreter started
  bool command_running_ = false;
};

}  // namespace quillmark::platform
