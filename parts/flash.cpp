// The flash player: loading, the tag interpreter and the frame drawing.
#include "parts/flash.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/numeric.h"
#include "formats/cg/cg.h"

namespace parts {

namespace swf = data::swf;

namespace {

// What the run's budget names a flash bitmap it refuses.
constexpr std::string_view kFlashBitmap = "flash bitmap";

// Scale and skew are 16.16 fixed point and translation is in twips, 20 to a pixel. A scale_x of
// 32768 becomes 0.5 and a translate_x of 50 becomes 2.5 pixels.
gfx::Mat4 swf_matrix(const swf::SwfMatrix& m) {
  gfx::Mat4 r = gfx::mat4::identity();
  constexpr float kFixed = 1.0f / 65536.0f;
  r[0] = static_cast<float>(m.scale_x) * kFixed;
  r[1] = static_cast<float>(m.rotate_skew0) * kFixed;
  r[4] = static_cast<float>(m.rotate_skew1) * kFixed;
  r[5] = static_cast<float>(m.scale_y) * kFixed;
  r[12] = static_cast<float>(m.translate_x) / 20.0f;
  r[13] = static_cast<float>(m.translate_y) / 20.0f;
  return r;
}

// Gives the index of a live slot, a freed one before a new one, or -1 at the limit. Slot 0 is the
// main timeline, hence the + 1: kMaxFlashTimelineStates sprite instances fit beside it. Adding a
// slot may move the others, so a reference from `at` should not be held across this call.
int32_t new_state(FlashPlayer& player) {
  if (player.states.size() - player.free_states.size() >= kMaxFlashTimelineStates + 1) return -1;
  int32_t index;
  if (!player.free_states.empty()) {
    index = player.free_states.back();
    player.free_states.pop_back();
  } else {
    index = static_cast<int32_t>(player.states.size());
    player.states.emplace_back();
  }
  player.states[static_cast<std::size_t>(index)] = FlashTimelineState{};
  player.states[static_cast<std::size_t>(index)].live = true;
  return index;
}

// Frees a sprite instance and every instance on its display list, by a walk
// with its own stack.
void drop_state(FlashPlayer& player, int32_t index) {
  std::vector<int32_t> stack{index};
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    // Index 0 is the main timeline and negative values mean no instance; neither is freed here.
    if (i <= 0 || static_cast<std::size_t>(i) >= player.states.size()) continue;
    FlashTimelineState& s = player.states[static_cast<std::size_t>(i)];
    // A slot already freed must not enter free_states twice, or two later instances would share
    // it.
    if (!s.live) continue;
    // The children are collected before the reset below empties the list that names them.
    for (const FlashDisplayEntry& e : s.display)
      if (e.instance > 0) stack.push_back(e.instance);
    s = FlashTimelineState{};
    player.free_states.push_back(i);
  }
}

// Empties the display list and frees the instances on it. The frame and tag cursor stay as they
// are, so a caller that rewinds resets them itself.
void clear_display(FlashPlayer& player, int32_t state) {
  std::vector<FlashDisplayEntry> display = std::move(player.states[static_cast<std::size_t>(state)].display);
  player.states[static_cast<std::size_t>(state)].display.clear();
  for (const FlashDisplayEntry& e : display)
    if (e.instance > 0) drop_state(player, e.instance);
}

// Null both for an unknown character and for one that is a shape or a sound.
const FlashSprite* sprite_of(const FlashPlayer& player, uint16_t character) {
  const auto it = player.characters.find(character);
  return it == player.characters.end() ? nullptr : std::get_if<FlashSprite>(&it->second);
}

FlashTimelineState& at(FlashPlayer& player, int32_t state) { return player.states[static_cast<std::size_t>(state)]; }

// Creates a sprite instance for the entry and runs it to frame 1: a run of
// its own (its jumps count from 1, whatever its parent jumped), one sprite
// level below the timeline that places it.
void start_instance(FlashPlayer& player, int32_t state, std::size_t entry, const FlashSprite& sprite,
                    FlatSoundPlayer* sounds, int32_t nesting) {
  const int32_t instance = new_state(player);
  // With no free slot the entry stays without an instance, and the next ShowFrame of the placing
  // timeline tries again.
  if (instance < 0) return;
  // The entry names the instance before it runs, so dropping the entry later also frees what the
  // run placed.
  at(player, state).display[entry].instance = instance;
  flash_advance_timeline(player, *sprite.tags, instance, 1, sounds, 1, nesting + 1);
}

// A place that names a character replaces what the entry shows and starts its sprite afresh. One
// without a character only alters the entry, whose running instance plays on.
void apply_place(FlashPlayer& player, int32_t state, std::size_t entry, const swf::SwfPlaceObject& place,
                 FlatSoundPlayer* sounds, int32_t nesting) {
  FlashDisplayEntry& e = at(player, state).display[entry];
  if (place.flags & swf::kHasCharacter) {
    e.character = place.character_id;
    e.matrix = gfx::mat4::identity();
    e.color = {};
    const int32_t old = e.instance;
    e.instance = -1;
    if (old > 0) drop_state(player, old);
    if (const FlashSprite* sprite = sprite_of(player, place.character_id))
      start_instance(player, state, entry, *sprite, sounds, nesting);
  }
  // Looked up again because start_instance may have grown the state table, which can leave `e`
  // dangling.
  FlashDisplayEntry& after = at(player, state).display[entry];
  if (place.flags & swf::kHasMatrix) after.matrix = swf_matrix(place.matrix);
  if (place.flags & swf::kHasColorTransform) {
    after.color.add = place.color_transform.add;
    for (int c = 0; c < 4; ++c) after.color.multiply[c] = place.color_transform.mult[c];
  }
  // A mode outside 1 to 14 is stored as 0, which the drawing walk reads as "use the parent's
  // blend".
  if (place.flags & swf::kHasBlendMode)
    after.blend = place.blend_mode >= 1 && place.blend_mode <= 14 ? place.blend_mode : 0;
}

}  // namespace

