// Instance loading, unloading, model attachment and motion tracks.
#include "scene3d/instance_load.h"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "core/log.h"
#include "core/short_quote.h"
#include "scene3d/effect_runtime.h"
#include "scene3d/model.h"
#include "scene3d/particle.h"

namespace scene3d::crestor {

// Shared resources are only released here; those in the plugin's caches stay for other instances.
// The type, the light parameters and has_light_params are left alone, which load_resource relies
// on when it runs next.
void unload_instance(CrInstance& instance) {
  instance.name.reset();
  if (instance.type != static_cast<uint32_t>(InstanceType::kImageQuad)) {
    instance.motion.motion.reset();
    instance.motion.state = TrackState::kNone;
  }
  // The next track is cleared for each type, unlike the current one above.
  instance.next_motion.motion.reset();
  instance.next_motion.state = TrackState::kNone;
  instance.model.reset();
  instance.floor.reset();
  instance.particle_state.reset();
  instance.effect_state.reset();
  instance.bone_matrices.clear();
  // The GL frames' copy of the bone matrices goes with them.
  instance.bone_buffer.clear();
  instance.images.clear();
  // An empty list makes instance_height draw a new map once a model is attached again.
  instance.height_list.reset();
  instance.shadow_volume_debug.reset();
}

// The model must not be null, since it is read at once. The floor is cloned because
// instance_optimize_path changes it, while the model may be shared with other instances through
// the cache.
std::size_t attach_model(CrInstance& instance, std::shared_ptr<const CrModel> model) {
  if (model->collision) {
    instance.floor = collision::clone_floor(*model->collision);
  } else {
    // A floor left from the former model would win over the new model in instance_floor.
    instance.floor.reset();
  }
  // The count is taken before the move below empties the pointer.
  std::size_t bones = model->bones.size();
  instance.model = std::move(model);
  // Each bone starts as an identity of three rows of four floats, the 48-byte layout the bone
  // uniform buffer uses.
  instance.bone_matrices.assign(bones, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  // The flag makes build_floor_triangles compute the world matrix again before it places this
  // floor.
  instance.transform_dirty = true;
  return bones;
}

std::optional<CrLightParams> parse_light_file(std::span<const uint8_t> bytes) {
  // The size is tested first, so memcmp and the word reads stay inside the span. It must match
  // exactly: 4 bytes of tag, 4 of zero and 41 words of 4 make 172.
  if (bytes.size() != kLightFileSize || std::memcmp(bytes.data(), "LITP", 4) != 0) return std::nullopt;
  // Puts a little-endian word together byte by byte, so neither alignment nor the host's byte
  // order matters: bytes 01 02 00 00 give 513.
  auto word = [&](std::size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  };
  if (word(4) != 0) return std::nullopt;
  CrLightParams p{};
  // Index 40 keeps its 32 bits as they are, whatever float they spell.
  for (std::size_t i = 0; i < kLightParamCount; ++i) p[i] = std::bit_cast<float>(word(8 + 4 * i));
  return p;
}

// The cache is asked before the archive, so a picture loaded once is still found when the plugin
// has no archive. Failures are not remembered; a missing name is looked up again at each call.
SharedTexture load_sequence_image(CrPlugin& plugin, std::string_view file_name) {
  if (auto hit = plugin.renderer.images.find(file_name); hit != plugin.renderer.images.end()) return hit->second;
  if (!plugin.archive) return nullptr;
  auto entry = plugin.archive->get_str(file_name);
  if (!entry) return nullptr;
  auto image = model::decode_archive_image(entry->bytes());
  if (!image) return nullptr;
  auto texture = std::make_shared<const model::Texture3d>(model::texture_from_image(*image, false));
  plugin.renderer.images.emplace(std::string(file_name), texture);
  return texture;
}

// A number already made answers true even without assets. A failed load leaves no entry, so a
// later call tries again.
bool prepare_cg_frame(CrPlugin& plugin, uint32_t cg_number, const assets::AssetManager* assets) {
  if (plugin.renderer.cg_textures.contains(cg_number)) return true;
  if (!assets) return false;
  auto image = assets->load_cg(static_cast<int32_t>(cg_number));
  if (!image) return false;
  plugin.renderer.cg_textures.emplace(
      cg_number, std::make_shared<const model::Texture3d>(model::texture_from_image(*image, false)));
  return true;
}

// A layer is set by name or by number, so setting the name zeroes the number. The name stays
// recorded when the load fails, and an empty name succeeds as a plain clearing.
bool set_back_cg_name(CrBackCg& layer, std::string_view name, const archive::Archive* archive) {
  layer.cg_name = std::string(name);
  layer.cg_num = 0;
  // The old picture goes before the lookup, so a failure leaves the layer without a texture
  // instead of with the wrong one.
  layer.texture.reset();
  if (name.empty()) return true;
  if (!archive) return false;
  auto entry = archive->get_str(std::string(name) + ".bmp");
  if (!entry) return false;
  auto image = model::decode_archive_image(entry->bytes());
  if (!image) return false;
  layer.texture = gfx::texture::from_cg(*image);
  // The serial changes only together with a new texture; after a clearing or a failure the old
  // number remains, so the texture itself tells whether there is a picture.
  layer.texture_serial = next_serial();
  return true;
}

// Zero stands for no CG and succeeds whatever the image is. Any other number is recorded even when
// the image is null, but the answer is then false and the layer has no texture.
bool set_back_cg_num(CrBackCg& layer, int32_t number, const cg::CgImage* image) {
  layer.cg_name.reset();
  layer.cg_num = number;
  layer.texture.reset();
  if (number == 0) return true;
  if (!image) return false;
  layer.texture = gfx::texture::from_cg(*image);
  layer.texture_serial = next_serial();
  return true;
}

// Without assets the layer still takes the number and loses its texture, and the answer is false
// even for 0; with assets, 0 skips the lookup and succeeds.
bool restore_back_cg_num(CrBackCg& layer, int32_t number, const assets::AssetManager* assets) {
  if (!assets) {
    set_back_cg_num(layer, number, nullptr);
    return false;
  }
  auto image = number != 0 ? assets->load_cg(number) : std::nullopt;
  return set_back_cg_num(layer, number, image ? &*image : nullptr);
}

namespace {

// An effect instance with an empty current track plays the effect's range.
void give_range(CrMotionTrack& track, float begin, float end) {
  // A track in any other state is kept. unload_instance has set an effect instance's track to
  // kNone before the load gets here, so a fresh load does receive the range.
  if (track.state != TrackState::kNone) return;
  track = CrMotionTrack{};
  track.begin_frame = track.loop_begin_frame = begin;
  track.end_frame = track.loop_end_frame = end;
  // kStop with no motion marks the track as taken, so a second call would leave the range as it
  // is.
  track.state = TrackState::kStop;
}

// The particles the plug-in's effect instances hold now. The instance being
// loaded is out of the table and has let go of its own.
int64_t particles_held(const CrPlugin& plugin) {
  // Counted afresh from the live states at each call, so no running total has to be kept in step
  // when instances unload.
  int64_t total = 0;
  for (const InstanceSlot& slot : plugin.instances) {
    if (!slot) continue;
    if (slot->particle_state)
      for (const auto& o : slot->particle_state->objects) total += static_cast<int64_t>(o.particles.size());
    if (slot->effect_state)
      for (const auto& o : slot->effect_state->objects) total += static_cast<int64_t>(o.particles.size());
  }
  return total;
}

// True when `count` more particles stay inside the plug-in's budget; a log
// line says why the effect is refused when not.
bool within_particle_budget(const CrPlugin& plugin, const std::string& name, int64_t count) {
  const int64_t total = particles_held(plugin) + count;
  // The limit is inclusive: a total equal to the budget still loads.
  if (total <= kMaxParticlesPerPlugin) return true;
  core::logging::warn(
      "effect {} would bring the 3-D plug-in's particles to {}, past its budget of {}; it is not loaded",
      core::short_quote(name), total, kMaxParticlesPerPlugin);
  return false;
}

// The archive must be present, as it is dereferenced unchecked; load_instance tests it beforehand.
// The effect is shared through the cache, while the particle state belongs to the instance.
bool load_particle_effect(CrPlugin& plugin, CrInstance& instance, const std::string& name) {
  std::shared_ptr<const particle::Effect> effect;
  if (auto hit = plugin.particle_effect_cache.find(name); hit != plugin.particle_effect_cache.end()) {
    effect = hit->second;
  } else {
    effect = particle::load_pae(*plugin.archive, name, static_cast<int32_t>(plugin.version), plugin.encoding,
                                model::model_loader(plugin.encoding));
    if (!effect) return false;
    // The count is checked before the effect enters the cache, so a cache hit has already passed
    // this test.
    if (!checked_particle_count(effect->definition)) {
      core::logging::warn("particle effect {} asks for too many particles ({}); it is not loaded",
                          core::short_quote(name), particle_total(effect->definition));
      return false;
    }
    plugin.particle_effect_cache.emplace(name, effect);
  }
  // The budget depends on what other instances hold now, so it is tested on cache hits too, and
  // before the instance is changed. A refused effect stays cached and can load later, once others
  // have let go of particles.
  if (!within_particle_budget(plugin, name, checked_particle_count(effect->definition).value_or(0))) return false;
  auto [begin, end] = particle_frame_range(effect->definition);
  // Each state starts from the same seed.
  instance.particle_state = new_particle_state(effect, kParticleSeed);
  give_range(instance.motion, begin, end);
  return true;
}

// Follows the same order as load_particle_effect: cache, the effect's own count, then the plugin's
// budget, and only then the instance's state.
bool load_3de_effect(CrPlugin& plugin, CrInstance& instance, const std::string& name) {
  std::shared_ptr<const s3de::Effect> effect;
  if (auto hit = plugin.effect_cache.find(name); hit != plugin.effect_cache.end()) {
    effect = hit->second;
  } else {
    effect = s3de::load_effect(*plugin.archive, name, plugin.encoding, model::model_loader(plugin.encoding));
    if (!effect) return false;
    if (!s3de::checked_particle_count(effect->definition)) {
      core::logging::warn("effect {} asks for too many particles ({}); it is not loaded", core::short_quote(name),
                          s3de::particle_total(effect->definition));
      return false;
    }
    plugin.effect_cache.emplace(name, effect);
  }
  if (!within_particle_budget(plugin, name, s3de::checked_particle_count(effect->definition).value_or(0))) return false;
  const auto& def = effect->definition;
  // A begin below 1 becomes 0 and a negative end falls back to the begin: 10 and 50 stay 10 to 50,
  // 10 and -1 give 10 to 10, and -1 and -1 give 0 to 0.
  float begin = def.loop_begin_frame < 1 ? 0.0f : static_cast<float>(def.loop_begin_frame);
  float end = def.loop_end_frame < 0 ? begin : static_cast<float>(def.loop_end_frame);
  instance.effect_state = s3de::build_state(effect, plugin.archive.get());
  give_range(instance.motion, begin, end);
  return true;
}

// Expects an unloaded instance and a present archive. A false answer can come from a missing
// entry, a type without a loader or a variant that does not support the type.
bool load_resource(CrPlugin& plugin, CrInstance& instance, const std::string& name) {
  const auto variant = static_cast<EngineVariant>(plugin.version);
  switch (static_cast<InstanceType>(instance.type)) {
    case InstanceType::kModel:
    case InstanceType::kSkinnedModel: {
      auto hit = plugin.model_cache.find(name);
      std::shared_ptr<const CrModel> model;
      if (hit != plugin.model_cache.end()) {
        model = hit->second;
      } else {
        model = model::load_model(*plugin.archive, name, static_cast<int32_t>(plugin.version), plugin.encoding);
        if (!model) return false;
        // Only a model that loaded is cached, so a failed name is tried again next time.
        plugin.model_cache.emplace(name, model);
      }
      attach_model(instance, std::move(model));
      return true;
    }
    case InstanceType::kImageQuad: {
      if (variant != EngineVariant::kOrvick) return false;
      // The frames lie in the folder of the name, named by its last
      // component (only a backslash separates here): fx\fire\fire.png,
      // fx\fire\fire[1].png, ... They end at the first missing one; each
      // is an archive entry, so the archive bounds the count.
      const auto sep = name.rfind('\\');
      // A name without a backslash serves as both folder and file: fire gives fire\fire.png.
      const std::string base = sep == std::string::npos ? name : name.substr(sep + 1);
      for (uint64_t n = 0;; ++n) {
        std::string file =
            n == 0 ? name + "\\" + base + ".png" : name + "\\" + base + "[" + std::to_string(n) + "].png";
        auto texture = load_sequence_image(plugin, file);
        if (!texture) break;
        instance.images.push_back(std::move(texture));
      }
      // Without frame 0 the load fails. A gap later on just ends the sequence: if frame 2 is
      // missing, the instance has two images and frame 3 is not tried.
      return !instance.images.empty();
    }
    case InstanceType::kLight: {
      if (variant != EngineVariant::kOrvick) return false;
      auto entry = plugin.archive->get_str(name);
      if (!entry) return false;
      // The file fills the instance's own block; an instance without one
      // (a restored save may hold such a light) has nowhere to put it.
      if (!instance.has_light_params) return false;
      auto params = parse_light_file(entry->bytes());
      if (!params) return false;
      // Copied only after the whole file has parsed, so a bad file leaves the former parameters in
      // place.
      instance.light_params = *params;
      return true;
    }
    case InstanceType::kEffect:
      return variant == EngineVariant::kOrvick ? load_3de_effect(plugin, instance, name)
                                               : load_particle_effect(plugin, instance, name);
    default: return false;
  }
}

// The member pointer picks the current or the next track, so both loaders share these steps. A
// missing archive or instance leaves the track untouched; any later failure leaves it empty,
// because it is cleared before the model is checked.
bool load_track(CrPlugin& plugin, int64_t index, std::string_view name, CrMotionTrack CrInstance::*which) {
  if (!plugin.archive) return false;
  CrInstance* instance = instance_at(plugin, index);
  if (!instance) return false;
  CrMotionTrack& track = instance->*which;
  track.motion.reset();
  track.state = TrackState::kNone;
  if (!instance->model) return false;
  auto motion = model::load_motion(*instance->model, name, *plugin.archive, static_cast<int32_t>(plugin.version),
                                   plugin.encoding);
  if (!motion) return false;
  // The clearing above covers only the motion and the state; a fresh track also drops the frame
  // range left from the former motion.
  track = CrMotionTrack{};
  track.motion = std::move(motion);
  track.state = TrackState::kStop;
  return true;
}

}  // namespace

// Fails without any change when the index is out of range or the slot is empty, since there is
// then no instance to load into.
bool load_instance(CrPlugin& plugin, int64_t index, std::string_view name) {
  if (index < 0 || index >= static_cast<int64_t>(plugin.instances.size())) return false;
  auto& slot = plugin.instances[static_cast<std::size_t>(index)];
  if (!slot) return false;
  // The record is out of the table while it loads, so nothing sees it half done.
  CrInstance instance = std::move(*slot);
  slot.reset();
  unload_instance(instance);
  bool result = true;
  if (!name.empty()) {
    instance.name = std::string(name);
    // The archive test comes first because the loaders dereference the archive unchecked.
    result = plugin.archive && load_resource(plugin, instance, *instance.name);
  }
  // The record goes back on failure as well, so the instance keeps its slot, type and new name.
  plugin.instances[static_cast<std::size_t>(index)] = std::move(instance);
  return result;
}

bool load_motion(CrPlugin& plugin, int64_t index, std::string_view name) {
  return load_track(plugin, index, name, &CrInstance::motion);
}

bool load_next_motion(CrPlugin& plugin, int64_t index, std::string_view name) {
  return load_track(plugin, index, name, &CrInstance::next_motion);
}

}  // namespace scene3d::crestor
