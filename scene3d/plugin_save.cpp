// Saving a plugin as words and restoring it.
#include "scene3d/plugin_save.h"

#include <algorithm>
#include <bit>

#include "gfx/sprite_ops.h"
#include "scene3d/instance_load.h"
#include "scene3d/operations.h"

namespace scene3d::save {

using crestor::CrInstance;
using crestor::CrMotionTrack;
using crestor::CrPlugin;
using crestor::TrackState;

namespace {

// Fixed counts the layout writes before their elements.
constexpr int32_t kBackCgCount = 16;
// Must equal the number of option words save_plugin writes right after it, at present draw_option
// and then lighting.
constexpr int32_t kOptionWordCount = 2;
constexpr int32_t kSavedLightParams = static_cast<int32_t>(crestor::kLightParamCount);

// The restore takes a count as at most the words left: every element of
// every counted list takes at least one word.
std::size_t bounded_count(int32_t count, const PluginStateReader& reader, std::size_t cap) {
  // A negative count has to go before the cast: -1 as std::size_t would be the largest value there
  // is, and the minimum below would then let the full cap through.
  if (count <= 0) return 0;
  // Words left are asked of the reader here, after the count word itself has been read. Callers
  // pass words_left() beside read_word() in one argument list, where the order of evaluation is
  // not fixed, so their cap may be one too high; the smaller value wins. A count of 1000 with 12
  // words left gives 12.
  return std::min({static_cast<std::size_t>(count), reader.words_left(), cap});
}

// An unused track is the single word 0. A used one is 1, the motion name, the state and five frame
// values, and restore_motion_track reads them back in that order.
void write_track(PluginStateWriter& w, const CrMotionTrack& t) {
  const bool held = t.state != TrackState::kNone;
  w.write_u8(held ? 1 : 0);
  if (!held) return;
  // A track without a motion still writes an empty name, one 0 word, so that the state that
  // follows keeps its place.
  w.write_string(t.motion ? std::string_view(t.motion->name) : std::string_view());
  w.write_i32(static_cast<int32_t>(t.state));
  for (float f : {t.frame, t.begin_frame, t.end_frame, t.loop_begin_frame, t.loop_end_frame}) w.write_f32(f);
}

// Type and name come first because restore_plugin needs both to set up the slot before
// read_instance_fields takes the words from target_instances to globe_diffuse. A field added here
// needs its read at the same place there.
void write_instance(PluginStateWriter& w, const CrInstance& in) {
  w.write_i32(static_cast<int32_t>(in.type));
  w.write_optional_string(in.name);
  w.write_i32(in.target_instances[0]);
  w.write_i32(in.target_instances[1]);
  w.write_vec3(in.pos);
  w.write_f32(in.pitch);
  w.write_f32(in.roll);
  w.write_f32(in.yaw);
  w.write_vec3(in.scale);
  w.write_f32(in.alpha);
  w.write_f32(in.grayscale_rate);
  for (bool b : {in.draw, in.draw_param, in.draw_shadow, in.draw_make_shadow, in.draw_bump}) w.write_u8(b);
  w.write_f32(in.shadow_volume_bone_radius);
  w.write_f32(in.fps);
  w.write_u8(in.use_mag_speed);
  w.write_u8(in.motion_blend);
  w.write_f32(in.motion_blend_rate);
  w.write_vec3(in.diffuse);
  w.write_vec3(in.ambient);
  w.write_vec3(in.column_pos);
  w.write_f32(in.column_height);
  w.write_f32(in.column_radius);
  w.write_f32(in.column_angle);
  w.write_i32(in.draw_type);
  for (const auto& v : in.vertex_pos) w.write_vec3(v);
  for (const auto& uv : in.vertex_uv) {
    w.write_f32(uv[0]);
    w.write_f32(uv[1]);
  }
  w.write_vec3(in.vector);
  w.write_vec3(in.globe_diffuse);
  // The flag is written in every case, the count and values only when it is set; restore_plugin
  // branches on the same flag.
  w.write_u8(in.has_light_params);
  if (in.has_light_params) {
    w.write_i32(kSavedLightParams);
    for (float v : in.light_params) w.write_f32(v);
  }
  write_track(w, in.motion);
  write_track(w, in.next_motion);
}

// Runs after the instance has been loaded by name, so the saved values replace whatever loading
// left in these fields.
void read_instance_fields(PluginStateReader& r, CrInstance& in) {
  // Braces, unlike a call's parentheses, evaluate their elements from left to right, so the first
  // word read lands in element 0. The texture coordinate pairs below rely on this too.
  in.target_instances = {r.read_word(), r.read_word()};
  in.pos = r.read_vec3();
  in.pitch = r.read_f32();
  in.roll = r.read_f32();
  in.yaw = r.read_f32();
  in.scale = r.read_vec3();
  in.alpha = r.read_f32();
  in.grayscale_rate = r.read_f32();
  in.draw = r.read_bool();
  in.draw_param = r.read_bool();
  in.draw_shadow = r.read_bool();
  in.draw_make_shadow = r.read_bool();
  in.draw_bump = r.read_bool();
  in.shadow_volume_bone_radius = r.read_f32();
  in.fps = r.read_f32();
  in.use_mag_speed = r.read_bool();
  in.motion_blend = r.read_bool();
  in.motion_blend_rate = r.read_f32();
  in.diffuse = r.read_vec3();
  in.ambient = r.read_vec3();
  in.column_pos = r.read_vec3();
  in.column_height = r.read_f32();
  in.column_radius = r.read_f32();
  in.column_angle = r.read_f32();
  // Only the additive draw type survives; any other saved word is the plain one.
  in.draw_type = r.read_word() == 1 ? 1 : 0;
  for (auto& v : in.vertex_pos) v = r.read_vec3();
  for (auto& uv : in.vertex_uv) uv = {r.read_f32(), r.read_f32()};
  in.vector = r.read_vec3();
  in.globe_diffuse = r.read_vec3();
  // This flag is not in the saved words. It is raised because position, angles and scale were just
  // assigned directly.
  in.transform_dirty = true;
}

// Takes the raw saved word, still signed, so that negative values fall to the default along with
// 0, 5, 7 and everything above 9. A refused type only skips set_instance_type; the rest of the
// record is still read.
bool restorable_type(int32_t type) {
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 9: return true;
    default: return false;
  }
}

}  // namespace

