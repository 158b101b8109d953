// Opening, reading, closing and deleting files through the DOS file services.
#include "services/text_files.h"

#include <string>
#include <vector>

#include "core/failure.h"
#include "dos/host_dos_errors.h"
#include "host/utf8.h"
#include "services/dos_failures.h"
#include "services/resolve_file_name.h"
#include "services/text_readers.h"

namespace quillmark::services {
namespace {

ResolvedName resolved_or_fail(const platform::DosFiles& files, const Text& name,
                              std::source_location site) {
  auto result = resolve_file_name(name.view(), files.current_drive(),
                                  [&files](char drive) { return files.current_directory(drive); });
  if (!result) fatal_error(result.error(), site);
  return std::move(result).value();
}

// What a refused file operation is about on the host: the file as it was named, and the
// cause.
HostCause host_cause(const Text& name, platform::DosError error) {
  return {platform::printable_text(name.view()), platform::host_cause_text(error)};
}

/// "C:\ZIPS\" for "C:\ZIPS\*.ZIP": where the matches of a pattern lie.
std::string directory_part(const std::string& path) {
  return path.substr(0, path.find_last_of('\\') + 1);
}

}  // namespace

TextFiles::TextFiles(platform::DosFiles& files, TextStore& store) : files_(files), store_(store) {}

TextFiles::~TextFiles() {
  close_all();
}

void TextFiles::open_text_file(const Text& name, int number, platform::ReadFrom from,
                               std::source_location site) {
  if (name.empty()) fatal_error(Failure::bad_file_name_or_number, site);
  ResolvedName resolved = resolved_or_fail(files_, name, site);
  if (resolved.wildcards != Wildcards::none) fatal_error(Failure::bad_file_name, site);
  if (number < lowest_file_number || number > highest_file_number) {
    fatal_error(Failure::bad_file_name_or_number, site);
  }
  if (open_files_.contains(number)) fatal_error(Failure::file_already_open, site);
  StoreReservation block(store_, file_buffer_bytes + resolved.path.size(), site);
  platform::DosResult<int> opened = files_.open_for_reading(resolved.path, from);
  if (!opened) fatal_error(open_failure(opened.error()), host_cause(name, opened.error()), site);
  open_files_[number] =
      std::make_unique<TextFile>(files_, *opened, std::move(resolved.path), std::move(block));
}

Text TextFiles::read_field(int number, std::source_location site) {
  return services::read_field(open_file(number, site), site);
}

Text TextFiles::read_text_line(int number, std::source_location site) {
  return services::read_text_line(open_file(number, site), site);
}

Flag TextFiles::at_end(int number, std::source_location site) {
  return services::at_end(open_file(number, site), site);
}

void TextFiles::close_all() {
  open_files_.clear();
}

void TextFiles::delete_file(const Text& name, std::source_location site) {
  ResolvedName resolved = resolved_or_fail(files_, name, site);
  auto found = files_.find(resolved.path);
  if (!found) fatal_error(find_failure(found.error()), host_cause(name, found.error()), site);
  std::vector<platform::DosDirectoryEntry> matches;
  for (platform::DosDirectoryEntry& entry : *found) {
    if (!entry.directory && !entry.hidden) matches.push_back(std::move(entry));
  }
  if (matches.empty()) fatal_error(Failure::file_not_found, site);
  const std::string directory = directory_part(resolved.path);
  for (const platform::DosDirectoryEntry& entry : matches) {
    const std::string path = directory + entry.name;
    if (is_open_under(path)) fatal_error(Failure::file_already_open, site);
    // DOS refuses to delete a read-only file whatever the host would allow.
    if (entry.read_only) {
      fatal_error(Failure::path_file_access_error,
                  {platform::printable_text(name.view()), "read-only"}, site);
    }
    platform::DosError error = files_.remove(path);
    if (error != platform::DosError::none)
      fatal_error(remove_failure(error), host_cause(name, error), site);
  }
}

TextFile& TextFiles::open_file(int number, std::source_location site) {
  auto found = open_files_.find(number);
  if (found == open_files_.end()) fatal_error(Failure::bad_file_name_or_number, site);
  return *found->second;
}

bool TextFiles::is_open_under(std::string_view resolved_path) const {
  for (const auto& [number, file] : open_files_) {
    if (file->resolved_path() == resolved_path) return true;
  }
  return false;
}

}  // namespace quillmark::services
