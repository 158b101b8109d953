// The held input file of the in-process archiver's commands.
#include "interpreter/held_input.h"

namespace quillmark::interpreter {
namespace {

bool same_file_unchanged(const struct stat& held, const struct stat& now) {
  return S_ISREG(now.st_mode) && now.st_dev == held.st_dev && now.st_ino == held.st_ino &&
         now.st_ctim.tv_sec == held.st_ctim.tv_sec && now.st_ctim.tv_nsec == held.st_ctim.tv_nsec;
}

}  // namespace

platform::DosResult<HeldInput::Input> HeldInput::open(platform::HostDosFiles& files,
                                                      std::string_view path) {
  if (held_) {
    // The name as it reaches a file now, through the directories' entries, then what the
    // entry is: one status call in place of an open, a status and a close.
    const platform::DosResult<std::string> host_path = files.host_path(path);
    if (host_path.ok() && host_path.value() == host_path_) {
      const platform::HostResult<struct stat> now = calls_.status(host_path_.c_str());
      if (now && same_file_unchanged(identity_, *now))
        return Input{held_.get(), archiver::InputReading::from_start, platform::OwnedDescriptor()};
    }
    held_.reset();
  }
  const platform::DosResult<int> opened =
      files.open_for_reading(path, platform::ReadFrom::any_file);
  if (!opened.ok()) return opened.error();
  platform::OwnedDescriptor file(platform::HostDosFiles::host_descriptor(opened.value()));
  const platform::HostResult<struct stat> status = calls_.descriptor_status(file.get());
  const platform::DosResult<std::string> host_path = files.host_path(path);
  if (!status || !S_ISREG(status->st_mode) || !host_path.ok())
    return Input{file.get(), archiver::InputReading::onward, std::move(file)};
  held_ = std::move(file);
  identity_ = *status;
  host_path_ = host_path.value();
  return Input{held_.get(), archiver::InputReading::from_start, platform::OwnedDescriptor()};
}

}  // namespace quillmark::interpreter
