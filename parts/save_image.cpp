// The engine image: writer and reader.
#include "parts/save_image.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "core/log.h"
#include "core/numeric.h"
#include "gfx/texture.h"
#include "parts/asset_source.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/construction.h"
#include "parts/flash.h"
#include "parts/flat.h"
#include "parts/json_records.h"
#include "parts/motion.h"
#include "parts/numeral.h"
#include "parts/outside_content.h"
#include "parts/picture.h"
#include "parts/refresh.h"
#include "parts/text.h"

namespace parts {

namespace cons = construction;
using core::TextEncoding;
using core::VexlonString;

namespace {

// The image's own command codes, in the order of the engine's command
// variant (create, create pixel only, create CG, fill, fill alpha colour, fill
// A map, fill with alpha, fill gradation, draw rect, shape, smooth line, draw
// line, draw cut CG, copy cut CG, gray, add and multiply filters, the three
// text commands).
constexpr int32_t kCommandCodes[] = {0, 1, 2, 3, 4, 5, 12, 13, 6, 19, 18, 16, 7, 8, 9, 14, 15, 10, 11, 17};
static_assert(std::size(kCommandCodes) == std::variant_size_v<ConstructionCommand>);
constexpr int32_t kMaxCommandCode = 19;

// ---- writing ----

class Writer {
 public:
  // `clock` is the motion clock's time while it runs, none while it stands.
  Writer(TextEncoding enc, PartsLayer3dHost* host, std::optional<int32_t> clock)
      : m_enc(enc), m_host(host), m_clock(clock) {}
  std::vector<int32_t> out;

  void word(int32_t v) { out.push_back(v); }
  void flag(bool v) { out.push_back(v ? 1 : 0); }
  void flt(float v) { out.push_back(std::bit_cast<int32_t>(v)); }
  void color(const Color& c) { word(c.r), word(c.g), word(c.b), word(c.a); }
  void text(const VexlonString& s) { push_char_codes(out, s.bytes(), m_enc); }
  void opt_text(const std::optional<VexlonString>& s) {
    if (s)
      text(*s);
    else
      word(0);
  }
  void style(const gfx::font::TextStyle& ts) {
    word(static_cast<int32_t>(ts.face));
    flt(ts.size), flt(ts.bold_width);
    word(ts.weight);
    flt(ts.edge_left), flt(ts.edge_up), flt(ts.edge_right), flt(ts.edge_down);
    color(ts.color), color(ts.edge_color);
    flt(ts.scale_x), flt(ts.space_scale_x), flt(ts.font_spacing);
  }
  void params(const PartParams& p, std::optional<std::pair<int32_t, int32_t>> pos = std::nullopt) {
    word(p.z);
    word(pos ? pos->first : p.x);
    word(pos ? pos->second : p.y);
    flag(p.show);
    word(p.alpha);
    flt(p.mag_x), flt(p.mag_y);
    flt(p.rotate_x), flt(p.rotate_y), flt(p.rotate_z);
    color(p.add_color), color(p.multiply_color);
    word(p.alpha_clipper);
  }
  void command(const ConstructionCommand& c);
  void state(const PartState& s);
  void motion(const Motion& m);
  void part(const Part& p);
  void numeral_fonts(const std::vector<NumeralFont>& fonts);

 private:
  TextEncoding m_enc;
  PartsLayer3dHost* m_host;
  std::optional<int32_t> m_clock;
};

// A CG named by number only keeps its number as the name's digits: the
// executor reads such a name as the number again.
VexlonString cg_name_of(const VexlonString& name, uint8_t number_flag, int32_t number) {
  if (number_flag && name.is_empty() && number > 0) return VexlonString::from_int(number);
  return name;
}

void Writer::command(const ConstructionCommand& c) {
  word(kCommandCodes[c.index()]);
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, cons::Create> || std::is_same_v<T, cons::CreatePixelOnly>) {
          word(k.width), word(k.height);
        } else if constexpr (std::is_same_v<T, cons::CreateCg>) {
          text(cg_name_of(k.cg_name, k.number_flag, k.cg_number));
        } else if constexpr (std::is_same_v<T, cons::Fill> || std::is_same_v<T, cons::DrawRect>) {
          // Eight words: the rectangle, the colour and an unused word.
          word(k.x), word(k.y), word(k.width), word(k.height), word(k.r), word(k.g), word(k.b), word(0);
        } else if constexpr (std::is_same_v<T, cons::FillAlphaColor> || std::is_same_v<T, cons::FillWithAlpha>) {
          word(k.x), word(k.y), word(k.width), word(k.height), word(k.r), word(k.g), word(k.b), word(k.a);
        } else if constexpr (std::is_same_v<T, cons::FillAMap>) {
          word(k.x), word(k.y), word(k.width), word(k.height), word(k.a), word(0), word(0), word(0);
        } else if constexpr (std::is_same_v<T, cons::FillGradationHorizon>) {
          word(k.x), word(k.y), word(k.width), word(k.height);
          word(k.r0), word(k.g0), word(k.b0), word(k.r1), word(k.g1), word(k.b1);
        } else if constexpr (std::is_same_v<T, cons::Shape>) {
          // The integer list, the float list (bit patterns), the CG name.
          word(static_cast<int32_t>(k.ints.size()));
          for (int32_t v : k.ints) word(v);
          word(static_cast<int32_t>(k.floats.size()));
          for (float v : k.floats) flt(v);
          text(k.cg_name);
        } else if constexpr (std::is_same_v<T, cons::SmoothLine>) {
          // Six integers (the ends, width, mode), the round-cap flag, the colour.
          word(k.x0), word(k.y0), word(k.x1), word(k.y1), word(k.width), word(k.mode);
          flag(k.round_cap);
          word(k.color & 0xFF), word((k.color >> 8) & 0xFF), word((k.color >> 16) & 0xFF), word(k.color >> 24);
        } else if constexpr (std::is_same_v<T, cons::DrawLine>) {
          word(k.x0), word(k.y0), word(k.x1), word(k.y1), word(k.r), word(k.g), word(k.b), word(k.a);
        } else if constexpr (std::is_base_of_v<cons::CutCg, T>) {
          text(cg_name_of(k.cg_name, k.number_flag, k.cg_number));
          word(k.dx), word(k.dy), word(k.dw), word(k.dh), word(k.sx), word(k.sy), word(k.sw), word(k.sh);
          word(k.number_flag ? k.cg_number : 0);
        } else if constexpr (std::is_same_v<T, cons::GrayFilter>) {
          word(k.x), word(k.y), word(k.width), word(k.height);
          flag(k.whole);
        } else if constexpr (std::is_base_of_v<cons::ColorFilter, T>) {
          word(k.x), word(k.y), word(k.width), word(k.height), word(k.r), word(k.g), word(k.b);
          flag(k.whole);
        } else if constexpr (std::is_base_of_v<cons::TextCommand, T>) {
          text(k.text);
          word(k.x), word(k.y), word(k.line_space);
          style(k.style);
        }
      },
      c);
}

