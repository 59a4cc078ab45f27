// The FLAT player of a part state: the animation document as the player sees
// it, its textures and sequences, the timeline states, the millisecond time
// base, and the operations the engine runs on a player (build, advance,
// rewind, label jumps, CG swaps). Frame drawing and particles are in
// parts/flat_draw.h.
//
// The document is the reader's FlatFile (formats/data/flat.h) mapped once to
// the roles the player gives its fields (flat_document_from_file); the player
// keeps it immutable and shared, so a copy of a part state shares it.
// Timeline states live in one table per player (FlatPlayer::states) and name
// their nested timelines by index, so a state tree is a plain value and every
// walk over it is bounded: nested timelines are stepped at most
// kMaxFlatNesting levels deep and a player holds at most
// kMaxFlatTimelineStates states. Frame arithmetic from the file is done in 64
// bits and saturates; one advance steps at most kMaxFlatStepsPerAdvance
// frames and keeps the rest pending, so no value in a file or script can make
// one call run long.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/compiler.h"
#include "core/vexlon_string.h"
#include "formats/cg/cg_image.h"
#include "formats/data/flat.h"
#include "gfx/texture.h"
#include "parts/flat_sound.h"

namespace parts {

// Nested timelines deeper than this are neither stepped nor drawn.
inline constexpr int32_t kMaxFlatNesting = 32;
// Timeline states one player holds at most (the root and every visible
// nested instance); instances beyond it are not created.
inline constexpr std::size_t kMaxFlatTimelineStates = 4096;
// Frames one advance steps at most; the rest stays pending for the next one.
inline constexpr int64_t kMaxFlatStepsPerAdvance = 10000;
// Control keys that jump may chain within one step at most this often (keys
// at two frames that jump to each other would otherwise never settle).
inline constexpr int32_t kMaxFlatJumpsPerStep = 256;
// Layer visits one advance makes at most (a step visits every layer of every
// live timeline state); steps beyond it stay pending, and nested timelines
// are not stepped once it is spent.
inline constexpr int64_t kMaxFlatStepWork = 4 * 1024 * 1024;
// Sequence images are looked for up to this number (stem_1 .. stem_9999).
inline constexpr int32_t kMaxFlatSequenceImages = 9999;
// A CG item whose own image is at most this size a side is a placeholder that
// an atlas image replaces.
inline constexpr int32_t kFlatPlaceholderSide = 16;

enum class FlatItemKind : uint32_t { Cg = 2, Sound = 4, Timeline = 5, Sequence = 6, Particle = 7 };
// Layer types: only object layers are stepped into nested timelines and drawn.
enum class FlatLayerType : int32_t { Object = 3, Sound = 4, Control = 5 };

// One key element: a placement of a library item in one frame.
struct FlatElement {
  float x = 0, y = 0;
  float scale_x = 1, scale_y = 1;
  float rotation_x = 0, rotation_y = 0, rotation_z = 0;
  std::array<int32_t, 3> add{0, 0, 0};
  std::array<int32_t, 3> multiply{255, 255, 255};
  int32_t alpha = 255;
  std::array<int32_t, 4> sub_rect{0, 0, 0, 0};  // x, y, width, height; width or height 0 = whole texture
  int32_t draw_mode = 0;                        // 0 = the parent's
  int32_t unused = 0;
  int32_t pivot_x = 0, pivot_y = 0;
  int32_t origin_mode = 1;
  bool mirror_vertical = false;
  bool mirror_horizontal = false;
};

struct FlatControlKey {
  std::optional<core::VexlonString> label;
  int32_t frame = 0;
  int32_t goto_frame = -1;
  bool has_goto = false;
  bool stop = false;
};

struct FlatSoundKey {
  int32_t frame = 0;  // from the layer's begin frame
  float value_a = 0, value_b = 0;
  bool silent = false;
};

struct FlatLayer {
  core::VexlonString item_name;
  int32_t item = -1;  // the library index of item_name (first match), set when the player installs the document
  FlatLayerType type = FlatLayerType::Object;
  int32_t begin = 0;
  int32_t frame_count = 0;
  std::vector<FlatControlKey> control_keys;
  std::vector<FlatSoundKey> sound_keys;
  bool has_elements = false;
  std::vector<FlatElement> frames;                    // up to version 14: one element per frame
  std::vector<std::vector<FlatElement>> frame_lists;  // from version 15: a list per frame
};

// The values of a particle emitter item (see parts/flat_draw.h).
struct FlatParticleParams {
  core::VexlonString texture_name;
  int32_t texture_item = -1;  // the library index of texture_name, set when the player installs the document
  int32_t origin_mode = 5;
  int32_t shape = 0;
  float shape_a = 0, shape_b = 0;
  int32_t count = 0;
  int32_t lifetime = 0;
  std::array<float, 4> size{1, 0, 1, 0};  // start, range, end, range
  std::array<float, 4> scale_x{1, 0, 1, 0};
  std::array<float, 4> scale_y{1, 0, 1, 0};
  int32_t direction_mode = 1;
  std::array<float, 3> direction{0, 0, 1};
  float spread = 0;
  bool inherit_all = false;
  bool inherit_alpha = false, inherit_rotation = false, inherit_scale = false, inherit_add = false,
       inherit_multiply = false, inherit_draw_mode = false, inherit_mirror_h = false, inherit_mirror_v = false;
  float speed = 0, acceleration = 0, curve_amount = 0, curve_exponent = 0, speed_randomness = 0;
  float mass = 0, drag = 0;
  std::array<float, 4> rotation_x{0, 0, 0, 0};
  std::array<float, 4> rotation_y{0, 0, 0, 0};
  std::array<float, 4> rotation_z{0, 0, 0, 0};
  int32_t fade_in = 0, fade_out = 0;
  int32_t draw_mode = 0;
  int32_t seed = 0;
  bool same_random_size_ends = false;
  bool gravity = false;
  bool orient_along_motion = false;
  bool same_random_rotation_ends = false;
};

struct FlatLibraryItem {
  core::VexlonString name;
  FlatItemKind kind = FlatItemKind::Cg;
  std::vector<uint8_t> cg;        // a whole CG file (CG items)
  std::vector<uint8_t> sound;     // sound file bytes (sound items)
  std::vector<FlatLayer> layers;  // timeline items
  core::VexlonString sequence_base;
  int32_t frames_per_image = 0;
  int32_t sequence_mode = 0;
  FlatParticleParams particle;
};

struct FlatAtlasRegion {
  std::vector<uint8_t> name;  // as stored: scrambled
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct FlatAtlas {
  std::vector<uint8_t> image;  // a whole CG file; empty when the file carries none
  std::vector<FlatAtlasRegion> regions;
};

// The animation as the player reads it.
struct FlatDocument {
  int32_t fps = 0;
  int32_t width = 0, height = 0;  // the game view
  int32_t version = 0;
  int32_t particle_scale_a = 0;  // the header word after fps
  float particle_scale_b = 0;    // the fourth header word after fps, as a float
  std::vector<FlatLibraryItem> library;
  std::vector<FlatLayer> layers;  // the root timeline
  std::vector<FlatAtlas> atlases;
};

// The reader's records in the player's roles.
FlatElement flat_element_from_record(const data::flat::FlatElement& r);
FlatParticleParams flat_particle_from_record(const data::flat::FlatEmitter& r);
FlatLayer flat_layer_from_record(const data::flat::FlatTimeline& t);
FlatDocument flat_document_from_file(const data::flat::FlatFile& file);

// The total frames of a timeline (largest begin + count, 0 without layers;
// 64-bit, so no file value overflows) and its last frame, max(total - 1, 0)
// saturated to 32 bits.
int64_t flat_total_frames(std::span<const FlatLayer> layers);
int32_t flat_last_frame(std::span<const FlatLayer> layers);

// The playback state of one timeline. Index -2 means never evaluated, -1
// before the first key. Children are indices into FlatPlayer::states, -1 none.
struct FlatTimelineState {
  std::vector<int32_t> control_index;
  std::vector<int32_t> sound_index;
  std::vector<int32_t> children;
  int32_t frame = 0;
  int32_t goto_frame = -1;
  bool stopped = false;
  bool first = true;
  bool live = false;
};

struct FlatPlayer {
  std::vector<gfx::Texture> textures;            // one per library item, in library order
  std::vector<std::vector<uint32_t>> sequences;  // per library item: texture indices of a sequence
  std::shared_ptr<const FlatDocument> document;
  std::vector<FlatTimelineState> states;
  std::vector<int32_t> free_states;
  int32_t root = -1;
  core::VexlonString name;
  std::map<std::vector<uint8_t>, core::VexlonString, core::ByteVectorLess> cg_replacements;
  int64_t elapsed = 0;
  float rate = 1;
  int32_t end_frame = -1;
  int64_t pending_steps = 0;
  bool stopped = false;
  bool refresh = false;
  int64_t step_work = 0;  // layer visits the running advance may still make

