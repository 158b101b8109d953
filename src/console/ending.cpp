// The endings of the program.
#include "console/ending.h"

#include <string>

#include "core/exit_status.h"

namespace quillmark::console {
namespace {

constexpr std::string_view line_break = "\r\n";
constexpr std::string_view module_name = "QUILLMRK";

// Both ends must be the console: with output redirected the prompt would land in the file, and
// with input redirected nobody is there to press a key.
void closing_wait(EndingServices& services) {
  if (!services.flags.input_is_console || !services.flags.output_is_console) return;
  services.standard_output.write(line_break);
  services.standard_output.write("Hit any key to return to system");
  services.key_wait.wait_for_key();
  services.standard_output.write(line_break);
}

}  // namespace

void end_program() {
  // Throwing unwinds the stack to the top level, which hands the ending to carry_out_ending; a
  // normal end needs no failure, address or cause.
  throw ProgramEnding{ProgramEnding::Kind::normal, {}, {}, std::nullopt};
}

void break_exit() {
  throw ProgramEnding{ProgramEnding::Kind::break_key, {}, {}, std::nullopt};
}

std::string failure_report(Failure failure, CodeAddress address) {
  std::string report(line_break);
  report += failure_message(failure);
  report += " in ";
  report += "module ";
  report += module_name;
  report += " at address ";
  report += formatted_address(address);
  report += line_break;
  return report;
}

std::string failure_host_line(const ProgramEnding& ending) {
  // A host cause replaces the whole report wording, so the module and address appear only when
  // there is none.
  if (ending.cause) return ending.cause->subject + ": " + ending.cause->cause;
  return std::string(failure_message(ending.failure)) + " in module " + std::string(module_name) +
         " at address " + formatted_address(ending.address);
}

// The message is written before the files are closed, and the files are closed before the closing
// wait, so none stays open while the program sits waiting for a key. A normal end prints nothing
// and does not wait.
int carry_out_ending(const ProgramEnding& ending, EndingServices& services) {
  switch (ending.kind) {
    case ProgramEnding::Kind::normal:
      services.files.close_all();
      return exit_status::success;
    case ProgramEnding::Kind::failure:
      services.standard_output.write(failure_report(ending.failure, ending.address));
      services.files.close_all();
      closing_wait(services);
      return exit_status::failure;
    case ProgramEnding::Kind::break_key:
      services.key_wait.discard_typed_keys();
      services.standard_output.write("*Break*");
      services.files.close_all();
      closing_wait(services);
      return exit_status::interrupted;
  }
  // Reached only if kind holds a value outside the enumeration; it then counts as a failure.
  return exit_status::failure;
}

std::optional<int> check_dos_version(platform::DosVersion version,
                                     platform::ByteSink& standard_output) {
  // A program that cannot run must not tell its caller that it did.
  if (version.major < 2) return exit_status::failure;
  // The minor number is compared as a whole number: 2.10 has minor 10 and passes, while 2.0 to 2.9
  // are refused with the message. A major version below 2 has already been refused without any
  // text.
  if (version.major == 2 && version.minor < 10) {
    standard_output.write(line_break);
    standard_output.write("Requires DOS 2.10 or later");
    standard_output.write(line_break);
    return exit_status::failure;
  }
  return std::nullopt;
}

}  // namespace quillmark::console
