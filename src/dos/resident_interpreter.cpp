// Keeping the bundled interpreter running, and handing commands to it.
#include "dos/resident_interpreter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "dos/program_marker.h"
#include "dos/resident_channel.h"
#include "host/argument_vector.h"

namespace quillmark::platform {
ResidentInterpreter::ResidentInterpreter(std::string bundled_path, HostCalls& calls)
    : bundled_path_(std::move(bundled_path)), calls_(calls) {}

ResidentInterpreter::~ResidentInterpreter() {
  stop();
}

bool ResidentInterpreter::start(const ChildProgram& program, const struct stat& file) {
  if (!program_file_carries(calls_, program.path, QUILLMARK_RESIDENT_INTERPRETER_MARKER))
    return false;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  OwnedDescriptor ours(ends[0]);
  OwnedDescriptor theirs(ends[1]);
  const ArgumentVector arguments(
      {program.path, std::string(resident_option), std::to_string(theirs.get())});
  const ArgumentVector environment(program.environment);
  HostCalls::TerminalHandles handles;
  handles.terminal_path = "/dev/null";
  handles.kept_descriptor = theirs.get();
  const HostResult<pid_t> started =
      calls_.spawn_on_terminal(program.path.c_str(), arguments.get(), environment.get(), handles);
  if (!started) return false;
  channel_ = std::move(ours);
  process_ = *started;
  // The program that runs is the file that was checked, not one put in its place since.
  const HostResult<struct stat> running =
      calls_.status(("/proc/" + std::to_string(process_) + "/exe").c_str());
  if (!running || !same_file(*running, file)) {
    stop();
    return false;
  }
  started_from_ = file;
  return true;
}

void ResidentInterpreter::stop() {
  if (process_ < 0) return;
  // Idle, it ends when the channel closes; in a command, it is stopped.
  if (command_running_) ::kill(process_, SIGKILL);
  channel_.reset();
  HostResult<pid_t> ended = calls_.wait_for_child(process_, 0);
  while (!ended && ended.error().error == EINTR) ended = calls_.wait_for_child(process_, 0);
  process_ = -1;
  command_running_ = false;
  // A new interpreter gets a new console: nothing of the old session clings to it.
  console_.reset();
}

bool ResidentInterpreter::open_console() {
  const HostResult<PseudoTerminalEnds> terminal =
      calls_.open_pseudo_terminal(child_terminal_rows, child_terminal_columns);
  if (!terminal) return false;
  OwnedDescriptor master(terminal->master);
  const OwnedDescriptor slave(terminal->slave);
  struct stat status {};
  if (::fstat(slave.get(), &status) != 0) return false;
  ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  console_ = std::move(master);
  console_device_ = status.st_rdev;
  return true;
}

bool ResidentInterpreter::offer(const ChildProgram& program) {
  const HostResult<struct stat> file = calls_.status(program.path.c_str());
  if (!file) return false;
  if (program.path != bundled_path_) {
    const HostResult<struct stat> bundled = calls_.status(bundled_path_.c_str());
    if (!bundled || !same_file(*file, *bundled)) return false;
  }
  // A program file rewritten in place is a different program.
  if (process_ >= 0 && !same_file_unchanged(started_from_, *file)) stop();
  if (!console_ && !open_console()) return false;
  if (process_ < 0 && !start(program, *file)) return false;

  // The slave side, opened afresh from the master (no name to look up): nothing is left
  // in it of what was typed for an earlier command, and its modes are a child's.
  const OwnedDescriptor console(
      ::ioctl(console_.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!console) return false;
  ::tcflush(console.get(), TCIFLUSH);
  set_child_terminal_modes(console.get());

  ResidentRequest request;
  request.arguments = program.arguments;
  request.environment = program.environment;
  request.input_is_console = program.standard_input == HandleConnection::pseudo_terminal;
  request.output_is_console = program.standard_output == HandleConnection::pseudo_terminal;
  const std::string bytes = encode_resident_request(request);
  if (bytes.size() > largest_resident_request) return false;
  const OwnedDescriptor directory(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return false;
  std::vector<int> descriptors = {console.get(), directory.get()};
  if (!request.input_is_console) descriptors.push_back(STDIN_FILENO);
  if (!request.output_is_console) descriptors.push_back(STDOUT_FILENO);

  if (!send_channel_message(channel_.get(), bytes, descriptors)) {
    stop();
    return false;
  }
  const HostResult<std::optional<ChannelMessage>> answer =
      receive_channel_message(channel_.get(), 8, 0);
  if (!answer || !*answer || (*answer)->bytes.empty()) {
    stop();  // gone before it took the command: nothing of it ran
    return false;
  }
  const auto kind = static_cast<ResidentAnswer>((*answer)->bytes.front());
  if (kind == ResidentAnswer::declined) return false;
  if (kind != ResidentAnswer::accepted) {
    stop();
    return false;
  }
  command_running_ = true;
  return true;
}

bool ResidentInterpreter::command_ended(bool wait) {
  if (!command_running_) return true;
  pollfd watched{channel_.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watched, 1, wait ? -1 : 0);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return false;
  const HostResult<std::optional<ChannelMessage>> answer =
      receive_channel_message(channel_.get(), 8, 0);
  if (answer && *answer && !(*answer)->bytes.empty() &&
      static_cast<ResidentAnswer>((*answer)->bytes.front()) == ResidentAnswer::ended) {
    command_running_ = false;
    return true;
  }
  // Died with the command (Ctrl+C from its console), or spoke out of turn: either way the
  // command is over, and the next one gets a fresh interpreter.
  stop();
  return true;
}

}  // namespace quillmark::platform
