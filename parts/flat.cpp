// The FLAT player: the document mapping, the build with atlases and
// sequences, the time base and the timeline step.
#include "parts/flat.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "core/compiler.h"
#include "core/numeric.h"
#include "formats/cg/cg.h"

namespace parts {

namespace {

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// An addition overflows only when both operands have the same sign, so the sign of b alone tells
// which limit to return.
int64_t sat_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
  return r;
}
// On overflow the result takes the sign the true product would have: operands of different sign
// give the minimum, of the same sign the maximum.
int64_t sat_mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kI64Min : kI64Max;
  return r;
}
// The bounds must satisfy lo <= hi and lie within int32 themselves, or the cast after the clamp
// would lose bits.
int32_t clamp_i32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }
// The file's unsigned fields saturate here, so a huge count becomes 0x7FFFFFFF instead of turning
// negative.
int32_t u32_to_i32(uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, 0x7FFFFFFFu)); }

// The view owns nothing: a map keyed by it holds good only while the string behind it neither
// moves nor changes.
std::string_view bytes_view(std::span<const uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// What the run's budget names a FLAT picture it refuses.
constexpr std::string_view kFlatImage = "FLAT image";

// Empty bytes, a failed decode and an image without area all come back as none, so callers have a
// single case for "no picture".
std::optional<cg::CgImage> decode_image(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  auto image = cg::decode(bytes);
  if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
  return std::move(*image);
}

// Every layer of the document names its library item by index.
void resolve_layers(std::vector<FlatLayer>& layers, const std::unordered_map<std::string_view, int32_t>& names) {
  // A name found in no item gives -1, which the step tests before it indexes the library. Running
  // this again over resolved layers is harmless, since the index is computed afresh from the name.
  for (FlatLayer& layer : layers) {
    const auto it = names.find(bytes_view(layer.item_name.bytes()));
    layer.item = it == names.end() ? -1 : it->second;
  }
}

}  // namespace

// ---------------------------------------------------------------- the reader's records in the player's roles

// The twelve element values are, in order, the added red, green and blue, the
// multiplied red, green and blue, the alpha, the sub-rectangle (x, y, width,
// height) and the draw mode; the version-8 value is the origin mode (1 in
// older files, the top-left placement), the version-9 value is not drawn.
FlatElement flat_element_from_record(const data::flat::FlatElement& r) {
  FlatElement e;
  e.x = r.x;
  e.y = r.y;
  e.scale_x = r.scale_x;
  e.scale_y = r.scale_y;
  e.rotation_x = r.rotate_x;
  e.rotation_y = r.rotate_y;
  e.rotation_z = r.rotate_z;
  e.add = {r.values[0], r.values[1], r.values[2]};
  e.multiply = {r.values[3], r.values[4], r.values[5]};
  e.alpha = r.values[6];
  e.sub_rect = {r.values[7], r.values[8], r.values[9], r.values[10]};
  e.draw_mode = r.values[11];
  e.unused = r.value_v9;
  e.pivot_x = r.origin_x;
  e.pivot_y = r.origin_y;
  e.origin_mode = r.value_v8;
  e.mirror_vertical = r.flip_y;
  e.mirror_horizontal = r.flip_x;
  return e;
}

// The emitter record's rows in the emitter's roles. The size and scale values
// are the float of row 5 followed by the eleven of row 6 (start, range, end,
// range of the size, then of the horizontal and the vertical scale; the
// five-value form of old files fills exactly the starts and ends), and the
// rotations likewise rows 19 and 20. Rows 4, 11, 12, the fifth value of row 22
// and the third of row 23 are not used by the player.
FlatParticleParams flat_particle_from_record(const data::flat::FlatEmitter& r) {
  FlatParticleParams p;
  p.texture_name = r.image_name;
  // The rows converted with u32_to_i32 are unsigned in the record; the rest are copied as they
  // stand, and the inherit flags count any nonzero value as true.
  p.origin_mode = u32_to_i32(r.row2);
  p.shape = u32_to_i32(r.row3[0]);
  p.count = u32_to_i32(r.row3[1]);
  p.lifetime = u32_to_i32(r.row3[2]);
  p.size = {r.row5, r.row6[0], r.row6[1], r.row6[2]};
  p.scale_x = {r.row6[3], r.row6[4], r.row6[5], r.row6[6]};
  p.scale_y = {r.row6[7], r.row6[8], r.row6[9], r.row6[10]};
  p.same_random_size_ends = r.row7;
  p.direction_mode = r.row8;
  p.direction = {r.row9[0], r.row9[1], r.row9[2]};
  p.spread = r.row9[3];
  p.inherit_all = r.row10 != 0;
  p.inherit_alpha = r.row13[0] != 0;
  p.inherit_rotation = r.row13[1] != 0;
  p.inherit_scale = r.row13[2] != 0;
  p.inherit_add = r.row13[3] != 0;
  p.inherit_multiply = r.row13[4] != 0;
  p.inherit_draw_mode = r.row13[5] != 0;
  p.inherit_mirror_h = r.row13[6] != 0;
  p.inherit_mirror_v = r.row13[7] != 0;
  p.speed = r.row14[0];
  p.acceleration = r.row14[1];
  p.curve_amount = r.row14[2];
  p.curve_exponent = r.row14[3];
  p.speed_randomness = r.row15;
  p.gravity = r.row16;
  p.mass = r.row17[0];
  p.drag = r.row17[1];
  p.orient_along_motion = r.row18;
  p.rotation_x = {r.row19, r.row20[0], r.row20[1], r.row20[2]};
  p.rotation_y = {r.row20[3], r.row20[4], r.row20[5], r.row20[6]};
  p.rotation_z = {r.row20[7], r.row20[8], r.row20[9], r.row20[10]};
  p.same_random_rotation_ends = r.row21;
  p.fade_in = r.row22[0];
  p.fade_out = r.row22[1];
  p.draw_mode = r.row22[2];
  p.seed = r.row22[3];
  p.shape_a = r.row23[0];
  p.shape_b = r.row23[1];
  return p;
}

