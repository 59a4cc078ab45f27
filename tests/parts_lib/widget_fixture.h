// The PartsEngine fixture with what the widget tests look at: the kind of a
// part's component, its record, its flags and its state images, and the
// by-reference cells the getters write into.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gfx/texture.h"
#include "parts/engine.h"
#include "parts/widget.h"
#include "parts_fixture.h"

namespace parts_lib_test {

using parts::GuiWidgetKind;

inline cell::RefString RS(std::string_view s = "") { return cell::RefString{1, core::VexlonString::from_raw(s)}; }
inline cell::RefInt RI() { return cell::RefInt{1, 0, -99}; }
inline cell::RefFloat RF() { return cell::RefFloat{1, 0, -99.0f}; }

// The ten by-reference cells of a font-property getter.
inline std::vector<vm::HllValue> font_refs(int32_t n) {
  return {I(n), RI(), RI(), RI(), RI(), RI(), RF(), RI(), RI(), RI(), RF()};
}
// What those cells hold afterwards, ints and floats in order.
inline std::string font_refs_text(const std::vector<vm::HllValue>& cells) {
  std::string out;
  for (std::size_t i = 1; i < cells.size(); ++i) {
    if (i > 1) out += " ";
    if (const auto* ri = std::get_if<cell::RefInt>(&cells[i])) out += std::to_string(ri->value);
    if (const auto* rf = std::get_if<cell::RefFloat>(&cells[i])) out += fmt::format("{}", rf->value);
  }
  return out;
}
// The ten font values of a setter after the part number.
inline std::vector<vm::HllValue> font_args(int32_t n, int32_t face, int32_t size, int32_t r, int32_t g, int32_t b,
                                           float bold, int32_t er, int32_t eg, int32_t eb, float edge) {
  return {I(n), I(face), I(size), I(r), I(g), I(b), F(bold), I(er), I(eg), I(eb), F(edge)};
}

struct WidgetFixture : PartsFixture {
  bool exists(int32_t n) {
    return with([&](hll::HllState& hs) { return hs.parts.find(n) != nullptr; });
  }
  // The component's kind; None without a component, nothing without a part.
  std::optional<GuiWidgetKind> kind(int32_t n) {
    return with([&](hll::HllState& hs) -> std::optional<GuiWidgetKind> {
      const parts::Part* p = hs.parts.find(n);
      if (!p) return std::nullopt;
      return p->widget ? p->widget->kind() : GuiWidgetKind::None;
    });
  }
  parts::GuiWidget widget(int32_t n) {
    return with([&](hll::HllState& hs) { return *hs.parts.find(n)->widget; });
  }
  template <GuiWidgetKind K>
  auto record(int32_t n) {
    return *widget(n).template get<K>();
  }
  // Clickable and pass-cursor.
  std::pair<bool, bool> flags(int32_t n) {
    return with([&](hll::HllState& hs) {
      const parts::Part* p = hs.parts.find(n);
      return std::pair<bool, bool>{p->clickable != 0, p->pass_cursor != 0};
    });
  }
  // The texture of state 0 to 2.
  gfx::Texture image(int32_t n, int state) {
    return with([&](hll::HllState& hs) {
      return gfx::texture::clone(hs.parts.find(n)->states[static_cast<std::size_t>(state)].texture);
    });
  }
  std::vector<int32_t> pending_updates() {
    return with([](hll::HllState& hs) { return hs.parts.pending_component_updates; });
  }
  void enable_updates() {
    with([](hll::HllState& hs) { hs.parts.controller_mode = true; });
  }
  // Puts a component of a kind on part n directly, as other parts of the
  // system do.
  void put(int32_t n, GuiWidgetKind k) {
    with([&](hll::HllState& hs) { parts::get_or_create_part(hs.parts, n).widget = parts::make_widget(k); });
  }
};

// An image of one colour, RGBA bytes, rows top to bottom.
struct Canvas {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> px;
  Canvas(int32_t w, int32_t h) : width(w), height(h), px(static_cast<std::size_t>(w) * h * 4, 0) {}
  void fill(int32_t x, int32_t y, int32_t w, int32_t h, std::array<uint8_t, 4> c) {
    for (int32_t row = y; row < y + h; ++row)
      for (int32_t col = x; col < x + w; ++col)
        if (row >= 0 && col >= 0 && row < height && col < width)
          std::copy(c.begin(), c.end(), px.begin() + (static_cast<std::ptrdiff_t>(row) * width + col) * 4);
  }
  // A one-pixel frame around the rectangle.
  void frame(int32_t x, int32_t y, int32_t w, int32_t h, std::array<uint8_t, 4> c) {
    fill(x, y, w, 1, c);
    fill(x, y + h - 1, w, 1, c);
    fill(x, y, 1, h, c);
    fill(x + w - 1, y, 1, h, c);
  }
};

// Where the texture differs from the canvas: its size, or the first pixel.
inline std::string picture_difference(const gfx::Texture& t, const Canvas& want) {
  if (t.width != want.width || t.height != want.height)
    return fmt::format("size {}x{}, want {}x{}", t.width, t.height, want.width, want.height);
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x) {
      const uint8_t* p = t.row(y) + x * 4;
      const uint8_t* q = want.px.data() + (static_cast<std::ptrdiff_t>(y) * want.width + x) * 4;
      if (!std::equal(p, p + 4, q))
        return fmt::format("pixel ({}, {}) is {} {} {} {}, want {} {} {} {}", x, y, p[0], p[1], p[2], p[3], q[0], q[1],
                           q[2], q[3]);
    }
  return "";
}

}  // namespace parts_lib_test