// Counts the sprite instances without the main timeline: 5 slots of which 1 is free give 4 live
// ones, so 3. A player with no movie has no slots and gives 0.
std::size_t flash_instance_count(const FlashPlayer& player) {
  const std::size_t live = player.states.size() - player.free_states.size();
  return live > 0 ? live - 1 : 0;
}

// Runs tags from the state's cursor until `target` frames have been shown. `depth` counts the
// jumps of this run and `nesting` the sprite levels above it; past either limit nothing runs.
// False means that no tag was run for this target; true does not promise that the target was
// reached, since an End tag, the work limit or the end of the tags can stop the run earlier.
bool flash_advance_timeline(FlashPlayer& player, std::span<const swf::SwfTag> tags, int32_t state, int32_t target,
                            FlatSoundPlayer* sounds, int32_t depth, int32_t nesting) {
  if (target == at(player, state).frame || depth > kMaxFlashRunDepth || nesting > kMaxFlashSpriteNesting) return false;
  // Tags cannot be undone, so going back replays from the first one: from frame 7 to frame 3 the
  // list is emptied and frames 1 to 3 run again, sounds included. The player's characters and
  // bitmaps stay, and their definition tags set them again.
  if (target < at(player, state).frame) {
    clear_display(player, state);
    FlashTimelineState& s = at(player, state);
    s.frame = 0;
    s.movie_stop = false;
    s.tag_cursor = 0;
  }
  while (at(player, state).tag_cursor < tags.size() && at(player, state).frame < target) {
    // The allowance is shared by the main timeline and every sprite run inside the same move. When
    // it runs out the cursor stays where it is, and a later forward move goes on from there.
    if (player.work_left <= 0) return true;
    --player.work_left;
    // The cursor moves on before the tag is handled, so each `continue` below, and a forward jump,
    // resumes at the tag after it.
    const swf::SwfTag& tag = tags[at(player, state).tag_cursor++];
    if (tag.get<swf::SwfEnd>()) {
      at(player, state).movie_stop = true;
      return true;
    }
    if (tag.get<swf::SwfShowFrame>()) {
      at(player, state).frame += 1;
      // Sprite instances step one frame; the list does not change while they
      // run (they run their own lists), but the state table may grow.
      for (std::size_t i = 0; i < at(player, state).display.size(); ++i) {
        const FlashSprite* sprite = sprite_of(player, at(player, state).display[i].character);
        if (!sprite) continue;
        // A sprite entry can lack an instance because the table was full, or because its character
        // was defined only after it was placed.
        if (at(player, state).display[i].instance < 0) {
          const int32_t instance = new_state(player);
          if (instance < 0) continue;
          at(player, state).display[i].instance = instance;
        }
        const int32_t instance = at(player, state).display[i].instance;
        const FlashTimelineState& inst = at(player, instance);
        if (inst.movie_stop) continue;
        const int32_t count = std::max<int32_t>(sprite->frame_count, 1);
        // A sprite loops by itself: with 3 frames it goes 1, 2, 3 and back to 1, which rewinds it.
        // A sprite of one frame has next equal to its frame and is left alone.
        const int32_t next = inst.frame < count ? inst.frame + 1 : 1;
        if (next != inst.frame) flash_advance_timeline(player, *sprite->tags, instance, next, sounds, 1, nesting + 1);
      }
      continue;
    }
    if (const auto* bitmap = tag.get<swf::SwfBitmap>()) {
      // Four bytes a pixel, so 2 by 3 pixels need 24. The check on the next line must come before
      // the copy, which takes exactly `need` bytes from the start of the data.
      const std::size_t need = std::size_t{bitmap->width} * bitmap->height * 4;
      if (bitmap->width == 0 || bitmap->height == 0 || bitmap->rgba.size() < need) continue;
      // Every pass over the tag copies the bitmap afresh (a looping movie
      // meets it on each loop): the copy the last pass made goes back to the
      // run's budget before this one is reserved, so a movie never counts
      // twice what it shows once. One refused leaves its shapes undrawn, as
      // a bitmap that does not read does.
      player.bitmaps.erase(bitmap->character_id);
      auto image = cg::image_from_rgba(bitmap->width, bitmap->height,
                                       std::vector<uint8_t>(bitmap->rgba.begin(), bitmap->rgba.begin() + need));
      if (!image || !cg::hold_in_budget(*image, player.budget.get(), kFlashBitmap)) continue;
      player.bitmaps[bitmap->character_id] = gfx::texture::from_cg(*image);
      continue;
    }
    if (const auto* shape = tag.get<swf::SwfShape>()) {
      // Only the bitmap's number is kept and it is looked up when drawing, so a shape may be
      // defined before its bitmap.
      player.characters[shape->shape_id] = FlashShape{shape->bounds, shape->fill.bitmap_id};
      continue;
    }
    if (const auto* sound = tag.get<swf::SwfSound>()) {
      // Sound and sprite characters point into the document's tags, so they may not outlive
      // player.document.
      player.characters[sound->sound_id] = FlashSound{sound};
      continue;
    }
    if (const auto* sprite = tag.get<swf::SwfSprite>()) {
      player.characters[sprite->sprite_id] = FlashSprite{&sprite->tags, sprite->frame_count};
      continue;
    }
    if (const auto* action = tag.get<swf::SwfDoAction>()) {
      std::optional<int32_t> go;
      // The whole list up to End is run before any jump: the last GotoFrame wins, and Play and
      // Stop after it still take effect first.
      for (const swf::SwfAction& a : action->actions) {
        if (a.kind == swf::SwfActionKind::End) break;
        if (a.kind == swf::SwfActionKind::Play) at(player, state).movie_stop = false;
        if (a.kind == swf::SwfActionKind::Stop) at(player, state).movie_stop = true;
        if (a.kind == swf::SwfActionKind::GotoFrame) go = a.frame;
      }
      // The jump takes the place of the rest of this run, whose own target is dropped. Raising
      // `depth` bounds frames that keep jumping to each other.
      if (go) return flash_advance_timeline(player, tags, state, std::max<int32_t>(*go, 1), sounds, depth + 1, nesting);
      continue;
    }
    if (const auto* place = tag.get<swf::SwfPlaceObject>()) {
      auto& display = at(player, state).display;
      const auto it =
          std::ranges::find_if(display, [&](const FlashDisplayEntry& e) { return e.depth == place->depth; });
      std::size_t entry;
      if (it != display.end()) {
        entry = static_cast<std::size_t>(it - display.begin());
      } else {
        FlashDisplayEntry fresh;
        fresh.matrix = gfx::mat4::identity();
        fresh.depth = place->depth;
        // The list stays sorted by depth with one entry for each, which is the order the drawing
        // walk follows. Placing depth 3 among depths 1 and 5 inserts it at index 1.
        const auto pos =
            std::ranges::find_if(display, [&](const FlashDisplayEntry& e) { return e.depth > place->depth; });
        entry = static_cast<std::size_t>(pos - display.begin());
        display.insert(pos, fresh);
      }
      apply_place(player, state, entry, *place, sounds, nesting);
      continue;
    }
    if (const auto* remove = tag.get<swf::SwfRemoveObject>()) {
      auto& display = at(player, state).display;
      const auto it =
          std::ranges::find_if(display, [&](const FlashDisplayEntry& e) { return e.depth == remove->depth; });
      if (it == display.end()) continue;
      // Read before the erase, which ends the iterator's validity.
      const int32_t instance = it->instance;
      display.erase(it);
      if (instance > 0) drop_state(player, instance);
      continue;
    }
    if (const auto* start = tag.get<swf::SwfStartSound>()) {
      // Without a sound player the timeline runs the same but silently.
      if (!sounds || player.characters.empty()) continue;
      const auto it = player.characters.find(start->sound_id);
      if (it == player.characters.end()) continue;
      const FlashSound* sound = std::get_if<FlashSound>(&it->second);
      if (!sound || !sound->sound) continue;
      if (auto wav = swf::sound_to_wav(*sound->sound)) sounds->play_sound_data(*wav);
      continue;
    }
  }
  return true;
}

