// The frame pass: the gate, the clean-up when the overlay switches off, the
// translation fonts, and the sources in their order.
#include "translation_sync/sync.h"

#include "hll/state.h"
#include "translation/state.h"

namespace translation_sync {

namespace {

// Drops every overlay the pass left, once, when the overlay switches off.
void clean_up(hll::HllState& hs) {
  if (hs.gfx)
    for (auto& [number, sprite] : hs.gfx->sprites) sprite.text_overlay.reset();
  clear_part_overlays(hs.parts);
  clear_surface_overlays(hs.surfaces);
  hs.sprite_text.clear();
}

}  // namespace

void sync_frame(hll::HllState& hs) {
  if (!hs.gfx || !hs.translation) return;
  uint8_t display_mode = 0;
  bool active = false;
  uint64_t revision = 0;
  std::optional<std::string> language;
  gfx::shaping::TranslationFonts fonts;
  {
    std::lock_guard guard(hs.translation->mutex);
    const translation::TranslationState& s = hs.translation->state;
    display_mode = static_cast<uint8_t>(s.display_mode);
    active = translation::overlay_active(s);
    revision = s.revision;
    language = s.target_language;
    if (active) {
      fonts.target_language = s.target_language;
      if (s.font_path) {
        fonts.font_path = s.font_path->path;
        fonts.face_index = s.font_path->index;
      }
      fonts.fallback_paths = s.font_dirs;
    }
  }
  if (!active) {
    if (hs.overlay_active) {
      clean_up(hs);
      hs.overlay_active = false;
    }
    return;
  }
  hs.overlay_active = true;
  gfx::shaping::sync_translation_fonts(hs.gfx->shaper, fonts);
  // A screen narrower or lower than 2 pixels counts as 1.
  const int32_t sw = hs.gfx->screen.width < 2 ? 1 : hs.gfx->screen.width;
  const int32_t sh = hs.gfx->screen.height < 2 ? 1 : hs.gfx->screen.height;
  sync_sprite_layers(hs, revision, display_mode, language, sw, sh);
  sync_message_windows(hs, revision, display_mode, language, sw, sh);
  sync_text_parts(hs, revision, display_mode, language, sw, sh);
  sync_construction_processes(hs, revision, display_mode, language);
  sync_sprite_texts(hs, revision, display_mode, language, sw, sh);
  sync_surfaces(hs, revision, display_mode, language);
}

}  // namespace translation_sync
