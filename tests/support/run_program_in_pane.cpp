// The program run from a shell in a tmux pane.
#include "run_program_in_pane.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "program_process.h"

namespace quillmark::testing {
namespace {

// Runs the program from a shell script in a tmux pane and learns what happened from files the
// script leaves in the pane directory. The script records the terminal settings, runs the program,
// records its exit status and the settings again, then prints a prompt and reads one line. The
// methods poll for those files or look at the screen. The script reads a single line, so only one
// call of line_read_after or line_pasted_after gets a fresh answer, and it belongs after
// wait_for_prompt.
std::string shell_quoted(std::string_view word) {
  std::string quoted = "'";
  // Between single quotes the shell takes everything literally except the quote itself, which
  // therefore closes the quoting, appears escaped and opens it again: it's becomes 'it'\''s'.
  for (const char character : word)
    quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
  return quoted + "'";
}

std::optional<std::string> contents_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Nothing means the file is not there yet, while an empty string means it is there and empty. An
  // empty line typed at the prompt thus still counts as an answer.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file the shell writes is written under another name and renamed, so that a file
// that is there is complete.
std::string written_to(const std::filesystem::path& file) {
  return "> " + shell_quoted(file.string() + ".new") + " && mv " +
         shell_quoted(file.string() + ".new") + " " + shell_quoted(file.string());
}

std::filesystem::path pane_directory(const std::filesystem::path& working_directory) {
  const std::filesystem::path directory = working_directory / "pane";
  std::filesystem::create_directories(directory);
  return directory;
}

TmuxProgram pane_program(const std::filesystem::path& working_directory,
                         const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
  std::string program;
  // Quoting word by word keeps an argument with spaces in one piece. In the script the word
  // quillmark fills $0 of the inner shell and these words become its "$@"; exec then runs them
  // under the process id already written down.
  for (const std::string& word : quillmark_command_line(arguments))
    program += (program.empty() ? "" : " ") + shell_quoted(word);
  const auto at = [&](std::string_view name) { return (directory / name).string(); };
  // The program runs in place of a shell that wrote down its process id first. A crash
  // leaves no core file behind.
  const std::string script =
      "ulimit -c 0\n"
      "stty -a " +
      written_to(at("settings.before")) + "\n" + "sh -c 'echo $$ " + written_to(at("program.pid")) +
      "; exec \"$@\"' quillmark " + program + "\n" + "echo $? " + written_to(at("program.status")) +
      "\n" + "stty -a " + written_to(at("settings.after")) + "\n" + "printf '%s' '" +
      std::string(pane_prompt) + "'\n" + "IFS= read -r line\n" + "printf '%s' \"$line\" " +
      written_to(at("line.read")) + "\n";
  TmuxProgram shell;
  shell.working_directory = working_directory;
  shell.environment = environment;
  shell.arguments = {"/bin/sh", "-c", script};
  return shell;
}

template <typename Value>
std::optional<Value> poll_until(std::chrono::milliseconds timeout,
                                const std::function<std::optional<Value>()>& attempt) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The attempt comes before the deadline test, so a zero timeout still tries once.
    if (std::optional<Value> value = attempt()) return value;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

// Members are initialised in the order they are declared, so directory_ has to be declared before
// session_, whose initialiser uses it.
ProgramInPane::ProgramInPane(const std::filesystem::path& working_directory,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment)
    : directory_(pane_directory(working_directory)),
      session_(pane_program(working_directory, directory_, arguments, environment)) {}

std::optional<pid_t> ProgramInPane::program_id(std::chrono::milliseconds timeout) {
  return poll_until<pid_t>(timeout, [this]() -> std::optional<pid_t> {
    const std::optional<std::string> text = contents_of(file("program.pid"));
    // stol throws when it finds no digits, so an empty file is treated as not yet written. The
    // newline that echo adds simply ends the number.
    if (!text || text->empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(*text));
  });
}

// Gives the topmost row that begins with the prompt. Rows count from 1, which leaves 0 free to
// mean that it is not on the screen.
int ProgramInPane::prompt_row(const ScreenPicture& picture) {
  for (int row = 1; row <= 25; ++row)
    if (picture.row_text(row).starts_with(pane_prompt)) return row;
  return 0;
}

std::optional<ScreenPicture> ProgramInPane::wait_for_prompt(std::chrono::milliseconds timeout) {
  return session_.wait_for(
      [this](const ScreenPicture& picture) {
        // The script writes settings.after once the program has ended and before it prints the
        // prompt. Asking for the file as well keeps similar text, shown while the program still
        // runs, from counting.
        return prompt_row(picture) != 0 && std::filesystem::exists(file("settings.after"));
      },
      timeout);
}

std::optional<int> ProgramInPane::program_status() const {
  const std::optional<std::string> text = contents_of(file("program.status"));
  if (!text || text->empty()) return std::nullopt;
  // This is the status as the shell reports it: a program ended by a signal usually shows as 128
  // plus the signal number, so SIGTERM gives 143.
  return std::stoi(*text);
}

std::string ProgramInPane::settings_before() const {
  // While the files are missing, both settings methods give the same "(none)" and would compare
  // equal, so compare them only after wait_for_prompt has succeeded.
  return contents_of(file("settings.before")).value_or("(none)");
}

std::string ProgramInPane::settings_after() const {
  return contents_of(file("settings.after")).value_or("(none)");
}

std::optional<std::string> ProgramInPane::line_read_after(std::string_view text,
                                                          std::chrono::milliseconds timeout) {
  // The script reads with an empty IFS and read -r, so leading blanks and backslashes in the text
  // are kept.
  session_.send_text(text);
  session_.send_keys({"Enter"});
  return poll_until<std::string>(timeout, [this] { return contents_of(file("line.read")); });
}

std::optional<std::string> ProgramInPane::line_pasted_after(std::string_view text,
                                                            std::chrono::milliseconds timeout) {
  // The script's read returns at the end of a line, so the newline in the paste does the work of
  // the Enter key.
  session_.paste(std::string(text) + "\n");
  return poll_until<std::string>(timeout, [this] { return contents_of(file("line.read")); });
}

}  // namespace quillmark::testing