  const FlatTimelineState* root_state() const { return root >= 0 ? &states[static_cast<std::size_t>(root)] : nullptr; }
  FlatTimelineState* root_state() { return root >= 0 ? &states[static_cast<std::size_t>(root)] : nullptr; }
};

// Where a CG swap finds its picture.
class FlatCgLoader {
 public:
  virtual ~FlatCgLoader() = default;
  virtual std::shared_ptr<const cg::CgImage> load_cg_by_name(const core::VexlonString& name) = 0;
};

// Parses and installs an animation; the view size, or none (the player
// unchanged) when the bytes are no FLAT file. Its decoded images count in the
// run's image budget, or without one in a budget of the player's own of the
// same size (core::kMaxLiveImageBytes): an image past it is refused with the
// budget's warning and left out as one that does not decode.
std::optional<std::pair<int32_t, int32_t>> build_flat_player(FlatPlayer& player, const core::VexlonString& name,
                                                             std::span<const uint8_t> bytes,
                                                             core::ImageBudget* budget = nullptr);
// The same from a document made elsewhere (tests build documents in memory).
std::pair<int32_t, int32_t> install_flat_document(FlatPlayer& player, const core::VexlonString& name,
                                                  FlatDocument document, core::ImageBudget* budget = nullptr);

// A fresh state for a timeline of `layers` layers; -1 when the player holds
// kMaxFlatTimelineStates already.
int32_t new_flat_timeline_state(FlatPlayer& player, std::size_t layers);
// Drops a state and every nested state below it.
void drop_flat_timeline_state(FlatPlayer& player, int32_t index);
// Replaces the root state by a fresh one.
void reset_flat_root(FlatPlayer& player);

// One engine frame: elapsed milliseconds; whether a frame or a nested timeline changed.
bool advance_flat(FlatPlayer& player, int32_t elapsed, FlatSoundPlayer* sounds);
// One frame of one timeline and, below it, its nested timelines.
bool step_flat_timeline(FlatPlayer& player, int32_t state, std::span<const FlatLayer> layers, FlatSoundPlayer* sounds,
                        int32_t depth);

bool rewind_flat(FlatPlayer& player);
bool jump_flat_to_label(FlatPlayer& player, const core::VexlonString& label);
int32_t flat_label_frame(const FlatPlayer& player, const core::VexlonString& label);
// Frame = target clamped backwards, or pending steps forward (their keys fire).
bool go_flat_frame(FlatPlayer& player, int32_t target);
bool step_flat_to_final_frame(FlatPlayer& player);
bool change_flat_cg(FlatPlayer& player, const core::VexlonString& item_name, const core::VexlonString& cg_name,
                    FlatCgLoader& loader);
// The current frame as the script sees it: frame + pending steps, saturated.
int32_t flat_current_frame(const FlatPlayer& player);

// The texture cut from the first region named `name` (names are compared
// after the FLAT name descramble), or none (also when the cut would take the
// budget, if one is given, past its limit).
std::optional<gfx::Texture> flat_atlas_region_texture(std::span<const std::optional<cg::CgImage>> images,
                                                      const std::vector<FlatAtlas>& atlases,
                                                      const core::VexlonString& name,
                                                      core::ImageBudget* budget = nullptr);

}  // namespace parts