// Moves the main timeline, giving each move a fresh tag allowance. A negative frame counts as 0,
// and going to 0 from a later frame empties the display without running a tag.
bool flash_go_to_frame(FlashPlayer& player, int32_t frame, FlatSoundPlayer* sounds) {
  if (!player.document || player.states.empty()) return false;
  const int32_t target = std::max(frame, 0);
  if (target == player.main().frame) return false;
  // The local handle keeps the movie alive for the run, whatever it does.
  const std::shared_ptr<const swf::SwfFile> document = player.document;
  player.work_left = kMaxFlashTagsPerMove;
  return flash_advance_timeline(player, document->tags, 0, target, sounds, 0, 0);
}

namespace {

// State 0 must exist and be live before anything runs. The free list goes with the table, as its
// indexes would name slots that are gone. Name, document, elapsed time and budget are left to the
// callers.
void reset_main(FlashPlayer& player) {
  player.states.clear();
  player.free_states.clear();
  player.states.emplace_back();
  player.states[0].live = true;
  player.characters.clear();
  player.bitmaps.clear();
}

// Rounds to the nearest pixel, halves away from zero: 30 twips are 1.5 and give 2, 29 are 1.45 and
// give 1, and -30 gives -2.
int32_t twips_to_pixels(int32_t twips) {
  const float v = static_cast<float>(twips) / 20.0f;
  return core::saturating_i32(std::trunc(v + std::copysign(0.49999997f, v)));
}

}  // namespace

