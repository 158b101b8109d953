// The resident interpreter's loop: a request, the command in this process, its end.
#include "interpreter/resident.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <vector>

#include "core/ascii.h"
#include "dos/name_index.h"
#include "dos/resident_channel.h"
#include "interpreter/carry_out.h"

namespace quillmark::interpreter {
namespace {

using platform::ResidentAnswer;

bool answer(int channel, ResidentAnswer kind, int status = 0) {
  const char bytes[2] = {static_cast<char>(kind), static_cast<char>(status & 0xFF)};
  return platform::send_channel_message(channel, std::string_view(bytes, 2)).ok();
}

/// The environment a command sees: its own, exactly, as environ.
class CommandEnvironment {
 public:
  CommandEnvironment() : original_(environ) {}
  // The process's own environment is back before anything at exit reads it.
  ~CommandEnvironment() { environ = original_; }
  CommandEnvironment(const CommandEnvironment&) = delete;
  CommandEnvironment& operator=(const CommandEnvironment&) = delete;

  void install(const std::vector<std::string>& strings) {
    strings_ = strings;
    pointers_.clear();
    for (std::string& entry : strings_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
    environ = pointers_.data();
  }

 private:
  char** original_;
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Only the parent's end of a packet socket is a channel: a descriptor that happens to be
// open under that number is not served.
bool is_channel_from_parent(int channel) {
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(channel, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
    return false;
  ucred peer{};
  length = sizeof peer;
  return ::getsockopt(channel, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         peer.pid == ::getppid() && peer.uid == ::getuid();
}

/// Gives everything of a command back: its console (no longer this session's controlling
/// terminal), its standard handles and every other descriptor it left open, its working
/// directory, and the signal disposition the archiver changes. Kept: the channel and the run's name
/// index.
void give_back(int channel) {
  // Giving the terminal up hangs up this process's own group: that is not the end of it.
  std::signal(SIGHUP, SIG_IGN);
  ::ioctl(STDERR_FILENO, TIOCNOTTY);
  std::signal(SIGHUP, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  std::fflush(stdout);
  std::clearerr(stdout);
  std::clearerr(stdin);
  // Nor does it keep the command's directory in use.
  [[maybe_unused]] const bool left = ::chdir("/") == 0;
  if (const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC); nothing >= 0) {
    for (int handle = 0; handle < 3; ++handle) ::dup2(nothing, handle);
    ::close(nothing);
  }
  std::vector<unsigned> kept = {static_cast<unsigned>(channel)};
  if (const platform::NameIndex* index = platform::process_name_index())
    kept.push_back(static_cast<unsigned>(index->descriptor()));
  std::sort(kept.begin(), kept.end());
  unsigned first = 3;
  for (const unsigned keep : kept) {
    if (keep > first) ::close_range(first, keep - 1, 0);
    first = std::max(first, keep + 1);
  }
  ::close_range(first, ~0U, 0);
}

bool serve_one(int channel, const platform::ResidentRequest& request,
               std::vector<platform::OwnedDescriptor>& descriptors, CommandEnvironment& environment,
               platform::HostCalls& calls) {
  const std::vector<std::string>& arguments = request.arguments;
  // Anything but "/C TEXT" is for a fresh interpreter to answer.
  if (arguments.size() < 2 || !ascii_equal_ignoring_case(arguments[0], "/C"))
    return answer(channel, ResidentAnswer::declined);
  std::string text = arguments[1];
  for (std::size_t index = 2; index < arguments.size(); ++index) text += " " + arguments[index];

  // The search reads PATH and may look at names relative to the working directory. A
  // command declined from here on leaves that directory as it found it.
  environment.install(request.environment);
  if (::fchdir(descriptors[1].get()) != 0) return answer(channel, ResidentAnswer::declined);
  const auto decline = [channel] {
    [[maybe_unused]] const bool left = ::chdir("/") == 0;
    return answer(channel, ResidentAnswer::declined);
  };
  const PreparedCommand prepared = prepare_command(text, calls);
  if (starts_another_program(prepared)) return decline();

  // The console becomes this session's controlling terminal, so that Ctrl+C typed to it
  // interrupts the command (and this process with it) and nothing else.
  const int console = descriptors[0].get();
  if (::ioctl(console, TIOCSCTTY, 0) != 0) return decline();
  std::size_t next = 2;
  const int input = request.input_is_console ? console : descriptors[next++].get();
  const int output = request.output_is_console ? console : descriptors[next++].get();
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
      ::dup2(console, STDERR_FILENO) < 0) {
    give_back(channel);
    return answer(channel, ResidentAnswer::declined);
  }
  descriptors.clear();
  if (!answer(channel, ResidentAnswer::accepted)) return false;
  const int status = carry_out(prepared, calls);
  give_back(channel);
  return answer(channel, ResidentAnswer::ended, status);
}

}  // namespace

int serve_as_resident(std::string_view descriptor_text) {
  int channel = -1;
  const auto [end, error] = std::from_chars(
      descriptor_text.data(), descriptor_text.data() + descriptor_text.size(), channel);
  if (error != std::errc() || end != descriptor_text.data() + descriptor_text.size() ||
      channel < 3 || !is_channel_from_parent(channel)) {
    complain("Usage: command /C TEXT");
    return 1;
  }
  // No program a command starts inherits it.
  ::fcntl(channel, F_SETFD, FD_CLOEXEC);
  platform::HostCalls& calls = platform::host_calls();
  CommandEnvironment environment;
  for (;;) {
    platform::HostResult<std::optional<platform::ChannelMessage>> message =
        platform::receive_channel_message(channel, platform::largest_resident_request,
                                          platform::most_resident_descriptors);
    if (!message) return 1;
    if (!*message) return 0;  // the run is over
    const std::optional<platform::ResidentRequest> request =
        platform::decode_resident_request((*message)->bytes);
    if (!request || (*message)->descriptors.size() != request->descriptor_count()) return 1;
    if (!serve_one(channel, *request, (*message)->descriptors, environment, calls)) return 1;
  }
}

}  // namespace quillmark::interpreter