void Writer::state(const PartState& s) {
  word(static_cast<int32_t>(s.kind));
  word(s.content_width), word(s.content_height);
  word(s.origin_x), word(s.origin_y);
  word(s.draw_rect.x), word(s.draw_rect.y), word(s.draw_rect.width), word(s.draw_rect.height);
  word(s.surface_area.x), word(s.surface_area.y), word(s.surface_area.width), word(s.surface_area.height);
  switch (s.kind) {
    case PartContentKind::Cg: {
      const CgContent* c = s.as<CgContent>();
      word(c ? c->number : 0);
      opt_text(c ? c->name : std::nullopt);
      break;
    }
    case PartContentKind::AlphaDetection: {
      const AlphaDetectionContent* c = s.as<AlphaDetectionContent>();
      word(c ? c->number : 0);
      opt_text(c ? c->cg_name : std::nullopt);
      break;
    }
    case PartContentKind::Text: {
      const TextContent* t = s.as<TextContent>();
      const TextContent empty;
      const TextContent& c = t ? *t : empty;
      word(c.line_spacing);
      style(c.style);
      word(static_cast<int32_t>(c.lines.size()));
      std::vector<uint8_t> joined;
      for (const TextLine& line : c.lines) {
        joined.clear();
        for (const TextGlyph& g : line.glyphs) joined.insert(joined.end(), g.bytes.begin(), g.bytes.end());
        push_char_codes(out, joined, m_enc);
      }
      break;
    }
    case PartContentKind::Animation: {
      const LoopCgContent* l = s.as<LoopCgContent>();
      const LoopCgContent empty;
      const LoopCgContent& c = l ? *l : empty;
      if (c.name_pattern.is_empty())
        word(0);
      else
        text(c.name_pattern);
      word(c.first_number);
      word(static_cast<int32_t>(c.frame_count));
      word(c.time_per_cg);
      word(c.accumulated);
      word(static_cast<int32_t>(c.frame));
      break;
    }
    case PartContentKind::Numeral: {
      const NumeralContent* n = s.as<NumeralContent>();
      const NumeralContent c = n ? *n : NumeralContent{};
      flag(c.number_set), word(c.number), word(c.space), flag(c.show_comma), word(c.length), word(c.font_index);
      flag(c.show_padding), word(c.show_type), flag(c.full_pitch);
      break;
    }
    case PartContentKind::HGauge:
    case PartContentKind::VGauge: {
      const GaugeContent* g = s.as<GaugeContent>();
      word(g ? g->cg_number : -1);
      flt(g ? g->rate : 1);
      opt_text(g ? g->cg_name : std::nullopt);
      flt(g ? g->numerator : 1), flt(g ? g->denominator : 1);
      flag(g && g->reverse);
      break;
    }
    case PartContentKind::ConstructionProcess: {
      const ConstructionContent* c = s.as<ConstructionContent>();
      word(c ? static_cast<int32_t>(c->commands.size()) : 0);
      if (c)
        for (const auto& cmd : c->commands) command(cmd);
      break;
    }
    case PartContentKind::Flash: {
      const FlashContent* f = s.as<FlashContent>();
      if (f)
        text(f->player.name);
      else
        word(0);
      const FlashTimelineState* main = f ? f->player.main_state() : nullptr;
      flag(main && main->script_stop);
      word(f ? f->player.frame() : 0);
      break;
    }
    case PartContentKind::Flat: {
      const FlatContent* f = s.as<FlatContent>();
      if (f)
        text(f->player.name);
      else
        word(0);
      break;
    }
    case PartContentKind::LayoutBox: {
      const LayoutBoxSettings* b = s.as<LayoutBoxSettings>();
      const LayoutBoxSettings c = b ? *b : LayoutBoxSettings{};
      word(c.layout_type), flag(c.return_flag), word(c.return_size), word(c.align);
      word(c.padding_top), word(c.padding_bottom), word(c.padding_left), word(c.padding_right);
      break;
    }
    case PartContentKind::Layer3d: {
      const Layer3dContent* l = s.as<Layer3dContent>();
      std::optional<std::vector<int32_t>> saved;
      if (l && l->plugin_id >= 0 && m_host) saved = m_host->save_state(l->plugin_id);
      flag(saved.has_value());
      if (saved) out.insert(out.end(), saved->begin(), saved->end());
      break;
    }
    default: break;
  }
}

// Values a motion kind's words need, whatever tag the value carries.
int32_t int_of(const MotionValue& v) {
  switch (v.tag) {
    case MotionValue::Tag::Float: return core::saturating_i32(v.f);
    default: return v.a;
  }
}
float float_of(const MotionValue& v) { return v.tag == MotionValue::Tag::Float ? v.f : static_cast<float>(v.a); }
std::pair<int32_t, int32_t> point_of(const MotionValue& v) {
  switch (v.tag) {
    case MotionValue::Tag::Point:
    case MotionValue::Tag::Rgb: return {v.a, v.b};
    case MotionValue::Tag::Float: return {core::saturating_i32(v.f), 0};
    default: return {v.a, 0};
  }
}
std::array<int32_t, 3> rgb_of(const MotionValue& v) {
  switch (v.tag) {
    case MotionValue::Tag::Rgb: return {v.a, v.b, v.c};
    case MotionValue::Tag::Point: return {v.a, v.b, 0};
    case MotionValue::Tag::Float: {
      const int32_t i = core::saturating_i32(v.f);
      return {i, i, i};
    }
    default: return {v.a, v.a, v.a};
  }
}

void Writer::motion(const Motion& m) {
  word(static_cast<int32_t>(m.kind));
  switch (m.kind) {
    case MotionKind::Position: {
      const auto b = point_of(m.begin_value), e = point_of(m.end_value);
      word(b.first), word(b.second), word(e.first), word(e.second);
      break;
    }
    case MotionKind::Alpha:
    case MotionKind::CgNumber:
    case MotionKind::NumeralNumber: word(int_of(m.begin_value)), word(int_of(m.end_value)); break;
    case MotionKind::VibrationSize: {
      const auto b = point_of(m.begin_value);
      word(b.first), word(b.second);
      break;
    }
    case MotionKind::AddColor:
    case MotionKind::MultiplyColor:
      for (int32_t v : rgb_of(m.begin_value)) word(v);
      for (int32_t v : rgb_of(m.end_value)) word(v);
      break;
    case MotionKind::CgName:
      opt_text(m.cg_pattern);
      word(int_of(m.begin_value)), word(int_of(m.end_value));
      break;
    default: flt(float_of(m.begin_value)), flt(float_of(m.end_value)); break;
  }
  word(m.begin_time), word(m.end_time);
}

