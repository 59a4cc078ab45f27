// Fuzz target: arbitrary bytes as a save-folder file under a name the first
// byte picks (one per classification rule). A description has exactly its
// nine keys, a known format with its role, the slot the name carries, text
// that dumps as strict UTF-8, and a thumbnail whose base64 is a PNG of the
// stated size, at most 480 on a side.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/inspect.h"
#include "formats/cg/cg.h"

namespace {

constexpr std::array<std::string_view, 12> kNames = {
    "sv01.asd",  "MsgSkip.asd", "WindowSetting.json",   "sv02.xpe", "cg05.png", "thumb.qnt",
    "gsave.asd", "pass.psr",    "CommonSystemData.sav", "sv1.rsm",  "st3.json", "x.tmp"};

std::vector<uint8_t> unbase64(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      __builtin_trap();
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view name = kNames[data[0] % kNames.size()];
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  auto record = engine::inspect::inspect_save_file(name, bytes);
  if (!record) return 0;
  static const std::vector<std::string> kKeys = {
      "comments",        "format", "key", "role", "slot", "thumbnail_height", "thumbnail_png_base64",
      "thumbnail_width", "valid"};
  std::vector<std::string> keys;
  for (const auto& [k, v] : record->items()) keys.push_back(k);
  if (keys != kKeys || (*record)["valid"] != true || !(*record)["comments"].is_array()) __builtin_trap();
  // Strict dump: every text is valid UTF-8.
  (void)record->dump();

  static const std::set<std::string> kFormats = {"msgskip", "settings",    "xpe",         "image",
                                                 "gsave",   "data",        "psr",         "csd",
                                                 "rsave",   "json_resume", "json_global", "serialize_struct"};
  const std::string format = (*record)["format"];
  if (!kFormats.contains(format)) __builtin_trap();
  const auto slot = engine::inspect::slot_from_file_name(name);
  const nlohmann::json& got_slot = (*record)["slot"];
  const std::string role = (*record)["role"];
  if (format != "msgskip" && format != "settings" && format != "csd") {
    if (slot ? got_slot != *slot : !got_slot.is_null()) __builtin_trap();
  }
  if (format == "image") {
    if (role != "thumbnail") __builtin_trap();
    const int w = (*record)["thumbnail_width"];
    const int h = (*record)["thumbnail_height"];
    if (w < 1 || h < 1 || std::max(w, h) > engine::inspect::kThumbnailMaxSide) __builtin_trap();
    const std::vector<uint8_t> png = unbase64((*record)["thumbnail_png_base64"].get<std::string>());
    auto image = cg::decode(png);
    if (!image || image->width != w || image->height != h) __builtin_trap();
  } else if (!(*record)["thumbnail_png_base64"].is_null()) {
    __builtin_trap();
  }
  return 0;
}
