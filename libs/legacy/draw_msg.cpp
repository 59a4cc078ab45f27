// vmDrawMsg: messages drawn from tagged game text into three legacy surfaces
// (shadow, edge, text), with the text record the text capture reads.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/numeric.h"
#include "core/try.h"
#include "gfx/font.h"
#include "gfx/named_ops.h"
#include "hll/args.h"
#include "hll/legacy_surface.h"
#include "libs/legacy/legacy_lib.h"
#include "libs/legacy/number_gauge.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
namespace lh = hll::vm_legacy_hll;
using gfx::font::Color;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// The weights the B tag switches between, and the faces of the F tag.
constexpr int32_t kBoldWeight = 1700, kNormalWeight = 700;
// Pixels between lines beyond the text size.
constexpr int32_t kLineGap = 2;
// The values index VmMessage::surfaces and so fix the order of the three handles: GetSurface hands
// them to the script by the same numbers, 0 to 2. Reordering them changes what each index means to
// a caller.
enum Layer : std::size_t { kShadow = 0, kEdge = 1, kText = 2 };

// What a tag can change about drawing. A message holds two of these, current and defaults. A
// shadow_offset or edge_width of 0 switches that pass off altogether, so a new message draws plain
// text until a K or E tag arrives.
struct VmMsgAttributes {
  int32_t shadow_offset = 0;
  Color shadow_color{0, 0, 0, 0};
  int32_t edge_width = 0;
  Color edge_color{0, 0, 0, 0};
  // The lambda sets only the fields that matter here and leaves the others as TextStyle declares
  // them. The edge pass takes its colour from the edge_color member above, not from
  // style.edge_color.
  gfx::font::TextStyle style = [] {
    gfx::font::TextStyle s;
    s.face = 0, s.size = 24.0f, s.bold_width = 0, s.weight = kNormalWeight;
    s.color = {255, 255, 255, 255}, s.edge_color = {0, 0, 0, 255};
    return s;
  }();
};

// One record per open handle, used under the pool mutex. The pen is where the next run starts;
// line_x and line_y are the origin that R (x only), CR and WCR go back to, and only the @P tag
// moves it. The record owns its three surface handles until Close frees them.
struct VmMessage {
  int32_t pen_x = 0, pen_y = 0;
  int32_t line_x = 0, line_y = 0;
  core::VexlonString queued;
  int32_t width = 0, height = 0;
  std::array<int32_t, 3> surfaces{};
  VmMsgAttributes current, defaults;
};

using VmDrawMsgPool = VmRecordPool<VmMessage>;

// Components are clamped rather than wrapped, so 300 becomes 255 and -5 becomes 0. The result is
// fully opaque.
Color colour_of(int32_t r, int32_t g, int32_t b) {
  const auto c = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  return {c(r), c(g), c(b), 255};
}

// The span points into the record itself, so it must not outlive the record or be kept past a free
// of its handle.
std::span<const int32_t> owned_surfaces(const VmMessage& m) { return m.surfaces; }

// The work of one Draw, over the message and the library state.
struct Renderer {
  // Both references are borrowed for a single Draw, which holds the pool mutex and runs inside
  // state->with for as long as the Renderer lives.
  VmMessage& m;
  hll::HllState& hs;

  // The handle is looked up on every use instead of keeping a pointer, and the result may be null;
  // callers test it and skip that layer.
  hll::Surface* surface(Layer l) { return hs.surfaces.legacy().get(m.surfaces[l]); }