// A keyframe timeline is an object layer showing the item its first name
// names; a script-key timeline is a control layer.
FlatLayer flat_layer_from_record(const data::flat::FlatTimeline& t) {
  FlatLayer layer;
  // The item is named here but not yet indexed; install_flat_document fills in layer.item once the
  // library has its final order.
  layer.item_name = t.name;
  layer.begin = t.start_frame;
  layer.frame_count = t.frame_count;
  // A control layer returns early with its keys alone. Any other kind, known or not, falls through
  // to an object layer.
  if (t.kind == static_cast<uint32_t>(data::flat::TimelineKind::ScriptKeys)) {
    layer.type = FlatLayerType::Control;
    layer.control_keys.reserve(t.keys.size());
    for (const auto& k : t.keys) layer.control_keys.push_back({k.label, k.frame, k.jump_frame, k.has_jump, k.stop});
    return layer;
  }
  layer.type = FlatLayerType::Object;
  // An object layer may come from a kind other than Keyframes; this flag keeps the two apart after
  // the kind itself is gone.
  layer.has_elements = t.kind == static_cast<uint32_t>(data::flat::TimelineKind::Keyframes);
  layer.frames.reserve(t.frames.size());
  for (const auto& e : t.frames) layer.frames.push_back(flat_element_from_record(e));
  layer.frame_lists.reserve(t.frame_lists.size());
  for (const auto& list : t.frame_lists) {
    std::vector<FlatElement>& out = layer.frame_lists.emplace_back();
    out.reserve(list.size());
    for (const auto& e : list) out.push_back(flat_element_from_record(e));
  }
  return layer;
}

// Header value 0 is the frame rate, 5 and 6 the game view. The file keeps no
// atlas images and no sound-key layers: its region groups become atlases
// without an image, so their regions crop nothing.
FlatDocument flat_document_from_file(const data::flat::FlatFile& file) {
  FlatDocument d;
  const auto& v = file.header.values;
  d.fps = v[0];
  d.width = v[5];
  d.height = v[6];
  d.version = file.header.version;
  d.particle_scale_a = v[1];
  // The header slot carries the bits of a float in an integer, so they are reinterpreted, not
  // converted: 0x3F800000 becomes 1.0, where a cast would give 1065353216.
  d.particle_scale_b = std::bit_cast<float>(v[4]);
  d.library.reserve(file.items.size());
  for (const auto& item : file.items) {
    FlatLibraryItem out;
    out.name = item.name;
    if (const auto* c = std::get_if<data::flat::FlatCg>(&item.data)) {
      out.kind = FlatItemKind::Cg;
      out.cg = c->image;
    } else if (const auto* s = std::get_if<data::flat::FlatData>(&item.data)) {
      out.kind = FlatItemKind::Sound;
      out.sound = s->bytes;
    } else if (const auto* t = std::get_if<data::flat::FlatTimelines>(&item.data)) {
      out.kind = FlatItemKind::Timeline;
      for (const auto& tl : t->timelines) out.layers.push_back(flat_layer_from_record(tl));
    } else if (const auto* q = std::get_if<data::flat::FlatSequence>(&item.data)) {
      out.kind = FlatItemKind::Sequence;
      out.sequence_base = q->image_name;
      out.frames_per_image = u32_to_i32(q->frames_per_image);
      out.sequence_mode = u32_to_i32(q->repeat_mode);
    } else if (const auto* e = std::get_if<data::flat::FlatEmitter>(&item.data)) {
      out.kind = FlatItemKind::Particle;
      out.particle = flat_particle_from_record(*e);
    }
    // An item that matches none of the alternatives is still added, with its default kind, so
    // library positions stay those of the file.
    d.library.push_back(std::move(out));
  }
  for (const auto& t : file.timelines) d.layers.push_back(flat_layer_from_record(t));
  for (const auto& group : file.regions) {
    FlatAtlas atlas;
    for (const auto& r : group.regions)
      atlas.regions.push_back({r.name, r.values[0], r.values[1], r.values[2], r.values[3]});
    d.atlases.push_back(std::move(atlas));
  }
  return d;
}