void Writer::part(const Part& p) {
  word(p.number);
  word(static_cast<int32_t>(p.current_state));
  for (const PartState& s : p.states) state(s);
  // A vibration moves the part's own position about its rest point, which
  // the image has no word for: while one shakes the part (the clock runs
  // inside its time) the rest point is written as the position, since a read
  // vibration rests where the part stands. A vibration that waits for the
  // clock, or is over, has left the position to the script: it is written as
  // it is.
  std::optional<std::pair<int32_t, int32_t>> rest;
  for (const Motion& m : p.motions)
    if (m.kind == MotionKind::VibrationSize && m_clock && m.begin_time <= *m_clock && *m_clock < m.end_time)
      rest = point_of(m.end_value);
  params(p.own, rest);
  params(p.composed);
  word(p.parent), word(p.delegate_index), word(p.deform);
  flag(p.clickable);
  word(p.on_cursor_sound), word(p.click_sound), word(p.origin_mode);
  word(p.on_cursor_show_link), word(p.on_cursor_show_source), word(p.draw_filter);
  flag(p.message_window_show_link);
  word(p.controller_index);
  flag(p.pass_cursor), flag(p.lock_input_state);
  word(p.margin_top), word(p.margin_bottom), word(p.margin_left), word(p.margin_right);
  flag(p.draggable);
  word(static_cast<int32_t>(p.motions.size()));
  for (const Motion& m : p.motions) motion(m);
}

void Writer::numeral_fonts(const std::vector<NumeralFont>& fonts) {
  word(static_cast<int32_t>(fonts.size()));
  for (const NumeralFont& f : fonts) {
    word(static_cast<int32_t>(f.kind));
    word(f.cg_number);
    for (int32_t v : f.cell_values) word(v);
    text(f.name);
    flag(f.full_pitch);
    flag(f.style.has_value());
    if (f.style) style(*f.style);
  }
}

// ---- reading ----

// The version-dependent reading of one image into a scratch engine.
class Reader {
 public:
  // Numeral fonts a dry read built, with what they hold in the budget.
  struct Fonts {
    std::vector<NumeralFont> fonts;
    TableLease lease;
  };

  // What the records read hold in the run's budget is taken first from
  // `credit`, the bytes of the tables they replace.
  // A dry reader reads every word as a reader that builds does and holds
  // what the records would hold in the run's budget, but loads no resource
  // for its parts (CGs, text layouts, players) and keeps no part: it answers
  // whether the image reads whole, refusals of the budget included. It
  // builds the numeral fonts, which `built` then hands to the reader that
  // follows: that one steps over their words and takes them as they are, so
  // the fonts are built once and the two reads cannot count them apart.
  Reader(PartsEngineState& e, ImageCursor& c, int32_t version, TextEncoding enc, const assets::AssetManager* assets,
         PartsLayer3dHost* host, core::TableBudget::Lease& credit, bool dry = false, Fonts* built = nullptr)
      : m_e(e),
        m_c(c),
        m_version(version),
        m_enc(enc),
        m_source(e, assets),
        m_host(host),
        m_credit(credit),
        m_dry(dry),
        m_built(built) {}

  // The controller fields of a part record are there from version 4, and
  // in version 3 when the engine uses controllers.
  bool has_controllers() const { return m_version > 3 || (m_version == 3 && m_e.controllers_in_use); }

  VexlonString text() { return read_char_codes(m_c, m_enc); }
  std::optional<VexlonString> opt_text() {
    VexlonString s = text();
    if (s.is_empty()) return std::nullopt;
    return s;
  }
  bool flag() { return m_c.next() != 0; }
  uint8_t byte() { return static_cast<uint8_t>(m_c.next()); }
  Color color() {
    Color c;
    c.r = byte(), c.g = byte(), c.b = byte(), c.a = byte();
    return c;
  }
  gfx::font::TextStyle style() {
    gfx::font::TextStyle ts;
    ts.face = static_cast<uint32_t>(m_c.next());
    ts.size = m_c.next_float();
    ts.bold_width = m_c.next_float();
    ts.weight = m_c.next();
    ts.edge_left = m_c.next_float(), ts.edge_up = m_c.next_float();
    ts.edge_right = m_c.next_float(), ts.edge_down = m_c.next_float();
    ts.color = color(), ts.edge_color = color();
    ts.scale_x = m_c.next_float(), ts.space_scale_x = m_c.next_float(), ts.font_spacing = m_c.next_float();
    ts.sr_fallback = false;
    return ts;
  }
  PartParams params() {
    PartParams p;
    p.z = m_c.next();
    p.x = m_c.next();
    p.y = m_c.next();
    p.show = flag();
    p.alpha = static_cast<uint8_t>(std::clamp(m_c.next(), 0, 255));
    p.mag_x = m_c.next_float(), p.mag_y = m_c.next_float();
    p.rotate_x = m_c.next_float(), p.rotate_y = m_c.next_float(), p.rotate_z = m_c.next_float();
    p.add_color = color();
    p.multiply_color = color();
    p.alpha_clipper = m_version >= 7 ? m_c.next() : 0;
    p.fx = static_cast<float>(p.x);
    p.fy = static_cast<float>(p.y);
    p.pos_as_rate = false;
    p.color_offset = {static_cast<int16_t>(p.add_color.r), static_cast<int16_t>(p.add_color.g),
                      static_cast<int16_t>(p.add_color.b)};
    return p;
  }

  // False when the fonts do not fit in the run's budget.
  bool numeral_fonts();
  bool controllers();
  std::optional<ConstructionCommand> command();
  PartState state(const Part& p);
  std::optional<Motion> motion(const PartParams& own);
  bool part();

  // A layer state whose plugin words start `at` words into the cursor.
  struct PendingLayer {
    int32_t part;
    std::size_t state;
    std::size_t at;
  };
  const std::vector<PendingLayer>& layers() const { return m_layers; }

 private:
  std::shared_ptr<const cg::CgImage> cg_by_name_or_number(const std::optional<VexlonString>& name, int32_t number,
                                                          bool number_above_zero) {
    if (name) return m_source.load_cg_by_name(*name);
    if (number_above_zero ? number > 0 : number != 0) return m_source.load_cg(number);
    return nullptr;
  }
  VexlonString old_cg_name(int32_t number) {
    if (number <= 0) return VexlonString();
    return m_source.cg_name(number).value_or(VexlonString());
  }

  PartsEngineState& m_e;
  ImageCursor& m_c;
  int32_t m_version;
  TextEncoding m_enc;
  PartsAssetSource m_source;
  PartsLayer3dHost* m_host;
  core::TableBudget::Lease& m_credit;
  bool m_dry;
  Fonts* m_built;
  std::size_t m_state_index = 0;
  std::vector<PendingLayer> m_layers;
  // What the parts a dry reader read hold in the budget, by number, as the
  // parts would (a later record of a number takes the place of the earlier).
  struct Counted {
    TableLease part;
    std::vector<TableLease> lists;
  };
  std::map<int32_t, Counted> m_counted;
};

