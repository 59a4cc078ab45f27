// What the message-window bodies share between their files.
#pragma once

#include "libs/parts/parts_lib.h"

namespace libs::parts_lib {

// The names of the two script functions a new line of a message window asks:
// the text speed rate (no arguments, a float) and the read-text colour (three
// by-reference ints, seeded with the window's font colour).
inline constexpr std::string_view kSpeedRateFunction = "message::detail::GetMessageSpeedRate";
inline constexpr std::string_view kReadColorFunction = "message::detail::GetReadMessageTextColor";

// SetMessageWindowText, the one message-window body that runs script code.
void add_set_message_window_text_body(BodyTable& table);

}  // namespace libs::parts_lib