int64_t flat_total_frames(std::span<const FlatLayer> layers) {
  // A layer beginning at 10 with 5 frames ends at 15, and the largest such end is the total. The
  // sum is made in 64 bits so that a late begin plus a long count cannot overflow; no layers give
  // 0.
  int64_t total = 0;
  for (const FlatLayer& l : layers) total = std::max(total, static_cast<int64_t>(l.begin) + l.frame_count);
  return total;
}

int32_t flat_last_frame(std::span<const FlatLayer> layers) {
  // Frames count from 0, so a total of 15 gives 14. An empty timeline gives 0 rather than -1,
  // which lets callers use the result as the upper bound of a clamp from 0.
  return clamp_i32(flat_total_frames(layers) - 1, 0, std::numeric_limits<int32_t>::max());
}

// ---------------------------------------------------------------- build

std::optional<gfx::Texture> flat_atlas_region_texture(std::span<const std::optional<cg::CgImage>> images,
                                                      const std::vector<FlatAtlas>& atlases,
                                                      const core::VexlonString& name, core::ImageBudget* budget) {
  // The images run parallel to the atlases: images[a] belongs to atlases[a] and is none when it
  // was not decoded or did not fit the budget.
  for (std::size_t a = 0; a < atlases.size(); ++a) {
    for (const FlatAtlasRegion& r : atlases[a].regions) {
      // Region names are stored scrambled, while the name searched for is plain.
      if (data::flat::unscramble_string(r.name) != name) continue;
      // Only the first region of the name is tried.
      if (a >= images.size() || !images[a]) return std::nullopt;
      const cg::CgImage& image = *images[a];
      if (r.width == 0 || r.height == 0) return std::nullopt;
      // Widened to 64 bits before the sum: in 32 bits x = 0xFFFFFFFF with width 2 would wrap to 1
      // and pass, and the copy below would read outside the image.
      if (uint64_t{r.x} + r.width > static_cast<uint64_t>(image.width) ||
          uint64_t{r.y} + r.height > static_cast<uint64_t>(image.height))
        return std::nullopt;
      // Four bytes to a pixel. The source stride spans the whole atlas row, while the crop's rows
      // are packed without gaps, so the copy goes row by row.
      const std::size_t src_stride = static_cast<std::size_t>(image.width) * 4;
      const std::size_t row_bytes = static_cast<std::size_t>(r.width) * 4;
      const uint8_t* src = image.pixels->data();
      std::vector<uint8_t> pixels(row_bytes * r.height);
      for (uint32_t y = 0; y < r.height; ++y)
        std::copy_n(src + (static_cast<std::size_t>(r.y) + y) * src_stride + static_cast<std::size_t>(r.x) * 4,
                    row_bytes, pixels.data() + y * row_bytes);
      auto crop = cg::image_from_rgba(static_cast<int32_t>(r.width), static_cast<int32_t>(r.height), std::move(pixels));
      // The crop has pixels of its own, so it is counted apart from the atlas image; when the
      // budget refuses it the caller sees the same none as for a missing region.
      if (!crop || !cg::hold_in_budget(*crop, budget, kFlatImage)) return std::nullopt;
      return gfx::texture::from_cg(*crop);
    }
  }
  return std::nullopt;
}

std::optional<std::pair<int32_t, int32_t>> build_flat_player(FlatPlayer& player, const core::VexlonString& name,
                                                             std::span<const uint8_t> bytes,
                                                             core::ImageBudget* budget) {
  // Bytes that do not parse return before install_flat_document is reached, which leaves the
  // player as it was.
  auto file = data::flat::parse(bytes);
  if (!file) return std::nullopt;
  return install_flat_document(player, name, flat_document_from_file(*file), budget);
}

