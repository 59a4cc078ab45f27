// The reset of a run's library state and the resume side file beside a save.
#include "hll/engine_reset.h"

#include <filesystem>
#include <system_error>

#include "core/buffer.h"
#include "core/file.h"
#include "hll/state.h"
#include "parts/draw.h"
#include "parts/save_image.h"

namespace hll {

std::string resume_side_file_path(std::string_view save_path) {
  std::string path(save_path);
  path += ".xpe";
  return path;
}

namespace side_file {

std::optional<std::vector<int32_t>> read_image(const std::string& path) {
  auto bytes = core::file::read_all(path, kMaxSideFileBytes);
  if (!bytes || bytes->empty() || bytes->size() % 4 != 0) return std::nullopt;
  core::Buffer in(*bytes);
  std::vector<int32_t> words;
  words.reserve(bytes->size() / 4);
  while (in.remaining() > 0) words.push_back(*in.read_i32());
  return words;
}

bool write_image(const std::string& path, std::span<const int32_t> words) {
  core::BufferWriter out;
  for (int32_t w : words) out.write_i32(w);
  return core::file::write_atomic(path, out.bytes()).has_value();
}

void remove(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // Only a file (or a link) is ours to delete; a folder of that name is not.
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return;
  (void)core::file::remove_file(path);
}

}  // namespace side_file

void HllState::mark_for_redraw() {
  if (gfx) gfx->scene.dirty = true;
}

void HllState::reset_engine() {
  if (gfx) {
    gfx::scene::clear_sprites(gfx->sprites, gfx->scene);
    char_sprites.release_all(gfx->scene);
  } else {
    // Without a screen no character sprite is listed anywhere; the handles
    // still go.
    gfx::Scene unlisted;
    char_sprites.release_all(unlisted);
  }
  // The main parts engine gives up every part; what its states held in other
  // engines waits in its queues for their holders.
  parts::release_all_parts(parts);
  if (gfx) parts::release_queued_movie_sprites(parts, gfx->sprites, gfx->scene);
  // The sprites gone give their bytes back.
  state::count_sprites(*this);
  audio::release_all(audio);
  // Dropping the player takes its sound stream out of the mixer.
  movie.reset();
  state::clear_handle_table(timers);
  // The dungeon and field views go with the sprites they were bound to.
  dungeon_views.clear();
  // The map loaders keep their maps: each slot lives as long as the run's
  // state, over a restart, until the script's next load, New or Release.
  std::fill_n(input.keys.begin(), kResetReleasedKeys, uint8_t{0});
  input.clear_pad_flags();
  mark_for_redraw();
}

void HllState::save_resume_side_file(std::string_view save_path) {
  // A loaded table goes to its file with the save; without one this does nothing.
  msg_skip.save(MsgSkipState::Clock::now());
  // A save with no host path has no place beside it (".xpe" alone would name
  // a file of the working folder).
  if (save_path.empty()) return;
  const std::string path = resume_side_file_path(save_path);
  // A run without parts leaves no image to carry: a side file left by an
  // earlier save under this name would bring back parts this save never had,
  // so it goes.
  if (parts.parts.empty()) {
    side_file::remove(path);
    return;
  }
  // Written whole or not at all: a failed write keeps the earlier file.
  const auto words = parts::save_image(parts, context->encoding(), parts_layer_host.get());
  side_file::write_image(path, words);
}

void HllState::load_resume_side_file(std::string_view save_path) {
  audio::update_frame(audio);
  if (save_path.empty()) {
    mark_for_redraw();
    return;
  }
  if (auto image = side_file::read_image(resume_side_file_path(save_path))) {
    // A damaged image leaves the parts as they were; either way the scene
    // shows what the engine now holds.
    parts::load_image(parts, *image, assets.get(), context->encoding(), parts_layer_host.get());
    parts::update_matrix(parts);
    if (gfx) parts::sync_parts_to_scene(gfx->scene, parts);
  }
  mark_for_redraw();
}

}  // namespace hll
