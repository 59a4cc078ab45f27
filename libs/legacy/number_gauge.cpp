// vmDrawNumber and vmDrawGauge: digits from a CG of ten cells and bars cut
// from a CG, each drawn into a legacy surface the record owns.
#include "libs/legacy/number_gauge.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/try.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "hll/args.h"
#include "hll/legacy_surface.h"
#include "libs/legacy/legacy_lib.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
namespace lh = hll::vm_legacy_hll;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// Number formats.
constexpr int32_t kZeroPadded = 1, kRightAligned = 2, kCentred = 4;
// The most characters a number draws.
constexpr int64_t kMaxCharacters = 15;
// The cells stand side by side, so a cell is a tenth of the CG's width rounded down: a CG 165 wide
// gives cells of 16, and its last 5 columns are never drawn.
constexpr int32_t kDigitCells = 10;

// Adds what both libraries share: the record pool's bodies, then Close and GetSurface. A Record
// needs a `surface` field here and an owned_surfaces overload for the pool's release.
template <typename Record>
void add_common(Bodies& b, const std::shared_ptr<VmRecordPool<Record>>& pool, const hll::StateHandle& state) {
  add_record_pool_bodies(b, pool, state);
  b["Close"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    // Carries the surface number out of the locked block, so that the state is entered only after
    // the pool's lock is released. It stays empty for an unknown handle, and Close then does
    // nothing.
    std::optional<int32_t> surface;
    {
      std::lock_guard lock(pool->mutex);
      if (const Record* r = pool->table.get(h)) {
        surface = r->surface;
        pool->table.free(h);
      }
    }
    if (surface) state->with([&](hll::HllState& hs) { hs.surfaces.legacy().free(*surface); });
    return ret::Void{};
  });
  b["GetSurface"] = vm::make_hll_function([pool](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    std::lock_guard lock(pool->mutex);
    const Record* r = pool->table.get(h);
    return ret::Int{r ? r->surface : 0};
  });
}

// Takes the pool's lock itself, so Open calls it only after its state->with has returned. Draw
// enters the state while it holds the pool's lock, and taking the two the other way round here
// could deadlock with it.
template <typename Record>
int32_t store(VmRecordPool<Record>& pool, Record record) {
  std::lock_guard lock(pool.mutex);
  pool.ensure_initialised();
  return pool.table.alloc(std::move(record)).value_or(0);
}

}  // namespace

// The characters a number draws: its decimal text (zero-padded to `width`
// for format 1, the sign first) cut to min(width, 15) characters, built
// without ever making the padded text.
std::string number_text(int32_t value, int32_t format, int32_t digits) {
  // A negative digit count acts as 0, which makes the text empty.
  const int64_t width = std::max(digits, 0);
  const int64_t keep = std::min(width, kMaxCharacters);
  const bool negative = value < 0;
  // Widened before the negation, because -2147483648 has no positive counterpart in 32 bits.
  const std::string magnitude = std::to_string(negative ? -int64_t{value} : int64_t{value});
  std::string text;
  if (negative) text.push_back('-');
  if (format == kZeroPadded) {
    // The sign counts towards the width: -42 with 5 digits gets 5 - 2 - 1 = 2 zeros and becomes
    // "-0042".
    const int64_t pad = width - static_cast<int64_t>(magnitude.size()) - (negative ? 1 : 0);
    // Fifteen zeros are enough for any width, since the cut below keeps at most 15 characters.
    if (pad > 0) text.append(static_cast<std::size_t>(std::min(pad, kMaxCharacters)), '0');
  }
  text += magnitude;
  // The cut keeps the leading characters: 12345 with 3 digits gives "123".
  if (static_cast<int64_t>(text.size()) > keep) text.resize(static_cast<std::size_t>(keep));
  return text;
}