  // Draws one tag-free stretch as shadow, edge and text, then moves the pen by the advance of the
  // text pass alone. The first two passes start from the same pen position, so the three layers
  // line up.
  void run(std::span<const uint8_t> bytes) {
    const VmMsgAttributes& a = m.current;
    if (!hs.gfx) return;
    auto& fonts = hs.gfx->fonts;
    // The offset applies to both axes: with the pen at 10,20 and an offset of 2 the shadow starts
    // at 12,22. The sums are made in double and 64-bit so that large tag values cannot overflow an
    // int32_t.
    if (a.shadow_offset != 0)
      if (hll::Surface* s = surface(kShadow)) {
        gfx::font::TextStyle st = a.style;
        st.color = a.shadow_color;
        gfx::font::draw_text_advance(fonts, s->texture, core::saturating_i32(static_cast<double>(m.pen_y) + a.shadow_offset), bytes,
                                     st, static_cast<float>(int64_t{m.pen_x} + a.shadow_offset), 0);
      }
    if (a.edge_width != 0)
      if (hll::Surface* s = surface(kEdge)) {
        // The edge is the same glyphs at the same pen, thickened by edge_width and painted in the
        // edge colour. Working on a copy keeps these changes out of the text pass.
        gfx::font::TextStyle st = a.style;
        st.bold_width = static_cast<float>(a.edge_width);
        st.color = a.edge_color;
        gfx::font::draw_text_advance(fonts, s->texture, m.pen_y, bytes, st, static_cast<float>(m.pen_x), 0);
      }
    hll::Surface* t = surface(kText);
    if (!t) return;
    const float advance =
        gfx::font::draw_text_advance(fonts, t->texture, m.pen_y, bytes, a.style, static_cast<float>(m.pen_x), 0);
    // The pen stays on whole pixels: an advance of 37.5 moves it by 38.
    const int32_t step = core::saturating_i32(std::round(static_cast<double>(advance)));
    auto enc = hs.context->encoding();
    // Encoding values of 5 and above are replaced by the value-initialised TextEncoding before
    // decoding.
    if (static_cast<int>(enc) >= 5) enc = core::TextEncoding{};
    const std::string utf8 = core::encoding::decode(bytes, enc);
    if (!utf8.empty()) {
      // The record starts with the first run that decodes to some text after Open or a clear. Its
      // origin is the line origin, not the pen, and stays as it is for the runs that follow.
      if (!t->text) {
        t->text.emplace();
        t->text->origin_x = m.line_x;
        t->text->origin_y = m.line_y;
      }
      hll::LegacySurfaceText& r = *t->text;
      // Text accumulates over the runs, while the size, colours and widths below are overwritten
      // each time, so the record describes the style of the latest run.
      r.text += utf8;
      r.size = a.style.size;
      r.color = a.style.color;
      r.edge_width = static_cast<float>(a.edge_width);
      r.edge_color = a.edge_color;
      r.shadow_offset = a.shadow_offset;
      r.shadow_color = a.shadow_color;
      r.shadow_surface = m.surfaces[kShadow];
      r.edge_surface = m.surfaces[kEdge];
      // Whatever was derived from the record no longer fits once its text or style has changed, so
      // it is dropped here and in new_line.
      r.derived_cache.reset();
    }
    // Unsigned addition wraps where a signed one would be undefined on overflow.
    m.pen_x = static_cast<int32_t>(static_cast<uint32_t>(m.pen_x) + static_cast<uint32_t>(step));
  }

  // The step down is the scaled text size rounded up, at least 1, plus kLineGap: size 24 at scale
  // 1 gives 26, at scale 1.5 it gives 38. The size in force when the R tag is met decides,
  // whatever sizes the line itself used.
  void new_line() {
    m.pen_x = m.line_x;
    const float scale = hs.gfx ? hs.gfx->fonts.text_scale : 1.0f;
    const double h = std::ceil(std::max(static_cast<double>(m.current.style.size * scale), 1.0));
    m.pen_y = core::saturating_i32(static_cast<double>(m.pen_y) + core::saturating_i32(h) + kLineGap);
    // The record gets at most one line break in a row and none at its start, though the pen moves
    // down for every R tag.
    if (hll::Surface* t = surface(kText); t && t->text && !t->text->text.empty() && t->text->text.back() != '\n') {
      t->text->text.push_back('\n');
      t->text->derived_cache.reset();
    }
  }

  // Wipes the three layers over the size given at Open and drops their text records, so the next
  // run begins a new one. The current attributes are kept, unlike with CR.
  void clear() {
    m.pen_x = m.line_x, m.pen_y = m.line_y;
    for (const Layer l : {kShadow, kEdge, kText})
      if (hll::Surface* s = surface(l)) {
        gfx::draw::fill_amap(s->texture, {0, 0, m.width, m.height}, 0);
        s->text.reset();
      }
  }

