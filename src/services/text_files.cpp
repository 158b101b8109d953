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

// Maps file numbers to open files and turns refused DOS operations into the program's failures.
// Opening resolves the name, checks the number, claims store room and only then asks for a handle.
// The `TextFile` put in `open_files_` then owns both handle and room, so dropping the map entry
// releases them. Reads look the number up and pass the file to the free reader functions, while
// deleting compares its targets with the paths of the files still open.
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
  // The backslash is kept so that a name can be appended directly. Without one, `npos + 1` wraps
  // to 0 and the result is empty.
  return path.substr(0, path.find_last_of('\\') + 1);
}

}  // namespace

bool is_deleted_by_name(const platform::DosDirectoryEntry& entry) {
  return !entry.hidden && (!entry.directory || entry.link);
}

TextFiles::TextFiles(platform::DosFiles& files, TextStore& store) : files_(files), store_(store) {}

TextFiles::~TextFiles() {
  close_all();
}

void TextFiles::open_text_file(const Text& name, int number, platform::ReadFrom from,
                               std::source_location site) {
  if (name.empty()) fatal_error(Failure::bad_file_name_or_number, site);
  ResolvedName resolved = resolved_or_fail(files_, name, site);
  if (resolved.wildcards != Wildcards::none) fatal_error(Failure::bad_file_name, site);
  check_number_free(number, site);
  // Claimed before the open, so that running out of room leaves no handle behind. For
  // `C:\ZIPS\A.LST` it is 512 + 13 = 525 bytes.
  StoreReservation block(store_, file_buffer_bytes + resolved.path.size(), site);
  platform::DosResult<int> opened = files_.open_for_reading(resolved.path, from);
  if (!opened) fatal_error(open_failure(opened.error()), host_cause(name, opened.error()), site);
  open_files_[number] =
      std::make_unique<TextFile>(files_, *opened, std::move(resolved.path), std::move(block));
}

void TextFiles::open_list_file(std::string_view host_name, const Text& dos_name, int number,
                               std::source_location site) {
  check_number_free(number, site);
  // Both ways of opening end here, so the byte limit applies whichever name was found.
  const auto keep = [&](int handle, std::string path, StoreReservation block) {
    open_files_[number] = std::make_unique<TextFile>(files_, handle, std::move(path),
                                                     std::move(block), list_file_byte_limit);
  };
  // The host's own name first: a Unix user names files as the host does.
  const bool host_name_tried = !host_name.empty();
  // A failure names the list file as it was given.
  const std::string subject =
      platform::printable_text(host_name_tried ? host_name : dos_name.view());
  const auto fail = [&](Failure failure, platform::DosError error) {
    fatal_error(failure, HostCause{subject, platform::host_cause_text(error)}, site);
  };
  if (host_name_tried) {
    StoreReservation block(store_, file_buffer_bytes + host_name.size(), site);
    const platform::DosResult<int> opened =
        files_.open_host_file_for_reading(host_name, platform::ReadFrom::file_or_pipe);
    if (opened) return keep(*opened, std::string(host_name), std::move(block));
    const platform::DosError error = opened.error();
    // Only a name that leads nowhere goes on to the DOS attempt; a host file that exists but is
    // refused ends the search with its own failure. The room claimed for the host name is given
    // back at the end of this block, before the DOS path claims its own.
    if (error != platform::DosError::file_not_found && error != platform::DosError::path_not_found)
      fail(open_failure(error), error);
  }
  // Then the name as a DOS path. One that is no DOS name at all names nothing on the host
  // either, which is what the user is told.
  if (dos_name.empty()) fatal_error(Failure::bad_file_name_or_number, site);
  auto resolved = resolve_file_name(dos_name.view(), files_.current_drive(),
                                    [this](char drive) { return files_.current_directory(drive); });
  if (!resolved) {
    // Only a malformed name is reported as not found, and only if a host name was tried first;
    // other resolution failures keep their own meaning.
    const bool no_dos_name = resolved.error() == Failure::bad_file_name;
    if (no_dos_name && host_name_tried)
      fail(Failure::file_not_found, platform::DosError::file_not_found);
    fatal_error(resolved.error(), site);
  }
  // A host file really called `*.LST` would have been opened above, so here the wildcards can only
  // be a pattern, which cannot name one list.
  if (resolved->wildcards != Wildcards::none) {
    if (host_name_tried) fail(Failure::file_not_found, platform::DosError::file_not_found);
    fatal_error(Failure::bad_file_name, site);
  }
  StoreReservation block(store_, file_buffer_bytes + resolved->path.size(), site);
  const platform::DosResult<int> opened =
      files_.open_for_reading(resolved->path, platform::ReadFrom::file_or_pipe);
  if (!opened) fail(open_failure(opened.error()), opened.error());
  keep(*opened, std::move(resolved->path), std::move(block));
}

Text TextFiles::read_field(int number, std::source_location site) {
  // The qualifier is needed: inside the class, the plain name finds this member and not the free
  // function.
  return services::read_field(open_file(number, site), site);
}

Text TextFiles::read_text_line(int number, std::source_location site) {
  return services::read_text_line(open_file(number, site), site);
}

Flag TextFiles::at_end(int number, std::source_location site) {
  return services::at_end(open_file(number, site), site);
}

void TextFiles::close_all() {
  // Destroying each `TextFile` closes its handle and returns its block, and every number is free
  // again.
  open_files_.clear();
}

void TextFiles::delete_file(const Text& name, std::source_location site) {
  ResolvedName resolved = resolved_or_fail(files_, name, site);
  auto found = files_.find(resolved.path);
  if (!found) fatal_error(find_failure(found.error()), host_cause(name, found.error()), site);
  std::vector<platform::DosDirectoryEntry> matches;
  for (platform::DosDirectoryEntry& entry : *found) {
    if (is_deleted_by_name(entry)) matches.push_back(std::move(entry));
  }
  // Tested after filtering, so a pattern that matches only directories or hidden files also counts
  // as finding nothing.
  if (matches.empty()) fatal_error(Failure::file_not_found, site);
  const std::string directory = directory_part(resolved.path);
  // Each entry is checked just before its own removal, not all in advance. With A.ZIP, a read-only
  // B.ZIP and C.ZIP found in that order, A.ZIP is gone and C.ZIP untouched when B.ZIP stops the
  // run.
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

void TextFiles::check_number_free(int number, std::source_location site) const {
  if (number < lowest_file_number || number > highest_file_number) {
    fatal_error(Failure::bad_file_name_or_number, site);
  }
  // Without this, storing under a number in use would replace its `TextFile` and close a file
  // still being read.
  if (open_files_.contains(number)) fatal_error(Failure::file_already_open, site);
}

TextFile& TextFiles::open_file(int number, std::source_location site) {
  auto found = open_files_.find(number);
  // No range check is needed, as numbers outside the range never enter the map. The returned
  // reference holds until `close_all`.
  if (found == open_files_.end()) fatal_error(Failure::bad_file_name_or_number, site);
  return *found->second;
}

bool TextFiles::is_open_under(std::string_view resolved_path) const {
  for (const auto& [number, file] : open_files_) {
    // Compares whole paths character for character, so the caller must join directory and name
    // first.
    if (file->resolved_path() == resolved_path) return true;
  }
  return false;
}

}  // namespace quillmark::services