bool Reader::numeral_fonts() {
  std::vector<NumeralFont> fonts;
  // The fonts read count in the run's budget as the fonts a script adds do.
  TableLease lease = m_built ? TableLease() : new_table_lease(m_e);
  const int32_t count = m_c.next();
  // Fonts are appended as they read: a huge count over a few words ends
  // when the words do.
  for (int32_t i = 0; i < count && !m_c.exhausted(); ++i) {
    NumeralFont f = m_built ? NumeralFont() : new_numeral_font();
    const int32_t kind = m_c.next();
    f.kind = kind >= 1 && kind <= 3 ? static_cast<NumeralFontKind>(kind) : NumeralFontKind::ConsecutiveCgs;
    f.cg_number = m_c.next();
    for (int32_t& v : f.cell_values) v = m_c.next();
    if (m_version >= 9) {
      f.name = text();
      f.full_pitch = flag();
      if (flag()) f.style = style();
    }
    if (m_c.exhausted()) break;
    if (m_built) continue;  // built by the dry read
    build_numeral_font(f, m_source, m_e.fonts);
    if (!core::reserve_counted(fonts, fonts.size() + 1, lease.lease(), &m_credit) ||
        !lease.lease().grow_from(m_credit, cell_bytes(f))) {
      lease.warn_refused("The engine image's numeral fonts");
      return false;
    }
    fonts.push_back(std::move(f));
  }
  if (m_built) {
    fonts = std::move(m_built->fonts);
    lease = std::move(m_built->lease);
  }
  m_e.numeral_fonts = std::move(fonts);
  m_e.numeral_font_lease = std::move(lease);
  return true;
}

bool Reader::controllers() {
  const int32_t active = m_c.next();
  int32_t count = m_c.next();
  if (count < 2) count = 1;
  std::vector<int32_t> ids;
  int32_t next_id = count;
  std::optional<int32_t> root = m_e.system_root_part;
  if (m_version >= 9) {
    for (int32_t i = 0; i < count && !m_c.exhausted(); ++i) ids.push_back(m_c.next());
    next_id = m_c.next();
    const int32_t r = m_c.next();
    root = r >= 0 ? std::optional<int32_t>(r) : std::nullopt;
  } else {
    // The ids are 0..count-1; the list is bounded like the engine's own.
    if (static_cast<std::size_t>(count) > kMaxControllers + 1) return false;
    for (int32_t i = 0; i < count; ++i) ids.push_back(i);
  }
  if (m_c.exhausted() || ids.size() > kMaxControllers + 1) return false;
  m_e.controller_ids = std::move(ids);
  m_e.active_controller = active;
  m_e.next_controller_id = next_id;
  m_e.system_root_part = root;
  if (active == kNoActiveController || count > 1) m_e.controllers_in_use = true;
  return true;
}

std::optional<ConstructionCommand> Reader::command() {
  const int32_t code = m_c.next();
  const auto w = [&] { return m_c.next(); };
  // Codes 2, 7 and 8 name their CG from version 5; before, a number.
  const auto cg_name = [&] { return m_version >= 5 ? text() : old_cg_name(m_c.next()); };
  switch (code) {
    case 0: return cons::Create{w(), w()};
    case 1: return cons::CreatePixelOnly{w(), w()};
    case 2: return cons::CreateCg{cg_name(), 0, 0};
    case 3: {
      cons::Fill f{w(), w(), w(), w(), w(), w(), w()};
      w();
      return f;
    }
    case 4: return cons::FillAlphaColor{w(), w(), w(), w(), w(), w(), w(), w()};
    case 5: {
      cons::FillAMap f{w(), w(), w(), w(), w()};
      w(), w(), w();
      return f;
    }
    case 6: {
      cons::DrawRect f{w(), w(), w(), w(), w(), w(), w()};
      w();
      return f;
    }
    case 7:
    case 8: {
      cons::CutCg c;
      c.cg_name = cg_name();
      c.dx = w(), c.dy = w(), c.dw = w(), c.dh = w(), c.sx = w(), c.sy = w(), c.sw = w(), c.sh = w();
      c.cg_number = w();
      c.number_flag = c.cg_number != 0;
      if (code == 7) return cons::DrawCutCg{c};
      return cons::CopyCutCg{c};
    }
    case 9: {
      cons::GrayFilter g;
      g.x = w(), g.y = w(), g.width = w(), g.height = w();
      g.whole = flag();
      return g;
    }
    case 10:
    case 11:
    case 17: {
      cons::TextCommand t;
      t.text = text();
      t.x = w(), t.y = w(), t.line_space = w();
      t.style = style();
      if (code == 10) return cons::DrawText{t};
      if (code == 11) return cons::CopyText{t};
      return cons::AlphaBlendText{t};
    }
    case 12: return cons::FillWithAlpha{w(), w(), w(), w(), w(), w(), w(), w()};
    case 13: return cons::FillGradationHorizon{w(), w(), w(), w(), w(), w(), w(), w(), w(), w()};
    case 14:
    case 15: {
      cons::ColorFilter f;
      f.x = w(), f.y = w(), f.width = w(), f.height = w(), f.r = w(), f.g = w(), f.b = w();
      f.whole = flag();
      if (code == 14) return cons::AddFilter{f};
      return cons::MulFilter{f};
    }
    case 16: return cons::DrawLine{w(), w(), w(), w(), w(), w(), w(), w()};
    case 18: {
      cons::SmoothLine s;
      s.x0 = w(), s.y0 = w(), s.x1 = w(), s.y1 = w(), s.width = w(), s.mode = w();
      s.round_cap = flag();
      const uint32_t r = byte(), g = byte(), b = byte(), a = byte();
      s.color = r | g << 8 | b << 16 | a << 24;
      return s;
    }
    case 19: {
      cons::Shape s;
      const int32_t ni = m_c.next();
      for (int32_t i = 0; i < ni && !m_c.exhausted(); ++i) s.ints.push_back(m_c.next());
      const int32_t nf = m_c.next();
      for (int32_t i = 0; i < nf && !m_c.exhausted(); ++i) s.floats.push_back(m_c.next_float());
      s.cg_name = text();
      return s;
    }
    default: return std::nullopt;
  }
}

