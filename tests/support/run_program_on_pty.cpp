// The program on a pseudo-terminal played by the test.
#include "run_program_on_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "program_process.h"

namespace quillmark::testing {
namespace {

// Runs the program with a pseudo-terminal as its terminal while the test holds the master end. A
// reader thread collects the output in transcript_ and answers the terminal queries it finds
// there, while wait_for polls copies of that text from the caller's thread. transcript_mutex_
// guards the text, and the atomic stopping_ ends the thread. wait_for_end first collects the exit
// status and then uses end_mark to drain the output, so a transcript taken after it succeeds holds
// what the program sent up to its end.
constexpr std::string_view protocol_query = "\x1b[?u";
constexpr std::string_view protocol_answer = "\x1b[?0u";
// Synchronized output, known and reset, as kitty answers DECRQM.
constexpr std::string_view synchronized_output_query = "\x1b[?2026$p";
constexpr std::string_view synchronized_output_answer = "\x1b[?2026;2$y";
constexpr std::string_view attributes_query = "\x1b[c";
constexpr std::string_view attributes_answer = "\x1b[?62;22c";
// Written to the terminal by the test once the program has ended: the terminal keeps the
// order of what is written to it, so everything the program sent has been read when this
// has come through.
constexpr std::string_view end_mark = "<end of the program's output>";

// Goes on after a partial write or an interrupted call; any other failure ends the loop with the
// rest unsent.
void write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

// Matches do not overlap, since each search resumes behind the last match: "aa" occurs twice in
// "aaaa". The piece must not be empty, or the search would never advance.
std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + piece.size()))
    ++count;
  return count;
}

bool same_settings(const termios& left, const termios& right) {
  return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
         left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
         std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0;
}

ProgramOnPty::ProgramOnPty(const std::filesystem::path& working_directory,
                           const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("cannot open a pseudo-terminal");
  ::tcgetattr(slave_, &settings_before_);

  // The program gets only its three handles, opened from the terminal's name.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  const char* terminal = ::ttyname(slave_);
  if (terminal == nullptr) throw std::runtime_error("the pseudo-terminal has no name");
  const std::string terminal_name = terminal;
  const std::optional<pid_t> process = start_program(working_directory, arguments, environment,
                                                     {terminal_name, terminal_name, terminal_name});
  if (!process) throw std::runtime_error("cannot start the program");
  process_ = *process;
  // Started last, because the thread uses master_ at once and a throw from the constructor with
  // the thread running would end the test process.
  reader_ = std::thread([this] { read_terminal(); });
}

ProgramOnPty::~ProgramOnPty() {
  // Once end_ is set the process has been reaped, and its id could belong to another process by
  // now.
  if (!end_) {
    ::kill(process_, SIGKILL);
    ::waitpid(process_, nullptr, 0);
  }
  // The reader polls and writes master_, so it has to be joined before the descriptors are closed.
  stopping_ = true;
  reader_.join();
  ::close(master_);
  ::close(slave_);
}

void ProgramOnPty::read_terminal() {
  std::size_t answered_protocol = 0;
  std::size_t answered_synchronized_output = 0;
  std::size_t answered_attributes = 0;
  std::array<char, 4096> buffer{};
  while (!stopping_) {
    pollfd watched{master_, POLLIN, 0};
    // The 20 ms limit lets the loop notice stopping_ even when the program is silent.
    if (::poll(&watched, 1, 20) <= 0) continue;
    const ssize_t got = ::read(master_, buffer.data(), buffer.size());
    if (got <= 0) continue;
    std::string answers;
    {
      std::lock_guard lock(transcript_mutex_);
      // Queries are counted over the whole transcript, not just the new bytes, so one split
      // between two reads is still found. With two seen and one answered, one answer is added.
      transcript_.append(buffer.data(), static_cast<std::size_t>(got));
      // Each query is answered once, as a terminal would.
      for (std::size_t queries = count_of(transcript_, protocol_query); answered_protocol < queries;
           ++answered_protocol)
        answers += protocol_answer;
      for (std::size_t queries = count_of(transcript_, synchronized_output_query);
           answered_synchronized_output < queries; ++answered_synchronized_output)
        answers += synchronized_output_answer;
      for (std::size_t queries = count_of(transcript_, attributes_query);
           answered_attributes < queries; ++answered_attributes)
        answers += attributes_answer;
    }
    write_all(master_, answers);
  }
}

std::string ProgramOnPty::transcript() const {
  std::lock_guard lock(transcript_mutex_);
  return transcript_;
}

bool ProgramOnPty::wait_for(const std::vector<std::string_view>& pieces,
                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string text = transcript();
    std::size_t at = 0;
    bool found = true;
    for (std::string_view piece : pieces) {
      // Each search starts behind the previous piece, so "ab" does not satisfy the pieces "ab" and
      // "b".
      at = text.find(piece, at);
      if (at == std::string::npos) {
        found = false;
        break;
      }
      at += piece.size();
    }
    if (found) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ProgramOnPty::type(std::string_view bytes) const {
  write_all(master_, bytes);
}

std::optional<PtyProgramEnd> ProgramOnPty::wait_for_end(std::chrono::milliseconds timeout) {
  if (!end_) {
    const std::optional<int> status = wait_for_process(process_, timeout);
    if (!status) return std::nullopt;
    PtyProgramEnd end;
    if (WIFEXITED(*status)) end.exit_status = WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) end.signal_number = WTERMSIG(*status);
    // Kept so that later calls return the same result instead of waiting for a process already
    // reaped.
    end_ = end;
    write_all(slave_, end_mark);
    if (!wait_for({end_mark}, timeout)) return std::nullopt;
    // Taken only after wait_for, which locks the same non-recursive mutex through transcript().
    std::lock_guard lock(transcript_mutex_);
    transcript_.erase(transcript_.rfind(end_mark), end_mark.size());
  }
  return end_;
}

termios ProgramOnPty::settings_now() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

}  // namespace quillmark::testing
