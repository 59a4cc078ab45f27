// The part record: parameters, the three part states with their content
// kinds and fresh records, the widget slot, and gauge drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/vexlon_string.h"
#include "formats/cg/cg_image.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "parts/child_list.h"
#include "parts/construction_command.h"
#include "parts/flash.h"
#include "parts/flat.h"
#include "parts/motion_types.h"
#include "parts/table_lease.h"
#include "parts/text_content.h"
#include "parts/widget.h"

namespace parts {

// The content kinds of a part state, with the names the inspection summary
// and SetComponentType use. One list: the enum, the names and the counters
// come from it.
#define VEXLON_PART_CONTENT_KINDS(X)          \
  X(Uninitialized, 0, "uninitialized")        \
  X(Cg, 1, "cg")                              \
  X(Text, 2, "text")                          \
  X(Animation, 3, "animation")                \
  X(Numeral, 4, "numeral")                    \
  X(HGauge, 5, "hgauge")                      \
  X(VGauge, 6, "vgauge")                      \
  X(ConstructionProcess, 7, "construction_process") \
  X(Flash, 8, "flash")                        \
  X(Flat, 9, "flat")                          \
  X(Movie, 10, "movie")                       \
  X(RectDetection, 11, "rect_detection")      \
  X(LayoutBox, 12, "layout_box")              \
  X(Layer3d, 13, "layer3d")                   \
  X(AlphaDetection, 14, "alpha_detection")

enum class PartContentKind : uint32_t {
#define VEXLON_KIND_ENUM(name, value, text) name = value,
  VEXLON_PART_CONTENT_KINDS(VEXLON_KIND_ENUM)
#undef VEXLON_KIND_ENUM
};
inline constexpr uint32_t kContentKindCount = 15;
// The name of a kind; values outside the list are named "uninitialized".
const char* content_kind_name(PartContentKind kind);

using Color = gfx::font::Color;

// Own or composed parameters of a part (and the screen root parameters).
// The position and its rate flag come first: a move reads and writes them
// and nothing else, so in a part's record they lie in the lines the move
// touches (see Part).
struct PartParams {
  int32_t x = 0, y = 0;
  float fx = 0, fy = 0;
  bool pos_as_rate = false;
  uint8_t alpha = 255;
  bool show = true;
  bool sub_color_mode = false;
  float mag_x = 1, mag_y = 1;
  int32_t z = 1;
  float rotate_x = 0, rotate_y = 0, rotate_z = 0;
  Color add_color{0, 0, 0, 0};
  Color multiply_color{255, 255, 255, 255};
  int32_t alpha_clipper = 0;
  // The add colour with its sign; only composition writes it.
  std::array<int16_t, 3> color_offset{0, 0, 0};
};
// The same bits in every field (a NaN equals the same NaN): how the passes
// decide that a composed value changed.
bool same_bits(const PartParams& a, const PartParams& b);
// The parameters every root part composes with: Z 0, the rest as own defaults.
PartParams screen_root_params();

// Content records, one per kind (text in parts/text_content.h; the FLAT and
// flash players in parts/flat.h and parts/flash.h). Construction processes
// hold an empty record here.
struct CgContent {
  std::optional<core::VexlonString> name;
  uint8_t flag = 0;
  int32_t number = 0;
};
struct LoopCgContent {
  std::vector<gfx::Texture> frames;
  core::VexlonString name_pattern;
  uint32_t frame_count = 0;
  uint32_t frame = 0;
  int32_t first_number = 0;
  int32_t time_per_cg = 0;
  int32_t accumulated = 0;
  uint8_t loop = 0;
};
struct NumeralContent {
  int32_t number = 0, space = 0, length = 1, font_index = -1, show_type = 0;
  uint8_t number_set = 0, show_comma = 0, show_padding = 1, full_pitch = 0;
};
struct GaugeContent {
  gfx::Texture source = gfx::texture::new_transparent(1, 1);
  std::optional<core::VexlonString> cg_name;
  int32_t cg_number = -1;
  float rate = 1, numerator = 1, denominator = 1;
  uint8_t reverse = 0;
};
// The commands appended to a construction state, kept after a build.
// The list counts in the run's native-table budget: its storage and what its
// commands hold beside (texts, CG names, a shape's values).
struct ConstructionContent {
  std::vector<ConstructionCommand> commands;
  TableLease lease;
};
struct FlashContent {
  FlashPlayer player;
};
// The FLAT player, and what the core reads of it: whether data is loaded and
// its view size (kept in step by the FLAT loader).
struct FlatContent {
  bool loaded = false;
  int32_t view_width = 0, view_height = 0;
  FlatPlayer player;
};
struct MovieContent {
  int32_t sprite = -1;
};
struct RectDetectionContent {
  uint8_t quad = 0;
  std::array<std::pair<int32_t, int32_t>, 4> corners{};
};
// The layout settings of a layout box. A box made by reset_state_content
// arranges as a column with top-left alignment (type 1, align 1); controller
// root parts are set to free placement (type 0) by their maker.
struct LayoutBoxSettings {
  int32_t layout_type = 1;
  int32_t return_size = 0;
  float return_size_float = 0;
  int32_t align = 1;
  int32_t padding_top = 0, padding_bottom = 0, padding_left = 0, padding_right = 0;
  bool return_flag = false;
  bool return_size_as_rate = false;
};
struct Layer3dContent {
  int32_t plugin_id = -1;
  int32_t fallback_sprite = -1;
};
struct AlphaDetectionContent {
  std::optional<core::VexlonString> cg_name;
  std::optional<gfx::Texture> pixels;
  int32_t number = 0;
};

using PartContent = std::variant<std::monostate, CgContent, TextContent, LoopCgContent, NumeralContent, GaugeContent,
                                 ConstructionContent, FlashContent, FlatContent, MovieContent, RectDetectionContent,
                                 LayoutBoxSettings, Layer3dContent, AlphaDetectionContent>;

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct CachedImage {
  gfx::Texture texture;
  std::array<int32_t, 4> values{};
  int32_t offset_x = 0, offset_y = 0, x = 0, y = 0, width = 0, height = 0;
};

// A translated picture of a state's text, drawn in place of the state's
// content while it holds a texture: at the part's position moved by the
// shift, the texture's (width x height) rectangle placed at the offset in
// the part's own space. It records the translation revision and the content
// key of the text it was drawn for.
struct OverlaySlot {
  std::optional<gfx::Texture> texture;
  uint64_t revision = 0;
  uint64_t key = 0;
  int32_t offset_x = 0, offset_y = 0;
  int32_t shift_x = 0, shift_y = 0;
  int32_t width = 0, height = 0;
};

// The placement fields come first: composition and layout boxes read and
// write them for every part, and together with the kind they share one cache
// line, which the alignment keeps whole (a move of a part then touches one
// line of each state).
struct alignas(64) PartState {
  int32_t origin_x = 0, origin_y = 0;  // the draw offset the origin mode gives
  Rect draw_rect;                      // also the hit rectangle
  Rect surface_area;
  int32_t content_width = 0, content_height = 0;
  PartContentKind kind = PartContentKind::Uninitialized;
  gfx::Texture texture = empty_texture();
  std::optional<CachedImage> cached_image;
  PartContent content;
  OverlaySlot overlay;