PartState Reader::state(const Part& p) {
  PartState s;
  uint32_t kind = static_cast<uint32_t>(m_c.next());
  if (kind >= kContentKindCount) kind = 0;
  reset_state_content(s, static_cast<PartContentKind>(kind));
  s.content_width = m_c.next();
  s.content_height = m_c.next();
  const int32_t origin_x = m_c.next(), origin_y = m_c.next();
  const Rect draw{m_c.next(), m_c.next(), m_c.next(), m_c.next()};
  const Rect area{m_c.next(), m_c.next(), m_c.next(), m_c.next()};
  const auto show = [&](const cg::CgImage& image) {
    s.texture = gfx::texture::from_cg(image);
    s.content_width = s.texture.width;
    s.content_height = s.texture.height;
  };
  switch (s.kind) {
    case PartContentKind::Cg: {
      CgContent& c = *s.as<CgContent>();
      c.number = m_c.next();
      c.name = opt_text();
      if (m_c.exhausted() || m_dry) break;
      if (auto image = cg_by_name_or_number(c.name, c.number, false)) show(*image);
      break;
    }
    case PartContentKind::AlphaDetection: {
      AlphaDetectionContent& c = *s.as<AlphaDetectionContent>();
      c.number = m_c.next();
      c.cg_name = opt_text();
      if (m_c.exhausted() || m_dry) break;
      if (auto image = cg_by_name_or_number(c.cg_name, c.number, true)) {
        show(*image);
        c.pixels = gfx::texture::clone(s.texture);
      }
      break;
    }
    case PartContentKind::Text: {
      TextContent& t = *s.as<TextContent>();
      t.line_spacing = m_c.next();
      t.style = style();
      const int32_t lines = m_c.next();
      std::vector<uint8_t> joined;
      for (int32_t i = 0; i < lines && !m_c.exhausted(); ++i) {
        if (i > 0) joined.push_back('\n');
        const VexlonString line = text();
        joined.insert(joined.end(), line.bytes().begin(), line.bytes().end());
      }
      if (m_c.exhausted() || joined.empty() || m_dry) break;
      const auto [w, h] = text::append_text(t, VexlonString::from_bytes(std::move(joined)), s.texture, m_e.fonts);
      s.content_width = w;
      s.content_height = h;
      break;
    }
    case PartContentKind::Animation: {
      LoopCgContent& l = *s.as<LoopCgContent>();
      const auto prefix = opt_text();
      l.name_pattern = prefix.value_or(VexlonString());
      l.first_number = m_c.next();
      const int32_t count = std::max(m_c.next(), 0);
      l.time_per_cg = m_c.next();
      l.accumulated = std::max(m_c.next(), 0);
      const int32_t index = std::max(m_c.next(), 0);
      if (m_c.exhausted() || m_dry) break;
      // At most as many frames as a script may ask for, within the same
      // byte budget; frames that do not load are left out.
      const uint64_t limit = loop_cg_byte_limit(m_source.assets());
      uint64_t bytes = 0;
      for (int32_t i = 0; i < std::min(count, kMaxLoopCgFrames); ++i) {
        const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(l.first_number) + static_cast<uint32_t>(i));
        const VexlonString name = prefix ? expand_cg_name_number(*prefix, number) : VexlonString();
        const auto size = prefix ? m_source.decoded_size(name) : m_source.decoded_size(number);
        if (!size) continue;
        if (bytes + *size > limit) break;
        const auto image = prefix ? m_source.load_cg_by_name(name) : m_source.load_cg(number);
        if (!image) continue;
        bytes += *size;
        l.frames.push_back(gfx::texture::from_cg(*image));
      }
      l.frame_count = static_cast<uint32_t>(l.frames.size());
      l.loop = 1;
      if (l.frames.empty()) break;
      l.frame = static_cast<uint32_t>(std::min<int64_t>(index, static_cast<int64_t>(l.frames.size()) - 1));
      s.texture = gfx::texture::clone(l.frames[l.frame]);
      s.content_width = s.texture.width;
      s.content_height = s.texture.height;
      break;
    }
    case PartContentKind::Numeral: {
      NumeralContent& n = *s.as<NumeralContent>();
      n.number_set = flag();
      n.number = m_c.next();
      n.space = m_c.next();
      n.show_comma = flag();
      n.length = std::max(m_c.next(), 1);
      n.font_index = m_c.next();
      if (m_version >= 9) {
        n.show_padding = flag();
        n.show_type = m_c.next();
        n.full_pitch = flag();
      }
      if (n.number_set && !m_c.exhausted() && !m_dry)
        render_numeral(n, s, m_e.numeral_fonts, p.origin_mode, p.own.x, p.own.y);
      break;
    }
    case PartContentKind::HGauge:
    case PartContentKind::VGauge: {
      GaugeContent& g = *s.as<GaugeContent>();
      g.cg_number = m_c.next();
      g.rate = m_c.next_float();
      g.numerator = g.rate;
      g.denominator = 1;
      if (m_version >= 9) {
        g.cg_name = opt_text();
        g.numerator = m_c.next_float();
        g.denominator = m_c.next_float();
        g.reverse = flag();
      }
      if (m_c.exhausted() || m_dry) break;
      std::shared_ptr<const cg::CgImage> image;
      if (g.cg_name) image = m_source.load_cg_by_name(*g.cg_name);
      if (!image && g.cg_number >= 0) image = m_source.load_cg(g.cg_number);
      if (image) {
        const float rate = g.rate, numerator = g.numerator, denominator = g.denominator;
        const uint8_t reverse = g.reverse;
        set_gauge_image(g, s, *image, g.cg_number, g.cg_name, s.kind == PartContentKind::VGauge, p.origin_mode, p.own.x,
                        p.own.y);
        g.rate = rate, g.numerator = numerator, g.denominator = denominator, g.reverse = reverse;
        redraw_gauge(g, s, s.kind == PartContentKind::VGauge);
      }
      break;
    }
    case PartContentKind::ConstructionProcess: {
      ConstructionContent& c = *s.as<ConstructionContent>();
      const int32_t count = m_c.next();
      for (int32_t i = 0; i < count && !m_c.exhausted(); ++i)
        if (auto cmd = command()) c.commands.push_back(std::move(*cmd));
      if (m_c.exhausted() || c.commands.empty() || m_dry) break;
      const cons::CgSource cgs{[&](int32_t n) { return m_source.load_cg(n); },
                               [&](const VexlonString& name) { return m_source.load_cg_by_name(name); }};
      gfx::Texture surface = PartState::empty_texture();
      cons::execute(c.commands, surface, cgs, m_e.fonts);
      if (surface.width > 0 && surface.height > 0) {
        s.content_width = surface.width;
        s.content_height = surface.height;
      }
      s.texture = std::move(surface);
      break;
    }
    case PartContentKind::Flash: {
      FlashContent& f = *s.as<FlashContent>();
      const VexlonString name = text();
      const bool stopped = flag();
      const int32_t frame = m_c.next();
      if (m_c.exhausted() || name.is_empty() || m_dry) break;
      const auto bytes = m_source.flash_bytes_by_name(name.bytes());
      if (!bytes.empty()) {
        if (const auto size = load_flash(f.player, name, bytes, true, nullptr, m_source.image_budget())) {
          s.content_width = size->first;
          s.content_height = size->second;
          flash_go_to_frame(f.player, frame, nullptr);
        }
      }
      if (!f.player.states.empty()) f.player.main().script_stop = stopped;
      break;
    }
    case PartContentKind::Flat: {
      FlatContent& f = *s.as<FlatContent>();
      const VexlonString name = text();
      if (m_c.exhausted() || name.is_empty() || m_dry) break;
      const auto bytes = m_source.flat_bytes_by_name(name.bytes());
      if (bytes.empty()) break;
      if (const auto size = build_flat_player(f.player, name, bytes, m_source.image_budget())) {
        f.loaded = true;
        f.view_width = size->first;
        f.view_height = size->second;
        s.content_width = size->first;
        s.content_height = size->second;
      }
      break;
    }
    case PartContentKind::LayoutBox: {
      LayoutBoxSettings& b = *s.as<LayoutBoxSettings>();
      const int32_t type = m_c.next();
      b.layout_type = type == 1 || type == 2 ? type : 0;
      b.return_flag = flag();
      b.return_size = m_c.next();
      b.align = m_c.next();
      b.padding_top = m_c.next(), b.padding_bottom = m_c.next();
      b.padding_left = m_c.next(), b.padding_right = m_c.next();
      break;
    }
    case PartContentKind::Layer3d: {
      if (m_version < 6) break;
      if (!flag()) break;
      // The plugin's words carry no length: without a host they cannot be
      // stepped over, and reading on would take them for the next fields.
      if (!m_host) {
        m_c.fail();
        break;
      }
      // Stepped over now; the plugin is made once the image has read whole
      // and the live layers have given theirs back (the slots are few).
      m_layers.push_back({p.number, m_state_index, m_c.position()});
      m_host->skip_state(m_c, m_version);
      break;
    }
    default: break;
  }
  s.origin_x = origin_x, s.origin_y = origin_y;
  s.draw_rect = draw;
  s.surface_area = area;
  return s;
}

