// Archives made by the host's own ZIP tools for the archiver's tests. Each is made once
// and kept in the build tree, since the test programs run as many processes and the largest
// takes seconds to make.
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "pkzip_test_tools.h"

namespace pkzip_test {

// Builds ZIP archives by name and keeps them on disk for later calls. A request goes to
// archive_fixture, which returns a stored file if there is one; otherwise make_fixture runs zip or
// python3, or puts a stub in front of another fixture, and the result is renamed into place. The
// script below takes a mode and an output path as its arguments. Contents come from fixed text and
// fixed seeds, so a rebuild packs the same data.
inline constexpr const char* python_maker_script = R"(
import sys, zipfile
mode, out = sys.argv[1], sys.argv[2]
if mode == 'deflated':
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('notes.txt', 'Line of notes\r\n' * 300)
        z.writestr('sub/bytes.bin', bytes(range(256)) * 100)
        z.comment = b'old comment from python\r\nwith \xe4 byte'
elif mode == 'force_zip64':
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        for i in range(3):
            with z.open('wide%d.bin' % i, 'w', force_zip64=True) as f:
                f.write(bytes([i, 7, 9]) * 20000)
elif mode == 'empty':
    zipfile.ZipFile(out, 'w').close()
elif mode == 'many':
    with zipfile.ZipFile(out, 'w', allowZip64=True) as z:
        for i in range(65536):
            z.writestr('e/%05d.txt' % i, b'%d\n' % i)
        z.comment = b'old comment on many entries'
)";

/// Bytes that stand in for a self-extractor's program in front of an archive.
inline Bytes self_extractor_stub() {
  Bytes stub = bytes_of("MZ");
  std::uint32_t state = 12345;
  while (stub.size() < 4000) {
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of a generator modulo a power of two repeat
    // after short periods.
    stub.push_back(static_cast<std::uint8_t>(state >> 16));
  }
  return stub;
}

// Gives zip three kinds of input: repetitive text that deflates well, noise that hardly shrinks,
// and a file of no bytes.
inline void make_source_tree(const std::filesystem::path& tree) {
  std::filesystem::create_directories(tree / "data");
  Bytes readme;
  for (int line = 0; line < 50; ++line) {
    const Bytes text = bytes_of("Read me, line " + std::to_string(line) + "\r\n");
    readme.insert(readme.end(), text.begin(), text.end());
  }
  write_file(tree / "readme.txt", readme);
  Bytes random;
  std::uint32_t state = 99;
  for (int index = 0; index < 100000; ++index) {
    state = state * 1664525u + 1013904223u;
    random.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  write_file(tree / "data" / "random.bin", random);
  write_file(tree / "empty.txt", {});
}

// Declared ahead because make_fixture calls it for a base archive while its definition calls
// make_fixture. The recursion ends after one level, as the bases used are not themselves
// prepended.
std::filesystem::path archive_fixture(const std::string& name);

inline void run_or_throw(const std::vector<std::string>& command, const ProcessOptions& options) {
  const ProcessResult result = run_process(command, options);
  // A child killed by a signal has status -1 and so throws too. The message reads command[1], so a
  // command needs at least two elements.
  if (result.exit_status != 0) throw std::runtime_error("failed: " + command[0] + " " + command[1]);
}

inline void make_fixture(const std::string& name, const std::filesystem::path& scratch,
                         const std::filesystem::path& out) {
  const std::vector<std::string> tree_files{"readme.txt", "data", "empty.txt"};
  auto zip_tree = [&](std::vector<std::string> options) {
    make_source_tree(scratch / "tree");
    std::vector<std::string> command{"zip", "-q", "-r", "-X"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(out.string());
    command.insert(command.end(), tree_files.begin(), tree_files.end());
    // Running inside the tree keeps entry names relative, such as data/random.bin. The output path
    // must therefore be absolute, or zip would resolve it against the tree.
    run_or_throw(command, {{}, scratch / "tree", {}});
  };
  auto prepend_stub = [&](const std::string& base) {
    Bytes bytes = self_extractor_stub();
    const Bytes archive = read_file(archive_fixture(base));
    // The archive's bytes are copied unchanged, so its stored offsets still count from its own
    // start, 4000 bytes short of the positions in the new file.
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    write_file(out, bytes);
  };
  if (name == "zip_plain") {
    zip_tree({});
  } else if (name == "zip_with_comment") {
    zip_tree({});
    // With -z, zip reads the archive comment from standard input.
    run_or_throw({"zip", "-q", "-z", out.string()}, {bytes_of("old comment from zip\n"), {}, {}});
  } else if (name == "zip_forced_zip64") {
    zip_tree({"-fz"});
  } else if (name == "python_deflated" || name == "python_force_zip64" || name == "python_empty" ||
             name == "python_65536_entries") {
    // The last case is python_65536_entries: one entry more than a 16-bit count can hold, which
    // brings in the ZIP64 end records.
    const std::string mode = name == "python_deflated"      ? "deflated"
                             : name == "python_force_zip64" ? "force_zip64"
                             : name == "python_empty"       ? "empty"
                                                            : "many";
    run_or_throw({"python3", "-c", python_maker_script, mode, out.string()}, {});
  } else if (name == "self_extractor_prepended") {
    prepend_stub("zip_with_comment");
  } else if (name == "self_extractor_adjusted") {
    prepend_stub("zip_with_comment");
    // -A rewrites the stored offsets to allow for the 4000 bytes in front.
    run_or_throw({"zip", "-q", "-A", out.string()}, {});
  } else if (name == "python_65536_prepended") {
    prepend_stub("python_65536_entries");
  } else {
    throw std::runtime_error("no such fixture: " + name);
  }
}

/// The path of a made archive; never to be changed by a test, which works on a copy.
inline std::filesystem::path archive_fixture(const std::string& name) {
  // A stored archive is reused on its name alone, so a changed recipe has no effect until this
  // directory is renamed or deleted.
  const std::filesystem::path directory =
      std::filesystem::path(QUILLMARK_BINARY_DIR) / "pkzip-fixtures-v1";
  const std::filesystem::path path = directory / (name + ".zip");
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(directory);
  // Made aside and renamed into place, so that test processes running side by side never
  // see half an archive.
  std::string pattern = (directory / (name + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X's in pattern. The scratch directory lies beside the
  // target, on the same filesystem, as an atomic rename needs.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path scratch = pattern;
  make_fixture(name, scratch, scratch / "out.zip");
  // If two processes build the same fixture, the later rename replaces the earlier file whole.
  std::filesystem::rename(scratch / "out.zip", path);
  std::filesystem::remove_all(scratch);
  return path;
}

}  // namespace pkzip_test
