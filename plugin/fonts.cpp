// Fonts, the fonts root and the text scale chosen by the host: the fonts are checked, kept
// in the handle and handed to the engine at start; the scale also applies at
// once to a running engine.
#include <cmath>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/file.h"
#include "gfx/context.h"
#include "gfx/font_face.h"
#include "gfx/text_shaper.h"
#include "parts/text_settings.h"
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

namespace pdvexlon {

namespace {

// Positive scales outside these limits are moved to the nearer one: 0.1 becomes 0.5 and 4 becomes
// 2.5.
constexpr float kMinTextScale = 0.5f;
constexpr float kMaxTextScale = 2.5f;

// The host passes these values as plain integers. With the fixed underlying type, casting an
// unknown number is defined and simply matches no case.
enum class FontType : int32_t { Gothic = 0, Mincho = 1, Fallback = 2 };

// Face 2 of "a.ttc" becomes "a.ttc:2"; an index of zero or below leaves the bare path.
std::string font_text(const std::string& path, int32_t face_index) {
  return face_index > 0 ? fmt::format("{}:{}", path, face_index) : path;
}

// The file read whole (a collection too large for that mapped), up to the
// largest the face readers take, and parsed as a face of that index.
bool font_file_is_usable(const std::string& path, int32_t face_index) {
  auto bytes = core::file::hold_all(path, gfx::font::kReadWholeFontBytes, gfx::font::kMaxFontFileBytes);
  if (!bytes) return false;
  // The parsed face is dropped at once, as only the answer matters. A negative index is tested as
  // face 0, in line with font_text, which leaves it out.
  return gfx::font::load_face(std::move(*bytes), static_cast<uint32_t>(std::max(face_index, 0))).has_value();
}

// Text made only of white space comes back empty, which the callers treat like an absent value.
std::string trimmed_lower(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return core::ascii::lower(text);
}

// The handle lock is held throughout, so start, which takes the same lock, cannot copy the fonts
// between the check of h.started and the store. On failure the earlier font stays set.
int32_t set_font(RuntimeHandle& h, int32_t type, const char* path_text, int32_t face_index) {
  std::lock_guard guard(h.lock);
  if (h.started) {
    h.fail("Set fonts before pdvexlon_start.");
    return -1;
  }
  auto path = c_string_arg(path_text);
  if (!path) {
    h.fail(path.error());
    return -1;
  }
  // Stays null for an unknown type; each path below must rule that out before writing through it.
  std::optional<std::string>* field = nullptr;
  switch (static_cast<FontType>(type)) {
    case FontType::Gothic: field = &h.gothic_font; break;
    case FontType::Mincho: field = &h.mincho_font; break;
    case FontType::Fallback: field = &h.fallback_font; break;
  }
  // An absent path clears the font of that type, with no file check.
  if (!*path) {
    if (!field) {
      h.fail("Unknown font type.");
      return -1;
    }
    field->reset();
    return 0;
  }
  const std::string& p = **path;
  // The fallback only has to be a regular file: it is not parsed and its face index is not tested.
  // The error_code form reports a failed lookup as false instead of throwing.
  if (static_cast<FontType>(type) == FontType::Fallback) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) {
      h.fail(fmt::format("Font file is not readable: {}", p));
      return -1;
    }
  } else {
    // The file is tested before the type, so an unknown type with an unusable file reports the
    // file.
    if (!font_file_is_usable(p, face_index)) {
      h.fail(fmt::format("Font file is not readable: {}", p));
      return -1;
    }
    if (!field) {
      h.fail("Unknown font type.");
      return -1;
    }
  }
  *field = font_text(p, face_index);
  return 0;
}

// Follows the same rule as set_font: changes are accepted only before start, and a refused file
// leaves the earlier choice in place.
int32_t set_custom_font(RuntimeHandle& h, const char* path_text, int32_t face_index) {
  std::lock_guard guard(h.lock);
  if (h.started) {
    h.fail("Set custom font before pdvexlon_start.");
    return -1;
  }
  auto path = c_string_arg(path_text);
  if (!path) {
    h.fail(path.error());
    return -1;
  }
  // Trimming serves only this blank test. The path is opened and stored with its spaces, since
  // they can be part of a file name.
  if (!*path || trimmed_lower(**path).empty()) {
    h.custom_font.reset();
    return 0;
  }
  if (!font_file_is_usable(**path, face_index)) {
    h.fail(fmt::format("Custom font file is not readable: {}", **path));
    return -1;
  }
  h.custom_font = font_text(**path, face_index);
  return 0;
}