std::optional<std::pair<int32_t, int32_t>> load_flash(FlashPlayer& player, const core::VexlonString& name,
                                                      std::span<const uint8_t> bytes, bool start,
                                                      FlatSoundPlayer* sounds, core::ImageBudget* budget) {
  auto file = swf::is_aff(bytes) ? swf::parse_aff(bytes) : swf::parse(bytes);
  // A file that does not parse leaves the player as it was, with its former movie still loaded.
  if (!file) return std::nullopt;
  return install_flash_movie(player, name, std::move(*file), start, sounds, budget);
}

std::pair<int32_t, int32_t> install_flash_movie(FlashPlayer& player, const core::VexlonString& name, swf::SwfFile movie,
                                                bool start, FlatSoundPlayer* sounds, core::ImageBudget* budget) {
  // Taken first, because the movie is moved into the document below.
  const std::pair<int32_t, int32_t> size{twips_to_pixels(movie.frame_size.x_max),
                                         twips_to_pixels(movie.frame_size.y_max)};
  player.name = name;
  player.elapsed = 0;
  // Clears the characters before the document is replaced, since they point into the old one's
  // tags.
  reset_main(player);
  // The player shares ownership of the budget, so the budget must itself be held by a shared_ptr.
  player.budget = budget ? budget->shared_from_this() : nullptr;
  player.document = std::make_shared<const swf::SwfFile>(std::move(movie));
  // A movie not started has an empty display, and script_stop keeps advance_flash from moving it;
  // flash_go_to_frame still can.
  if (start)
    flash_go_to_frame(player, 1, sounds);
  else
    player.main().script_stop = true;
  return size;
}