std::optional<Motion> Reader::motion(const PartParams& own) {
  Motion m;
  const int32_t kind = m_c.next();
  if (kind < 0 || kind >= kMotionKindCount) return std::nullopt;
  m.kind = static_cast<MotionKind>(kind);
  const auto w = [&] { return m_c.next(); };
  switch (m.kind) {
    case MotionKind::Position: {
      const int32_t bx = w(), by = w(), ex = w(), ey = w();
      m.begin_value = MotionValue::of_point(bx, by);
      m.end_value = MotionValue::of_point(ex, ey);
      break;
    }
    case MotionKind::Alpha:
    case MotionKind::CgNumber:
    case MotionKind::NumeralNumber: {
      const int32_t b = w(), e = w();
      m.begin_value = MotionValue::of_int(b);
      m.end_value = MotionValue::of_int(e);
      break;
    }
    case MotionKind::VibrationSize: {
      const int32_t bx = w(), by = w();
      m.begin_value = MotionValue::of_point(bx, by);
      m.end_value = MotionValue::of_point(own.x, own.y);
      break;
    }
    case MotionKind::AddColor:
    case MotionKind::MultiplyColor: {
      const int32_t r0 = w(), g0 = w(), b0 = w(), r1 = w(), g1 = w(), b1 = w();
      m.begin_value = MotionValue::of_rgb(r0, g0, b0);
      m.end_value = MotionValue::of_rgb(r1, g1, b1);
      break;
    }
    case MotionKind::CgName: {
      // An empty name is no name: the motion then leaves the CG alone.
      m.cg_pattern = opt_text();
      const int32_t b = w(), e = w();
      m.begin_value = MotionValue::of_int(b);
      m.end_value = MotionValue::of_int(e);
      break;
    }
    default: {
      const float b = m_c.next_float(), e = m_c.next_float();
      m.begin_value = MotionValue::of_float(b);
      m.end_value = MotionValue::of_float(e);
      break;
    }
  }
  m.begin_time = w();
  m.end_time = w();
  m.curve = EasingCurve::Linear;
  return m;
}

bool Reader::part() {
  const int32_t number = m_c.next();
  Part p = new_part(number, m_e.active_controller, m_e.screen_root, m_e.screen_width, m_e.screen_height);
  const int32_t current = m_c.next();
  p.current_state = current >= 0 && current <= 2 ? static_cast<uint32_t>(current) : 0;
  const std::size_t first_layer = m_layers.size();
  for (std::size_t i = 0; i < p.states.size(); ++i) {
    if (m_c.exhausted()) return false;
    m_state_index = i;
    p.states[i] = state(p);
  }
  p.own = params();
  p.composed = params();
  p.requested_parent = m_c.next();
  p.delegate_index = m_c.next();
  p.deform = m_c.next();
  p.clickable = flag();
  p.on_cursor_sound = m_c.next();
  p.click_sound = m_c.next();
  p.origin_mode = m_c.next();
  p.on_cursor_show_link = m_c.next();
  p.on_cursor_show_source = m_c.next();
  p.draw_filter = m_c.next();
  if (m_version >= 1) p.message_window_show_link = flag();
  if (m_version >= 3 && m_version <= 6) p.own.alpha_clipper = m_c.next();
  if (has_controllers()) {
    p.controller_index = m_c.next();
    p.pass_cursor = flag();
    p.lock_input_state = flag();
    p.margin_top = m_c.next(), p.margin_bottom = m_c.next();
    p.margin_left = m_c.next(), p.margin_right = m_c.next();
    p.draggable = flag();
  }
  const int32_t motions = m_c.next();
  for (int32_t i = 0; i < motions && !m_c.exhausted(); ++i) {
    auto m = motion(p.own);
    if (!m) continue;
    insert_motion_by_begin_time(p.motions, m_e.motion_end_time, std::move(*m));
  }
  if (m_c.exhausted()) return false;
  p.dirty = 1;
  for (PartState& s : p.states) apply_origin_mode(s, p.origin_mode, p.own.x, p.own.y);
  // A later record of the same number replaces the part: the earlier one's
  // bytes come back first. The part counts in the run's budget as a part a
  // script makes does, with its motions and command lists; an image whose
  // parts do not fit is refused.
  if (m_dry)
    m_counted.erase(number);
  else
    m_e.parts.erase(number);
  p.lease = new_table_lease(m_e);
  bool fits = p.lease.lease().grow_from(m_credit, part_bytes(p));
  for (PartState& st : p.states) {
    ConstructionContent* c = st.kind == PartContentKind::ConstructionProcess ? st.as<ConstructionContent>() : nullptr;
    if (!c || !fits) continue;
    c->lease = new_table_lease(m_e);
    fits = c->lease.lease().grow_from(m_credit, list_bytes(*c));
  }
  if (!fits) {
    p.lease.warn_refused("The engine image's part {}", number);
    return false;
  }
  if (m_dry) {
    // Only what the part holds is kept, until the dry read ends.
    Counted& counted = m_counted[number];
    counted.part = std::move(p.lease);
    for (PartState& st : p.states)
      if (ConstructionContent* c =
              st.kind == PartContentKind::ConstructionProcess ? st.as<ConstructionContent>() : nullptr)
        counted.lists.push_back(std::move(c->lease));
    return true;
  }
  // A later record of the same number replaces the part, and its layers.
  const auto earlier = m_layers.begin() + static_cast<std::ptrdiff_t>(first_layer);
  m_layers.erase(std::remove_if(m_layers.begin(), earlier, [&](const PendingLayer& l) { return l.part == number; }),
                 earlier);
  m_e.parts.emplace(number, std::move(p));
  return true;
}

// The bytes the parts and numeral fonts of `e` hold in the run's budget,
// lent to the ones an image reads in their place.
void lend_leases(PartsEngineState& e, core::TableCredit& credit) {
  for (auto& [n, p] : e.parts) {
    credit.take(p.lease.lease());
    for (PartState& st : p.states)
      if (ConstructionContent* c =
              st.kind == PartContentKind::ConstructionProcess ? st.as<ConstructionContent>() : nullptr)
        credit.take(c->lease.lease());
  }
  credit.take(e.numeral_font_lease.lease());
}

// What a load takes from the live engine into the scratch one and hands back.
void lend_tables(PartsEngineState& from, PartsEngineState& to) {
  std::swap(from.cg_image_table, to.cg_image_table);
  std::swap(from.cg_name_table, to.cg_name_table);
  std::swap(from.cg_number_names, to.cg_number_names);
  std::swap(from.flat_data, to.flat_data);
  std::swap(from.flash_data, to.flash_data);
  std::swap(from.fonts, to.fonts);
}

}  // namespace