// Sets the flag that engine_config copies at start. An absent policy means preserve, and an
// unsupported one leaves the flag as it was.
int32_t set_custom_font_policy(RuntimeHandle& h, const char* policy_text) {
  std::lock_guard guard(h.lock);
  auto policy = c_string_arg(policy_text);
  if (!policy) {
    h.fail(policy.error());
    return -1;
  }
  if (!*policy) {
    h.force_custom_font = false;
    return 0;
  }
  // Case and outer white space do not count: " Force_All " is read as "force_all".
  const std::string p = trimmed_lower(**policy);
  if (p == "force" || p == "forceall" || p == "force_all") {
    h.force_custom_font = true;
  } else if (p.empty() || p == "preserve" || p == "preservespecial" || p == "preserve_special" ||
             p == "preservespecialfonts") {
    h.force_custom_font = false;
  } else {
    h.fail(fmt::format("Unsupported custom font policy: {}", p));
    return -1;
  }
  return 0;
}

// The three locks are taken one after another, never nested, so waiting for the library state does
// not keep the handle locked.
int32_t set_text_scale(RuntimeHandle& h, float scale) {
  // This must come before the clamp, which would pass a NaN through and quietly raise zero or a
  // negative scale to 0.5.
  if (!std::isfinite(scale) || !(scale > 0.0f)) {
    std::lock_guard guard(h.lock);
    h.fail("Text scale must be finite and positive.");
    return -1;
  }
  const float clamped = std::clamp(scale, kMinTextScale, kMaxTextScale);
  {
    std::lock_guard guard(h.lock);
    // Kept for engine_config, so a scale set before start reaches the engine when it starts.
    h.text_scale = clamped;
  }
  hll::StateHandle state;
  {
    std::lock_guard guard(h.runtime->hll_lock);
    // Only the handle is copied under hll_lock; the wait for the state's own mutex then holds up
    // nobody who needs hll_lock.
    state = h.runtime->hll;
  }
  // Without a library state there is nothing to update, and the call still succeeds with the
  // stored scale.
  if (state) {
    std::lock_guard lock(state->mutex());
    hll::HllState& s = state->unlocked();
    // Text pictures still to be drawn are drawn at the scale they were laid out at.
    parts::settle_text_pictures(s.parts);
    // Every text layer of the state: the screen's font manager, its
    // shaped-text layer and the parts engine's font manager.
    if (s.gfx) {
      gfx::font::set_text_scale(s.gfx->fonts, clamped);
      gfx::shaping::set_text_scale(s.gfx->shaper, clamped);
    }
    // Outside the test above because the parts fonts exist even when s.gfx is not set.
    gfx::font::set_text_scale(s.parts.fonts, clamped);
  }
  return 0;
}

// The handle lock is needed only to record an error; the root goes straight to the runtime, and an
// absent folder is passed on as absent.
int32_t set_fonts_root(RuntimeHandle& h, const char* folder_text) {
  auto folder = c_string_arg(folder_text);
  if (!folder) {
    std::lock_guard guard(h.lock);
    h.fail(folder.error());
    return -1;
  }
  h.runtime->fonts_root.set(std::move(*folder));
  return 0;
}

}  // namespace
}  // namespace pdvexlon

using namespace pdvexlon;

extern "C" int32_t pdvexlon_set_font(RuntimeHandle* handle, int32_t font_type, const char* path, int32_t face_index) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return set_font(*handle, font_type, path, face_index); });
}

extern "C" int32_t pdvexlon_set_custom_font(RuntimeHandle* handle, const char* path, int32_t face_index) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return set_custom_font(*handle, path, face_index); });
}

extern "C" int32_t pdvexlon_set_custom_font_policy(RuntimeHandle* handle, const char* policy) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return set_custom_font_policy(*handle, policy); });
}

extern "C" int32_t pdvexlon_set_text_scale(RuntimeHandle* handle, float scale) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return set_text_scale(*handle, scale); });
}

// Only the exact text "gl" turns GL on; null, "GL" and any other name turn it off without an
// error. engine_config reads the choice at start.
extern "C" int32_t pdvexlon_set_renderer(RuntimeHandle* handle, const char* renderer) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] {
    std::lock_guard lock(handle->lock);
    handle->use_gl = renderer != nullptr && std::string_view(renderer) == "gl";
    return 0;
  });
}

extern "C" int32_t pdvexlon_set_fonts_root(RuntimeHandle* handle, const char* folder) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return set_fonts_root(*handle, folder); });
}
