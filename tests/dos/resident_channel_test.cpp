// The resident interpreter's requests: what is encoded comes back exactly, and anything
// cut short, padded or flagged otherwise is refused rather than half read.
#include "dos/resident_channel.h"

#include <gtest/gtest.h>

namespace quillmark::platform {
namespace {

TEST(ResidentChannel, ARequestComesBackExactlyAndADamagedOneIsRefused) {
  ResidentRequest request;
  request.arguments = {"/C", "PKZIP -k -z A.ZIP <CMT\\QUILLMRK.CMT > NUL", ""};
  request.environment = {"PATH=/bin", "TERM=dumb", "EMPTY="};
  request.input_is_console = false;
  const std::string bytes = encode_resident_request(request);

  const std::optional<ResidentRequest> decoded = decode_resident_request(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->arguments, request.arguments);
  EXPECT_EQ(decoded->environment, request.environment);
  EXPECT_FALSE(decoded->input_is_console);
  EXPECT_TRUE(decoded->output_is_console);
  EXPECT_EQ(decoded->descriptor_count(), 3u);

  for (std::size_t size = 0; size < bytes.size(); ++size)
    EXPECT_FALSE(decode_resident_request(bytes.substr(0, size))) << "cut to " << size;
  EXPECT_FALSE(decode_resident_request(bytes + '\0')) << "padded";
  std::string unknown_flag = bytes;
  unknown_flag[0] = static_cast<char>(unknown_flag[0] | 0x04);
  EXPECT_FALSE(decode_resident_request(unknown_flag));
  // A NUL inside a string would cut it short for the C library: refused.
  ResidentRequest with_nul = request;
  with_nul.environment.push_back(std::string("A=b\0c", 5));
  EXPECT_FALSE(decode_resident_request(encode_resident_request(with_nul)));
  // A count far beyond the bytes there are is not taken at its word.
  std::string huge = bytes;
  huge.replace(1, 4, "\xff\xff\xff\x7f", 4);
  EXPECT_FALSE(decode_resident_request(huge));
}

}  // namespace
}  // namespace quillmark::platform