void push_char_codes(std::vector<int32_t>& out, std::span<const uint8_t> bytes, TextEncoding enc) {
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0; ++i) {
    const uint8_t b = bytes[i];
    if (core::encoding::is_lead_byte(b, enc) && i + 1 < bytes.size() && bytes[i + 1] != 0) {
      out.push_back(static_cast<int32_t>(b | uint32_t{bytes[i + 1]} << 8));
      ++i;
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0);
}

VexlonString read_char_codes(ImageCursor& c, TextEncoding enc) {
  if (c.exhausted()) {
    c.next();
    return VexlonString();
  }
  std::vector<uint8_t> bytes;
  while (true) {
    int32_t w = c.next();
    if (w == 0) break;  // also the end of the words
    if (w >= -256 && w < 0) w &= 0xFF;
    const auto code = static_cast<uint32_t>(w);
    const auto lo = static_cast<uint8_t>(code);
    bytes.push_back(lo);
    if (core::encoding::is_lead_byte(lo, enc)) bytes.push_back(static_cast<uint8_t>(code >> 8));
  }
  return VexlonString::from_bytes(std::move(bytes));
}

namespace {

// Words a part takes at most in most screens, its record and its entry in
// the extension together, beyond the content counted below: about a hundred
// words of record and ninety of extension without a widget.
constexpr std::size_t kPartWords = 224;
// A widget's record in the extension: a few hundred bytes, a list's more.
constexpr std::size_t kWidgetWords = 384;
constexpr std::size_t kMotionWords = 10;
// A construction command: at most a dozen words, text commands more.
constexpr std::size_t kCommandWords = 24;
// An activity and a construction record in the extension, and the sections
// of the engine that are not parts.
constexpr std::size_t kActivityWords = 512;
constexpr std::size_t kCpRecordWords = 64;
constexpr std::size_t kEngineWords = 256;

// The words the image of `e` is expected to take, from a glance at each
// written part: the image is built in one allocation of about its size,
// instead of a row of ever larger ones, each a fresh run of pages the
// system maps and fills with zeros anew at every save. A part of unusual
// content only makes the image grow once more.
std::size_t expected_words(const PartsEngineState& e, std::span<const Part* const> parts) {
  std::size_t n = kEngineWords + e.numeral_fonts.size() * 64 + e.controller_ids.size() +
                  e.activities.size() * kActivityWords + e.cp_records.size() * kCpRecordWords;
  for (const Part* p : parts) {
    n += kPartWords + p->motions.size() * kMotionWords + (p->widget ? kWidgetWords : 0);
    for (const auto& [key, value] : p->user_component_data) n += (key.size() + value.size()) / 2 + 4;
    for (const PartState& st : p->states) {
      if (const auto* t = st.kind == PartContentKind::Text ? st.as<TextContent>() : nullptr) {
        for (const TextLine& line : t->lines) n += line.glyphs.size() + 1;
      } else if (const auto* c =
                     st.kind == PartContentKind::ConstructionProcess ? st.as<ConstructionContent>() : nullptr) {
        n += c->commands.size() * kCommandWords;
      }
    }
  }
  return n;
}

}  // namespace

std::vector<int32_t> write_image(PartsEngineState& e, bool include_hidden, KeepFlag keep, TextEncoding enc,
                                 PartsLayer3dHost* host) {
  update_matrix(e);
  // Stepped by no time, the players carry out what is pending (frames a seek
  // left, a redraw) before their state is written, as an update with no time
  // passed would. Without a sound player, so the save starts no sound.
  step_animations(e, 0, 0, nullptr);
  std::vector<const Part*> taken;
  std::vector<int32_t> written;
  taken.reserve(e.draw_order.size());
  written.reserve(e.draw_order.size());
  for (int32_t n : e.draw_order) {
    const Part* p = e.find(n);
    if (!p) continue;
    const bool take = include_hidden ? (keep == KeepFlag::Saved ? p->saved : p->want_save_back_scene) != 0
                                     : p->composed.show && p->saved;
    if (!take) continue;
    taken.push_back(p);
    written.push_back(n);
  }
  Writer w(enc, host, e.motion_running ? std::optional<int32_t>(e.motion_clock) : std::nullopt);
  w.out.reserve(expected_words(e, taken));
  for (int32_t v : kXpeMagic) w.word(v);
  w.word(kXpeVersion);
  w.numeral_fonts(e.numeral_fonts);
  w.word(e.active_controller);
  w.word(static_cast<int32_t>(e.controller_ids.size()));
  for (int32_t id : e.controller_ids) w.word(id);
  w.word(e.next_controller_id);
  w.word(e.system_root_part.value_or(-1));
  w.word(static_cast<int32_t>(written.size()));
  for (const Part* p : taken) w.part(*p);
  // The extension's text goes straight into the image behind its length.
  const std::size_t length_at = w.out.size();
  w.word(0);
  w.out[length_at] = static_cast<int32_t>(append_xpe_ext_words(e, written, enc, w.out));
  return std::move(w.out);
}

std::vector<int32_t> save_image(PartsEngineState& e, TextEncoding enc, PartsLayer3dHost* host) {
  return write_image(e, true, KeepFlag::Saved, enc, host);
}
std::vector<int32_t> save_image_without_hidden(PartsEngineState& e, TextEncoding enc, PartsLayer3dHost* host) {
  return write_image(e, false, KeepFlag::Saved, enc, host);
}
std::vector<int32_t> save_back_scene_image(PartsEngineState& e, TextEncoding enc, PartsLayer3dHost* host) {
  return write_image(e, true, KeepFlag::BackScene, enc, host);
}

namespace {

// The scratch engine a load reads into: the live engine's settings, no parts.
PartsEngineState scratch_for(const PartsEngineState& e) {
  PartsEngineState s = new_engine(e.screen_width, e.screen_height);
  s.table_budget = e.table_budget;
  s.screen_root = e.screen_root;
  s.controller_ids = e.controller_ids;
  s.active_controller = e.active_controller;
  s.next_controller_id = e.next_controller_id;
  s.controllers_in_use = e.controllers_in_use;
  s.controller_mode = e.controller_mode;
  s.system_root_part = e.system_root_part;
  s.numeral_fonts = e.numeral_fonts;
  // Restored motions raise the live end time as queueing them would.
  s.motion_end_time = e.motion_end_time;
  s.reference_pass = e.reference_pass;
  return s;
}

// The sections after the version, read into the reader's engine: numeral
// fonts, controllers, the parts and the extension's bytes, whose document
// goes to `ext` (a dry read passes none and leaves it unread). False where
// the image is refused.
bool read_sections(Reader& r, ImageCursor& c, int32_t version, bool controllers_in_use, TextEncoding enc,
                   std::optional<XpeV8Ext>* ext) {
  if (version >= 2 && !r.numeral_fonts()) return false;  // fonts past the budget
  if ((version > 3 || (version == 3 && controllers_in_use)) && !r.controllers())
    return false;  // a bad controller section
  const int32_t count = c.next();
  if (c.exhausted() || count < 0) return false;  // no part count
  for (int32_t i = 0; i < count; ++i) {
    // Cut short, or 3-D layer data that no host reads.
    if (!r.part()) return false;
  }
  if (version >= 8) {
    const int32_t length = c.next();
    if (c.exhausted() || length < 0) return false;  // no extension length
    // The document takes at most four bytes a word of what is left.
    if (static_cast<uint64_t>(length) > uint64_t{c.left()} * 4) return false;
    if (!ext) {
      for (int32_t i = 0; i < length; i += 4) c.next();
      return !c.exhausted();
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    for (int32_t i = 0; i < length; i += 4) {
      const auto v = static_cast<uint32_t>(c.next());
      for (int32_t k = 0; k < 4 && i + k < length; ++k)
        text[static_cast<std::size_t>(i + k)] = static_cast<char>(v >> (8 * k));
    }
    if (c.exhausted()) return false;  // the extension is cut short
    auto read = XpeV8Ext::from_json(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), enc);
    if (read)
      *ext = std::move(*read);
    else if (length > 0)
      core::logging::warn("parts image: extension left out ({})", read.error());
  }
  return !c.exhausted();  // cut short
}

}  // namespace

