// Component types, layout boxes, margins, component positions and link
// numbers. A component type code makes a part a widget, gives one of its
// states a content kind, or names it a user component; the codes of the
// content kinds move with the script image's version.
#include <fmt/format.h>

#include "core/numeric.h"
#include "hll/args.h"
#include "libs/parts/component_lib.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/layout_box.h"
#include "parts/refresh.h"
#include "parts/widget.h"

namespace libs::parts_lib {

using parts::PartContentKind;

namespace {

vm::VmError error(std::string text) { return vm::VmError::message(std::move(text)); }

// The code of a layout box, the same in every version.
constexpr int32_t kLayoutBoxCode = 8;
// The codes that name a widget whatever the version, besides 0 to 7 and 9.
constexpr auto kVSliderCode = static_cast<int32_t>(parts::gui_api::ComponentType::VSlider);
constexpr auto kHSliderCode = static_cast<int32_t>(parts::gui_api::ComponentType::HSlider);
// Widget codes with no number of their own in every version.
constexpr auto kMessageWindowCode = static_cast<int32_t>(parts::gui_api::ComponentType::MessageWindow);
constexpr auto kPanelCode = static_cast<int32_t>(parts::gui_api::ComponentType::Panel);
// A user component, from version 14 on.
constexpr int32_t kUserComponentCode = 17;
// What a user component answers.
constexpr int32_t kUserComponentAnswerV11 = 15, kUserComponentAnswerV14 = 17;
// The panel's answer from version 14 on.
constexpr int32_t kPanelAnswerV14 = 14;
// What a slider bar answers: the codes that make one from version 14 on, in
// every version.
constexpr int32_t kVSliderAnswer = 12, kHSliderAnswer = 13;

// The content kinds by their code before version 11 (layout box apart).
constexpr std::pair<int32_t, PartContentKind> kContentCodes[] = {
    {11, PartContentKind::Cg},
    {12, PartContentKind::Animation},
    {13, PartContentKind::Text},
    {14, PartContentKind::HGauge},
    {15, PartContentKind::VGauge},
    {16, PartContentKind::Numeral},
    {17, PartContentKind::RectDetection},
    {18, PartContentKind::ConstructionProcess},
    {19, PartContentKind::AlphaDetection},
    {20, PartContentKind::Flat},
    {21, PartContentKind::Layer3d},
    {22, PartContentKind::Movie},
};

int32_t version_offset(int32_t v) { return v < 11 ? 0 : v < 14 ? 6 : 8; }

struct Target {
  bool content = false;
  int32_t code = 0;  // the widget target, or the content code before version 11
};

VmResult<Target> classify(int32_t code, int32_t v) {
  if ((code >= 0 && code <= 7) || code == 9 || code == kVSliderCode || code == kHSliderCode) return Target{false, code};
  if (code == kLayoutBoxCode) return Target{true, kLayoutBoxCode};
  if (v >= 14) {
    switch (code) {
      case 10: return Target{false, kMessageWindowCode};
      case 12: return Target{false, kVSliderCode};
      case 13: return Target{false, kHSliderCode};
      case 14: return Target{false, kPanelCode};
      case 11: case 15: case 16:
        return std::unexpected(error(fmt::format("unsupported v14 widget component {}", code)));
      default: break;
    }
  } else if (v >= 11 && code == 12) {
    return Target{false, kPanelCode};
  }
  if (v < 11) return Target{true, code};
  const int32_t offset = version_offset(v);
  if (code >= 11 + offset) return Target{true, code - offset};
  return std::unexpected(error(fmt::format("unsupported widget component {}", code)));
}

}  // namespace

VmResult<void> set_component_content_kind(hll::HllState& hs, int32_t n, int32_t c, int32_t state) {
  if (state < 1 || state > 3) return {};
  PartContentKind kind = PartContentKind::LayoutBox;
  if (c != kLayoutBoxCode) {
    const auto* it = std::find_if(std::begin(kContentCodes), std::end(kContentCodes),
                                  [c](const auto& e) { return e.first == c; });
    if (it == std::end(kContentCodes)) return std::unexpected(error(fmt::format("unknown component type {}", c)));
    kind = it->second;
  }
  const parts::Part* const p = parts::make_part(hs.parts, n);
  if (!p || p->states[static_cast<std::size_t>(state - 1)].kind == kind) return {};
  parts::reset_part_state(hs.parts, n, state - 1, kind);
  // A state that turned into a layout box arranges the part's children at
  // once, and one that stopped being one lets them go: the whole pass, as
  // the layout-box setters run it.
  parts::mark_dirty(hs.parts, n);
  parts::update_matrix(hs.parts);
  return {};
}

vm::HllFunction layout_box_return_size_float_body(const Frame& frame) {
  return body(frame, [](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Float{static_cast<float>(parts::layout_box_return_size(hs.parts, n))};
  });
}

void add_component_bodies(BodyTable& t) {
  t["SetComponentType"] = maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    // The type is the argument a short call lacks, whatever else it lacks too.
    if (a.size() < 2) return std::unexpected(error("missing HLL argument 1"));
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t code = TRY(arg::int_at(a, 1));
    const int32_t v = ctx.vm.image.version;
    if (v >= 14 && code == kUserComponentCode) {
      parts::Part& p = parts::get_or_create_part(hs.parts, n);
      if (!p.user_component) p.user_component = std::string();
      return ret::Void{};
    }
    const Target target = TRY(classify(code, v));
    parts::Part* const part = parts::make_part(hs.parts, n);
    if (!part) return ret::Void{};
    parts::Part& p = *part;
    if (target.content) {
      p.widget.reset();
      const int32_t state = TRY(arg::int_at(a, 2));
      TRY(set_component_content_kind(hs, n, target.code, state));
      return ret::Void{};
    }
    if (p.widget && parts::gui_api::type_code_of(*p.widget) == target.code) return ret::Void{};
    // The states' former contents go as any replaced content goes: a 3-D
    // layer's plugin and a movie's sprite are queued to be given back.
    for (int k = 0; k < 3; ++k) parts::reset_part_state(hs.parts, n, k, PartContentKind::Uninitialized);
    // Every widget target names a widget of its own.
    hs.parts.find(n)->widget = parts::gui_api::widget_for_type_code(target.code).widget;
    parts::gui_api::refresh_component(hs.parts, n, hs.assets.get());
    return ret::Void{};
  });
  t["GetComponentType"] = maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t v = ctx.vm.image.version;
    const parts::Part* p = hs.parts.find(n);
    if (v >= 11 && p && p->user_component)
      return ret::Int{v >= 14 ? kUserComponentAnswerV14 : kUserComponentAnswerV11};
    if (p && p->widget) {
      if (auto code = parts::gui_api::type_code_of(*p->widget)) {
        switch (*code) {
          case kPanelCode: return ret::Int{v >= 14 ? kPanelAnswerV14 : kPanelCode};
          case kVSliderCode: return ret::Int{kVSliderAnswer};
          case kHSliderCode: return ret::Int{kHSliderAnswer};
          default: return ret::Int{*code};
        }
      }
    }
    const int32_t state = TRY(arg::int_at(a, 1));
    if (!p || state < 1 || state > 3) return ret::Int{-1};
    const PartContentKind kind = p->states[static_cast<std::size_t>(state - 1)].kind;
    if (kind == PartContentKind::LayoutBox) return ret::Int{kLayoutBoxCode};
    if (kind == PartContentKind::Flash) return std::unexpected(error("unsupported component type 8"));
    const PartContentKind shown = kind == PartContentKind::Uninitialized ? PartContentKind::Cg : kind;
    for (const auto& [c, k] : kContentCodes)
      if (k == shown) return ret::Int{c + version_offset(v)};
    return ret::Int{-1};
  });

  t["SetLayoutBoxPadding"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t top = TRY(arg::int_at(a, 1));
    const int32_t bottom = TRY(arg::int_at(a, 2));
    const int32_t left = TRY(arg::int_at(a, 3));
    const int32_t right = TRY(arg::int_at(a, 4));
    parts::set_layout_box_padding(hs.parts, n, top, bottom, left, right);
    return ret::Void{};
  });
  const auto padding = [](std::size_t side) {
    return maker([side](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      return ret::Int{parts::layout_box_padding(hs.parts, n)[side]};
    });
  };
  t["GetLayoutBoxPaddingTop"] = padding(0);
  t["GetLayoutBoxPaddingBottom"] = padding(1);
  t["GetLayoutBoxPaddingLeft"] = padding(2);
  t["GetLayoutBoxPaddingRight"] = padding(3);
  t["SetLayoutBoxLayoutType"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t type = TRY(arg::int_at(a, 1));
    parts::set_layout_box_layout_type(hs.parts, n, type);
    return ret::Void{};
  });
  t["GetLayoutBoxLayoutType"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Int{parts::layout_box_layout_type(hs.parts, n)};
  });
  t["SetLayoutBoxReturn"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool on = TRY(arg::bool_at(a, 1));
    const int32_t size = TRY(arg::int_at(a, 2));
    parts::set_layout_box_return(hs.parts, n, on, size);
    return ret::Void{};
  });
  t["IsLayoutBoxReturn"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Bool{parts::is_layout_box_return(hs.parts, n)};
  });
  t["GetLayoutBoxReturnSize"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Int{parts::layout_box_return_size(hs.parts, n)};
  });
  t["SetLayoutBoxAlign"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t align = TRY(arg::int_at(a, 1));
    parts::set_layout_box_align(hs.parts, n, align);
    return ret::Void{};
  });
  t["GetLayoutBoxAlign"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Int{parts::layout_box_align(hs.parts, n)};
  });

  t["SetComponentMargin"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t top = TRY(arg::int_at(a, 1));
    const int32_t bottom = TRY(arg::int_at(a, 2));
    const int32_t left = TRY(arg::int_at(a, 3));
    const int32_t right = TRY(arg::int_at(a, 4));
    parts::Part& p = parts::get_or_create_part(hs.parts, n);
    p.margin_top = top;
    p.margin_bottom = bottom;
    p.margin_left = left;
    p.margin_right = right;
    parts::mark_dirty(hs.parts, n);
    parts::update_matrix(hs.parts);
    return ret::Void{};
  });
  const auto margin = [](int32_t parts::Part::*side) {
    return maker([side](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      return ret::Int{parts::get_or_create_part(hs.parts, n).*side};
    });
  };
  t["GetComponentMarginTop"] = margin(&parts::Part::margin_top);
  t["GetComponentMarginBottom"] = margin(&parts::Part::margin_bottom);
  t["GetComponentMarginLeft"] = margin(&parts::Part::margin_left);
  t["GetComponentMarginRight"] = margin(&parts::Part::margin_right);

  t["SetComponentPos"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const float x = TRY(arg::float_at(a, 1));
    const float y = TRY(arg::float_at(a, 2));
    parts::set_pos(hs.parts, n, core::saturating_i32(static_cast<double>(x)),
                   core::saturating_i32(static_cast<double>(y)));
    return ret::Void{};
  });
  t["GetComponentPosX"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Float{static_cast<float>(parts::get_or_create_part(hs.parts, n).own.x)};
  });
  t["GetComponentPosY"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Float{static_cast<float>(parts::get_or_create_part(hs.parts, n).own.y)};
  });

  // The link setters of the engine: a scroll link is noted as one, so that
  // every later recomposition follows its scrollbar; the check-box link is
  // only stored.
  const auto link = [](void (*set)(parts::PartsEngineState&, int32_t, int32_t)) {
    return maker([set](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      const int32_t to = TRY(arg::int_at(a, 1));
      set(hs.parts, n, to);
      return ret::Void{};
    });
  };
  t["SetComponentScrollPosXLinkNumber"] = link(parts::set_scroll_pos_x_link);
  t["SetComponentScrollPosYLinkNumber"] = link(parts::set_scroll_pos_y_link);
  t["SetComponentScrollAlphaLinkNumber"] = link(parts::set_scroll_alpha_link);
  t["SetComponentCheckBoxShowLinkNumber"] = link(parts::set_check_box_show_link);
}

}  // namespace libs::parts_lib
