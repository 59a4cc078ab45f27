// The record-stream form of GUI-editor activity data: a little-endian record
// stream behind a size word and zlib. Every count comes from the data, so the
// reader reserves room for a list only as far as the remaining bytes could
// hold its elements (and a few thousand at most); past that each list grows as
// its elements are read, and a count the remaining bytes cannot satisfy fails
// when they run out. A declared size above kMaxPayload is refused before
// anything is allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/buffer.h"
#include "core/encoding.h"
#include "parts/activity_desc.h"

namespace parts::activity_stream {

// Editor screens inflate to a few hundred kilobytes; 64 MiB leaves room for
// any real one while a forged size word cannot make the reader ask for 4 GiB.
constexpr uint32_t kMaxPayload = 64u * 1024 * 1024;

// The activity in the bytes (size word and zlib data), or none.
std::optional<ActivityDesc> parse(std::span<const uint8_t> bytes, core::TextEncoding encoding);
// The activity in an inflated payload, or none.
std::optional<ActivityDesc> read_activity(std::span<const uint8_t> payload, core::TextEncoding encoding);

// The primitive readers and skippers, over a cursor; false or none on any
// short read, missing string end or negative count.
std::optional<std::vector<core::VexlonString>> read_string_list(core::Buffer& b);
std::optional<std::vector<int32_t>> read_int_list(core::Buffer& b);
std::optional<WidgetColor> read_rgb(core::Buffer& b);
std::optional<AreaDesc> read_rect(core::Buffer& b);
std::optional<TextStyleDesc> read_text_style(core::Buffer& b);
std::optional<TextStyleDesc> read_text_style_spaced(core::Buffer& b);
bool skip_signature(core::Buffer& b, std::string_view signature);
bool skip_int_array(core::Buffer& b);
bool skip_item_list(core::Buffer& b);
bool skip_item_lists(core::Buffer& b);
std::optional<ActivityPartDesc> read_part(core::Buffer& b, core::TextEncoding encoding);
// The same into a part description in place (false on failure).
bool read_part_into(core::Buffer& b, core::TextEncoding encoding, ActivityPartDesc& part);
std::optional<StateContentDesc> read_state_content(core::Buffer& b);

}  // namespace parts::activity_stream
