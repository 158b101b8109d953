// Whole files as bytes, for tests that set up and check real directories.
#pragma once

#include <filesystem>
#include <string>

namespace quillmark::testing {

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace quillmark::testing
