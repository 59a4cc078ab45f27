// The game summary JSON and the save-file description: the classification of
// one save-folder file by name and content, its slot, comments and thumbnail.
#include "engine/inspect.h"

#include <algorithm>
#include <array>

#include "config/encoding_detect.h"
#include "core/ascii.h"
#include "core/hostpath.h"
#include "core/utf8.h"
#include "engine/boot.h"
#include "formats/cg/cg.h"
#include "save/budget.h"
#include "save/gd.h"
#include "save/global_format.h"
#include "save/json_global.h"
#include "save/json_read.h"
#include "save/json_resume.h"
#include "save/rsm.h"

namespace engine {

namespace {
// Builds the JSON the host reads about a game and about single save files. For a save file,
// inspect_save_file runs an ordered chain of tests, names first and leading bytes after them; the
// first test that matches decides, and a reader that then refuses the bytes ends the search with
// none. The describe functions fill a record that already holds defaults, so a key they leave
// alone stays null or empty. They write to it only once their reader has accepted the bytes.
const char* encoding_name(core::TextEncoding e) {
  switch (e) {
    case core::TextEncoding::Gbk: return "GBK";
    case core::TextEncoding::Cp949: return "CP949";
    case core::TextEncoding::Cp1251: return "CP1251";
    case core::TextEncoding::Utf8: return "UTF-8";
    // An encoding without a case of its own is also reported as Shift_JIS, so a new enumerator
    // that needs another name needs a case above.
    default: return "Shift_JIS";
  }
}
}  // namespace

std::string game_title_json(const GameInfo& info) {
  nlohmann::json j = nlohmann::json::object();
  j["ain_display_name"] = info.ain_display_name;
  j["ain_name"] = inspect::file_name_string(info.ain_path);
  j["ain_version"] = info.ain_version;
  j["archives"] = info.archives;
  j["code_name"] = info.code_name;
  j["encoding"] = encoding_name(info.encoding);
  j["hll_libraries"] = info.hll_libraries;
  j["ini_name"] = inspect::file_name_string(info.ini_path);
  j["ok"] = true;
  j["title"] = info.title;
  j["title_from_metadata"] = info.title_from_metadata;
  j["unsupported"] = info.unsupported;
  j["uses_3d"] = info.uses_3d;
  j["view_height"] = info.view_height;
  j["view_width"] = info.view_width;
  j["warnings"] = info.warnings;
  // Texts are already UTF-8 with invalid bytes replaced; replace again rather
  // than fail should anything slip through.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace inspect {

namespace {

using nlohmann::json;

// The extensions under which a save folder keeps pictures (thumbnails of slots).
constexpr std::array<std::string_view, 9> kImageExtensions = {"png", "qnt", "ajp",  "bmp", "jpg",
                                                              "dcf", "pcf", "jpeg", "webp"};

// The size test comes first because std::equal would otherwise read past a short file. The cast
// matters for bytes from 0x80 up, which a signed char would hold as negative. A magic with a zero
// byte in it must be passed with its length, since a view made from a plain literal ends at the
// first zero.
bool begins_with(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(),
                                                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Little-endian: the bytes 10 02 00 00 (hex) give 0x210, or 528. Nothing is checked here, so the
// caller must know that four bytes stand at `at`.
uint32_t word_at(std::span<const uint8_t> bytes, std::size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// A settings file with a sized body: a non-zero word at 8 and, at 12, the
// length of everything after the 16-byte header.
bool sized_body_matches(std::span<const uint8_t> bytes) {
  // A 40-byte file must hold 24 at offset 12. Callers check for at least 16 bytes first; with
  // fewer, the reads would run past the end and the subtraction would wrap.
  return word_at(bytes, 8) != 0 && word_at(bytes, 12) == bytes.size() - 16;
}

// Decoding first lets the test see whole code points rather than the bytes of a longer character.
// Empty text counts as blank, because all_of is true over nothing.
bool is_blank(std::string_view utf8) {
  const std::u32string codes = core::utf8::decode(utf8);
  return std::all_of(codes.begin(), codes.end(), core::utf8::is_white_space);
}

std::string decode_text(const core::VexlonString& text, core::TextEncoding encoding) {
  return core::encoding::decode(text.bytes(), encoding);
}

// The binary resume save's header: key and comments in the encoding the
// save-text rule finds for all of them together.
bool describe_rsm(json& record, std::span<const uint8_t> image, std::optional<int32_t> slot) {
  auto save = save::read_rsm_resume_save(image, true);
  if (!save) return false;
  const core::TextEncoding encoding = config::detect::guess_save_encoding_many(&save->key, save->comments);
  record["format"] = "rsave";
  record["key"] = decode_text(save->key, encoding);
  record["comments"] = decode_comments(save->comments, encoding);
  set_slot_role(record, slot);
  return true;
}

// Unpacks the container and classifies what is inside. Only a failed unpacking, or an RSM payload
// that its reader refuses, makes the file unrecognised.
bool describe_gd(json& record, std::span<const uint8_t> bytes, std::optional<int32_t> slot) {
  auto blob = save::GdBlob::decode(bytes);
  if (!blob) return false;
  const std::span<const uint8_t> payload = blob->unpacked;
  // Returned directly: a payload that starts as a resume save but does not read as one is refused,
  // not tried as a global save.
  if (begins_with(payload, std::string_view("RSM\0", 4))) return describe_rsm(record, payload, slot);
  if (auto global = save::read_global_save(payload)) {
    record["format"] = "gsave";
    record["key"] = decode_text(global->key, config::detect::guess_save_encoding(global->key.bytes()));
  } else {
    // A payload of neither kind is still listed, with its key left null.
    record["format"] = "data";
  }
  set_slot_role(record, slot);
  return true;
}

bool describe_image(json& record, std::span<const uint8_t> bytes, std::optional<int32_t> slot) {
  auto image = cg::decode(core::Bytes(bytes.data(), bytes.size()));
  if (!image || !image->pixels) return false;
  auto thumb = save_thumbnail(*image->pixels, image->width, image->height);
  if (!thumb) return false;
  record["format"] = "image";
  record["role"] = "thumbnail";
  // The slot is set by hand because set_slot_role would overwrite the role just given. Both
  // branches are wrapped in json, as the conditional operator needs one common type.
  record["slot"] = slot ? json(*slot) : json(nullptr);
  record["thumbnail_png_base64"] = base64(thumb->png);
  record["thumbnail_width"] = thumb->width;
  record["thumbnail_height"] = thumb->height;
  return true;
}

// The global form is tried first: the resume reader skips members it does
// not know and needs nothing but "key", so it would take every global save
// for a resume save; a global save needs its "globals", which no resume save
// has. Each reader holds the text, its document and what it makes to the
// budget, so a file whose document would pass it is not recognised.
bool describe_json(json& record, std::span<const uint8_t> bytes, std::optional<int32_t> slot, std::size_t budget) {
  // One budget per reader, so that whatever the global reader counted before giving up does not
  // reduce what the resume reader may use.
  save::SaveBudget global_budget(budget);
  save::SaveBudget resume_budget(budget);
  if (auto global = save::read_json_global_save(bytes, global_budget)) {
    record["format"] = "json_global";
    record["key"] = global->key;
  } else if (auto resume = save::read_json_resume_save(bytes, resume_budget)) {
    record["format"] = "json_resume";
    record["key"] = resume->key;
    record["comments"] = resume->comments.value_or(std::vector<std::string>{});
  } else if (auto comment = read_struct_file_comment(bytes, budget)) {
    record["format"] = "serialize_struct";
    // A struct file without a comment yields an empty string, which is blank, so the file is
    // recognised and its comment list stays empty.
    record["comments"] = is_blank(*comment) ? json::array() : json::array({*comment});
  } else {
    return false;
  }
  set_slot_role(record, slot);
  return true;
}

}  // namespace

// Counts digits backwards from the first dot, or from the end of a name without one. "save012.dat"
// gives 12, while "save.012" gives none because its digits follow the dot.
std::optional<int32_t> slot_from_file_name(std::string_view file_name) {
  const auto dot = file_name.find('.');
  const std::string_view head = file_name.substr(0, dot);
  std::size_t digits = 0;
  while (digits < head.size() && head[head.size() - 1 - digits] >= '0' && head[head.size() - 1 - digits] <= '9')
    ++digits;
  // Longer runs are refused, not shortened. Six digits reach 999999 at most, so the sum below
  // cannot overflow.
  if (digits == 0 || digits > 6) return std::nullopt;
  int32_t v = 0;
  for (char c : head.substr(head.size() - digits)) v = v * 10 + (c - '0');
  return v;
}

void set_slot_role(nlohmann::json& record, std::optional<int32_t> slot) {
  record["role"] = slot ? "slot" : "global";
  record["slot"] = slot ? json(*slot) : json(nullptr);
}

std::optional<nlohmann::json> inspect_save_file(std::string_view name, std::span<const uint8_t> bytes,
                                                std::size_t budget) {
  if (bytes.empty()) return std::nullopt;
  // Both separators are accepted on any platform, since the name may come with either.
  const auto cut = name.find_last_of("/\\");
  const std::string_view file_name = cut == std::string_view::npos ? name : name.substr(cut + 1);
  std::string lower(file_name);
  for (char& c : lower) c = core::ascii::lower(c);
  // The extension follows the last dot, while the slot is read before the first: "save1.old.png"
  // has extension "png" and slot 1.
  const auto dot = lower.rfind('.');
  const std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(lower).substr(dot + 1);
  const std::optional<int32_t> slot = slot_from_file_name(file_name);

  // The full set of keys is laid down here, so every accepted file yields the same members
  // whichever branch fills them.
  json record = json::object();
  record["comments"] = json::array();
  record["format"] = nullptr;
  record["key"] = nullptr;
  record["role"] = "system";
  record["slot"] = nullptr;
  record["thumbnail_height"] = nullptr;
  record["thumbnail_png_base64"] = nullptr;
  record["thumbnail_width"] = nullptr;
  record["valid"] = true;

  // Stands before the name rules, so a temporary copy of a read-history or settings file is
  // dropped as well.
  if (lower.ends_with(".tmp")) return std::nullopt;
  // Matches anywhere in the lowered name, and the content is not looked at. The slot stays null
  // even if the name ends in digits.
  if (lower.find("msgskip") != std::string::npos) {
    record["format"] = "msgskip";
    record["role"] = "read_history";
    return record;
  }
  if (lower == "windowsetting.json") {
    record["format"] = "settings";
    record["role"] = "settings";
    return record;
  }
  // Keeps the default role "system" even when the name carries a slot, which is why set_slot_role
  // is not used. The length must be a multiple of four: 12 bytes pass, 10 do not.
  if (extension == "xpe") {
    if (bytes.size() < 4 || bytes.size() % 4 != 0) return std::nullopt;
    record["format"] = "xpe";
    record["slot"] = slot ? json(*slot) : json(nullptr);
    return record;
  }
  // A file with a picture's extension but unknown leading bytes falls through to the content rules
  // below. Once both agree, a failed decode refuses the file.
  if (std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) != kImageExtensions.end() &&
      cg::sniff(core::Bytes(bytes.data(), bytes.size())) != cg::CgType::Unknown) {
    if (!describe_image(record, bytes, slot)) return std::nullopt;
    return record;
  }
  if (bytes.size() >= 8 && begins_with(bytes, "GD\x01\x01")) {
    if (!describe_gd(record, bytes, slot)) return std::nullopt;
    return record;
  }
  if (bytes.size() >= 16 && begins_with(bytes, std::string_view("PSR\0", 4))) {
    if (!sized_body_matches(bytes)) return std::nullopt;
    record["format"] = "psr";
    set_slot_role(record, slot);
    return record;
  }
  // The magic is eight bytes with its zeros, so the two words that sized_body_matches reads follow
  // it directly.
  if (bytes.size() >= 16 && begins_with(bytes, std::string_view("CSD\0\0\0\0\0", 8))) {
    if (!sized_body_matches(bytes)) return std::nullopt;
    record["format"] = "csd";
    record["role"] = "settings";
    return record;
  }
  if (bytes.size() >= 4 && begins_with(bytes, std::string_view("RSM\0", 4))) {
    if (!describe_rsm(record, bytes, slot)) return std::nullopt;
    return record;
  }
  // The brace must be the very first byte; a file with white space or a byte order mark ahead of
  // it is not recognised.
  if (bytes[0] == '{') {
    if (!describe_json(record, bytes, slot, budget)) return std::nullopt;
    return record;
  }
  return std::nullopt;
}

std::optional<Thumbnail> save_thumbnail(std::span<const uint8_t> rgba, int32_t width, int32_t height) {
  const int64_t w = std::max(width, 0);
  const int64_t h = std::max(height, 0);
  // The size is divided by 4 because w * h of two int32 values fits in int64, while w * h * 4
  // might not.
  if (w == 0 || h == 0 || rgba.size() / 4 < static_cast<uint64_t>(w * h)) return std::nullopt;
  const int64_t m = std::max(w, h);
  std::vector<uint8_t> pixels;
  int64_t tw = w;
  int64_t th = h;
  if (m > kThumbnailMaxSide) {
    // 1920x1080 becomes 480x270. The floor of 1 keeps a thin strip alive: for 5000x3 the height
    // works out as 3 * 480 / 5000 = 0 and is raised to 1.
    tw = std::max<int64_t>(w * kThumbnailMaxSide / m, 1);
    th = std::max<int64_t>(h * kThumbnailMaxSide / m, 1);
    pixels.resize(static_cast<std::size_t>(tw * th * 4));
    for (int64_t y = 0; y < th; ++y) {
      // Each target row covers the source rows from y0 up to, not including, y1. Going from 1080
      // rows to 270, row 1 covers 4 to 7. Neighbouring boxes meet without gap or overlap, and y1
      // stays above y0, so the count divided by below is never zero.
      const int64_t y0 = y * h / th;
      const int64_t y1 = std::min(std::max((y + 1) * h / th, y0 + 1), h);
      for (int64_t x = 0; x < tw; ++x) {
        const int64_t x0 = x * w / tw;
        const int64_t x1 = std::min(std::max((x + 1) * w / tw, x0 + 1), w);
        std::array<uint64_t, 4> sum{};
        for (int64_t sy = y0; sy < y1; ++sy)
          for (int64_t sx = x0; sx < x1; ++sx)
            for (std::size_t c = 0; c < 4; ++c) sum[c] += rgba[static_cast<std::size_t>((sy * w + sx) * 4) + c];
        const uint64_t count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
        for (std::size_t c = 0; c < 4; ++c)
          pixels[static_cast<std::size_t>((y * tw + x) * 4) + c] = static_cast<uint8_t>(sum[c] / count);
      }
    }
  } else {
    // A picture already small enough is copied unscaled; bytes beyond width x height are left out.
    pixels.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(w * h * 4));
  }
  auto image = cg::image_from_rgba(static_cast<int32_t>(tw), static_cast<int32_t>(th), std::move(pixels));
  if (!image) return std::nullopt;
  auto png = cg::encode(*image, cg::CgType::Png);
  if (!png) return std::nullopt;
  return Thumbnail{std::move(*png), static_cast<int32_t>(tw), static_cast<int32_t>(th)};
}

std::vector<std::string> decode_comments(std::span<const core::VexlonString> comments, core::TextEncoding encoding) {
  std::vector<std::string> out;
  for (const core::VexlonString& c : comments) {
    std::string text = decode_text(c, encoding);
    // Blankness is judged on the decoded text, since what the raw bytes mean depends on the
    // encoding.
    if (!is_blank(text)) out.push_back(std::move(text));
  }
  return out;
}

std::optional<std::string> read_struct_file_comment(std::span<const uint8_t> bytes, std::size_t budget) {
  // Deep values may stand in "values", which is not looked into. The text and
  // its document are held to the budget, as a struct save's load is: every
  // file a struct save writes within a budget fits it.
  save::SaveBudget counted(budget);
  auto root = save::parse_counted(bytes, save::json_read::DeepValues::Discard, counted);
  if (!root || !root->is_object()) return std::nullopt;
  // One foreign member is enough to refuse the file, which keeps other JSON objects from being
  // taken for struct saves.
  for (const auto& [key, value] : root->items())
    if (key != "comment" && key != "structs") return std::nullopt;
  const auto structs = root->find("structs");
  if (structs == root->end() || !structs->is_array()) return std::nullopt;
  for (const json& entry : *structs) {
    if (!entry.is_object() || entry.empty()) return std::nullopt;
    const auto entry_name = entry.find("name");
    // "values" only has to be present; its type is not checked. An empty "structs" array passes,
    // as this loop then has nothing to refuse.
    if (entry_name == entry.end() || !entry_name->is_string() || !entry.contains("values")) return std::nullopt;
  }
  const auto comment = root->find("comment");
  // An empty string means a valid file without a comment; nullopt means not a struct file. Callers
  // rely on the difference.
  if (comment == root->end()) return std::string();
  if (!comment->is_string()) return std::nullopt;
  return comment->get<std::string>();
}

// Packs three bytes into 24 bits and emits them as four 6-bit indices, highest first: "Man" is
// 0x4D616E, indices 19, 22, 5 and 46, giving "TWFu".
std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left over, and zero bits fill the missing places: "M" gives "TQ==" and
    // "Ma" gives "TWE=". The second byte is read only when it exists.
    const uint32_t v = uint32_t{bytes[i]} << 16 | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace inspect
}  // namespace engine