void add_number_bodies(Bodies& b, const hll::StateHandle& state) {
  auto pool = std::make_shared<VmDrawNumberPool>();
  add_common(b, pool, state);
  b["Open"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t cg = TRY(arg::int_at(a, 0));
    const int32_t format = TRY(arg::int_at(a, 1));
    const int32_t count = TRY(arg::int_at(a, 2));
    const int32_t spacing = TRY(arg::int_at(a, 3));
    std::optional<VmNumber> record = state->with([&](hll::HllState& hs) -> std::optional<VmNumber> {
      const std::optional<cg::CgImage> image = lh::load_cg(hs, cg);
      if (!image) return std::nullopt;
      lh::prepare_main_surface(hs);
      // The width wraps at 32 bits as the script's own arithmetic does; the
      // surface table refuses a width past the picture limit, and a width of
      // 0 or less makes a 1 x 1 picture.
      const auto w = static_cast<int32_t>(
          (static_cast<uint32_t>(image->width / kDigitCells) + static_cast<uint32_t>(spacing)) *
          static_cast<uint32_t>(count));
      // The surface holds `count` characters at their pitch: a CG 160 wide with spacing 2 and
      // count 5 gives (16 + 2) * 5 = 90 pixels, at the CG's own height.
      const auto surface = hs.surfaces.create_legacy_maps(w, image->height, 0, true, true);
      if (!surface) return std::nullopt;
      // The digits are kept as a texture, so Draw loads no CG. The sign stays empty until SetSign
      // gives one.
      return VmNumber{gfx::texture::from_cg(*image), std::nullopt, *surface, format, count, spacing};
    });
    if (!record) return ret::Int{0};
    return ret::Int{store(*pool, std::move(*record))};
  });
  b["SetSign"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t cg = TRY(arg::int_at(a, 1));
    {
      // An unknown handle is turned away before any CG is loaded.
      std::lock_guard lock(pool->mutex);
      if (!pool->table.get(h)) return ret::Int{0};
    }
    const std::optional<cg::CgImage> image = state->with([&](hll::HllState& hs) { return lh::load_cg(hs, cg); });
    if (!image) return ret::Int{0};
    gfx::Texture sign = gfx::texture::from_cg(*image);
    std::lock_guard lock(pool->mutex);
    // Looked up again because the lock was free during the load, when a Close could have removed
    // the record. The earlier sign is replaced only here, so a failed load keeps it.
    VmNumber* r = pool->table.get(h);
    if (!r) return ret::Int{0};
    r->sign = std::move(sign);
    return ret::Int{1};
  });
  b["Draw"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t value = TRY(arg::int_at(a, 1));
    // Held until the drawing ends, because `r` points into the table and its textures are read
    // inside the state's lock.
    std::lock_guard lock(pool->mutex);
    const VmNumber* r = pool->table.get(h);
    if (!r) return ret::Void{};
    state->with([&](hll::HllState& hs) {
      hll::Surface* s = hs.surfaces.legacy().get(r->surface);
      if (!s) return;
      const std::string text = number_text(value, r->format, r->count);
      const int32_t cell = r->digits.width / kDigitCells;
      const int64_t pitch = int64_t{cell} + r->spacing;
      // The room left beside the text, negative when the text is wider than the surface. On a
      // surface 90 wide with pitch 18, "42" leaves 90 - 36 = 54, so it starts at 54 right-aligned,
      // at 27 centred and at 0 in other formats.
      const auto free = static_cast<int32_t>(static_cast<uint32_t>(s->texture.width) -
                                             static_cast<uint32_t>(pitch * static_cast<int64_t>(text.size())));
      const int32_t x0 = r->format == kRightAligned ? free : r->format == kCentred ? free / 2 : 0;
      // Clears the alpha map of the whole surface first, so a shorter number shows nothing of the
      // longer one before it.
      gfx::draw::fill_amap(s->texture, {0, 0, s->texture.width, s->texture.height}, 0);
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto x =
            static_cast<int32_t>(std::clamp<int64_t>(pitch * static_cast<int64_t>(i) + x0, INT32_MIN, INT32_MAX));
        const char c = text[i];
        // The digit selects its cell: with cells of 16, '7' is cut from x = 112. A '-' without a
        // sign image draws nothing but still takes up its place.
        if (c >= '0' && c <= '9')
          gfx::draw::copy_with_alpha_map(s->texture, x, 0, r->digits, cell * (c - '0'), 0, cell, r->digits.height);
        else if (c == '-' && r->sign)
          gfx::draw::copy_with_alpha_map(s->texture, x, 0, *r->sign, 0, 0, cell, r->digits.height);
      }
    });
    return ret::Void{};
  });
}

void add_gauge_bodies(Bodies& b, const hll::StateHandle& state) {
  auto pool = std::make_shared<VmDrawGaugePool>();
  add_common(b, pool, state);
  b["Open"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t cg = TRY(arg::int_at(a, 0));
    // These two arguments are read only so that a bad one fails the call; their values are not
    // used.
    TRY(arg::int_at(a, 1));
    TRY(arg::int_at(a, 2));
    std::optional<VmGauge> record = state->with([&](hll::HllState& hs) -> std::optional<VmGauge> {
      const std::optional<cg::CgImage> image = lh::load_cg(hs, cg);
      if (!image) return std::nullopt;
      lh::prepare_main_surface(hs);
      // The surface has the CG's own size, so Draw can use one width for both the bar and the part
      // cut from the image.
      const auto surface = hs.surfaces.create_legacy_maps(image->width, image->height, 0, true, true);
      if (!surface) return std::nullopt;
      return VmGauge{gfx::texture::from_cg(*image), *surface};
    });
    if (!record) return ret::Int{0};
    return ret::Int{store(*pool, std::move(*record))};
  });
  b["Draw"] = vm::make_hll_function([pool, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t h = TRY(arg::int_at(a, 0));
    const int32_t value = TRY(arg::int_at(a, 1));
    const int32_t maximum = TRY(arg::int_at(a, 2));
    std::lock_guard lock(pool->mutex);
    const VmGauge* r = pool->table.get(h);
    if (!r) return ret::Void{};
    state->with([&](hll::HllState& hs) {
      hll::Surface* s = hs.surfaces.legacy().get(r->surface);
      if (!s) return;
      const int32_t sw = s->texture.width, sh = s->texture.height;
      // Comes before the test of `maximum`, so a maximum of 0 or less leaves the surface with no
      // bar rather than the previous one.
      gfx::draw::fill_with_alpha(s->texture, {0, 0, sw, sh}, 1.0f, 0.0f, 1.0f, 0.0f);
      if (maximum <= 0) return;
      // Multiplied in 64 bits so the product cannot overflow, then rounded towards zero: width
      // 200, value 30 and maximum 80 give 75 columns, cut from the image's left edge. A value of 0
      // or less draws none.
      const auto filled = static_cast<int32_t>(int64_t{sw} * value / maximum);
      if (filled > 0) gfx::draw::copy_with_alpha_map(s->texture, 0, 0, r->image, 0, 0, filled, sh);
    });
    return ret::Void{};
  });
}

}  // namespace libs::legacy
