// QUILLMARK: replaces the archive comment of every ZIP archive in up to ten directories.
// Builds the host machine (terminal, screen, keyboard, clock, files, commands) and runs
// the program on it.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/closing_key_wait.h"
#include "console/keyboard_context.h"
#include "console/text_console.h"
#include "core/exit_status.h"
#include "dos/directory_tables.h"
#include "dos/host_dos_files.h"
#include "dos/working_directory_lock.h"
#include "host/byte_stream.h"
#include "host/command_line_options.h"
#include "host/console_flags.h"
#include "host/host_calls.h"
#include "host/program_info.h"
#include "host/utf8.h"
#include "interpreter/held_input.h"
#include "job/journal_recorder.h"
#include "job/program.h"
#include "job/recorded_runs.h"
#include "job/run_account.h"
#include "pc/clock.h"
#include "pc/console_device.h"
#include "pc/display.h"
#include "pc/speaker.h"
#include "services/command_interpreter_path.h"
#include "services/command_tail.h"
#include "services/run_command.h"
#include "terminal/colour_mode.h"
#include "terminal/host_text_sink.h"
#include "terminal/terminal.h"
#include "terminal/terminal_keyboard.h"
#include "terminal/terminal_renderer.h"

using namespace quillmark;

namespace {

// One run per working directory: the lock for the whole run, or nothing when another run
// holds it (or it cannot be had), which has then been said on standard error.
std::optional<platform::WorkingDirectoryLock> lock_working_directory() {
  auto taken = platform::WorkingDirectoryLock::take();
  if (taken) return std::move(*taken);
  platform::FileDescriptorSink(STDERR_FILENO).write(taken.error().message + "\n");
  return std::nullopt;
}

// Writes what an option asked for to standard output; a text that could not be written
// is a failure, told on standard error.
int answer_option(std::string_view text) {
  platform::FileDescriptorSink output(STDOUT_FILENO);
  output.write(text);
  if (!output.failure()) return exit_status::success;
  platform::FileDescriptorSink(STDERR_FILENO)
      .write("quillmark: standard output: " + platform::host_error_message(*output.failure()) +
             "\n");
  return exit_status::failure;
}

// Prints the DOS name of each entry of `directory` beside its host name, one a line; a
// directory that cannot be listed is told on standard error.
int show_aliases(const std::string& directory, platform::HostCalls& calls) {
  platform::DirectoryTables tables(calls);
  const platform::HostDosFiles files(calls, tables);
  const platform::DosResult<std::vector<platform::AliasEntry>> entries = files.aliases(directory);
  if (!entries.ok()) {
    const platform::DosError error = entries.error();
    const bool missing =
        error == platform::DosError::file_not_found || error == platform::DosError::path_not_found;
    const std::string reason = missing                                      ? "no such directory"
                               : error == platform::DosError::access_denied ? "permission denied"
                                                                            : "it cannot be read";
    platform::FileDescriptorSink(STDERR_FILENO)
        .write("quillmark: " + platform::printable_text(directory) + ": " + reason + "\n");
    return exit_status::failure;
  }
  std::string text;
  for (const platform::AliasEntry& entry : *entries) {
    // DOS names hold no blanks: the host name is the rest of the line after them.
    text += entry.dos_name +
            std::string(14 - std::min<std::size_t>(entry.dos_name.size(), 12), ' ') +
            platform::printable_text(entry.host_name) + "\n";
  }
  return answer_option(text);
}

// ---- The recorded runs: --runs and --undo ----

// Set by SIGINT while --undo works: it stops between two archives.
volatile std::sig_atomic_t undo_interrupted = 0;

extern "C" void note_undo_interrupt(int) {
  undo_interrupted = 1;
}

class SignalledInterrupt final : public platform::InterruptCheck {
 public:
  bool interrupted() const override { return undo_interrupted != 0; }
};

// Writes an option's answer: its lines for standard error, then its text for standard
// output (a text that could not be written is a failure).
int answer_with(const job::OptionAnswer& answer) {
  if (!answer.errors.empty()) platform::FileDescriptorSink(STDERR_FILENO).write(answer.errors);
  const int written = answer_option(answer.output);
  return written == exit_status::success ? answer.status : written;
}

int undo_run_option(platform::HostCalls& calls, const std::vector<std::string>& environment,
                    const std::string& id) {
  std::signal(SIGINT, note_undo_interrupt);
  const SignalledInterrupt interrupt;
  return answer_with(job::undo_recorded_run(calls, environment, id, interrupt));
}

// ---- end of the recorded runs ----

}  // namespace