  // Takes what stands between the angle brackets. Whole-word tags are matched here first and
  // anything else goes to general; unknown tags are ignored without a trace in the drawn text.
  void tag(std::string_view c) {
    if (c.empty()) return;
    if (c.size() == 1) {
      if (c == "R") new_line();
      return;
    }
    // Returns the pen and restores every attribute from the defaults, but leaves what is already
    // drawn.
    if (c == "CR") {
      m.pen_x = m.line_x, m.pen_y = m.line_y;
      m.current = m.defaults;
      return;
    }
    if (c == "/C") {
      m.current.style.color = m.defaults.style.color;
      return;
    }
    if (c == "WA1") return;
    if (c == "WCR") {
      clear();
      return;
    }
    general(c);
  }

  // An @ form writes both defaults and current and so survives a later CR; the plain form writes
  // current only and lasts until then. A tag whose numbers do not parse changes nothing.
  void general(std::string_view c) {
    auto& cur = m.current;
    auto& def = m.defaults;
    // Reports a match only if the prefix fits and exactly count numbers follow. That keeps short
    // and long prefixes apart: for "EC1,2,3" the E form would see "C1,2,3", which is no number.
    auto with = [&](std::string_view prefix, std::size_t count, auto&& apply) {
      if (!c.starts_with(prefix)) return false;
      const auto n = parse_tag_numbers(c.substr(prefix.size()), count);
      if (!n) return false;
      apply(*n);
      return true;
    };
    using N = std::vector<int32_t>;
    if (with("@EC", 3, [&](const N& n) { def.edge_color = cur.edge_color = colour_of(n[0], n[1], n[2]); })) return;
    if (with("EC", 3, [&](const N& n) { cur.edge_color = colour_of(n[0], n[1], n[2]); })) return;
    if (with("@KC", 3, [&](const N& n) { def.shadow_color = cur.shadow_color = colour_of(n[0], n[1], n[2]); })) return;
    if (with("KC", 3, [&](const N& n) { cur.shadow_color = colour_of(n[0], n[1], n[2]); })) return;
    if (c.starts_with("@C")) {
      const std::string_view rest = c.substr(2);
      // Six numbers are two colours, averaged per component: "@C10,20,30,30,40,50" gives 20,30,40.
      // The parser wants an exact count, so a three-number tag fails here and is taken by the next
      // branch.
      if (const auto six = parse_tag_numbers(rest, 6)) {
        const N& n = *six;
        const auto avg = [&](int i) {
          return static_cast<int32_t>(static_cast<uint32_t>(n[i]) + static_cast<uint32_t>(n[i + 3])) / 2;
        };
        def.style.color = cur.style.color = colour_of(avg(0), avg(1), avg(2));
      } else if (const auto three = parse_tag_numbers(rest, 3)) {
        def.style.color = cur.style.color = colour_of((*three)[0], (*three)[1], (*three)[2]);
      }
      return;
    }
    if (with("C", 3, [&](const N& n) { cur.style.color = colour_of(n[0], n[1], n[2]); })) return;
    if (with("B", 1, [&](const N& n) { cur.style.weight = n[0] != 0 ? kBoldWeight : kNormalWeight; })) return;
    if (with("F", 1, [&](const N& n) { cur.style.face = n[0] != 0 ? 1 : 0; })) return;
    if (with("@E", 1, [&](const N& n) { def.edge_width = cur.edge_width = n[0]; })) return;
    if (with("E", 1, [&](const N& n) { cur.edge_width = n[0]; })) return;
    if (with("@K", 1, [&](const N& n) { def.shadow_offset = cur.shadow_offset = n[0]; })) return;
    if (with("K", 1, [&](const N& n) { cur.shadow_offset = n[0]; })) return;
    if (with("@S", 1, [&](const N& n) { def.style.size = cur.style.size = static_cast<float>(n[0]); })) return;
    if (with("S", 1, [&](const N& n) { cur.style.size = static_cast<float>(n[0]); })) return;
    // Moves the line origin along with the pen, so later R, CR and WCR tags return here. A text
    // record already started keeps its old origin.
    if (with("@P", 2, [&](const N& n) {
          m.pen_x = m.line_x = n[0];
          m.pen_y = m.line_y = n[1];
        }))
      return;
    with("P", 2, [&](const N& n) { m.pen_x = n[0], m.pen_y = n[1]; });
  }