std::vector<int32_t> string_words(std::span<const uint8_t> bytes, core::TextEncoding encoding) {
  std::vector<int32_t> out;
  // The text ends at its first zero byte, so no word in the result is 0 and the terminator added
  // by write_string stays unambiguous.
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0; ++i) {
    const uint8_t b = bytes[i];
    if (core::encoding::is_lead_byte(b, encoding) && i + 1 < bytes.size() && bytes[i + 1] != 0) {
      // The lead byte sits in the low half: where 0x82 is a lead byte, the pair 0x82 0xA0 becomes
      // 0xA082, or 41090.
      out.push_back(static_cast<int32_t>(b | (static_cast<uint32_t>(bytes[i + 1]) << 8)));
      ++i;
    } else {
      // The signed step matters for bytes from 0x80 up: a single byte 0xB1 is stored as -79, not
      // 177. The reader masks with 0xFF and gets 0xB1 back.
      out.push_back(static_cast<int32_t>(static_cast<int8_t>(b)));
    }
  }
  return out;
}

// Keeps the bit pattern rather than converting the number: 1.0f becomes 0x3F800000, and read_f32
// turns it back without rounding.
void WordListWriter::write_f32(float value) { m_words.push_back(std::bit_cast<int32_t>(value)); }

void WordListWriter::write_vec3(const math::Vec3& value) {
  for (float f : value) write_f32(f);
}

void WordListWriter::write_string(std::string_view text) {
  auto words = string_words(core::encoding::encode(text, m_encoding), m_encoding);
  m_words.insert(m_words.end(), words.begin(), words.end());
  m_words.push_back(0);
}

// Absent and empty text both become a lone 0 word, so read_optional_string returns no value for
// either.
void WordListWriter::write_optional_string(const std::optional<std::string>& text) {
  write_string(text ? std::string_view(*text) : std::string_view());
}

int32_t WordListReader::read_word() {
  if (m_pos >= m_words.size()) {
    // Set only by a read beyond the end. Taking the last word leaves it false, so a list that is
    // used up exactly does not count as exhausted.
    m_exhausted = true;
    return 0;
  }
  return m_words[m_pos++];
}

float WordListReader::read_f32() { return std::bit_cast<float>(read_word()); }

math::Vec3 WordListReader::read_vec3() { return {read_f32(), read_f32(), read_f32()}; }

