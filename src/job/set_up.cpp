// Start-up and job set-up: the list file or the two prompts.
#include <string>
#include <string_view>

#include "console/colour.h"
#include "core/text_operations.h"
#include "job/job.h"
#include "screens/title_banner.h"
#include "services/command_tail.h"

namespace quillmark::job {
namespace {

constexpr int list_file_number = 1;

void end_with_backslash(Text& path) {
  if (path.empty() || path[path.length() - 1] != '\\') {
    path = join_text(path, Text("\\"));
  }
}

void set_up_from_list_file(JobServices& services, JobState& state) {
  services::TextFiles& files = services.files;
  services.poll_abort_key();
  // The host's argument as given, for the host file of that name; the command tail for the
  // DOS path it may also be.
  const std::string_view host_name =
      services.arguments.empty() ? std::string_view() : std::string_view(services.arguments[0]);
  files.open_list_file(host_name, state.list_file_name, list_file_number);
  services.poll_abort_key();
  state.comment_dir = files.read_field(list_file_number);
  services.poll_abort_key();
  while (!files.at_end(list_file_number)) {
    services.poll_abort_key();
    // Fields beyond the table's last slot are read and dropped: only the first ten
    // directories are ever worked on, and the table has no room for them.
    Text field = files.read_field(list_file_number);
    if (state.current_index <= DirectoryTable::last_slot) {
      state.table.slot(state.current_index) = std::move(field);
    }
    services.poll_abort_key();
    ++state.current_index;
  }
  services.poll_abort_key();
  state.current_index = 1;
}

void set_up_from_prompts(JobServices& services, JobState& state) {
  console::TextConsole& console = services.console;
  services.poll_abort_key();
  console.clear_viewport();
  services.poll_abort_key();
  console.move_cursor(16, 2);
  services.poll_abort_key();
  console.set_colour(console::colour::blue, std::nullopt);
  services.poll_abort_key();
  services.line_input.read_line("PATH <Drive & Dir> location of QUILLMRK.CMT", state.comment_dir);
  services.poll_abort_key();
  console.move_cursor(17, 2);
  services.poll_abort_key();
  console.set_colour(console::colour::black, std::nullopt);
  services.poll_abort_key();
  services.line_input.read_line("PATH <Drive & Dir> location of files to be updated",
                                state.table.slot(1));
}

}  // namespace

void set_up_job(JobServices& services, JobState& state) {
  services.arm_abort_key();
  services.poll_abort_key();
  state.list_file_name = services::command_tail(services.arguments);
  services.poll_abort_key();
  screens::show_title_banner(services.screen);
  services.poll_abort_key();
  state.current_index = 1;
  services.poll_abort_key();
  if (state.list_file_name.empty()) {
    set_up_from_prompts(services, state);
  } else {
    set_up_from_list_file(services, state);
  }

  services.poll_abort_key();
  services.files.close_all();
  services.poll_abort_key();
  services.console.clear_viewport();
  services.poll_abort_key();
  end_with_backslash(state.table.slot(state.current_index));
  services.poll_abort_key();
  end_with_backslash(state.comment_dir);
  services.poll_abort_key();
}

}  // namespace quillmark::job
