// The JSON extension of the engine image: the per-part record, the
// construction-process and activity records, the widget records, and the
// document that holds them, with their compact writer and their readers.
//
// Writing is compact UTF-8 with every field in declaration order; game text
// is decoded from the run's encoding (up to its first NUL) and read back
// into it, '?' standing for what does not convert. Reading takes a record as
// an object (any key order, unknown keys skipped, a repeated key refused) or
// as the array of its fields in order. Non-finite floats are written null and
// null reads back as NaN, so every document the writer makes reads back.
//
// A document is read whole or not at all: one refused record anywhere in it
// (an element of `part_exts`, a pair of `activities` or of `cp_records`)
// refuses the document, as does text that does not parse or a missing key,
// so a damaged image never brings back part of an activity or record map.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/json_write.h"
#include "core/vexlon_string.h"
#include "parts/activity_records.h"
#include "parts/widget.h"

namespace parts {

struct Part;
struct PartsEngineState;

// The compact writer: keys and commas follow from the calls, so a record's
// writer is the list of its fields.
class JsonOut {
 public:
  explicit JsonOut(core::TextEncoding enc) : m_enc(enc) {}
  // A writer that packs its text into `words` as it goes, four bytes a word
  // in little-endian order, as the engine image holds it: the text is kept
  // only until `chunk` bytes have gathered at the end of a record, so that a
  // document of a megabyte is never held whole beside the image it goes
  // into. finish() packs the rest, the last word zero-padded.
  JsonOut(core::TextEncoding enc, std::vector<int32_t>& words, std::size_t chunk = kChunk)
      : m_enc(enc), m_words(&words), m_chunk(chunk) {
    m_text.reserve(chunk + kChunkSlack);
  }

  // Bytes gathered before the writer packs them: small enough for the heap
  // to hand out again and again from its free lists.
  static constexpr std::size_t kChunk = std::size_t{16} << 10;

  // The text not packed yet (all of it for a writer with no words).
  std::string& text() { return m_text; }
  core::TextEncoding encoding() const { return m_enc; }
  // Packs what is left; the bytes of the whole text.
  std::size_t finish();

  void begin_object() {
    sep();
    m_text += '{';
    m_comma = false;
  }
  void end_object() {
    m_text += '}';
    m_comma = true;
    if (m_words && m_text.size() >= m_chunk) pack(false);
  }
  void begin_array() {
    sep();
    m_text += '[';
    m_comma = false;
  }
  void end_array() {
    m_text += ']';
    m_comma = true;
    if (m_words && m_text.size() >= m_chunk) pack(false);
  }
  // `k` is a plain ASCII key that needs no escape.
  void key(std::string_view k) {
    sep();
    m_text += '"';
    m_text += k;
    m_text += "\":";
    m_comma = false;
  }
  void i(int64_t v) {
    sep();
    core::json_write::append_int(v, m_text);
    m_comma = true;
  }
  void f(float v) {
    sep();
    core::json_write::append_float(v, m_text);
    m_comma = true;
  }
  void b(bool v) {
    sep();
    core::json_write::append_bool(v, m_text);
    m_comma = true;
  }
  void null() {
    sep();
    m_text += "null";
    m_comma = true;
  }
  // UTF-8 text.
  void str(std::string_view utf8) {
    sep();
    core::json_write::append_string(utf8, m_text);
    m_comma = true;
  }
  // Game text in the run's encoding, up to its first NUL.
  void text(std::span<const uint8_t> bytes);
  void text(const core::VexlonString& s) { text(s.bytes()); }

 private:
  // Room for the record that passes the chunk, so that the text is seldom
  // moved.
  static constexpr std::size_t kChunkSlack = 4096;

  void sep() {
    if (m_comma) m_text += ',';
  }
  // Packs the whole words of the text (and, at the end, the last part word).
  void pack(bool last);
  std::string m_text;
  core::TextEncoding m_enc;
  std::vector<int32_t>* m_words = nullptr;
  std::size_t m_chunk = 0;
  std::size_t m_packed = 0;  // bytes packed so far
  bool m_comma = false;
};

struct XpeV8PartExt {
  int32_t no = 0;
  int32_t event_unique_id = -1;
  bool input_enabled = true;
  bool pixel_decide = false, scrollable = false, focusable = false, drop_target = false;
  int32_t scroll_link_x = -1, scroll_link_y = -1, scroll_link_alpha = -1, checkbox_show_link = -1;
  int32_t group_no = -1;
  int32_t swipe_type = 0;
  bool clip_enabled = false;
  std::array<int32_t, 4> clip_area{};
  std::optional<GuiWidget> gui_widget;
  // Game-encoded bytes, as the part keeps them.
  std::optional<std::string> user_component;
  std::vector<std::pair<std::string, std::string>> user_component_data;

  static XpeV8PartExt from_part(const Part& p);
  // Overwrites every field but the number; the second form moves the
  // component and the user-component fields into the part.
  void apply_to_part(Part& p) const&;
  void apply_to_part(Part& p) &&;
};

struct XpeV8Ext {
  std::vector<XpeV8PartExt> part_exts;
  std::vector<std::pair<std::vector<uint8_t>, Activity>> activities;
  std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<CpRecord>>> cp_records;
  bool message_window_show = true;
  bool input_disabled = false;

  std::string to_json(core::TextEncoding enc) const;
  static std::expected<XpeV8Ext, std::string> from_json(std::span<const uint8_t> text, core::TextEncoding enc);
};

// The engine's extension for the parts written into an image (in that order).
XpeV8Ext collect_xpe_ext(const PartsEngineState& e, std::span<const int32_t> written);
// The same document as collect_xpe_ext followed by to_json, written
// straight from the engine without copying its records.
std::string xpe_ext_json(const PartsEngineState& e, std::span<const int32_t> written, core::TextEncoding enc);
// The same text packed onto the end of `words` as the engine image holds it
// (see JsonOut), `chunk` bytes at a time; its length in bytes.
std::size_t append_xpe_ext_words(const PartsEngineState& e, std::span<const int32_t> written, core::TextEncoding enc,
                                 std::vector<int32_t>& words, std::size_t chunk = JsonOut::kChunk);
// Applies a read extension: records of parts that exist, then the activity
// and record maps (replaced), then the two flags.
void apply_xpe_ext(PartsEngineState& e, const XpeV8Ext& ext);
void apply_xpe_ext(PartsEngineState& e, XpeV8Ext&& ext);

// Single records, for the readers of activity data and for tests.
void write_text_style(JsonOut& out, const TextStyle& ts);
std::expected<TextStyle, std::string> read_text_style(const nlohmann::json& j);
void write_activity(JsonOut& out, const Activity& a);
std::expected<Activity, std::string> read_activity(const nlohmann::json& j, core::TextEncoding enc);
void write_cp_record(JsonOut& out, const CpRecord& r);
std::expected<CpRecord, std::string> read_cp_record(const nlohmann::json& j, core::TextEncoding enc);
void write_part_ext(JsonOut& out, const XpeV8PartExt& r);
std::expected<XpeV8PartExt, std::string> read_part_ext(const nlohmann::json& j, core::TextEncoding enc);

}  // namespace parts