int main(int argc, char** argv) {
  // The host calls, the one real set: everything below reaches the host through them.
  platform::HostCalls& calls = platform::host_calls();
  platform::ProgramInfo info = platform::read_program_info(argc, argv, calls);

  // The host's options come first: help, the version and a wrong command line touch
  // neither the terminal nor a file.
  platform::CommandLineOptions options = platform::read_command_line_options(info.arguments);
  switch (options.action) {
    case platform::CommandLineOptions::Action::show_help:
      return answer_option(platform::usage_text());
    case platform::CommandLineOptions::Action::show_version:
      return answer_option("quillmark " QUILLMARK_VERSION "\n");
    case platform::CommandLineOptions::Action::show_aliases:
      return show_aliases(options.directory, calls);
    case platform::CommandLineOptions::Action::show_runs:
      return answer_with(job::show_runs(calls, info.environment));
    case platform::CommandLineOptions::Action::undo:
      return undo_run_option(calls, info.environment, options.run_id);
    case platform::CommandLineOptions::Action::usage_error:
      platform::FileDescriptorSink(STDERR_FILENO)
          .write("quillmark: " + options.problem + "; see quillmark --help\n");
      return exit_status::usage;
    case platform::CommandLineOptions::Action::run:
      info.arguments = std::move(options.job_arguments);
      break;
  }

  // A dry run carries out every command in this process and starts no program, so it is
  // refused at once where COMSPEC names an interpreter of its own (which would start a real
  // archiver). Its flag reaches the commands (nothing written) and the job (no listing
  // left, every archive named).
  const bool dry_run = options.dry_run;
  if (dry_run) {
    if (const std::optional<std::string> refusal = services::dry_run_refusal(info, calls)) {
      platform::FileDescriptorSink(STDERR_FILENO).write("quillmark: " + *refusal + "\n");
      return exit_status::usage;
    }
  }

  // Before anything is drawn or written. A run turned away could not start: status 1.
  const std::optional<platform::WorkingDirectoryLock> run_lock = lock_working_directory();
  if (!run_lock) return exit_status::failure;

  const platform::ConsoleFlags flags = platform::decide_console_flags();
  // A reader that goes away (quillmark LIST | head) must not kill the job halfway, with
  // the terminal raw: the write fails instead, and the end says so. Children get back
  // the default disposition before they start.
  if (!flags.output_is_console) std::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write fails (EFBIG) and is told, as a full disk is, instead of
  // the signal ending the run with the terminal raw and a listing half written. Children
  // get the default back before they start.
  std::signal(SIGXFSZ, SIG_IGN);

  // The screen: shown on the controlling terminal when there is one, whatever standard
  // output is.
  std::unique_ptr<platform::Terminal> terminal = platform::Terminal::open();
  if (!platform::terminal_fits_screen(terminal.get())) return exit_status::usage;
  // The two questions need a keyboard. With standard input the console but no terminal to
  // read keys from (TERM=dumb, or no controlling terminal) they would wait for ever.
  if (!terminal && flags.input_is_console && services::asks_questions(info.arguments)) {
    platform::FileDescriptorSink(STDERR_FILENO)
        .write(
            "quillmark: no terminal to ask the questions on (TERM is dumb, or there is no "
            "controlling terminal); name a list file, or give the answers on standard "
            "input\n");
    return exit_status::usage;
  }
  // Text that goes to a redirected standard output leaves the cursor where the screen's
  // last drawing did: the shell's prompt must not land in the middle of the picture.
  if (terminal && !flags.output_is_console) terminal->end_on_fresh_line();
  platform::NullRenderer null_renderer;
  std::unique_ptr<platform::TerminalRenderer> terminal_renderer;
  if (terminal) terminal_renderer = std::make_unique<platform::TerminalRenderer>(*terminal);
  platform::Renderer& shown =
      terminal_renderer ? static_cast<platform::Renderer&>(*terminal_renderer) : null_renderer;

  // A redirected standard output is a host file: UTF-8 with LF line ends. It is written
  // in blocks, passed on whenever the screen is (every wait, every started program, every
  // way out), so that a job of thousands of archives costs no write for each.
  platform::FileDescriptorSink redirected_output(STDOUT_FILENO, calls);
  platform::BufferedSink buffered_output(redirected_output);
  platform::HostTextSink redirected_text(buffered_output);
  platform::OutputFlushingRenderer renderer(shown, buffered_output);

  platform::Display display;
  platform::ConsoleDevice console_device(display, renderer);
  platform::ByteSink& standard_output =
      flags.output_is_console ? static_cast<platform::ByteSink&>(console_device) : redirected_text;
  console::TextConsole text_console(
      display, standard_output,
      flags.output_is_console ? console::PrintRoute::screen : console::PrintRoute::standard_output);

  // The keyboard and the clock. Without a terminal nobody sees the screen (cron, a
  // script, CI): the flow's clock then skips the time of its pauses, tones and typewriter,
  // which write the same text at once.
  platform::SystemClock clock;
  platform::SkippingClock unwatched_clock(clock);
  platform::Clock& flow_clock = terminal ? static_cast<platform::Clock&>(clock) : unwatched_clock;
  std::unique_ptr<platform::TerminalKeyboardPort> keyboard_port;
  if (terminal) keyboard_port = std::make_unique<platform::TerminalKeyboardPort>(*terminal);
  // Colours: as the environment says, or, where it leaves that open, as the terminal
  // answers along with the keyboard's own query.
  const bool colours_decided = platform::colour_mode_from_environment(info.environment).has_value();
  platform::TerminalKeyboard keyboard(
      keyboard_port.get(), clock,
      colours_decided ? platform::ColourQuery::skip : platform::ColourQuery::ask);
  if (terminal_renderer) {
    terminal_renderer->set_colour_mode(
        platform::choose_colour_mode(info.environment, keyboard.shows_direct_colour()));
    terminal_renderer->set_frame_sync(keyboard.synchronizes_output()
                                          ? platform::FrameSync::synchronized
                                          : platform::FrameSync::none);
  }
  platform::Speaker speaker;
  platform::FileDescriptorSource standard_input(STDIN_FILENO);
  console::KeyboardContext keys{keyboard,     flow_clock, speaker,        display, renderer,
                                text_console, flags,      standard_input, {}};

  console::KeyboardClosingKeyWait key_wait(keys);

  // Files and commands. The directories read are kept in tables for the whole run, so
  // that a directory of thousands is not read again for every archive in it.
  platform::DirectoryTables directory_tables(calls);
  platform::HostDosFiles dos_files(calls, directory_tables);
  services::ScreenPacing pacing;
  interpreter::HeldInput held_input(calls);
  const services::BundledPrograms bundled =
      services::find_bundled_programs(info.companion_directory, calls);
  services::CommandServices commands{.console = text_console,
                                     .renderer = renderer,
                                     .keyboard = keyboard,
                                     .key_handler = keyboard.handler(),
                                     .console_flags = flags,
                                     .program = info,
                                     .resolve_host_path = services::host_path_resolver(dos_files),
                                     .keyboard_fd = keyboard.command_input_fd(),
                                     .calls = calls,
                                     .bundled = bundled,
                                     .inherited_output = buffered_output,
                                     .files = dos_files,
                                     .pacing = pacing,
                                     .held_input = held_input,
                                     .dry_run = dry_run};
  services::InterpreterCommandRunner command_runner(commands);

  job::RunAccount account;
  // ---- The run's journal: started last before the job, so that a run turned away at
  // start-up leaves none; a dry run, which changes nothing, keeps none ----
  job::NoArchiveJournal no_journal;
  std::optional<job::JournalRecorder> recorder;
  if (!dry_run) {
    recorder.emplace(calls, dos_files,
                     job::start_run_journal(calls, info.environment,
                                            info.arguments.empty() ? "" : info.arguments.front()));
  }
  job::ArchiveJournal& journal =
      recorder ? static_cast<job::ArchiveJournal&>(*recorder) : no_journal;
  // ---- end of the journal's start ----

  job::ProgramHost host{display,  renderer, text_console, standard_output,
                        key_wait, info,     dos_files,    command_runner,
                        keys,     account,  journal,      dry_run};
  const int status = job::run_program(host);
  // ---- The run's ending and counts in its journal; only the newest runs kept ----
  const std::string journal_problems =
      recorder ? job::end_run_journal(calls, info.environment, *recorder, status) : std::string();
  // ---- end of the journal's ending ----
  redirected_text.finish();
  buffered_output.flush();

  // The keyboard's modes go first, while the terminal is still raw; then the screen.
  keyboard.stop();
  renderer.restore(display);
  if (terminal) terminal->restore();
  // The run's account: after the screen, so that it stays below the last picture, and on
  // standard error, so that it reaches the user whatever standard output is.
  if (const std::string told = account.text(); !told.empty())
    platform::FileDescriptorSink(STDERR_FILENO).write(told);
  if (!journal_problems.empty())
    platform::FileDescriptorSink(STDERR_FILENO).write(journal_problems);
  // Text that could not be written to a redirected standard output is not lost silently.
  if (const auto& failure = buffered_output.failure()) {
    const std::string message =
        "quillmark: standard output: " + platform::host_error_message(*failure) + "\n";
    platform::FileDescriptorSink(STDERR_FILENO).write(message);
    // A job whose account was lost did not end well for whoever reads it.
    if (status == exit_status::success || status == exit_status::work_left_undone)
      return exit_status::failure;
  }
  return status;
}