  template <typename T>
  T* as() {
    return std::get_if<T>(&content);
  }
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&content);
  }
  const LayoutBoxSettings* layout_box() const {
    return kind == PartContentKind::LayoutBox ? as<LayoutBoxSettings>() : nullptr;
  }
  LayoutBoxSettings* layout_box() { return kind == PartContentKind::LayoutBox ? as<LayoutBoxSettings>() : nullptr; }

  // No pixels, 0 x 0, alpha flag set, modulation 255.
  static gfx::Texture empty_texture();
};

struct Part {
  // What composition and layout boxes touch for every part, kept together;
  // the rest of the record follows (the record is aligned to a cache line by
  // its states). The first move of a root without children reads the first
  // three lines, up to the children's list, and each state's placement line;
  // its next moves wait in the part map and touch the record not at all
  // (PartMap), until the part is placed.
  int32_t parent = -1;
  int32_t origin_mode = 1;
  // The pass epoch the part was last composed in (PassTracker::epoch).
  uint32_t composed_epoch = 0;
  uint8_t dirty = 0;
  uint8_t reverse_lr = 0, reverse_tb = 0;
  PartParams own;
  PartParams composed;
  // -1 none, -2 no request; a differing request is carried out by the next
  // full pass when the part is dirty.
  int32_t requested_parent = -1;
  float vibration_x = 0, vibration_y = 0;
  int32_t scroll_link_x = -1, scroll_link_y = -1, scroll_link_alpha = -1;
  int32_t controller_index = 0;
  uint32_t current_state = 0;
  ChildList children;
  int32_t number = 0;
  int32_t checkbox_show_link = -1;
  int32_t margin_top = 0, margin_bottom = 0, margin_left = 0, margin_right = 0;
  std::array<PartState, 3> states;
  std::vector<Motion> motions;
  std::vector<std::pair<std::string, std::string>> user_component_data;
  std::optional<GuiWidget> widget;
  core::VexlonString comment;
  core::VexlonString name;
  Rect clip_area;
  std::optional<std::string> user_component;
  int32_t delegate_index = -1;
  int32_t event_unique_id = -1;
  int32_t deform = 0;
  int32_t on_cursor_sound = -1;
  int32_t click_sound = -1;
  int32_t on_cursor_show_link = -1;
  int32_t on_cursor_show_source = -1;
  int32_t draw_filter = 0;
  int32_t texture_filter_type = 0;
  int32_t input_time = 0;
  int32_t group_number = -1;
  int32_t swipe_type = 0;
  uint8_t clickable = 0;
  uint8_t input_enabled = 1;
  uint8_t message_window_show_link = 0;
  uint8_t message_window_effect_link = 0;
  uint8_t pass_cursor = 1;
  uint8_t update_look_at_pos = 0;
  uint8_t mipmap = 0;
  std::array<uint8_t, 3> reset_timer_by_input_status{};
  uint8_t scrollable = 0, focusable = 0, draggable = 0, drop_target = 0;
  uint8_t pixel_decide = 0;
  uint8_t lock_input_state = 0;
  uint8_t saved = 1;
  uint8_t want_save_back_scene = 1;
  uint8_t hover = 0;
  uint8_t speed_up = 0;
  std::array<uint8_t, 4> anchor{};
  uint8_t fixed_text = 0;
  uint8_t lock_update = 0;
  uint8_t clip_enabled = 0;
  // What the part holds in the run's native-table budget: the record as a
  // new part costs it (kPartBytes) and the storage of its motions.
  TableLease lease;

