// Fuzzes the reading of what /proc says a process does, which decides when a child is seen
// waiting for its console. The input is first taken as a stat text and a syscall text, NUL
// between them, which must not crash and whose state is the letter after the last ")";
// then its bytes make a process's stat line as the kernel writes it, with a name of up to
// 15 bytes that may hold anything but NUL, and a syscall line, which must read back as made.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "dos/console_reader.h"
#include "fuzz_require.h"

namespace quillmark::fuzz {
namespace {

using platform::BlockedCall;
using platform::ProcessStatus;

/// Takes `count` bytes from the front of `input` as a little-endian number; zeros past its end.
std::uint64_t take(std::string_view& input, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t index = 0; index < count; ++index) {
    const auto byte = index < input.size() ? static_cast<std::uint8_t>(input[index]) : 0;
    value |= static_cast<std::uint64_t>(byte) << (8 * index);
  }
  input.remove_prefix(std::min(count, input.size()));
  return value;
}

void check_any_text(std::string_view input) {
  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string_view stat = input.substr(0, split);
  const std::string_view syscall = input.substr(std::min(split + 1, input.size()));
  if (const std::optional<ProcessStatus> status = platform::parse_process_status(stat)) {
    require(status->state == stat[stat.rfind(')') + 2],
            "the state is the letter two after the last parenthesis");
  }
  static_cast<void>(platform::parse_blocked_call(syscall));
}

void check_made_lines(std::string_view input) {
  const std::size_t name_bytes = take(input, 1) % 16;
  std::string name(input.substr(0, std::min(name_bytes, input.size())));
  input.remove_prefix(name.size());
  std::replace(name.begin(), name.end(), '\0', ')');
  const char state = static_cast<char>('A' + take(input, 1) % 26);
  const auto pid = static_cast<long>(take(input, 3) % 4194304 + 1);
  const auto parent = static_cast<long>(take(input, 3) % 4194304);
  const auto group = static_cast<long>(take(input, 3) % 4194304);
  const auto session = static_cast<long>(take(input, 3) % 4194304);
  char stat[512];
  std::snprintf(stat, sizeof stat, "%ld (%s) %c %ld %ld %ld 34817 %ld 4194560 96 0 0 0\n", pid,
                name.c_str(), state, parent, group, session, group);
  require(platform::parse_process_status(stat) == ProcessStatus{state, session},
          "a stat line reads back its state and session, whatever the name holds");

  const auto number = static_cast<long>(take(input, 2) % 1024) - 1;
  const unsigned long first = take(input, 8) >> (take(input, 1) % 64);
  char syscall[256];
  std::snprintf(syscall, sizeof syscall, "%ld 0x%lx 0x7ffd6b80 0x1 0x0 0x0 0x0 0x7ffd 0x7f3a\n",
                number, first);
  const int descriptor =
      first <= static_cast<unsigned long>(INT_MAX) ? static_cast<int>(first) : -1;
  require(platform::parse_blocked_call(syscall) == BlockedCall{number, descriptor},
          "a syscall line reads back its call and its first argument as a descriptor");
  require(!platform::parse_blocked_call("running\n"), "a running process is in no call");
}

}  // namespace
}  // namespace quillmark::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmark::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_any_text(input);
  check_made_lines(input);
  return 0;
}