std::pair<int32_t, int32_t> install_flat_document(FlatPlayer& player, const core::VexlonString& name, FlatDocument doc,
                                                  core::ImageBudget* budget) {
  // Atlas images, decoded once.
  std::vector<std::optional<cg::CgImage>> images;
  // The document came by value and is completed here (extra items, view size, indices) before it
  // is frozen. The player's own fields are not touched until all tables are built.
  images.reserve(doc.atlases.size());
  bool has_regions = false;
  for (const FlatAtlas& a : doc.atlases) {
    has_regions = has_regions || !a.regions.empty();
    // An atlas without regions keeps an empty slot, so that images and doc.atlases share their
    // indices.
    images.push_back(a.regions.empty() ? std::nullopt : decode_image(a.image));
  }
  const auto transparent = [] { return gfx::texture::new_transparent(1, 1); };
  // Decoded bytes count in the run's budget; an image past it is dropped,
  // with the budget's warning, as if it did not decode.
  std::shared_ptr<core::ImageBudget> own_budget;
  // Without a budget from the caller a fresh one is made for this build, so the code below can
  // rely on a budget being there. own_budget keeps it alive until the function returns.
  if (!budget) {
    own_budget = core::ImageBudget::create();
    budget = own_budget.get();
  }
  const auto within_budget = [&](std::optional<cg::CgImage>& image) {
    if (image && !cg::hold_in_budget(*image, budget, kFlatImage)) image.reset();
  };
  // Atlas images are charged before the library's own pictures, so they get the first claim on the
  // budget.
  for (auto& image : images) within_budget(image);

  // One texture goes in for each library item, in library order. Each branch of the loop below
  // pushes exactly one; a branch that pushed none or two would shift all later items onto the
  // wrong picture.
  std::vector<gfx::Texture> textures;
  textures.reserve(doc.library.size());
  // The next atlas image to be handed out whole, to items that have no picture of their own or
  // just a placeholder. It moves on only when an image has been taken.
  std::size_t cursor = 0;
  for (const FlatLibraryItem& item : doc.library) {
    // Items that are not pictures get a transparent texel to hold their index.
    if (item.kind != FlatItemKind::Cg) {
      textures.push_back(transparent());
      continue;
    }
    std::optional<cg::CgImage> own = decode_image(item.cg);
    within_budget(own);
    // GCC 12 takes the width of an engaged optional for maybe unmade after
    // the move out of the decoder: its known false alarm on optional payloads.
    VEXLON_GCC_FALSE_ALARM_BEGIN("-Wmaybe-uninitialized")
    const bool small = own && own->width <= kFlatPlaceholderSide && own->height <= kFlatPlaceholderSide;
    VEXLON_GCC_FALSE_ALARM_END
    if (has_regions && (item.cg.empty() || small)) {
      // A missing or placeholder-sized picture is first looked for among the atlas regions by the
      // item's name. If no crop comes out of it, the item goes on to the cases below.
      if (auto crop = flat_atlas_region_texture(images, doc.atlases, item.name, budget)) {
        textures.push_back(std::move(*crop));
        continue;
      }
    }
    // Nothing of its own and no region: the item takes the next whole atlas image, or stays
    // transparent.
    if (!own) {
      if (cursor < images.size() && images[cursor]) {
        textures.push_back(gfx::texture::from_cg(*images[cursor]));
        ++cursor;
      } else {
        textures.push_back(transparent());
      }
      continue;
    }
    // A placeholder gives way to the next atlas image when there is one; otherwise the small
    // picture itself is drawn.
    if (small && cursor < images.size()) {
      if (images[cursor]) {
        textures.push_back(gfx::texture::from_cg(*images[cursor]));
        ++cursor;
      } else {
        textures.push_back(gfx::texture::from_cg(*own));
      }
      continue;
    }
    textures.push_back(gfx::texture::from_cg(*own));
  }

  // Regions that name no item become items of their own.
  std::unordered_map<std::string_view, int32_t> names;
  for (std::size_t i = 0; i < doc.library.size(); ++i)
    names.emplace(bytes_view(doc.library[i].name.bytes()), static_cast<int32_t>(i));
  // The unscrambled names are temporaries, so they are kept in a list of their own for the loop
  // that adds items.
  std::vector<core::VexlonString> region_names;
  for (const FlatAtlas& a : doc.atlases)
    for (const FlatAtlasRegion& r : a.regions) region_names.push_back(data::flat::unscramble_string(r.name));
  for (const core::VexlonString& rn : region_names) {
    // This also skips a region whose name an earlier pass of the loop has just turned into an
    // item, so a repeated region name adds one item.
    if (names.contains(bytes_view(rn.bytes()))) continue;
    auto crop = flat_atlas_region_texture(images, doc.atlases, rn, budget);
    // A region that cannot be cropped adds no item, and layers naming it resolve to -1.
    if (!crop) continue;
    FlatLibraryItem item;
    item.name = rn;
    item.kind = FlatItemKind::Cg;
    // Library and textures grow together, since both are indexed by the item number.
    doc.library.push_back(std::move(item));
    textures.push_back(std::move(*crop));
    // The map's views point into the library's names, which a growing
    // vector moves: rebuild it.
    names.clear();
    // As in the first fill, emplace keeps the entry already there, so of several items with one
    // name the first is the one found.
    for (std::size_t i = 0; i < doc.library.size(); ++i)
      names.emplace(bytes_view(doc.library[i].name.bytes()), static_cast<int32_t>(i));
  }

  // Sequences.
  // Sequences of one base name are looked up once.
  std::vector<std::vector<uint32_t>> sequences(doc.library.size());
  // The views in this map are taken after the library has stopped growing, so they stay valid
  // through the loop.
  std::unordered_map<std::string_view, std::size_t> first_of_base;
  for (std::size_t i = 0; i < doc.library.size(); ++i) {
    const FlatLibraryItem& item = doc.library[i];
    if (item.kind != FlatItemKind::Sequence) continue;
    const std::string_view base = bytes_view(item.sequence_base.bytes());
    if (const auto seen = first_of_base.find(base); seen != first_of_base.end()) {
      // The list is copied from the first sequence with this base. That may be an empty list, when
      // the base names no item.
      sequences[i] = sequences[seen->second];
      continue;
    }
    first_of_base.emplace(base, i);
    const auto first = names.find(base);
    if (first == names.end()) continue;
    std::vector<uint32_t>& list = sequences[i];
    list.push_back(static_cast<uint32_t>(first->second));
    // The name is split at its last dot to number the images: "a.png" is followed by "a_1.png",
    // "a_2.png" and so on. A base without a dot stays a sequence of one image.
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) continue;
    const std::string stem(base.substr(0, dot)), extension(base.substr(dot));
    for (int32_t n = 1; n <= kMaxFlatSequenceImages; ++n) {
      const std::string wanted = stem + "_" + std::to_string(n) + extension;
      const auto it = names.find(wanted);
      // The numbering must be unbroken: with a_1 and a_3 in the library but no a_2, the list ends
      // at a_1.
      if (it == names.end()) break;
      list.push_back(static_cast<uint32_t>(it->second));
    }
  }

  // View size.
  if (doc.width < 1 || doc.height < 1) {
    // If either side is missing, both are replaced by the largest width and the largest height,
    // which may come from different textures: 100 x 20 and 40 x 80 give 100 x 80.
    int32_t w = 0, h = 0;
    for (const gfx::Texture& t : textures) {
      w = std::max(w, t.width);
      h = std::max(h, t.height);
    }
    doc.width = w;
    doc.height = h;
  }

  // Resolved last, so that layers and emitters can also name the items made from atlas regions
  // above.
  resolve_layers(doc.layers, names);
  for (FlatLibraryItem& item : doc.library) {
    resolve_layers(item.layers, names);
    const auto it = names.find(bytes_view(item.particle.texture_name.bytes()));
    item.particle.texture_item = it == names.end() ? -1 : it->second;
  }

  player.name = name;
  player.cg_replacements.clear();
  player.elapsed = 0;
  player.rate = 1;
  // Read while doc still holds its layers; the move into the shared document further down empties
  // it. The same goes for size.
  player.end_frame = flat_last_frame(doc.layers);
  player.pending_steps = 0;
  player.stopped = false;
  player.refresh = true;
  player.textures = std::move(textures);
  player.sequences = std::move(sequences);
  const std::pair<int32_t, int32_t> size{doc.width, doc.height};
  player.document = std::make_shared<const FlatDocument>(std::move(doc));
  // The old states belong to the old document. They are cleared with the free list, and root is
  // set to -1 first, so that reset_flat_root does not drop an index of the table just emptied.
  player.states.clear();
  player.free_states.clear();
  player.root = -1;
  // Needs player.document in place, as the new root is sized by its layer count.
  reset_flat_root(player);
  return size;
}

