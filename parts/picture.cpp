// Animation steps, the draw entry and pictures of the parts.
#include "parts/picture.h"

#include <algorithm>
#include <string>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "parts/cg_content.h"
#include "parts/flat_control.h"
#include "parts/text_settings.h"

namespace parts {

// Steps the running contents of an engine and paints it, either onto a given texture or into a
// picture that can be encoded to a file. Stepping deals with loop CGs part by part, then leaves
// the players to `step_animation_players`. Saving builds on rendering and rendering on drawing, so
// a saved picture goes through the same recomposition as a drawn frame.
void step_animations(PartsEngineState& e, int32_t elapsed, int32_t speed_up_elapsed, FlatSoundPlayer* sounds) {
  for (int32_t n : e.draw_order) {
    Part* p = e.find(n);
    if (!p || p->lock_update) continue;
    PartState& s = p->state();
    if (s.kind != PartContentKind::Animation) continue;
    if (LoopCgContent* loop = s.as<LoopCgContent>())
      advance_loop_cg(*loop, s.texture, p->speed_up ? speed_up_elapsed : elapsed);
  }
  step_animation_players(e, elapsed, speed_up_elapsed, sounds);
}

// Composition and pending text pictures are brought up to date first, so the drawing does not
// start from stale ones.
void draw(PartsEngineState& e, gfx::Texture& target, const DrawServices& services) {
  update_matrix(e);
  settle_text_pictures(e);
  draw_engine(e, target, services);
}

gfx::Texture render_image(PartsEngineState& e, int32_t reduction, const DrawServices& services) {
  const int32_t w = std::max(e.screen_width, 1), h = std::max(e.screen_height, 1);
  gfx::Texture full = gfx::texture::new_filled(w, h, 0xFF000000u);
  draw(e, full, services);
  // Zero and negative reductions also give the full picture, so the divisors below are at least 2:
  // 1366x768 reduced by 4 becomes 341x192.
  if (reduction <= 1) return full;
  gfx::Texture small = gfx::texture::new_filled(std::max(w / reduction, 1), std::max(h / reduction, 1), 0xFF000000u);
  // Colour and alpha both come from the full picture: a part that left it
  // translucent leaves the reduced one as translucent.
  gfx::draw::copy_stretch_with_alpha_map(small, {0, 0, small.width, small.height}, full, {0, 0, w, h});
  return small;
}

core::CoreResult<void> save_image_file(PartsEngineState& e, std::string_view path, int32_t reduction,
                                       const DrawServices& services) {
  const gfx::Texture picture = render_image(e, reduction, services);
  std::string extension;
  // A dot counts only when no slash follows it: "saves.old/shot" has no extension and becomes a
  // PNG.
  if (const auto dot = path.rfind('.'); dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos)
    extension = path.substr(dot + 1);
  std::ranges::transform(extension, extension.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const cg::CgType type =
      extension == "qnt" ? cg::CgType::Qnt : (extension == "bmp" ? cg::CgType::Bmp : cg::CgType::Png);
  auto image = gfx::texture::to_cg(picture);
  if (!image) return std::unexpected(core::CoreError::other(image.error().message()));
  auto bytes = cg::encode(*image, type);
  if (!bytes) return std::unexpected(bytes.error());
  // Reached only after the encoding succeeded, so an earlier failure leaves `path` untouched.
  return core::file::write_atomic(path, *bytes);
}

}  // namespace parts