bool load_image(PartsEngineState& e, std::span<const int32_t> words, const assets::AssetManager* assets,
                TextEncoding enc, PartsLayer3dHost* host, const std::function<void()>& replaced,
                PartsEngineState* replaces) {
  if (words.size() < 5 || !std::equal(std::begin(kXpeMagic), std::end(kXpeMagic), words.begin())) return false;
  if (static_cast<uint32_t>(words[4]) > static_cast<uint32_t>(kXpeVersion)) return false;
  const int32_t version = words[4];

  // An engine whose load replaces another (a back scene loaded over the one
  // shown) would otherwise hold three engines at once while it reads: the
  // screen, the one it replaces and the one it reads. The image is read dry
  // first, which builds no part and answers whether it reads whole, its
  // refusals in the budget included; only then does the old engine go, and
  // the image is read again, in its place. A refused image leaves the old
  // engine as it was.
  //
  // The second read cannot fail where the dry one went through: it reads the
  // same words in the same way (the cursor's path depends on the words
  // alone, never on what a resource gave); it takes the numeral fonts the
  // dry read built instead of building them again from the assets; and the
  // parts, the only records left that count in the budget, count what they
  // did in the dry read (a part's bytes follow from its words), in a budget
  // that has at least the room the dry read had: the dry read counted with
  // the bytes of both engines lent to it, and the second one counts after
  // the replaced engine gave back all it held.
  bool replaced_already = false;
  std::optional<Reader::Fonts> built;
  if (replaces && replaces != &e) {
    {
      core::TableCredit credit;
      lend_leases(e, credit);
      lend_leases(*replaces, credit);
      PartsEngineState s = scratch_for(e);
      lend_tables(e, s);
      ImageCursor c(words.subspan(5));
      Reader r(s, c, version, enc, assets, host, credit.lease(), true);
      const bool whole = read_sections(r, c, version, s.controllers_in_use, enc, nullptr);
      lend_tables(e, s);
      if (!whole) return false;
      // The fonts keep what they hold in the budget; the old engines get
      // back all they lent (the fonts' bytes count twice until the replaced
      // engine goes), so the live engine's records stay counted whatever the
      // read that follows answers.
      built.emplace(Reader::Fonts{std::move(s.numeral_fonts), std::move(s.numeral_font_lease)});
    }
    if (replaced) replaced();
    replaced_already = true;
    replaces = nullptr;
  }
  ImageCursor c(words.subspan(5));

  // The parts and fonts read replace the live engine's (and those of the
  // engine it replaces): they count what they add beyond those, whose bytes
  // they take over as they read, so that what a save wrote loads back in
  // the engine it came from. A refused image leaves the old ones their
  // bytes: the credit outlives the scratch engine and gives them back.
  core::TableCredit credit;
  lend_leases(e, credit);
  if (replaces && replaces != &e) lend_leases(*replaces, credit);

  PartsEngineState s = scratch_for(e);
  lend_tables(e, s);

  // A refused image is answered false and nothing else: the script decides
  // what a failed load means, so the reader logs nothing of its own.
  Reader r(s, c, version, enc, assets, host, credit.lease(), false, built ? &*built : nullptr);
  std::optional<XpeV8Ext> ext;
  if (!read_sections(r, c, version, s.controllers_in_use, enc, &ext)) {
    lend_tables(e, s);
    return false;
  }

  // The image read whole: the scratch engine becomes the live one.
  s.activities = e.activities;
  s.cp_records = e.cp_records;
  s.message_window_shown = e.message_window_shown;
  s.input_disabled = e.input_disabled;
  if (ext) apply_xpe_ext(s, std::move(*ext));
  lend_tables(e, s);
  // The old parts and fonts go with what they held taken over.
  credit.settle();
  release_all_parts(e);
  if (host) release_queued_3d_plugins(e, *host);
  e.parts = std::move(s.parts);
  if (replaced && !replaced_already) replaced();
  // The loaded layers take their plugins now, in the order they were read.
  if (host) {
    for (const Reader::PendingLayer& l : r.layers()) {
      ImageCursor at(words.subspan(5 + l.at));
      const std::optional<int32_t> id = host->load_state(at, version);
      Part* p = e.find(l.part);
      Layer3dContent* layer = p ? p->states[l.state].as<Layer3dContent>() : nullptr;
      if (id && layer) layer->plugin_id = *id;
    }
  }
  e.draw_order.clear();
  e.numeral_fonts = std::move(s.numeral_fonts);
  e.numeral_font_lease = std::move(s.numeral_font_lease);
  count_numeral_fonts(e);
  e.controller_ids = std::move(s.controller_ids);
  e.active_controller = s.active_controller;
  e.next_controller_id = s.next_controller_id;
  e.controllers_in_use = s.controllers_in_use;
  e.system_root_part = s.system_root_part;
  e.activities = std::move(s.activities);
  e.cp_records = std::move(s.cp_records);
  e.message_window_shown = s.message_window_shown;
  e.input_disabled = s.input_disabled;
  e.motion_end_time = s.motion_end_time;
  e.next_system_part_number = kFirstSystemPartNumber;
  std::vector<int32_t> numbers;
  numbers.reserve(e.parts.size());
  for (const auto& [n, p] : e.parts) numbers.push_back(n);
  for (int32_t n : numbers)
    if (n >= e.next_system_part_number) e.next_system_part_number = n == INT32_MAX ? INT32_MAX : n + 1;
  // Every part enters the draw order; one sort instead of an insertion each.
  e.draw_order.assign(numbers);
  sort_draw_order(e);
  mark_all_changed(e);
  update_matrix(e);
  // Widget state images are not in the image: a widget whose states came
  // back without pixels gets them built again.
  for (int32_t n : numbers) {
    const Part* p = e.find(n);
    if (!p || !p->widget) continue;
    const bool empty =
        std::all_of(p->states.begin(), p->states.end(), [](const PartState& st) { return st.texture.pixels.empty(); });
    if (empty) gui_api::refresh_component(e, n, assets);
  }
  return true;
}

}  // namespace parts
