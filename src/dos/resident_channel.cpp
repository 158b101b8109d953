// Requests and answers of the resident interpreter, and their passage over its channel.
#include "dos/resident_channel.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace quillmark::platform {
namespace {

// Turns a resident request into bytes and back, and passes messages with open descriptors over a
// socket. The encoding is one flag byte, then the arguments, then the environment, each list as a
// count followed by length-prefixed strings. Decoding takes them in that same order and yields a
// request only when nothing is left over. Sending and receiving do not look into the bytes: they
// limit sizes and descriptor counts and report failures as host errors.
constexpr std::uint8_t input_is_console_flag = 1;
constexpr std::uint8_t output_is_console_flag = 2;

void put_count(std::string& out, std::size_t value) {
  // Lowest byte first, always four bytes: 258 becomes 2, 1, 0, 0. The value must fit in 32 bits,
  // as higher bits are not written.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

void put_strings(std::string& out, const std::vector<std::string>& strings) {
  put_count(out, strings.size());
  for (const std::string& text : strings) {
    put_count(out, text.size());
    out += text;
  }
}

/// Reads what put_count and put_strings wrote, refusing anything that runs past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::size_t> count() {
    if (bytes_.size() < 4) return std::nullopt;
    std::size_t value = 0;
    for (int index = 0; index < 4; ++index)
      value |= std::size_t{static_cast<unsigned char>(bytes_[index])} << (8 * index);
    bytes_.remove_prefix(4);
    return value;
  }
  std::optional<std::vector<std::string>> strings() {
    const std::optional<std::size_t> number = count();
    // Each string takes at least its length's four bytes.
    if (!number || *number > bytes_.size() / 4) return std::nullopt;
    std::vector<std::string> result;
    // The check above bounds this reservation by the input's real size: with 12 bytes left, a
    // count above 3 is refused before any memory is asked for.
    result.reserve(*number);
    for (std::size_t index = 0; index < *number; ++index) {
      const std::optional<std::size_t> length = count();
      if (!length || *length > bytes_.size()) return std::nullopt;
      result.emplace_back(bytes_.substr(0, *length));
      bytes_.remove_prefix(*length);
    }
    return result;
  }
  std::optional<std::uint8_t> byte() {
    if (bytes_.empty()) return std::nullopt;
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }
  bool at_end() const { return bytes_.empty(); }

 private:
  // What is still unread; reads take from its front. A failed read may already have consumed a
  // count, so decoding must stop there.
  std::string_view bytes_;
};

}  // namespace

std::string encode_resident_request(const ResidentRequest& request) {
  std::string out;
  out.push_back(static_cast<char>((request.input_is_console ? input_is_console_flag : 0) |
                                  (request.output_is_console ? output_is_console_flag : 0)));
  put_strings(out, request.arguments);
  put_strings(out, request.environment);
  return out;
}

std::optional<ResidentRequest> decode_resident_request(std::string_view bytes) {
  Reader reader(bytes);
  const std::optional<std::uint8_t> flags = reader.byte();
  // Any bit besides the two known flags refuses the request: 3 passes, 4 does not.
  if (!flags || (*flags & ~(input_is_console_flag | output_is_console_flag)) != 0)
    return std::nullopt;
  std::optional<std::vector<std::string>> arguments = reader.strings();
  if (!arguments) return std::nullopt;
  std::optional<std::vector<std::string>> environment = reader.strings();
  if (!environment || !reader.at_end()) return std::nullopt;
  for (const std::vector<std::string>* list : {&*arguments, &*environment}) {
    for (const std::string& text : *list) {
      // A length-prefixed string can carry a zero byte, but as a C string it would end early
      // there.
      if (text.find('\0') != std::string::npos) return std::nullopt;
    }
  }
  ResidentRequest request;
  request.arguments = std::move(*arguments);
  request.environment = std::move(*environment);
  request.input_is_console = (*flags & input_is_console_flag) != 0;
  request.output_is_console = (*flags & output_is_console_flag) != 0;
  return request;
}

HostResult<> send_channel_message(int socket, std::string_view bytes,
                                  std::span<const int> descriptors) {
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * most_resident_descriptors)]{};
  if (descriptors.size() > most_resident_descriptors) return HostError{"sendmsg", EINVAL};
  if (!descriptors.empty()) {
    message.msg_control = control;
    // Must be set before CMSG_FIRSTHDR, which returns null when the length has no room for a
    // header. CMSG_SPACE counts the trailing padding, CMSG_LEN below does not.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
  }
  for (;;) {
    // With MSG_NOSIGNAL a peer that has closed gives EPIPE here instead of a SIGPIPE that could
    // end the process.
    const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent >= 0) {
      if (static_cast<std::size_t>(sent) != bytes.size()) return HostError{"sendmsg", EMSGSIZE};
      return Done{};
    }
    if (errno != EINTR) return HostError{"sendmsg", errno};
  }
}

HostResult<std::optional<ChannelMessage>> receive_channel_message(int socket, std::size_t largest,
                                                                  std::size_t most_descriptors) {
  ChannelMessage received;
  // One byte more than allowed, so that a longer message shows as cut; left unfilled, as
  // only what arrives is kept.
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(largest + 1);
  iovec part{buffer.get(), largest + 1};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * most_resident_descriptors)]{};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t count;
  do {
    // Close-on-exec is set as the descriptors arrive, leaving no moment in which a program started
    // by another thread could inherit them.
    count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return HostError{"recvmsg", errno};
  // The kernel has already opened the passed descriptors in this process, so they are collected
  // before any check below can refuse the message.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len includes the header: for two 4-byte descriptors, 8 bytes remain after CMSG_LEN(0)
    // is taken off, giving 2.
    const std::size_t number = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t index = 0; index < number; ++index) {
      int descriptor;
      std::memcpy(&descriptor, CMSG_DATA(header) + index * sizeof(int), sizeof(int));
      received.descriptors.emplace_back(descriptor);
    }
  }
  // A closed peer shows as zero bytes; that is a success holding no message, not an error. An
  // empty message without descriptors reads the same.
  if (count == 0 && received.descriptors.empty()) return std::optional<ChannelMessage>();
  // With a largest of 100, a 101-byte message fills the buffer without being cut, so the count
  // catches it; a longer one sets MSG_TRUNC.
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 ||
      static_cast<std::size_t>(count) > largest || received.descriptors.size() > most_descriptors)
    return HostError{"recvmsg", EMSGSIZE};
  received.bytes.assign(buffer.get(), static_cast<std::size_t>(count));
  return std::optional<ChannelMessage>(std::move(received));
}

}  // namespace quillmark::platform
