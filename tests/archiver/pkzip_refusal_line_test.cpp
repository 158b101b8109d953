// A refusal is the one line the archiver prints: whatever the arguments hold, it shows
// them without a line break or a control that a terminal would act on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archiver/command_line.h"
#include "archiver/host_path.h"
#include "support/host_files.h"

namespace quillmark::archiver {
namespace {

bool holds_control(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char character) {
    const auto byte = static_cast<unsigned char>(character);
    return byte < 0x20 || byte == 0x7F;
  });
}

TEST(RefusalLine, AnOptionIsShownWithoutControls) {
  const std::vector<std::string> arguments = {"-z", "-\x1b[2J\nX", "A.ZIP"};
  const RefusalOr<CommandLine> parsed = parse_command_line(arguments);
  ASSERT_FALSE(parsed.ok());
  EXPECT_FALSE(holds_control(parsed.error().message)) << parsed.error().message;
  EXPECT_NE(parsed.error().message.find("-?[2J?X"), std::string::npos) << parsed.error().message;
}

TEST(RefusalLine, AnArchiveNameIsShownWithoutControls) {
  const RefusalOr<std::string> resolution =
      dos_path_to_host(testing::HostFiles().files, "C:\\NO\x1b[2JSUCH\r\nDIR\\A.ZIP");
  ASSERT_FALSE(resolution.ok());
  EXPECT_FALSE(holds_control(resolution.error().message)) << resolution.error().message;
  EXPECT_NE(resolution.error().message.find("C:\\NO?[2JSUCH??DIR\\A.ZIP"), std::string::npos)
      << resolution.error().message;
}

}  // namespace
}  // namespace quillmark::archiver