// ---------------------------------------------------------------- timeline states

int32_t new_flat_timeline_state(FlatPlayer& player, std::size_t layers) {
  // Live states are the table's size less the free slots. At the limit the caller gets -1 and must
  // go on without a state.
  if (player.states.size() - player.free_states.size() >= kMaxFlatTimelineStates) return -1;
  int32_t index;
  if (!player.free_states.empty()) {
    index = player.free_states.back();
    player.free_states.pop_back();
  } else {
    index = static_cast<int32_t>(player.states.size());
    // Growing the table can move every state, so a reference into player.states must not be held
    // across a call to this function.
    player.states.emplace_back();
  }
  FlatTimelineState& s = player.states[static_cast<std::size_t>(index)];
  // -2 is a value last_key_at does not return, so the first evaluation of a layer counts as a
  // change even when no key applies yet (-1). Children use -1 for "none".
  s.control_index.assign(layers, -2);
  s.sound_index.assign(layers, -2);
  s.children.assign(layers, -1);
  s.frame = 0;
  s.goto_frame = -1;
  s.stopped = false;
  // Marks a state not yet evaluated: its first step looks at frame 0 itself instead of moving on
  // to frame 1.
  s.first = true;
  s.live = true;
  return index;
}

void drop_flat_timeline_state(FlatPlayer& player, int32_t index) {
  // The subtree is walked with a stack of indices instead of recursion.
  std::vector<int32_t> stack{index};
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    if (i < 0 || static_cast<std::size_t>(i) >= player.states.size()) continue;
    FlatTimelineState& s = player.states[static_cast<std::size_t>(i)];
    // Skipping a state that is not live keeps its index from entering the free list twice, which
    // would hand one slot to two owners.
    if (!s.live) continue;
    // The children are noted before the state is overwritten, because their indices are stored
    // nowhere else.
    for (int32_t c : s.children)
      if (c >= 0) stack.push_back(c);
    s = FlatTimelineState{};
    player.free_states.push_back(i);
  }
}