// Collects encoded bytes up to the 0 word, then decodes them in one go. If the list ends before a
// 0, the text gathered so far is returned and the reader is marked exhausted.
std::string WordListReader::read_string() {
  std::vector<uint8_t> bytes;
  while (true) {
    if (m_pos >= m_words.size()) {
      m_exhausted = true;
      break;
    }
    const int32_t w = m_words[m_pos++];
    if (w == 0) break;
    const auto low = static_cast<uint8_t>(w & 0xFF);
    bytes.push_back(low);
    // Only the lead byte test tells whether the word carries a second byte, so the reader needs
    // the same encoding the writer had.
    if (core::encoding::is_lead_byte(low, m_encoding)) bytes.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
  }
  return core::encoding::decode(bytes, m_encoding);
}

std::optional<std::string> WordListReader::read_optional_string() {
  std::string s = read_string();
  if (s.empty()) return std::nullopt;
  return s;
}

// The words carry no field tags: position alone gives them meaning. Any field added, removed or
// moved here must change the same way in restore_plugin, or every later value shifts.
void save_plugin(const CrPlugin& p, PluginStateWriter& w) {
  w.write_vec3(p.camera.pos);
  w.write_f32(p.camera.pitch);
  w.write_f32(p.camera.roll);
  w.write_f32(p.camera.yaw);
  for (float f : p.projection) w.write_f32(f);
  for (int32_t v : p.viewport) w.write_i32(v);
  // The loop writes one record for each element of back_cgs, so this constant has to match the
  // size of that container.
  w.write_i32(kBackCgCount);
  for (const auto& layer : p.back_cgs) {
    w.write_optional_string(layer.cg_name);
    w.write_i32(layer.cg_num);
    w.write_f32(layer.blend_rate);
    w.write_f32(layer.dest_x);
    w.write_f32(layer.dest_y);
    w.write_f32(layer.mag);
    w.write_u8(layer.show);
  }
  using crestor::RenderMode;
  auto mode = [&](RenderMode m) { return p.render_modes[static_cast<std::size_t>(m)]; };
  w.write_i32(mode(RenderMode::kRenderMode));
  w.write_i32(mode(RenderMode::kShadow));
  w.write_vec3(p.shadow_light_vector);
  w.write_f32(p.shadow_bias);
  w.write_i32(mode(RenderMode::kBump));
  w.write_i32(mode(RenderMode::kBloom));
  w.write_i32(mode(RenderMode::kGlare));
  w.write_i32(mode(RenderMode::kFog));
  w.write_i32(static_cast<int32_t>(p.fog_type));
  w.write_f32(p.fog_near);
  w.write_f32(p.fog_far);
  w.write_vec3(p.fog_color);
  w.write_f32(p.ls_beta_r);
  w.write_f32(p.ls_beta_m);
  w.write_f32(p.ls_g);
  w.write_f32(p.ls_distance);
  w.write_vec3(p.ls_light_dir);
  w.write_vec3(p.ls_light_color);
  w.write_vec3(p.ls_sun_color);
  // The order of this list is part of the layout and is repeated in restore_plugin.
  for (RenderMode m : {RenderMode::kSpecular, RenderMode::kLightMap, RenderMode::kSoftFogEdge, RenderMode::kSsao,
                       RenderMode::kVertexBlend, RenderMode::kShaderPrecision, RenderMode::kTextureFilter})
    w.write_i32(mode(m));
  w.write_u8(p.use_power2_texture);
  w.write_i32(p.shadow_map_resolution_level);
  w.write_i32(mode(RenderMode::kTextureResolutionLevel));
  w.write_vec3(p.global_ambient);
  w.write_f32(p.post_effect_filter_y);
  w.write_f32(p.post_effect_filter_cb);
  w.write_f32(p.post_effect_filter_cr);
  w.write_i32(kOptionWordCount);
  w.write_i32(static_cast<int32_t>(p.draw_option));
  w.write_i32(p.lighting);
  w.write_u8(p.suspended);
  w.write_i32(p.mag_speed);
  w.write_i32(kSavedLightParams);
  for (float v : p.light_params) w.write_f32(v);
  w.write_f32(p.edge_length);
  w.write_f32(p.edge_reduction_rate);
  w.write_vec3(p.edge_color);
  w.write_i32(static_cast<int32_t>(p.instances.size()));
  // Empty slots are written as a single 0 so that the others keep their index. With only slot 1 of
  // three in use the words are 3, 0, 1, the record, 0.
  for (const auto& slot : p.instances) {
    w.write_u8(slot ? 1 : 0);
    if (slot) write_instance(w, *slot);
  }
}