bool flash_back_to_begin(FlashPlayer& player, FlatSoundPlayer* sounds) {
  if (!player.document || player.states.empty()) return false;
  // A fresh start: the player runs again, whether or not it was stopped.
  reset_main(player);
  // Time left over from the former run would otherwise bring the second frame early.
  player.elapsed = 0;
  return flash_go_to_frame(player, 1, sounds);
}

void advance_flash(FlashPlayer& player, int32_t elapsed, FlatSoundPlayer* sounds) {
  if (!player.document || player.states.empty() || elapsed < 1) return;
  // Time spent stopped is not added up, so a resumed movie does not leap ahead.
  if (player.main().script_stop || player.main().movie_stop) return;
  const uint64_t rate = player.document->frame_rate;
  player.elapsed += static_cast<uint64_t>(elapsed);
  if (rate == 0) return;
  // The rate is 8.8 fixed-point frames a second and the time is in milliseconds, hence 1000 * 256.
  // At 3072 (12 frames a second), 100 ms give 307200 / 256000 = 1 frame.
  const uint64_t frames = player.elapsed * rate / 256000;
  if (frames == 0) return;
  // Takes off only the time of the frames shown, rounded down: in that example 83 ms go and 17
  // stay for the next call. It cannot exceed what has been gathered, so the unsigned count does
  // not wrap.
  player.elapsed -= frames * 256000 / rate;
  const int64_t target =
      std::min<int64_t>(int64_t{player.main().frame} + static_cast<int64_t>(std::min<uint64_t>(frames, 1u << 30)),
                        std::numeric_limits<int32_t>::max());
  flash_go_to_frame(player, static_cast<int32_t>(target), sounds);
}

// ---------------------------------------------------------------- drawing

namespace {

struct FlashWalk {
  const FlashPlayer& player;
  const FlashDrawParams& params;
  std::vector<FlashDrawCommand>& out;