void reset_flat_root(FlatPlayer& player) {
  // The old tree goes first, so its slots can be reused by the new root. Without a document root
  // stays -1, which advance_flat tests for.
  if (player.root >= 0) drop_flat_timeline_state(player, player.root);
  player.root = -1;
  if (player.document) player.root = new_flat_timeline_state(player, player.document->layers.size());
}

// ---------------------------------------------------------------- stepping

namespace {

// The last key at or before `frame` in key order (-1 when none).
template <typename Key>
int32_t last_key_at(const std::vector<Key>& keys, int64_t frame) {
  // Searched from the back, so of several keys on one frame the later one wins. Keys at 0, 10 and
  // 20 give index 1 for frame 15.
  for (std::size_t k = keys.size(); k-- > 0;)
    if (keys[k].frame <= frame) return static_cast<int32_t>(k);
  return -1;
}

}  // namespace

bool step_flat_timeline(FlatPlayer& player, int32_t state, std::span<const FlatLayer> layers, FlatSoundPlayer* sounds,
                        int32_t depth) {
  // The state is looked up anew at each use, because creating a child below may grow player.states
  // and leave a held reference dangling.
  const auto S = [&]() -> FlatTimelineState& { return player.states[static_cast<std::size_t>(state)]; };
  const FlatDocument& doc = *player.document;
  // The extra 1 charges a timeline without layers too, so long runs of empty nested timelines also
  // use up the work.
  player.step_work -= static_cast<int64_t>(layers.size()) + 1;
  if (S().children.size() != layers.size()) {
    S().control_index.resize(layers.size(), -2);
    S().sound_index.resize(layers.size(), -2);
    S().children.resize(layers.size(), -1);
  }
  const int64_t last = flat_last_frame(layers);
  const int32_t entry = S().frame;
  int64_t l = S().frame;
  int64_t g = S().goto_frame;
  int64_t advance = S().first ? 0 : 1;

  // Without layers the last frame is 0, so whatever the jump or advance says, the clamp leaves the
  // timeline on frame 0.
  if (layers.empty()) {
    int64_t next;
    if (g != -1) {
      next = g;
      S().goto_frame = -1;
    } else {
      next = int64_t{S().frame} + (S().stopped ? 0 : advance);
    }
    S().frame = clamp_i32(next, 0, last);
    S().first = false;
    return S().frame != entry;
  }

  // Taken before any key is read: a stop key met during this step holds the timeline from the next
  // step on, without undoing the advance made now.
  const bool stopped_at_entry = S().stopped;
  int32_t jumps = 0;
  while (true) {
    if (g == -1)
      g = stopped_at_entry ? l : l + advance;
    else
      S().goto_frame = -1;
    // A timeline that runs past its end stays on the last frame; going back to the start takes a
    // jump key.
    l = std::clamp<int64_t>(g, 0, last);
    // A stopped timeline may still follow a pending jump but reads no control keys where it lands.
    // The same test ends the loop when one layer's key stopped and another's jumped in the same
    // pass: the jump is made, then the timeline rests there.
    if (S().stopped) break;
    g = -1;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      const FlatLayer& layer = layers[i];
      if (layer.type != FlatLayerType::Control) continue;
      const int32_t k = last_key_at(layer.control_keys, l);
      // A key acts when it becomes the current one, not on each frame it covers. With keys at 0
      // and 10, the second acts on reaching 10 and is passed over at 11.
      if (k == S().control_index[i]) continue;
      S().control_index[i] = k;
      if (k < 0) continue;
      const FlatControlKey& key = layer.control_keys[static_cast<std::size_t>(k)];
      // A key with both a jump and a stop just jumps. When several layers jump on one frame, the
      // last layer's target holds.
      if (key.has_goto) {
        g = key.goto_frame;
        S().goto_frame = key.goto_frame;
      } else if (key.stop) {
        S().stopped = true;
      }
    }
    advance = 1;
    if (g == -1) break;
    // Keys that keep jumping between each other settle on the last landing.
    if (++jumps >= kMaxFlatJumpsPerStep) {
      // The landing already made is kept as the frame; clearing the pending jump stops the next
      // step from taking up the chain again.
      S().goto_frame = -1;
      break;
    }
  }
  S().first = false;
  S().frame = static_cast<int32_t>(l);

  if (sounds) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
      const FlatLayer& layer = layers[i];
      if (layer.type != FlatLayerType::Sound) continue;
      // Sound keys count from the layer's own begin, unlike control keys, which are compared with
      // the timeline's frame: at frame 7 a layer beginning at 5 looks up offset 2.
      const int64_t offset = l - layer.begin;
      if (offset < 0 || offset >= layer.frame_count) continue;
      const int32_t k = last_key_at(layer.sound_keys, offset);
      if (k == S().sound_index[i]) continue;
      // Recorded before the silent test, so a silent key ends the current one and the key after it
      // is seen as new.
      S().sound_index[i] = k;
      if (k < 0) continue;
      const FlatSoundKey& key = layer.sound_keys[static_cast<std::size_t>(k)];
      if (key.silent || layer.item < 0) continue;
      const FlatLibraryItem& item = doc.library[static_cast<std::size_t>(layer.item)];
      if (item.kind == FlatItemKind::Sound) sounds->play_key_sound(item.sound, key.value_a, key.value_b);
    }
  }

  // The nested step further down stands on the left of its ||, so children are stepped even when a
  // change is already known.
  bool changed = S().frame != entry;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const FlatLayer& layer = layers[i];
    if (layer.type != FlatLayerType::Object) continue;
    const int64_t offset = l - layer.begin;
    if (offset < 0 || offset >= layer.frame_count) {
      // Leaving the layer's range drops the child with all below it, so when the layer is entered
      // again its timeline starts afresh from frame 0.
      if (S().children[i] >= 0) {
        drop_flat_timeline_state(player, S().children[i]);
        S().children[i] = -1;
      }
      continue;
    }
    if (layer.item < 0) continue;
    const FlatLibraryItem& item = doc.library[static_cast<std::size_t>(layer.item)];
    // When the work is used up, or the nesting limit is reached, the child is not stepped and an
    // existing one keeps its frame.
    if (item.kind != FlatItemKind::Timeline || depth >= kMaxFlatNesting || player.step_work <= 0) continue;
    int32_t child = S().children[i];
    if (child < 0) {
      child = new_flat_timeline_state(player, item.layers.size());
      // With the state table full the layer has no child for now; the next step tries again.
      if (child < 0) continue;
      S().children[i] = child;
    }
    // The nesting is bounded by kMaxFlatNesting, whatever the file.
    changed = step_flat_timeline(player, child, item.layers, sounds, depth + 1) || changed;
  }
  return changed;
}

