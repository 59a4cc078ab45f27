// The three state images (normal, on-cursor, key-down) of a part's GUI
// component: CGs named by the component where they exist, else drawn from
// its colours and sizes, with captions, entered text and list items drawn in
// its text style. The component refresh puts them into the part's states.
//
// Widget sizes come from scripts and activity data: a size below 2 counts as
// 1, and a component whose image would not be a sane image (more than 64
// Mpx) gets no images at all rather than a huge allocation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/vexlon_string.h"
#include "formats/cg/cg_image.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "parts/widget.h"

namespace parts::activity {

// A CG by game-encoded name, or null.
using CgByName = std::function<std::shared_ptr<const cg::CgImage>(const core::VexlonString&)>;

// Three images for states 0 to 2, or none (a radio-button group, a message
// window, a component too large to draw).
std::optional<std::vector<gfx::Texture>> build_widget_images(const GuiWidget& widget, const CgByName& cgs,
                                                             gfx::font::FontManager& fonts);

// Draws game-encoded text into an image at the place the origin mode (1..9,
// keypad order) names, blended over the image.
void draw_text_at_origin(gfx::Texture& image, std::span<const uint8_t> text, const gfx::font::TextStyle& style,
                         int32_t origin_mode, gfx::font::FontManager& fonts);

// An end button of a scrollbar: the override name's looks when it is set
// (the base name is then not tried), else the base name with each button
// word and the state word.
std::optional<gfx::Texture> scrollbar_button_image(const ScrollbarWidget& s, const CgByName& cgs,
                                                   const core::VexlonString& override_name,
                                                   std::span<const std::string_view> words, std::string_view state_word,
                                                   core::TextEncoding encoding);

}  // namespace parts::activity