  PartState& state() { return states[current_state < 3 ? current_state : 0]; }
  const PartState& state() const { return states[current_state < 3 ? current_state : 0]; }
  bool has_scroll_link() const { return scroll_link_x >= 0 || scroll_link_y >= 0 || scroll_link_alpha >= 0; }
};

// Own and composed values of a new part; `screen` and the size give the composition.
// init_new_part gives them to a record fresh from Part's constructor.
void init_new_part(Part& p, int32_t number, int32_t controller_index, const PartParams& screen, int32_t screen_width,
                   int32_t screen_height);
Part new_part(int32_t number, int32_t controller_index, const PartParams& screen, int32_t screen_width,
              int32_t screen_height);

// Gives the state a fresh content of `kind` (an unknown kind acts as 0),
// emptying its texture, cached image, offsets, surface area and content size.
void reset_state_content(PartState& state, PartContentKind kind);
// The same only when the state's kind differs.
void ensure_state_kind(PartState& state, PartContentKind kind);

// Gauges: a new source CG, then the filled fraction drawn into the state's texture.
void set_gauge_image(GaugeContent& gauge, PartState& state, const cg::CgImage& image, int32_t cg_number,
                     std::optional<core::VexlonString> cg_name, bool vertical, int32_t origin_mode, int32_t x,
                     int32_t y);
void redraw_gauge(GaugeContent& gauge, PartState& state, bool vertical);

}  // namespace parts