bool advance_flat(FlatPlayer& player, int32_t elapsed, FlatSoundPlayer* sounds) {
  // The test on fps also guards the division by it further down.
  if (!player.document || player.document->fps <= 0 || player.root < 0) return false;
  player.step_work = kMaxFlatStepWork;
  // Steps n frames, or fewer when the work runs out; the rest is pending.
  const auto step_n = [&](int64_t n) {
    bool changed = false;
    int64_t done = 0;
    // One step is made even if it alone overruns the work, so each call gets forward. With n = 5
    // and the work gone after 2 steps, 3 return to pending_steps.
    for (; done < n && (done == 0 || player.step_work > 0); ++done)
      changed = step_flat_timeline(player, player.root, player.document->layers, sounds, 0) || changed;
    player.pending_steps = sat_add(player.pending_steps, n - done);
    return changed;
  };
  if (player.pending_steps >= 1) {
    const int64_t n = std::min(player.pending_steps, kMaxFlatStepsPerAdvance);
    // Taken off before stepping, because step_n adds back what it could not do.
    player.pending_steps -= n;
    // A timeline not yet evaluated at its frame (fresh from a load, a rewind
    // or a seek back) spends its first step there; one step more lands a
    // forward GoFrame on its target, and the frame wanting a redraw has been
    // evaluated on the way.
    const bool unevaluated = player.root_state()->first;
    if (unevaluated) player.refresh = false;
    step_n(unevaluated ? n + 1 : n);
    // Time does not build up while owed steps are being made, so playback goes on from the new
    // frame without a leap.
    player.elapsed = 0;
    return true;
  }
  // Comes before the stopped test, as do the pending steps, so a seek or rewind shows its frame on
  // a stopped player too.
  if (player.refresh) {
    player.refresh = false;
    const bool changed = step_n(1);
    player.elapsed = 0;
    return changed;
  }
  if (player.stopped) return false;
  const int64_t fps = player.document->fps;
  // The elapsed time and the rate are multiplied in single precision.
  player.elapsed = sat_add(player.elapsed, core::saturating_i64(static_cast<float>(elapsed) * player.rate));
  // In milliseconds, this asks whether a whole frame has passed. At 30 frames a second, 33 ms give
  // 990 and wait, while 34 ms give 1020 and one step.
  if (sat_mul(fps, player.elapsed) <= 999) return false;
  const int64_t n = sat_mul(fps, player.elapsed) / 1000;
  // The part not used for steps is carried over: after 34 ms at 30 frames a second one step costs
  // 1000 / 30 = 33, leaving 1 ms.
  player.elapsed = sat_add(player.elapsed, -(sat_mul(n, 1000) / fps));
  const int64_t now = std::min(n, kMaxFlatStepsPerAdvance);
  // Steps beyond the cap of one call are owed, and later calls work them off before counting new
  // time.
  player.pending_steps = sat_add(player.pending_steps, n - now);
  return step_n(now);
}

