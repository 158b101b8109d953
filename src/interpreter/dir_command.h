// The built-in DIR: lists the entries of a directory that match a pattern, through the
// DOS file services, in DOS's layout.
#pragma once

#include <string>
#include <vector>

#include "dos/host_dos_files.h"
#include "host/byte_stream.h"

namespace quillmark::interpreter {

/// Where DIR looks: the directory as typed ("" for the current one) and the pattern.
struct DirTarget {
  std::string directory;
  std::string pattern;
  friend bool operator==(const DirTarget&, const DirTarget&) = default;
};

/// Splits DIR's first argument into directory and pattern. `names_directory` tells whether
/// the whole argument names an existing directory ("DIR C:\ZIPS" lists C:\ZIPS\*.*). A
/// pattern without an extension stands for all extensions, as DIR has it ("DIR A" is A.*).
DirTarget dir_target(const std::string& argument, bool names_directory);

/// Runs DIR on the path its arguments make, joined by single blanks, and writes the
/// listing to `output`. The result is the exit status: 0 when entries were listed, 1 otherwise.
int run_dir(platform::HostDosFiles& files, const std::vector<std::string>& arguments,
            platform::ByteSink& output);

}  // namespace quillmark::interpreter