  // The recursion follows sprite instances, at most kMaxFlashDrawDepth deep.
  void entry(const FlashDisplayEntry& e, const gfx::Mat4& parent, const FlashColorTransform& parent_color,
             uint8_t inherited_blend, int32_t level) {
    if (player.characters.empty()) return;
    const auto it = player.characters.find(e.character);
    if (it == player.characters.end()) return;
    // The entry's own matrix applies first, then its parent's.
    const gfx::Mat4 world = gfx::mat4::multiply(parent, e.matrix);
    FlashColorTransform color;
    for (int c = 0; c < 4; ++c) {
      // 256 stands for 1, so 128 under a parent of 128 gives 64. The product is taken in 64 bits
      // to keep it from overflowing.
      color.multiply[c] = static_cast<int32_t>(int64_t{parent_color.multiply[c]} * e.color.multiply[c] / 256);
      color.add[c] =
          static_cast<int16_t>(std::clamp<int32_t>(int32_t{parent_color.add[c]} + e.color.add[c], -32768, 32767));
    }
    const uint8_t blend = e.blend != 0 ? e.blend : inherited_blend;
    if (const auto* shape = std::get_if<FlashShape>(&it->second)) {
      const auto bit = player.bitmaps.find(shape->bitmap);
      if (bit == player.bitmaps.end()) return;
      const gfx::Texture& t = bit->second;
      if (t.width < 1 || t.height < 1 || t.pixels.empty()) return;
      const auto& b = shape->bounds;
      FlashDrawCommand cmd;
      // Carries the unit square onto the shape's bounds in pixels: x from 40 to 240 twips is
      // scaled by 10 and moved by 2, so 0 lands on 2 and 1 on 12. The extents are subtracted in 64
      // bits because the bounds may lie far apart.
      cmd.matrix = gfx::mat4::multiply(
          gfx::mat4::multiply(
              world, gfx::mat4::translate(static_cast<float>(b.x_min) / 20.0f, static_cast<float>(b.y_min) / 20.0f)),
          gfx::mat4::scale(static_cast<float>(int64_t{b.x_max} - b.x_min) / 20.0f,
                           static_cast<float>(int64_t{b.y_max} - b.y_min) / 20.0f));
      cmd.source_rect = {0, 0, t.width, t.height};
      // The movie's factors count 256 as 1 while the caller's count 255 as 1, hence the two
      // divisors here and below.
      cmd.alpha = static_cast<float>(color.multiply[3]) / 256.0f * static_cast<float>(params.alpha) / 255.0f;
      for (int c = 0; c < 3; ++c) {
        cmd.add[c] = static_cast<float>(color.add[c] + params.add[c]) / 255.0f;
        // The caller's multiply colour is packed with channel 0 in the lowest byte.
        const float part = static_cast<float>((params.multiply >> (8 * c)) & 0xFF) / 255.0f;
        cmd.multiply[c] = static_cast<float>(color.multiply[c]) / 256.0f * part;
      }
      cmd.bitmap = shape->bitmap;
      cmd.blend = blend;
      out.push_back(cmd);
      return;
    }
    if (std::get_if<FlashSprite>(&it->second)) {
      // A sprite that got no instance draws nothing, and neither does one nested past the depth
      // limit.
      if (e.instance <= 0 || level >= kMaxFlashDrawDepth) return;
      const auto index = static_cast<std::size_t>(e.instance);
      if (index >= player.states.size()) return;
      for (const FlashDisplayEntry& child : player.states[index].display) entry(child, world, color, blend, level + 1);
    }
  }
};

}  // namespace

// Lists what the current frame shows without advancing the movie, in display-list order with a
// sprite's content in its place. A player with no main timeline gives an empty list.
std::vector<FlashDrawCommand> flash_draw_list(const FlashPlayer& player, const FlashDrawParams& params) {
  std::vector<FlashDrawCommand> out;
  const FlashTimelineState* main = player.main_state();
  if (!main) return out;
  const float c = std::cos(params.rotation), s = std::sin(params.rotation);
  gfx::Mat4 root{};
  root[0] = c * params.scale_x;
  root[1] = s * params.scale_x;
  root[4] = -s * params.scale_y;
  root[5] = c * params.scale_y;
  root[10] = 1;
  // The origin is an offset in the movie's own pixels, so it is scaled and rotated with it: at
  // rotation 0, x 100, scale 2 and origin -50 the movie's left edge lands on 0.
  root[12] = params.x + static_cast<float>(params.origin_x) * root[0] + static_cast<float>(params.origin_y) * root[4];
  root[13] = params.y + static_cast<float>(params.origin_x) * root[1] + static_cast<float>(params.origin_y) * root[5];
  root[15] = 1;
  FlashWalk walk{player, params, out};
  for (const FlashDisplayEntry& e : main->display) walk.entry(e, root, FlashColorTransform{}, e.blend, 0);
  return out;
}

}  // namespace parts
