// Fixture writers for GUI-editor activity data: pactex value trees with their
// keys written in a chosen code page, and whole pactex files.
#pragma once

#include <cstdint>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/buffer.h"
#include "core/encoding.h"
#include "formats/data/ex.h"

namespace testing_support {

// Builds pactex nodes whose names (and string values) are UTF-8 texts
// written in `encoding`.
struct PactexBuilder {
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;

  std::string text(std::string_view utf8) const;
  data::ex::ExValue str(std::string_view utf8) const;
  data::ex::ExValue leaf(std::string_view key, data::ex::ExValue value) const;
  data::ex::ExValue branch(std::string_view key, std::vector<data::ex::ExValue> children) const;
  static data::ex::ExValue ints(std::initializer_list<int32_t> values);
  static data::ex::ExValue floats(std::initializer_list<float> values);
  data::ex::ExValue strs(std::initializer_list<std::string_view> utf8) const;

  // A part node: its properties, its kind's properties ("種類別情報") and its
  // child part nodes, listed in "子パーツリスト" under their own names.
  data::ex::ExValue part(std::string_view name, std::vector<data::ex::ExValue> props,
                         std::vector<data::ex::ExValue> kind, std::vector<data::ex::ExValue> children = {}) const;
  // The kind properties of a plain CG part: a low-level part whose normal
  // state shows `cg`.
  std::vector<data::ex::ExValue> cg_kind(std::string_view cg) const;

  // A file whose activity (named `activity_key`) has `root` as its root
  // part; `extra` blocks (end keys, version) follow it.
  data::ex::ExFile file(data::ex::ExValue root, std::vector<data::ex::ExBlock> extra = {},
                        std::string_view activity_key = "アクティビティ") const;
  std::vector<uint8_t> bytes(data::ex::ExValue root, std::vector<data::ex::ExBlock> extra = {},
                             std::string_view activity_key = "アクティビティ") const;
};

// Writes the record stream of an activity: the payload field by field, then
// the container (size word and zlib data) around it. Every record of the
// stream has a writer here; editor-only fields are written empty.
class ActivityStreamWriter {
 public:
  struct PartHead {
    std::string name;
    std::vector<std::string> children;
    std::array<std::optional<std::string>, 6> links;
    int32_t delegate_index = -1;
    bool saved = true, input_locked = false;
    float x = 0, y = 0;
    int32_t z = 0, origin_mode = 1;
    bool show = true, message_window_show_link = false;
    int32_t alpha = 255;
    std::array<int32_t, 3> add{0, 0, 0}, multiply{255, 255, 255};
    int32_t draw_filter = 0;
    float scale_x = 1, scale_y = 1;
    std::array<float, 3> rotate{};
    std::array<int32_t, 4> margin{};
    bool clickable = false, pass_cursor = false, drag = false;
  };
  struct Style {
    int32_t face = 0, size = 16;
    std::array<int32_t, 3> color{255, 255, 255};
    float weight = 0, edge = 0;
    std::array<int32_t, 3> edge_color{0, 0, 0};
    int32_t letter_spacing = 0, line_spacing = 0;
  };

  void i32(int32_t v) { m_out.write_i32(v); }
  void f32(float v) { m_out.write_f32(v); }
  void u8(uint8_t v) { m_out.write_u8(v); }
  void str(std::string_view s) { m_out.write_cstring(s); }
  void rgb(std::array<int32_t, 3> c);
  void rect(int32_t x, int32_t y, int32_t w, int32_t h);
  void strings(const std::vector<std::string>& list);
  void ints(const std::vector<int32_t>& list);
  void style(const Style& s, bool spaced);

  // Version, the reserved word and the part count.
  void head(int32_t version, int32_t part_count);
  // A part record up to its type code.
  void part(const PartHead& h, int32_t type);
  void button(int32_t width, int32_t height, bool enable, std::array<int32_t, 3> color, const Style& s,
              std::string_view cg, std::string_view flat, std::string_view text, int32_t origin_mode);
  void check_box(int32_t width, int32_t height, bool checked, std::array<int32_t, 3> color, const Style& s,
                 std::string_view cg, std::string_view flat, std::string_view text, int32_t origin_mode,
                 bool button_mode);
  void scrollbar(int32_t length, int32_t thickness, int32_t up, int32_t down, int32_t total, int32_t view,
                 int32_t move, float rate, int32_t wheel, std::string_view cg, std::string_view flat);
  void multi_text_box(int32_t width, int32_t height, const Style& s, bool read_only, std::string_view text,
                      int32_t max_length, std::array<int32_t, 3> select);
  void layout_box(int32_t type, bool wrap, float wrap_size, bool as_rate, int32_t align, std::array<int32_t, 4> pad);
  void radio_group(const std::vector<std::string>& members);
  // A plain part of `records` state-content records (the first is dropped by
  // the reader); the records follow.
  void plain_part(int32_t records);
  void cg_state(std::string_view cg, int32_t transform, std::array<int32_t, 4> area);
  void text_state(const Style& s, const Style& ruby, std::array<int32_t, 4> area, std::string_view text, bool tags,
                  int32_t skipped_items = 0);
  void rect_state(std::array<int32_t, 4> area);
  // A construction content of `commands` commands; `command` writes each, then
  // `construction_end` the area.
  void construction_state(int32_t commands) {
    i32(18);
    i32(commands);
  }
  void command(int32_t code, const std::vector<int32_t>& values, std::string_view text = {});
  void construction_end(std::array<int32_t, 4> area) { rect(area[0], area[1], area[2], area[3]); }
  void flat_state(std::string_view flat, std::array<int32_t, 4> area, float fps);
  // The lists after the parts.
  struct Intent {
    std::string name;
    std::vector<std::string> destinations;
    int32_t type = 0;
  };
  struct FunctionTable {
    std::string name;
    std::vector<std::pair<int32_t, std::vector<std::pair<std::string, std::string>>>> states;
  };
  void tail(const std::vector<std::string>& close_parts = {}, const std::vector<Intent>& intents = {},
            const std::vector<FunctionTable>& functions = {}, const std::vector<int32_t>& end_keys = {});

  const std::vector<uint8_t>& payload() const { return m_out.bytes(); }
  // The size word and the zlib data of the payload.
  std::vector<uint8_t> container() const;

 private:
  core::BufferWriter m_out;
};

}  // namespace testing_support
