// The CG names of a widget's states: a base name followed by state words
// ("／通常", "／オン", ...) in Japanese or Chinese, encoded in the code page
// the base name was written in, and the guess of that code page from a
// name's bytes.
#pragma once

#include <array>
#include <string_view>

#include "core/encoding.h"
#include "core/vexlon_string.h"

namespace parts::pactex {

// `base` followed by the UTF-8 suffix in `encoding`; empty when `base` is.
core::VexlonString join_name(const core::VexlonString& base, std::string_view suffix_utf8, core::TextEncoding encoding);

// Normal, on-cursor and key-down names of a button; `language` 0 is
// Japanese, any other value Chinese.
std::array<core::VexlonString, 3> button_state_names(const core::VexlonString& base, core::TextEncoding encoding,
                                                     int32_t language);
// Normal, checked, on-cursor and disabled names of a check box.
std::array<core::VexlonString, 4> check_box_state_names(const core::VexlonString& base, core::TextEncoding encoding,
                                                        int32_t language);

// The code page a name's bytes most likely are in: Shift-JIS when they hold
// more kana than GBK hanzi, GBK (or CP949 when that is the default and the
// pairs fit its hangul) when fewer, the default when as many.
core::TextEncoding pick_state_names(const core::VexlonString& name, core::TextEncoding default_encoding);

}  // namespace parts::pactex
