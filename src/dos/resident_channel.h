// The messages between the program and its resident command interpreter, the bundled
// interpreter kept running for the whole run: one request per command, passed with the
// descriptors it needs, and the interpreter's answers to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_result.h"
#include "host/owned_descriptor.h"

/// The marker text in the bundled interpreter's ".note.quillmark" section: only a program
/// file that carries it is kept running as the resident interpreter.
#define QUILLMARK_RESIDENT_INTERPRETER_MARKER "QUILLMARK bundled interpreter, resident capable 1"

namespace quillmark::platform {

/// The interpreter's option that makes it resident, followed by its channel's descriptor.
inline constexpr std::string_view resident_option = "--resident";

/// One command for the resident interpreter: what a fresh one would have been started
/// with. The descriptors that come with it, in this order: the command's console (its
/// pseudo-terminal), its working directory, then its standard input and its standard
/// output where those are not the console.
struct ResidentRequest {
  std::vector<std::string> arguments;    // after the program's own name
  std::vector<std::string> environment;  // "NAME=value" each
  bool input_is_console = true;
  bool output_is_console = true;

  std::size_t descriptor_count() const {
    return 2 + (input_is_console ? 0 : 1) + (output_is_console ? 0 : 1);
  }
};

/// The most a request may take, and the most descriptors it carries.
inline constexpr std::size_t largest_resident_request = 64 * 1024;
inline constexpr std::size_t most_resident_descriptors = 4;

std::string encode_resident_request(const ResidentRequest& request);
/// Nothing when `bytes` is not a well-formed request.
std::optional<ResidentRequest> decode_resident_request(std::string_view bytes);

/// The interpreter's answers to a request, in order: accepted or declined at once (a
/// command that would start another program is declined before it has changed anything,
/// and is then started as any program is), and, after an accepted one, ended.
enum class ResidentAnswer : std::uint8_t { accepted = 1, declined = 2, ended = 3 };

/// A message and the descriptors that came with it.
struct ChannelMessage {
  std::string bytes;
  std::vector<OwnedDescriptor> descriptors;
};

/// Sends one message on a SOCK_SEQPACKET socket, with copies of `descriptors`.
HostResult<> send_channel_message(int socket, std::string_view bytes,
                                  std::span<const int> descriptors = {});
/// Receives one message; nothing once the other side has closed the channel. A message
/// longer than `largest`, or with more than `most_descriptors`, is an error (EMSGSIZE),
/// with every descriptor that came with it closed.
HostResult<std::optional<ChannelMessage>> receive_channel_message(int socket, std::size_t largest,
                                                                  std::size_t most_descriptors);

}  // namespace quillmark::platform