// ---------------------------------------------------------------- operations

bool rewind_flat(FlatPlayer& player) {
  if (!player.document) return false;
  player.pending_steps = 0;
  // The fresh root stands on frame 0 unevaluated; the refresh set below makes the next advance
  // evaluate it. The player's own stopped flag and rate are left alone.
  reset_flat_root(player);
  player.refresh = true;
  player.elapsed = 0;
  return true;
}

namespace {

// The first match in layer order wins. The pointer leads into the shared document, so it must not
// outlive the player's hold on it.
const FlatControlKey* find_label(const FlatPlayer& player, const core::VexlonString& label) {
  if (!player.document) return nullptr;
  for (const FlatLayer& layer : player.document->layers)
    for (const FlatControlKey& key : layer.control_keys)
      if (key.label && *key.label == label) return &key;
  return nullptr;
}

void seek_root(FlatPlayer& player, int64_t frame) {
  // Callers must have checked that there is a root state.
  FlatTimelineState& s = *player.root_state();
  s.frame = clamp_i32(frame, 0, std::max(player.end_frame, 0));
  // Lifts a stop set by a control key; player.stopped is a separate flag and stays.
  s.stopped = false;
  // Without this the next step would advance first, and a seek to 12 would show 13.
  s.first = true;
  player.pending_steps = 0;
  player.refresh = true;
  player.elapsed = 0;
}

}  // namespace

bool jump_flat_to_label(FlatPlayer& player, const core::VexlonString& label) {
  if (!player.document || !player.root_state()) return false;
  const FlatControlKey* key = find_label(player, label);
  if (!key) return false;
  seek_root(player, key->frame);
  return true;
}

int32_t flat_label_frame(const FlatPlayer& player, const core::VexlonString& label) {
  const FlatControlKey* key = find_label(player, label);
  if (!key) return -1;
  // The same clamp as in seek_root, so the frame reported is the one jump_flat_to_label lands on.
  // -1 is left free to mean an unknown label.
  return clamp_i32(key->frame, 0, std::max(player.end_frame, 0));
}

bool go_flat_frame(FlatPlayer& player, int32_t target) {
  if (!player.document || !player.root_state()) return false;
  const int32_t frame = player.root_state()->frame;
  // Going back is a direct seek. Going forward is played step by step, so the control and sound
  // keys on the way take effect.
  if (target < frame) {
    seek_root(player, target);
  } else {
    // From frame 10 to 25 this owes 15 steps, replacing any owed before. A target equal to the
    // current frame owes none.
    player.pending_steps = int64_t{target} - frame;
    player.elapsed = 0;
  }
  return true;
}

bool step_flat_to_final_frame(FlatPlayer& player) {
  if (!player.document || !player.root_state()) return false;
  // A direct seek: the frames between are not played, so their keys are passed over.
  seek_root(player, player.end_frame);
  return true;
}

bool change_flat_cg(FlatPlayer& player, const core::VexlonString& item_name, const core::VexlonString& cg_name,
                    FlatCgLoader& loader) {
  if (!player.document) return false;
  const auto& library = player.document->library;
  // Finds the first item of that name, the same one the layers resolve to when names repeat.
  const auto it = std::ranges::find_if(library, [&](const FlatLibraryItem& i) { return i.name == item_name; });
  if (it == library.end()) return false;
  const auto index = static_cast<std::size_t>(it - library.begin());
  if (index >= player.textures.size()) return false;
  const std::shared_ptr<const cg::CgImage> image = loader.load_cg_by_name(cg_name);
  // The picture is loaded before anything is changed, so a failed load leaves both the texture and
  // the replacement record as they were.
  if (!image) return false;
  // The document is shared and constant, so the swap is made in the player's own texture table, at
  // the item's index.
  player.textures[index] = gfx::texture::from_cg(*image);
  const auto name = item_name.bytes();
  // Keyed by the item's name; replacing the same item again overwrites the earlier entry.
  player.cg_replacements[std::vector<uint8_t>(name.begin(), name.end())] = cg_name;
  return true;
}

int32_t flat_current_frame(const FlatPlayer& player) {
  const FlatTimelineState* s = player.root_state();
  if (!s) return 0;
  // Owed steps count as made: right after go_flat_frame from 10 to 25 this reports 25, though the
  // root still stands on 10.
  return clamp_i32(sat_add(s->frame, player.pending_steps), std::numeric_limits<int32_t>::min(),
                   std::numeric_limits<int32_t>::max());
}

}  // namespace parts
