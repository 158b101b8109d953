// A stand-in command interpreter for the tests. "command /C TEXT" carries out one command:
//   ECHO text        text and CR LF on standard output
//   ERROR text       text and CR LF on standard error
//   WRITE bytes      the bytes on standard output, with \r \n \t \b \a \\ and \xHH escapes
//   ARGS             each argument after the program name in brackets, then CR LF
//   READ             one line from standard input (waiting 5 s at most), shown as [line]
//                    and CR LF
//   ASK n            n times: "? ", then READ
//   KEY              one byte from standard input in raw mode (waiting 5 s at most), shown
//                    as [byte] and CR LF
//   HANDLES          which of the handles 0, 1 and 2 are terminals, as "HANDLES 1 0 1"
//   DESCRIPTORS      the open descriptors beyond 0, 1 and 2, as "DESCRIPTORS" and " N" each
//   TERMINAL         the terminal's size and type, as "25x80 dumb"
//   ENV NAME         the value of NAME and CR LF
//   EXIT n           ends with exit status n
//   SLEEP ms         waits, then ends
//   TOUCH path       creates the host file at path
//   FLOOD n          n bytes of a fixed pattern, then END, and ends at once
//   TICK             "a", a pause of 300 ms, "b"
//   HALVES           "a", then waits for a line on standard input (5 s at most), then "b"
//   CATCH            "ready" and CR LF, then waits (20 s at most) for a SIGINT, and writes
//                    "[interrupted]" and CR LF when it came, "(timeout)" when not
//   BACKGROUND path  leaves a program running that keeps the console open for 60 s, then
//                    writes "late" and ends; its process id is in the file at path before
//                    the interpreter ends
// Output goes out with write(2) so that nothing waits in a buffer at exit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void sleep_ms(long milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '\\' || index + 1 == text.size()) {
      bytes += text[index];
      continue;
    }
    const char code = text[++index];
    switch (code) {
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'b':
        bytes += '\b';
        break;
      case 'a':
        bytes += '\a';
        break;
      case 'x':
        bytes += static_cast<char>(std::stoi(std::string(text.substr(index + 1, 2)), nullptr, 16));
        index += 2;
        break;
      default:
        bytes += code;
        break;
    }
  }
  return bytes;
}

// A line from standard input; "(timeout)" when none comes within 5 s, so that a test
// whose keys never arrive fails instead of hanging.
std::string read_line() {
  std::string line;
  char byte = 0;
  while (true) {
    pollfd input{0, POLLIN, 0};
    if (::poll(&input, 1, 5000) != 1) return "(timeout)";
    if (::read(0, &byte, 1) != 1 || byte == '\n') break;
    if (byte != '\r') line += byte;
  }
  return line;
}

int carry_out(std::string_view verb, std::string_view rest, int argc, char** argv) {
  if (verb == "ECHO") {
    write_all(1, std::string(rest) + "\r\n");
  } else if (verb == "ERROR") {
    write_all(2, std::string(rest) + "\r\n");
  } else if (verb == "WRITE") {
    write_all(1, unescaped(rest));
  } else if (verb == "ARGS") {
    std::string text;
    for (int index = 1; index < argc; ++index) text += "[" + std::string(argv[index]) + "]";
    write_all(1, text + "\r\n");
  } else if (verb == "READ") {
    write_all(1, "[" + read_line() + "]\r\n");
  } else if (verb == "KEY") {
    termios settings{};
    ::tcgetattr(0, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(0, TCSANOW, &settings);
    char byte = 0;
    pollfd input{0, POLLIN, 0};
    const bool got = ::poll(&input, 1, 5000) == 1 && ::read(0, &byte, 1) == 1;
    write_all(1, got ? "[" + std::string(1, byte) + "]\r\n" : std::string("[(timeout)]\r\n"));
  } else if (verb == "ASK") {
    for (int question = std::atoi(std::string(rest).c_str()); question > 0; --question) {
      write_all(1, "? ");
      write_all(1, "[" + read_line() + "]\r\n");
    }
  } else if (verb == "HANDLES") {
    std::string text = "HANDLES";
    for (int fd = 0; fd <= 2; ++fd) text += ::isatty(fd) ? " 1" : " 0";
    write_all(1, text + "\r\n");
  } else if (verb == "DESCRIPTORS") {
    std::string text = "DESCRIPTORS";
    // Descriptors 3 to 1023, looked at one by one: no directory is opened to count them.
    for (int fd = 3; fd < 1024; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) text += " " + std::to_string(fd);
    }
    write_all(1, text + "\r\n");
  } else if (verb == "TERMINAL") {
    winsize size{};
    ::ioctl(2, TIOCGWINSZ, &size);
    const char* type = std::getenv("TERM");
    write_all(1, std::to_string(size.ws_row) + "x" + std::to_string(size.ws_col) + " " +
                     (type ? type : "(none)") + "\r\n");
  } else if (verb == "ENV") {
    const char* value = std::getenv(std::string(rest).c_str());
    write_all(1, std::string(value ? value : "(none)") + "\r\n");
  } else if (verb == "EXIT") {
    return std::atoi(std::string(rest).c_str());
  } else if (verb == "SLEEP") {
    sleep_ms(std::atol(std::string(rest).c_str()));
  } else if (verb == "TOUCH") {
    const int fd = ::open(std::string(rest).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
  } else if (verb == "FLOOD") {
    const long count = std::atol(std::string(rest).c_str());
    std::string bytes;
    for (long index = 0; index < count; ++index) bytes += static_cast<char>('0' + index % 10);
    write_all(1, bytes + "END");
    ::_exit(0);
  } else if (verb == "TICK") {
    write_all(1, "a");
    sleep_ms(300);
    write_all(1, "b");
  } else if (verb == "HALVES") {
    write_all(1, "a");
    read_line();
    write_all(1, "b");
  } else if (verb == "CATCH") {
    // Blocked and then waited for, so that it is caught whenever it comes after "ready".
    sigset_t interrupt;
    ::sigemptyset(&interrupt);
    ::sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_BLOCK, &interrupt, nullptr);
    write_all(1, "ready\r\n");
    const timespec limit{20, 0};
    write_all(1, ::sigtimedwait(&interrupt, nullptr, &limit) == SIGINT ? "[interrupted]\r\n"
                                                                       : "(timeout)\r\n");
  } else if (verb == "BACKGROUND") {
    // Survives the hang-up that the session leader's exit sends to the console's users.
    std::signal(SIGHUP, SIG_IGN);
    const pid_t left_running = ::fork();
    if (left_running == 0) {
      sleep_ms(60000);
      write_all(1, "late");
      ::_exit(0);
    }
    const int record = ::open(std::string(rest).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (record >= 0) {
      write_all(record, std::to_string(left_running));
      ::close(record);
    }
    write_all(1, "started\r\n");
  } else {
    write_all(2, "Bad command or file name\r\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string_view(argv[1]) != "/C") return 2;
  const std::string_view text = argv[2];
  const std::size_t blank = text.find(' ');
  const std::string_view verb = text.substr(0, blank);
  const std::string_view rest = blank == std::string_view::npos ? "" : text.substr(blank + 1);
  return carry_out(verb, rest, argc, argv);
}