// Loads the motion by name first and then lays the saved state and frames over it. A cleared flag
// leaves the track as it is, and `next` picks which of the two tracks is meant.
void restore_motion_track(PluginStateReader& r, CrPlugin& plugin, int64_t index, bool next) {
  if (!r.read_bool()) return;
  std::string name = r.read_string();
  if (!name.empty()) {
    if (next) {
      crestor::load_next_motion(plugin, index, name);
    } else {
      crestor::load_motion(plugin, index, name);
    }
  }
  int32_t state = r.read_word();
  float frames[5];
  // State and frames are read before any of the early returns below, so the reader stands at the
  // end of the track even when nothing can be applied.
  for (float& f : frames) f = r.read_f32();
  // Looked up only after the load, so no reference is held across it.
  CrInstance* in = crestor::instance_at(plugin, index);
  if (!in) return;
  CrMotionTrack& t = next ? in->next_motion : in->motion;
  // With no motion on the track after the load step, the saved state and frames have nothing to
  // apply to and are dropped.
  if (t.state == TrackState::kNone) return;
  // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295 and, like 3 or
  // more, is replaced by kStop.
  t.state = static_cast<uint32_t>(state) >= 3 ? TrackState::kStop : static_cast<TrackState>(state);
  t.frame = frames[0];
  t.begin_frame = frames[1];
  t.end_frame = frames[2];
  t.loop_begin_frame = frames[3];
  t.loop_end_frame = frames[4];
}

