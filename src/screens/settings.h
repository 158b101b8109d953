// The settings of the screens: the maker's two telephone numbers, each given once here.
#pragma once

#include <string_view>

namespace quillmark::screens {

/// The maker's voice number, shown in the title banner.
inline constexpr std::string_view maker_telephone = "(555) 010-4477";
/// The maker's bulletin board, typed out at the end of the closing message.
inline constexpr std::string_view bulletin_board_telephone = "(555) 010-4478";

}  // namespace quillmark::screens
