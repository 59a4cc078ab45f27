// FENDRYDemo: the title demo of one game. Init loads its 24 pictures; Run
// plays a timed picture sequence with screen transitions over music, a
// 15-second animated finale and a two-page menu whose choice it returns; Run2
// shows the menu alone.
//
// While it runs the library owns the screen: it draws each frame itself,
// presents it and pumps the host between frames. The demo's pictures sit in a
// slot behind a lock of its own, shared by the four functions; the lock order
// is the run's state first, then the demo slot, and the host is pumped, asked
// for the time and put to sleep with neither held.
#include <array>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "assets/archive_codec.h"
#include "assets/loaders.h"
#include "audio/channel_ops.h"
#include "core/image_budget.h"
#include "core/log.h"
#include "core/mt19937.h"
#include "formats/archive/alk.h"
#include "gfx/affine.h"
#include "gfx/context.h"
#include "gfx/named_ops.h"
#include "gfx/transition.h"
#include "libs/media/media_detail.h"
#include "libs/media/media_lib.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::media_lib {

namespace {

// Every pause of the demo's animation: one frame.
constexpr int32_t kFrameMs = 16;
constexpr int32_t kPictureCount = 24;
constexpr int32_t kStarCount = 30;
// The stars are placed alike in every run; any fixed seed does.
constexpr uint32_t kStarSeed = 0x46444D4Fu;
constexpr int32_t kFinaleMs = 15000;
// The demo was drawn for a 640 x 480 screen.
constexpr int32_t kDemoWidth = 640;
constexpr int32_t kDemoHeight = 480;
// Sounds of the menu: the pointer crossing an item's edge, and a click.
constexpr int32_t kHoverSound = 451;
constexpr int32_t kClickSound = 454;
// Key codes of the skip input: the pointer buttons, Enter and Space.
constexpr int32_t kLeftButton = 1;
constexpr int32_t kRightButton = 2;
constexpr std::array<int32_t, 4> kSkipKeys{kLeftButton, kRightButton, 13, 32};

// Pictures by role (archive entry numbers).
enum Picture : int32_t {
  kStar = 12,
  kOverlay = 13,
  kBackgroundFrom = 14,
  kBackgroundTo = 15,
  kCentre = 16,
  kMenuPicture = 17,
  kMenuLeftItem = 18,
  kMenuRightItem = 19,
  kUpperHovered = 20,
  kUpperItem = 21,
  kLowerItem = 22,
  kLowerHovered = 23,
};

// One step of the opening sequence; every step sits at y 0. `draw` false
// clears the screen instead; a width of 0 draws nothing and only holds.
struct Step {
  bool draw;
  int32_t picture;
  int32_t transition;
  int32_t x;
  int32_t width;
  int32_t height;
  int32_t ms;
};

constexpr Step kSteps[] = {
    {true, 0, 1, 0, 640, 480, 1500},    {true, 0, 1, 0, 0, 0, 1000},        {true, 1, 1, 0, 640, 480, 1500},
    {true, 2, 12, 585, 40, 480, 3000},  {true, 2, 12, 545, 40, 480, 3000},  {true, 2, 12, 505, 40, 480, 3000},
    {true, 2, 12, 60, 40, 480, 3000},   {true, 2, 12, 20, 40, 480, 3000},   {true, 0, 1, 0, 640, 480, 4000},
    {true, 0, 1, 0, 0, 0, 1000},        {true, 3, 12, 340, 40, 480, 3000},  {true, 3, 12, 300, 40, 480, 3000},
    {true, 3, 12, 260, 40, 480, 3000},  {true, 0, 1, 0, 640, 480, 3000},    {true, 4, 1, 0, 640, 480, 3000},
    {true, 5, 12, 190, 40, 480, 3000},  {true, 5, 12, 150, 40, 480, 3000},  {true, 5, 12, 110, 40, 480, 3000},
    {true, 5, 12, 70, 40, 480, 3000},   {true, 5, 12, 30, 40, 480, 3000},   {true, 0, 1, 0, 640, 480, 4000},
    {true, 0, 1, 0, 0, 0, 1000},        {true, 6, 12, 320, 40, 480, 3000},  {true, 6, 12, 280, 40, 480, 3000},
    {true, 0, 1, 0, 640, 480, 3000},    {true, 7, 1, 0, 640, 480, 3000},    {true, 8, 12, 560, 40, 480, 3000},
    {true, 8, 12, 520, 40, 480, 3000},  {true, 8, 12, 480, 40, 480, 3000},  {true, 8, 12, 440, 40, 480, 3000},
    {true, 8, 12, 400, 40, 480, 3000},  {true, 0, 1, 0, 640, 480, 4000},    {true, 0, 1, 0, 0, 0, 1000},
    {true, 9, 12, 360, 40, 480, 3000},  {true, 9, 12, 320, 40, 480, 3000},  {true, 9, 12, 280, 40, 480, 3000},
    {true, 9, 12, 240, 40, 480, 3000},  {true, 0, 1, 0, 640, 480, 3000},    {true, 10, 1, 0, 640, 480, 3000},
    {true, 11, 12, 580, 40, 480, 3000}, {true, 11, 12, 540, 40, 480, 3000}, {true, 11, 12, 60, 40, 480, 3000},
    {false, 0, 1, 0, 640, 480, 3000},
};
static_assert(std::size(kSteps) == 43);

struct Star {
  int32_t x = 0;
  int32_t y = 0;
  int32_t speed = 1;
};

struct DemoState {
  std::vector<gfx::Texture> pictures;  // archive entries 0 to 23
  gfx::Texture work;                   // mixes the two backgrounds
  std::array<Star, kStarCount> stars{};
  float angle = 0.0f;  // of the centre picture, persists across runs
};

struct DemoSlot {
  std::mutex mutex;
  std::optional<DemoState> demo;
};
using Slot = std::shared_ptr<DemoSlot>;

// Pointer phases as the input libraries track them.
enum PointerPhase : uint8_t { kMoved = 0, kPositionRead = 1, kButtonRead = 2, kPolling = 3 };

// The key query of the input libraries, under the state lock: marks the code
// as polled (and seen down), and asks the host about a code not down here.
bool key_down(hll::InputState& in, vm::VmHost& host, int32_t code) {
  const auto u = static_cast<std::size_t>(code);
  const bool down = in.keys[u] != 0;
  in.key_sets[0].set(u);
  if (down) in.key_sets[1].set(u);
  if ((code == kLeftButton || code == kRightButton) && in.pointer_phase == kPositionRead)
    in.pointer_phase = kButtonRead;
  return down || host.key_state(code);
}

// Whether any skip key is down, stopping at the first that is.
bool skip_pressed(const hll::StateHandle& state, vm::VmHost& host) {
  std::lock_guard lock(state->mutex());
  hll::InputState& in = state->unlocked().input;
  for (int32_t code : kSkipKeys)
    if (key_down(in, host, code)) return true;
  return false;
}

// The frame pacing of the sequence and the finale: `e` advances in frame
// steps, sleeping while the host's clock is behind and jumping to it when the
// clock is ahead.
void pace(vm::VmHost& host, uint32_t t0, int64_t& e) {
  const int64_t target = e + kFrameMs;
  const int64_t now = static_cast<int64_t>(host.time_ms()) - t0;
  if (target > now) {
    host.sleep(static_cast<int32_t>(target - now));
    e = target;
  } else {
    e = now;
  }
}

int64_t elapsed(vm::VmHost& host, uint32_t t0) {
  return std::max<int64_t>(0, static_cast<int64_t>(host.time_ms()) - t0);
}

gfx::draw::CopyArea whole(const gfx::Texture& t, int32_t dx = 0, int32_t dy = 0) {
  return {dx, dy, 0, 0, t.width, t.height};
}

// The demo's animated frame on the screen: the turning centre picture, the
// background fading from one picture to the other, the overlay, and the
// drifting stars.
void draw_demo_frame(gfx::Texture& screen, DemoState& d, float zoom, float fade) {
  namespace draw = gfx::draw;
  const gfx::Texture& centre = d.pictures[kCentre];
  draw::copy_rot_zoom2_bilinear(screen, centre, static_cast<float>(screen.width) / 2.0f,
                                static_cast<float>(screen.height) / 2.0f, static_cast<float>(centre.width) / 2.0f,
                                static_cast<float>(centre.height) / 2.0f, d.angle, zoom);
  d.angle -= 0.25f;

  const int32_t alpha = static_cast<int32_t>(255.0f * std::clamp(fade, 0.0f, 1.0f));
  const gfx::Texture& from = d.pictures[kBackgroundFrom];
  const gfx::Texture& to = d.pictures[kBackgroundTo];
  if (fade <= 0.0f) {
    draw::blend_screen(screen, from, whole(from));
  } else if (fade >= 1.0f) {
    draw::blend_screen(screen, to, whole(to));
  } else {
    draw::copy(d.work, 0, 0, from, 0, 0, from.width, from.height);
    draw::blend(d.work, to, whole(to), alpha);
    draw::blend_screen(screen, d.work, whole(d.work));
  }
  draw::blend_amap_alpha(screen, d.pictures[kOverlay], whole(d.pictures[kOverlay]), alpha);

  const gfx::Texture& star = d.pictures[kStar];
  const int32_t w = screen.width < 2 ? 1 : screen.width;
  const int32_t h = screen.height < 2 ? 1 : screen.height;
  for (Star& s : d.stars) {
    draw::blend_screen(screen, star, whole(star, s.x - star.width / 2, s.y - star.height / 2));
    s.x = (w + s.x - s.speed) % w;
    s.y = (s.speed + s.y) % h;
  }
}

// The menu's page drawn over the demo frame.
void draw_menu(gfx::Texture& screen, const DemoState& d, int page, bool hover) {
  namespace draw = gfx::draw;
  auto bottom_at = [&](int32_t picture, int32_t x, int32_t bottom) {
    const gfx::Texture& p = d.pictures[picture];
    draw::blend_amap(screen, p, whole(p, x, bottom - p.height));
  };
  auto centred = [&](int32_t picture) { return (screen.width - d.pictures[picture].width) / 2; };
  if (page == 0) {
    const int32_t upper = hover ? kUpperHovered : kUpperItem;
    const int32_t lower = hover ? kLowerHovered : kLowerItem;
    bottom_at(upper, centred(upper), 412);
    bottom_at(lower, centred(lower), 473);
    return;
  }
  const gfx::Texture grey = gfx::texture::clone(screen);
  draw::copy_grayscale(screen, grey, whole(grey));
  bottom_at(kMenuPicture, 0, screen.height);
  if (hover)
    bottom_at(kMenuRightItem, 330, screen.height);
  else
    bottom_at(kMenuLeftItem, 223, screen.height);
}

// The two-page menu: 1 or 2 for the choice, 0 when the demo went away.
int32_t run_menu(const hll::StateHandle& state, const Slot& slot, vm::VmHost& host) {
  int page = 0;
  bool hover = false, was_left = false, was_right = false;
  for (;;) {
    host.peek();
    int32_t x, y;
    bool left, right;
    audio::AudioSystem sound;
    {
      std::lock_guard lock(state->mutex());
      hll::HllState& s = state->unlocked();
      hll::InputState& in = s.input;
      ++in.update_counter;
      if (in.pointer_phase == kMoved)
        in.pointer_phase = kPositionRead;
      else if (in.pointer_phase == kButtonRead)
        in.pointer_phase = kPolling;
      x = in.pointer_x;
      y = in.pointer_y;
      left = key_down(in, host, kLeftButton);
      right = key_down(in, host, kRightButton);
      sound = s.audio;
    }
    const bool hovering = page == 0 ? y >= 430 : x >= 320;
    if (hovering != hover) {
      audio::play_sound_once(sound, kHoverSound);
      hover = hovering;
    }
    std::optional<int32_t> result;  // the choice that ends the menu
    bool back_by_click = false;
    if (was_left && !left) {
      audio::play_sound_once(sound, kClickSound);
      if (page == 1) {
        if (hover) {
          page = 0;
          back_by_click = true;
        } else {
          result = 2;
        }
      } else {
        page = 1;
        if (!hover) result = 1;
      }
    }
    if (result) return *result;
    if (!back_by_click && was_right && !right) page = 0;
    {
      std::lock_guard lock(state->mutex());
      std::lock_guard demo_lock(slot->mutex);
      hll::HllState& s = state->unlocked();
      if (!slot->demo || !s.gfx) return 0;
      gfx::clear_screen(*s.gfx);
      draw_demo_frame(s.gfx->screen, *slot->demo, 1.0f, 1.0f);
      draw_menu(s.gfx->screen, *slot->demo, page, hover);
      gfx::present(*s.gfx);
    }
    audio::update_frame(sound);
    host.sleep(kFrameMs);
    was_left = left;
    was_right = right;
  }
}

// One step of the opening sequence; false when it ended the sequence (its
// transition could not start, or a skip key was released).
bool run_step(const hll::StateHandle& state, const Slot& slot, vm::VmHost& host, const Step& step) {
  {
    std::lock_guard lock(state->mutex());
    hll::HllState& s = state->unlocked();
    if (!s.gfx) return false;
    gfx::GfxContext& g = *s.gfx;
    if (!gfx::effect::begin_transition(g.transition, static_cast<uint32_t>(step.transition), g.screen)) return false;
    if (step.draw) {
      std::lock_guard demo_lock(slot->mutex);
      if (slot->demo && step.width > 0)
        gfx::draw::copy(g.screen, step.x, 0, slot->demo->pictures[static_cast<std::size_t>(step.picture)], step.x, 0,
                        step.width, step.height);
    } else {
      gfx::clear_screen(g);
    }
  }
  bool interrupted = false;
  if (step.ms > 0) {
    const uint32_t t0 = host.time_ms();
    int64_t e = elapsed(host, t0);
    bool was_pressed = false;
    while (e < step.ms) {
      {
        std::lock_guard lock(state->mutex());
        gfx::GfxContext& g = *state->unlocked().gfx;
        if (gfx::effect::update_transition(g.transition, g.screen, static_cast<float>(e) / static_cast<float>(step.ms),
                                           *g.pool))
          gfx::present(g);
      }
      host.peek();
      const bool pressed = skip_pressed(state, host);
      if (was_pressed && !pressed) {
        interrupted = true;
        break;
      }
      was_pressed = pressed;
      pace(host, t0, e);
    }
  }
  std::lock_guard lock(state->mutex());
  gfx::GfxContext& g = *state->unlocked().gfx;
  if (interrupted) {
    gfx::effect::end_transition(g.transition);
    return false;
  }
  if (gfx::effect::update_transition(g.transition, g.screen, 1.0f, *g.pool) && g.transition.output) {
    const gfx::Texture& last = *g.transition.output;
    gfx::draw::copy(g.screen, 0, 0, last, 0, 0, last.width, last.height);
  }
  gfx::effect::end_transition(g.transition);
  gfx::present(g);
  return true;
}

// The finale: the demo frame zooming out of black as the backgrounds fade.
void run_finale(const hll::StateHandle& state, const Slot& slot, vm::VmHost& host) {
  const uint32_t t0 = host.time_ms();
  int64_t e = elapsed(host, t0);
  bool was_pressed = false;
  while (e < kFinaleMs) {
    const float secs = static_cast<float>(e) / 1000.0f;
    {
      std::lock_guard lock(state->mutex());
      std::lock_guard demo_lock(slot->mutex);
      hll::HllState& s = state->unlocked();
      if (!slot->demo || !s.gfx) return;
      gfx::GfxContext& g = *s.gfx;
      gfx::clear_screen(g);
      draw_demo_frame(g.screen, *slot->demo, 1.75f - 0.05f * secs, std::clamp((secs - 5.0f) / 7.0f, 0.0f, 1.0f));
      if (secs < 5.0f) {
        const auto grey = static_cast<int32_t>(secs * 255.0f / 5.0f);
        gfx::draw::fill_multiply(g.screen, {0, 0, kDemoWidth, kDemoHeight}, grey, grey, grey);
      }
      gfx::present(g);
    }
    host.peek();
    const bool pressed = skip_pressed(state, host);
    if (was_pressed && !pressed) return;
    was_pressed = pressed;
    pace(host, t0, e);
  }
}

bool has_demo(const Slot& slot) {
  std::lock_guard lock(slot->mutex);
  return slot->demo.has_value();
}

bool has_screen(const hll::StateHandle& state) {
  return state->with([](hll::HllState& s) { return s.gfx.has_value(); });
}

// What the run's budget names a demo picture it refuses.
constexpr std::string_view kDemoPicture = "demo picture";

int32_t init(const hll::StateHandle& state, const Slot& slot, HllContext& ctx) {
  const std::string path = host_path_of(ctx, core::VexlonString::from_raw("fqDemo.alk"));
  std::shared_ptr<archive::AlkArchive> alk;
  if (!path.empty()) {
    if (auto content = archive::open_mapped(path, true)) {
      if (auto opened = archive::AlkArchive::create(*content)) alk = std::move(*opened);
    }
  }
  if (!alk) {
    core::logging::warn("[HLL:FENDRYDemo] WARNING: {}: failed to open .alk", path);
    return 0;
  }
  // The pictures count in the run's image budget while the slot holds them.
  // A demo loaded before lets its pictures go first, so loading it again
  // does not count them twice (a failed load empties the slot anyway).
  const std::shared_ptr<core::ImageBudget> budget = state->with(
      [](hll::HllState& s) { return hll::state::image_budget(s); });
  {
    std::lock_guard lock(slot->mutex);
    slot->demo.reset();
  }
  DemoState d;
  const assets::CgDecodeFn decode = assets::archive_codec().decode;
  for (int32_t n = 0; n < kPictureCount; ++n) {
    auto image = assets::load_cg_from(*alk, n, decode);
    // One past the budget fails the load as a picture that does not decode.
    if (!image || !cg::hold_in_budget(*image, budget.get(), kDemoPicture)) {
      core::logging::warn("[HLL:FENDRYDemo] WARNING: fqDemo.alk: cannot load CG {}", n);
      std::lock_guard lock(slot->mutex);
      slot->demo.reset();
      return 0;
    }
    d.pictures.push_back(gfx::texture::from_cg(*image));
  }
  core::Mt19937 random(kStarSeed);
  for (Star& s : d.stars) {
    s.x = static_cast<int32_t>((random.next_u32() & 0x7FFFFFFFu) % kDemoWidth);
    s.y = static_cast<int32_t>((random.next_u32() & 0x7FFFFFFFu) % kDemoHeight);
    s.speed = 2 - static_cast<int32_t>(random.next_u32() & 1u);
  }
  d.work = gfx::texture::new_transparent(kDemoWidth, kDemoHeight);
  std::lock_guard lock(slot->mutex);
  slot->demo = std::move(d);
  return 1;
}

int32_t run(const hll::StateHandle& state, const Slot& slot, vm::VmHost& host) {
  // Without a screen there is nothing to show and no menu to choose from.
  if (!has_demo(slot) || !has_screen(state)) return 0;
  const audio::AudioSystem sound = audio_of(state);
  const int32_t channel = audio::free_music_channel(sound);
  audio::music_prepare(sound, channel, 1);
  audio::music_play(sound, channel);
  state->with([](hll::HllState& s) { gfx::clear_screen(*s.gfx); });
  bool whole_sequence = true;
  for (const Step& step : kSteps) {
    if (!run_step(state, slot, host, step)) {
      whole_sequence = false;
      break;
    }
  }
  if (whole_sequence) run_finale(state, slot, host);
  audio::music_unprepare(sound, channel);
  return run_menu(state, slot, host);
}

}  // namespace

vm::HllLibrary register_fendry_demo(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create("FENDRYDemo");
  auto slot = std::make_shared<DemoSlot>();
  lib.add("Init", vm::make_hll_function([state, slot](HllContext& ctx, Args) -> VmResult<HllRet> {
            return vm::ret::Int{init(state, slot, ctx)};
          }));
  lib.add("Run", vm::make_hll_function([state, slot](HllContext& ctx, Args) -> VmResult<HllRet> {
            return vm::ret::Int{run(state, slot, ctx.host)};
          }));
  lib.add("Run2", vm::make_hll_function([state, slot](HllContext& ctx, Args) -> VmResult<HllRet> {
            if (!has_demo(slot) || !has_screen(state)) return vm::ret::Int{0};
            return vm::ret::Int{run_menu(state, slot, ctx.host)};
          }));
  lib.add("Release", vm::make_hll_function([slot](HllContext&, Args) -> VmResult<HllRet> {
            std::lock_guard lock(slot->mutex);
            slot->demo.reset();
            return vm::ret::Void{};
          }));
  return lib;
}

}  // namespace libs::media_lib
