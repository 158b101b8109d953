// Whole files as bytes, for tests that set up and check real directories.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace quillmark::testing {

/// Writes `bytes` as the whole file; throws when it cannot.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
/// The names of the entries of `directory`, in order.
std::set<std::string> names_in(const std::filesystem::path& directory);

}  // namespace quillmark::testing