// Reads in the exact order of save_plugin and applies values as it goes. If the list ends early,
// the fixed fields past its end are set to 0 or false, while the counted loops stop.
void restore_plugin(CrPlugin& p, PluginStateReader& r, const assets::AssetManager* assets, gfx::SpriteTable* sprites,
                    gfx::Scene* scene) {
  p.camera.pos = r.read_vec3();
  p.camera.pitch = r.read_f32();
  p.camera.roll = r.read_f32();
  p.camera.yaw = r.read_f32();
  for (float& f : p.projection) f = r.read_f32();

  std::array<int32_t, 4> viewport{};
  for (int32_t& v : viewport) v = r.read_word();
  // All four words are consumed before this test. Without a positive width and height the plugin
  // keeps the viewport it has.
  if (viewport[2] > 0 && viewport[3] > 0) {
    crestor::restore_viewport(p, viewport[0], viewport[1], viewport[2], viewport[3]);
    if (sprites && scene && p.bound && p.sprite != 0) {
      if (gfx::Sprite* s = gfx::scene::get_sprite(*sprites, static_cast<uint32_t>(p.sprite))) {
        gfx::scene::create_sprite(*s, *scene, viewport[2], viewport[3], 0, 0, 0, 255);
        gfx::scene::set_sprite_pos(*s, *scene, viewport[0], viewport[1]);
      }
    }
  }

  // Every layer record takes at least seven words.
  const std::size_t layers = bounded_count(r.read_word(), r, r.words_left());
  // The bound counts words, not records, so the exhausted check is what ends an overlong count.
  // With 14 words left and a count of 100 the bound is 14; two records with empty names use them
  // up, the third reads zeros and the loop stops.
  for (std::size_t i = 0; i < layers && !r.is_exhausted(); ++i) {
    auto name = r.read_optional_string();
    int32_t number = r.read_word();
    float blend = r.read_f32(), dest_x = r.read_f32(), dest_y = r.read_f32(), mag = r.read_f32();
    bool show = r.read_bool();
    // Surplus records are skipped only after being read whole, which keeps the fields after the
    // list aligned.
    if (i >= p.back_cgs.size()) continue;
    auto& layer = p.back_cgs[i];
    // A name takes precedence over a number. With neither, the layer's image is left alone and
    // only the placement values below are set.
    if (name) {
      crestor::set_back_cg_name(layer, *name, p.archive.get());
    } else if (number != 0) {
      crestor::restore_back_cg_num(layer, number, assets);
    }
    layer.blend_rate = blend;
    layer.dest_x = dest_x;
    layer.dest_y = dest_y;
    layer.mag = mag;
    layer.show = show;
  }

  using crestor::RenderMode;
  auto mode = [&](RenderMode m) -> int32_t& { return p.render_modes[static_cast<std::size_t>(m)]; };
  mode(RenderMode::kRenderMode) = r.read_word();
  mode(RenderMode::kShadow) = r.read_word();
  p.shadow_light_vector = r.read_vec3();
  p.shadow_bias = r.read_f32();
  mode(RenderMode::kBump) = r.read_word();
  mode(RenderMode::kBloom) = r.read_word();
  mode(RenderMode::kGlare) = r.read_word();
  mode(RenderMode::kFog) = r.read_word();
  auto fog_type = static_cast<uint32_t>(r.read_word());
  // Values of 3 and up, which after the cast include every negative word, fall back to type 0.
  p.fog_type = fog_type >= 3 ? 0 : fog_type;
  p.fog_near = r.read_f32();
  p.fog_far = r.read_f32();
  p.fog_color = r.read_vec3();
  p.ls_beta_r = r.read_f32();
  p.ls_beta_m = r.read_f32();
  p.ls_g = r.read_f32();
  p.ls_distance = r.read_f32();
  p.ls_light_dir = r.read_vec3();
  p.ls_light_color = r.read_vec3();
  p.ls_sun_color = r.read_vec3();
  for (RenderMode m : {RenderMode::kSpecular, RenderMode::kLightMap, RenderMode::kSoftFogEdge, RenderMode::kSsao,
                       RenderMode::kVertexBlend, RenderMode::kShaderPrecision, RenderMode::kTextureFilter})
    mode(m) = r.read_word();
  p.use_power2_texture = r.read_bool();
  p.shadow_map_resolution_level = r.read_word();
  mode(RenderMode::kTextureResolutionLevel) = r.read_word();
  p.global_ambient = r.read_vec3();
  p.post_effect_filter_y = r.read_f32();
  p.post_effect_filter_cb = r.read_f32();
  p.post_effect_filter_cr = r.read_f32();

  const std::size_t options = bounded_count(r.read_word(), r, r.words_left());
  // Each pass takes exactly one word and the count is within the words left, so this loop needs no
  // exhausted check. A third option would be read and ignored; with only one, lighting keeps its
  // value.
  for (std::size_t k = 0; k < options; ++k) {
    int32_t word = r.read_word();
    if (k == 0) p.draw_option = static_cast<uint32_t>(word);
    if (k == 1) p.lighting = word;
  }
  p.suspended = r.read_bool();
  p.mag_speed = r.read_word();

  const std::size_t lights = bounded_count(r.read_word(), r, r.words_left());
  for (std::size_t k = 0; k < lights; ++k) {
    float v = r.read_f32();
    // Values beyond the array are still read, just not stored.
    if (k < p.light_params.size()) p.light_params[k] = v;
  }
  p.edge_length = r.read_f32();
  p.edge_reduction_rate = r.read_f32();
  p.edge_color = r.read_vec3();

  // The table limit applies here as well because an empty slot costs only one word, so a long list
  // alone could push the index past the table.
  const std::size_t records = bounded_count(r.read_word(), r, crestor::kMaxInstances);
  for (std::size_t i = 0; i < records && !r.is_exhausted(); ++i) {
    if (!r.read_bool()) continue;
    const int32_t type = r.read_word();
    const auto index = static_cast<int64_t>(i);
    // Comes first because the type, the load and the field reads below all work on the slot as
    // present.
    crestor::init_instance_slot(p, index);
    if (restorable_type(type)) crestor::set_instance_type(*crestor::instance_at(p, index), static_cast<uint32_t>(type));
    if (auto name = r.read_optional_string()) crestor::load_instance(p, index, *name);
    // Fetched again after load_instance rather than kept from before it, so the reference is to
    // the slot as the load left it.
    CrInstance& in = *crestor::instance_at(p, index);
    read_instance_fields(r, in);
    if (r.read_bool()) {
      const std::size_t count = bounded_count(r.read_word(), r, r.words_left());
      for (std::size_t k = 0; k < count; ++k) {
        float v = r.read_f32();
        // The flag tested is the one the instance has now, not the saved one. If it has no light
        // parameters, the words are read past so that the motion tracks still start in the right
        // place.
        if (in.has_light_params && k < in.light_params.size()) in.light_params[k] = v;
      }
    }
    // Current track first, then the next one, as write_instance stores them.
    restore_motion_track(r, p, index, false);
    restore_motion_track(r, p, index, true);
  }
}

}  // namespace scene3d::save
