// The ADV message window: the settings operations the script functions use,
// the read-outs for text capture, and the per-update pass that builds the
// window's child parts and reveals its text.
//
// A window is the MessageWindow widget of a part. The part itself shows
// nothing; its five child parts (background, text, three mode marks) are
// system parts the update creates and re-creates when one is lost. Every
// setter that changes a setting clears the window's settled flag; the next
// update then checks the background, the marks and the layout again, and
// otherwise only moves, tints and reveals. The text is laid out once per
// request into pre-rendered glyph images (parts/message_layout.h); each
// update blends them into the text texture by their reveal opacities while
// characters are still fading in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_manager.h"
#include "core/vexlon_string.h"
#include "parts/engine.h"

namespace parts {

// The window of part n, or null when the part does not exist or carries
// another widget. Neither creates a part.
const MessageWindowWidget* message_window(const PartsEngineState& e, int32_t n);
MessageWindowWidget* message_window_mut(PartsEngineState& e, int32_t n);

// Setters: each compares first and only on a difference stores the value and
// clears the settled flag. Mark indexes outside 0..2 are ignored.
void set_message_window_cg_name(MessageWindowWidget& w, const core::VexlonString& name);
void set_message_window_flat_name(MessageWindowWidget& w, const core::VexlonString& name);
void set_mode_mark_cg(MessageWindowWidget& w, int32_t index, const core::VexlonString& name, int32_t start_no,
                      int32_t count, int32_t time_per_cg);
void set_mode_mark_flat_name(MessageWindowWidget& w, int32_t index, const core::VexlonString& name);
void set_mode_mark_pos(MessageWindowWidget& w, int32_t index, int32_t x, int32_t y, int32_t z);
void set_mode_mark_show(MessageWindowWidget& w, int32_t index, bool show);
// A copy of mark i; an empty mark for other indexes.
ModeMark mode_mark(const MessageWindowWidget& w, int32_t index);
// A different text restarts the text clock and stores `read` when given; the
// same text changes nothing (the read value is then ignored).
void set_message_window_text(MessageWindowWidget& w, const core::VexlonString& text, std::optional<bool> read);
// Colour components are clamped to 0..255 before the comparison.
void set_message_window_text_font(MessageWindowWidget& w, MessageWindowFont font);
void set_message_window_ruby_font(MessageWindowWidget& w, MessageWindowFont font);
void set_message_window_active(MessageWindowWidget& w, bool active);
void set_message_window_inactive_color(MessageWindowWidget& w, Rgb color);
void set_message_window_text_area(MessageWindowWidget& w, int32_t x, int32_t y, int32_t width, int32_t height);
void set_message_window_origin_mode(MessageWindowWidget& w, int32_t mode);
void set_message_window_text_speed(MessageWindowWidget& w, int32_t speed);
void set_message_window_speed_rate(MessageWindowWidget& w, float rate);
void set_message_window_text_space(MessageWindowWidget& w, int32_t letter_space, int32_t line_space);
void set_message_window_text_wrapping(MessageWindowWidget& w, bool wrapping);
void set_message_window_ruby_char_space(MessageWindowWidget& w, int32_t space);
void set_message_window_ruby_line_space(MessageWindowWidget& w, int32_t space);
void set_message_window_read_rgb(MessageWindowWidget& w, std::optional<Rgb> color);
void set_message_window_flat_show_wait_frame(MessageWindowWidget& w, int32_t frame);
// The brightness is not a layout input: storing it leaves the settled flag.
void set_message_window_brightness(MessageWindowWidget& w, int32_t level);

// FixMessageWindowText: every segment shows at once on the next update.
void fix_message_window_text(MessageWindowWidget& w);
// True without a window, without a layout or segments, or when no segment
// still reveals character by character.
bool is_message_window_text_fixed(const MessageWindowWidget* w);

// Read-outs for text capture and the translation overlay.
// The text decoded from the game encoding, passed through `lookup_form`
// (the overlay's normaliser) when one is given.
std::string message_window_source_text(const MessageWindowWidget& w, core::TextEncoding encoding,
                                       const std::function<std::string(std::string_view)>& lookup_form = {});
gfx::font::TextStyle message_window_text_style(const MessageWindowWidget& w);
struct VisibleGlyph {
  std::string text;
  float x = 0, y = 0, width = 0, height = 0;
};
// The glyphs revealed by the text clock (all of them once the text is
// complete), skipping empty texts and boxes, in line and character order.
std::vector<VisibleGlyph> message_window_visible_glyphs(const MessageWindowWidget& w);

namespace message_windows {

// The built-in marks drawn when a mark names no picture.
inline constexpr std::string_view kBuiltInMarkTexts[3] = {"オートモード", "スキップモード", "▼"};
// The placeholder background: 1024 x 256 of (200, 200, 200, 0).
inline constexpr int32_t kPlaceholderWidth = 1024, kPlaceholderHeight = 256;
inline constexpr uint32_t kPlaceholderColor = 0x00C8C8C8;

// The per-update pass over every window, in part-number order. `elapsed`
// below 0 counts as 0; `fast` triples it; `weight` moves the background
// colour towards the brightness level (1 keeps it) and `alpha` is the
// background's alpha as a fraction.
void update_windows(PartsEngineState& e, int32_t elapsed, bool fast, const assets::AssetManager* assets, float weight,
                    float alpha);

// Shows the texture in part n's normal state as a CG state; an unknown part
// drops it.
void show_texture(PartsEngineState& e, int32_t n, gfx::Texture texture);

// Composites `image` at (x, y) into RGBA bytes of width x height with the
// opacity o (0..1): the glyph goes over what is there, in straight alpha.
void blend_glyph(std::span<uint8_t> pixels, int32_t width, int32_t height, const gfx::Texture& image, int32_t x,
                 int32_t y, float opacity);

// The layout request of a window as its settings stand.
MessageLayoutRequest layout_request(const MessageWindowWidget& w);
// The style a window font gives (read colour applied by the caller).
gfx::font::TextStyle style_of(const MessageWindowFont& font, const std::optional<Rgb>& color_override);

// The window's background FLAT: the engine's FLAT player keeps no frame
// state here yet, so a window never has one: rewinding does nothing, the
// final-frame step answers false, and the wait-frame question answers
// whether the wait frame is 0 or less (true without a window).
void rewind_flat(PartsEngineState& e, int32_t n);
bool flat_to_final_frame(PartsEngineState& e, int32_t n);
bool is_over_flat_wait_frame(const PartsEngineState& e, int32_t n);

}  // namespace message_windows
}  // namespace parts