  // Splits the bytes into tags and runs: "<S30>Hi<R>" becomes tag S30, run "Hi", tag R. An opening
  // bracket without a closing one ends the drawing, and the rest is dropped, as does a zero byte
  // where a run would start.
  void draw(std::span<const uint8_t> text) {
    std::size_t p = 0;
    while (p < text.size()) {
      if (text[p] == '<') {
        const auto close = std::find(text.begin() + static_cast<std::ptrdiff_t>(p) + 1, text.end(), uint8_t{'>'});
        if (close == text.end()) return;
        const auto end = static_cast<std::size_t>(close - text.begin());
        tag(std::string_view(reinterpret_cast<const char*>(text.data()) + p + 1, end - p - 1));
        p = end + 1;
      } else if (text[p] == 0) {
        return;
      } else {
        std::size_t q = p;
        while (q < text.size() && text[q] != '<') ++q;
        run(text.subspan(p, q - p));
        p = q;
      }
    }
  }
};

// Sets len only when it returns true. It tests the bytes at i without checking that i is the start
// of a character.
bool is_unicode_space(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<uint8_t>(s[i]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return len = 1, true;
  // The multi-byte white space of Unicode: U+0085, U+00A0, U+1680, U+2000..U+200A,
  // U+2028, U+2029, U+202F, U+205F, U+3000.
  static constexpr std::string_view kSpaces[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (const std::string_view sp : kSpaces)
    if (s.substr(i).starts_with(sp)) return len = sp.size(), true;
  return false;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_unicode_space(s, 0, len)) s.remove_prefix(len);
  bool trimmed = true;
  // The end is trimmed by trying the last 1, 2 and 3 bytes as one space. The test len == k
  // requires the space to reach exactly to the end; U+3000 is found at k = 3.
  while (!s.empty() && trimmed) {
    trimmed = false;
    for (std::size_t k = 1; k <= std::min<std::size_t>(3, s.size()); ++k)
      if (is_unicode_space(s, s.size() - k, len) && len == k) {
        s.remove_suffix(k);
        trimmed = true;
        break;
      }
  }
  return s;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    // The top bits of the lead byte give the length: 0xE3 means 3 bytes. 0 marks a byte that
    // cannot start a character, and a sequence cut off by the end of the text is refused as well.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

// Gives the numbers only if there are exactly count of them, separated by commas, with white space
// allowed around each. " 1, +2,-3" with count 3 gives 1, 2, -3; "1,,3", a trailing comma or a
// fourth number gives nullopt.
std::optional<std::vector<int32_t>> parse_tag_numbers(std::string_view rest, std::size_t count) {
  if (!valid_utf8(rest)) return std::nullopt;
  std::vector<int32_t> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = rest.find(',', start);
    std::string_view piece =
        trim_unicode(rest.substr(start, comma == std::string_view::npos ? rest.npos : comma - start));
    if (out.size() == count) return std::nullopt;
    // The sign is taken off by hand before the digit test, so that "+-5" is refused instead of
    // passing as -5 once the plus is gone.
    const bool signed_piece = piece.starts_with('+') || piece.starts_with('-');
    const std::string_view digits = signed_piece ? piece.substr(1) : piece;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      return std::nullopt;
    // std::from_chars accepts a minus but not a plus.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // A value outside int32_t, such as 2147483648, fails the whole tag instead of being clamped.
    if (ec != std::errc() || ptr != piece.data() + piece.size()) return std::nullopt;
    out.push_back(v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

// The bodies share one pool through the shared_ptr they capture, which keeps it alive as long as
// any of them. Where both locks are needed, Draw takes the pool mutex first and then the state; no
// body here may take the pool mutex inside state->with, or the two orders could deadlock.
void add_draw_msg_bodies(Bodies& b, const hll::StateHandle& state) {
  auto pool = std::make_shared<VmDrawMsgPool>();
  add_record_pool_bodies(b, pool, state);
  b["Open"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t w = TRY(arg::int_at(a, 0));
    const int32_t h = TRY(arg::int_at(a, 1));
    // The surfaces are made before the pool is locked, so the state is already released when the
    // record is stored.
    std::optional<std::array<int32_t, 3>> surfaces =
        state->with([&](hll::HllState& hs) -> std::optional<std::array<int32_t, 3>> {
          lh::prepare_main_surface(hs);
          std::array<int32_t, 3> out{};
          for (std::size_t i = 0; i < out.size(); ++i) {
            const auto n = hs.surfaces.create_legacy_maps(w, h, 0, true, true);
            if (!n) {
              // Over the size limit the first one fails; a full table may
              // refuse a later one, and the message keeps none of them.
              for (std::size_t j = 0; j < i; ++j) hs.surfaces.legacy().free(out[j]);
              return std::nullopt;
            }
            out[i] = *n;
          }
          return out;
        });
    if (!surfaces) return ret::Int{0};
    std::lock_guard lock(pool->mutex);
    pool->ensure_initialised();
    VmMessage m;
    m.width = w, m.height = h, m.surfaces = *surfaces;
    return ret::Int{pool->table.alloc(std::move(m)).value_or(0)};
  });
  b["Close"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    // The handles are copied out and the record freed under the lock, then the surfaces are
    // released without it. A second Close finds no record and so frees nothing twice.
    std::optional<std::array<int32_t, 3>> surfaces;
    {
      std::lock_guard lock(pool->mutex);
      if (const VmMessage* m = pool->table.get(h)) {
        surfaces = m->surfaces;
        pool->table.free(h);
      }
    }
    if (surfaces)
      state->with([&](hll::HllState& hs) {
        for (const int32_t s : *surfaces) hs.surfaces.legacy().free(s);
      });
    return ret::Void{};
  });
  b["GetNumofSurface"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    std::lock_guard lock(pool->mutex);
    return ret::Int{pool->table.get(h) ? 3 : 0};
  });
  b["GetSurface"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t i = TRY(arg::int_at(a, 1));
    std::lock_guard lock(pool->mutex);
    const VmMessage* m = pool->table.get(h);
    // An unknown handle and an index outside 0 to 2 both give 0.
    return ret::Int{m && i >= 0 && i < 3 ? m->surfaces[static_cast<std::size_t>(i)] : 0};
  });
  // Only queues the text; nothing is drawn until Draw. A tag split over two calls is whole again
  // by then, because the pieces are joined first.
  b["AddMsg"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const core::VexlonString text = TRY(arg::string_at(a, 1));
    std::lock_guard lock(pool->mutex);
    VmMessage* m = pool->table.get(h);
    if (!m) return ret::Int{0};
    m->queued.push_str(text);
    return ret::Int{1};
  });
  b["Draw"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    // The lock is held for the whole drawing because m points into the pool's table.
    std::lock_guard lock(pool->mutex);
    VmMessage* m = pool->table.get(h);
    if (!m) return ret::Int{0};
    state->with([&](hll::HllState& hs) {
      const core::VexlonString text = m->queued;
      if (!text.bytes().empty()) Renderer{*m, hs}.draw(text.bytes());
      // Only the queue is emptied. Pen and attributes stay, so the next Draw goes on where this
      // one stopped.
      m->queued = core::VexlonString::empty();
    });
    return ret::Int{0};
  });
  b["RenewalRect"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    // The size is copied so that the lock is gone before the script's reference arguments are
    // written. The rectangle is the whole message area from 0,0, whatever was drawn; an unknown
    // handle leaves the arguments untouched.
    std::optional<std::pair<int32_t, int32_t>> size;
    {
      std::lock_guard lock(pool->mutex);
      if (const VmMessage* m = pool->table.get(h)) size = {m->width, m->height};
    }
    if (!size) return ret::Int{0};
    TRY(arg::set_ref_int_at(a, 1, 0));
    TRY(arg::set_ref_int_at(a, 2, 0));
    TRY(arg::set_ref_int_at(a, 3, size->first));
    TRY(arg::set_ref_int_at(a, 4, size->second));
    return ret::Int{1};
  });
}

}  // namespace libs::legacy
