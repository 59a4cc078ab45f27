// Writers of the 3-D engine's files.
#include "testing/model3d_writers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/buffer.h"

namespace testing_support {

namespace mp = model3d::parser;

// Turns model, motion and effect records back into the bytes or script text they would be read
// from. The binary writers share small helpers that undo the reader's conversions: metres to file
// lengths, the sign of z and the order of a quaternion. The script writers build lines of key and
// value, taking the words for enumerated fields from fixed tables. The image writer at the end
// stands apart and packs its pixels itself.
float file_length(float metres) {
  // Neither value has a neighbour worth stepping to, so the plain quotient is passed on.
  if (std::isnan(metres) || std::isinf(metres)) return metres / mp::kInchToMetre;
  float f = metres / mp::kInchToMetre;
  // The product is monotonic, so the exact preimage lies a few steps away.
  for (int i = 0; i < 8 && f * mp::kInchToMetre != metres; ++i)
    f = std::nextafter(f, f * mp::kInchToMetre < metres ? INFINITY : -INFINITY);
  // After eight steps the closest value reached is returned, even if multiplying it back misses
  // `metres` by a rounding.
  return f;
}

namespace {

// The name is converted to the file's encoding first, so the stored length can differ from that of
// `name`.
void put_name(core::BufferWriter& w, const std::string& name, core::TextEncoding encoding) {
  const auto bytes = core::encoding::encode(name, encoding);
  w.write_cstring(core::Bytes(bytes.data(), bytes.size()));
}

// The file's z axis points the other way, so (1, 2, 3) metres is stored as the file lengths of 1,
// 2 and -3.
void put_position(core::BufferWriter& w, const mp::Vec3& p) {
  w.write_f32(file_length(p[0]));
  w.write_f32(file_length(p[1]));
  w.write_f32(-file_length(p[2]));
}

// The fourth component goes first. Mirroring z reverses turns about x and y but keeps those about
// z, hence the signs: (0.1, 0.2, 0.3, 0.9) is stored as 0.9, -0.1, -0.2, 0.3. This has to stay in
// step with `put_position`, or bones would turn against their positions.
void put_rotation(core::BufferWriter& w, const mp::Quat& q) {
  w.write_f32(q[3]);
  w.write_f32(-q[0]);
  w.write_f32(-q[1]);
  w.write_f32(q[2]);
}

// `add` shifts all the corner indices of a triangle, for lists that share one index space in the
// file.
void put_corners(core::BufferWriter& w, const mp::Corners& c, uint32_t add = 0) {
  for (uint32_t v : c) w.write_u32(v + add);
}

// The layout depends on the version. Version 4 marks each material as a leaf or a parent and nests
// to any depth; the others write the textures and then, for a top-level material only, its
// sub-materials. `depth` is 0 for a material of the file's own list.
void put_material(core::BufferWriter& w, const mp::PolMaterial& m, int32_t version, int depth,
                  core::TextEncoding encoding) {
  put_name(w, m.name, encoding);
  auto textures = [&] {
    // Empty slots are not written, so the count covers the filled ones and each texture carries
    // its slot number: textures in slots 0 and 3 give a count of 2 and the types 0 and 3.
    uint32_t count = 0;
    for (const auto& t : m.textures) count += t.has_value();
    w.write_u32(count);
    for (std::size_t type = 0; type < m.textures.size(); ++type) {
      if (!m.textures[type]) continue;
      put_name(w, *m.textures[type], encoding);
      w.write_i32(static_cast<int32_t>(type));
      if (version == 4) {
        // The record holds one tiling, which belongs to slot 1; the other slots still need the two
        // floats to keep the entry's size.
        w.write_f32(type == 1 ? m.uv_tiling[0] : 0.0f);
        w.write_f32(type == 1 ? m.uv_tiling[1] : 0.0f);
      }
    }
  };
  if (version != 4) {
    textures();
    // A top-level material writes its count even when it is zero. A sub-material writes none, so
    // anything nested below it is left out.
    if (depth == 0) {
      w.write_u32(static_cast<uint32_t>(m.sub_materials.size()));
      for (const auto& s : m.sub_materials) put_material(w, s, version, 1, encoding);
    }
    return;
  }
  // A leaf is a 0, its textures and a closing 0.
  if (m.sub_materials.empty()) {
    w.write_i32(0);
    textures();
    w.write_i32(0);
    return;
  }
  // A parent is a 1, a 0 and its children. Its own textures have no place in this form and are not
  // written.
  w.write_i32(1);
  w.write_i32(0);
  w.write_i32(static_cast<int32_t>(m.sub_materials.size()));
  for (const auto& s : m.sub_materials) put_material(w, s, version, depth + 1, encoding);
}

uint8_t unit_byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Writes one mesh slot in the layout of `version`. Version 1 has wide weight fields, float colours
// and no alpha list; version 4 adds the blend coordinates and blend weights. The lists must come
// before the triangles, which hold indices into them.
void put_mesh(core::BufferWriter& w, const std::optional<mp::PolMesh>& slot, int32_t version,
              core::TextEncoding encoding) {
  // An empty slot is a lone 1, which keeps the numbering of the meshes after it.
  if (!slot) {
    w.write_u32(1);
    return;
  }
  const mp::PolMesh& m = *slot;
  w.write_u32(0);
  put_name(w, m.name, encoding);
  w.write_u32(m.material);
  w.write_u32(static_cast<uint32_t>(m.vertices.size()));
  for (const auto& v : m.vertices) {
    put_position(w, v.position);
    if (version == 1)
      w.write_u32(static_cast<uint32_t>(v.weights.size()));
    else
      w.write_u16(static_cast<uint16_t>(v.weights.size()));
    // Outside version 1 both the weight count and the bone ids are cut to 16 bits, so neither may
    // exceed 65535.
    for (const auto& wt : v.weights) {
      if (version == 1)
        w.write_u32(wt.bone_id);
      else
        w.write_u16(static_cast<uint16_t>(wt.bone_id));
      w.write_f32(wt.weight);
    }
  }
  auto pairs = [&](const std::vector<mp::Vec2>& list) {
    w.write_u32(static_cast<uint32_t>(list.size()));
    for (const auto& p : list) {
      w.write_f32(p[0]);
      w.write_f32(p[1]);
    }
  };
  // The order of these lists matters: the triangles number all three as one run of coordinates.
  pairs(m.uvs);
  pairs(m.light_uvs);
  if (version == 4) pairs(m.blend_uvs);
  w.write_u32(static_cast<uint32_t>(m.colors.size()));
  for (const auto& c : m.colors) {
    if (version == 1) {
      for (float v : c) w.write_f32(v);
    } else {
      for (float v : c) w.write_u8(unit_byte(v));
      // A zero byte follows the channel bytes of each colour; the float form has no such filler.
      w.write_u8(0);
    }
  }
  auto bytes = [&](const std::vector<float>& list) {
    w.write_u32(static_cast<uint32_t>(list.size()));
    for (float v : list) w.write_u8(unit_byte(v));
  };
  // A list that the version knows is written even when empty, as a count of 0.
  if (version != 1) bytes(m.alphas);
  if (version == 4) bytes(m.blend_weights);
  w.write_u32(static_cast<uint32_t>(m.triangles.size()));
  const uint32_t uv_count = static_cast<uint32_t>(m.uvs.size());
  const uint32_t light_count = static_cast<uint32_t>(m.light_uvs.size());
  for (const auto& t : m.triangles) {
    put_corners(w, t.vertex);
    put_corners(w, t.uv);
    // Light and blend corners are numbered on from the lists before them: with 10 uvs and 4 light
    // uvs, light corner 2 is stored as 12 and blend corner 2 as 16. Optional corners are written
    // when their list has entries, whatever the version, so a mesh must not fill a list that its
    // version leaves out.
    if (!m.light_uvs.empty()) put_corners(w, t.light_uv, uv_count);
    if (!m.blend_uvs.empty()) put_corners(w, t.blend_uv, uv_count + light_count);
    put_corners(w, t.color);
    if (!m.alphas.empty()) put_corners(w, t.alpha);
    if (!m.blend_weights.empty()) put_corners(w, t.blend_weight);
    // Normals are mirrored in z like the positions, but are directions and so keep their length.
    for (const auto& n : t.normals) {
      w.write_f32(n[0]);
      w.write_f32(n[1]);
      w.write_f32(-n[2]);
    }
    w.write_u32(t.sub_material);
  }
  // Version 1 closes each mesh with two more words, written as zeros.
  if (version == 1) {
    w.write_i32(0);
    w.write_i32(0);
  }
}

}  // namespace

// `pol.version` goes into the header and also picks the layout of the materials and meshes, so the
// record must fill just the fields that version can hold.
ByteVec write_pol(const mp::PolFile& pol, core::TextEncoding encoding) {
  core::BufferWriter w;
  w.write_bytes_at("POL\0", 4);
  w.write_i32(pol.version);
  w.write_u32(static_cast<uint32_t>(pol.materials.size()));
  for (const auto& m : pol.materials) put_material(w, m, pol.version, 0, encoding);
  // The count includes empty slots, as each of them writes its marker.
  w.write_i32(static_cast<int32_t>(pol.meshes.size()));
  for (const auto& m : pol.meshes) put_mesh(w, m, pol.version, encoding);
  w.write_i32(static_cast<int32_t>(pol.bones.size()));
  for (const auto& b : pol.bones) {
    put_name(w, b.name, encoding);
    w.write_i32(b.id);
    w.write_i32(b.parent);
    put_position(w, b.position);
    put_rotation(w, b.rotation);
  }
  return w.take();
}

ByteVec write_mot(const mp::CrMotion& motion, core::TextEncoding encoding) {
  core::BufferWriter w;
  w.write_bytes_at("MOT\0", 4);
  w.write_i32(0);
  w.write_u32(motion.frame_count);
  w.write_u32(static_cast<uint32_t>(motion.bones.size()));
  for (const auto& b : motion.bones) {
    put_name(w, b.name, encoding);
    w.write_i32(b.id);
    w.write_i32(b.parent);
    // No key count is stored per bone, so each bone must have as many keys as the header's frame
    // count implies.
    for (const auto& k : b.keys) {
      put_position(w, k.position);
      put_rotation(w, k.rotation);
      // Four words of a fixed pattern follow each key; they carry nothing from the record.
      for (int i = 0; i < 4; ++i) w.write_u32(0xA5A5A5A5u);
    }
  }
  return w.take();
}

ByteVec write_amt(const mp::AmtFile& amt, core::TextEncoding encoding) {
  core::BufferWriter w;
  w.write_bytes_at("AMT\0", 4);
  w.write_u32(amt.version);
  w.write_u32(static_cast<uint32_t>(amt.entries.size()));
  for (const auto& e : amt.entries) {
    put_name(w, e.name, encoding);
    for (uint32_t v : e.values) w.write_u32(v);
  }
  return w.take();
}

// Writes one group of lines per filled mesh slot, each opened by the mesh's name. Only settings
// that are switched on or differ from zero get a line, so a plain mesh gives its name line alone.
std::string write_opr(const mp::PolFile& pol) {
  std::string out;
  for (const auto& slot : pol.meshes) {
    if (!slot) continue;
    const mp::PolMesh& m = *slot;
    out += fmt::format("Mesh = \"{}\"\r\n", m.name);
    struct Word {
      uint32_t flag;
      const char* line;
    };
    // Each flag bit has one fixed line. Bits are tested one by one, so a mesh can get several
    // lines, in table order.
    static constexpr Word kWords[] = {
        {mp::kMeshAdditive, "BlendMode = Add"},
        {mp::kMeshNoDepthWrite, "ZWrite = false"},
        {mp::kMeshNoShadowReceive, "DrawShadow = false"},
        {mp::kMeshNoEdge, "Edge = 0"},
        {mp::kMeshHeightDetection, "HeightDetection = true"},
    };
    for (const Word& w : kWords)
      if (m.flags & w.flag) out += fmt::format("{}\n", w.line);
    if (m.edge_color != std::array<uint8_t, 4>{})
      out += fmt::format("EdgeColor = ({}, {}, {})\n", m.edge_color[0], m.edge_color[1], m.edge_color[2]);
    if (m.edge_size != 0) out += fmt::format("EdgeSize = {}\n", m.edge_size);
    if (m.uv_scroll != mp::Vec2{}) out += fmt::format("UVScroll = ({}, {})\n", m.uv_scroll[0], m.uv_scroll[1]);
    // The specular settings go by their flag and not by their value, so a black colour or a power
    // of 0 can still be stated.
    if (m.flags & mp::kMeshOwnSpecularColor)
      out +=
          fmt::format("SpecularColor = ({}, {}, {})\n", m.specular_color[0], m.specular_color[1], m.specular_color[2]);
    if (m.flags & mp::kMeshOwnSpecularPower) out += fmt::format("SpecularPower = {}\n", m.specular_power);
  }
  return out;
}

namespace {

// The prefix lets one routine serve both levels: with "Mesh", an alpha key of 0.5 at frame 10
// becomes "MeshMulAlpha = (10, 0.5)". Keys are grouped by kind, each kind in stored order.
void put_set(std::string& out, const model3d::mpr::MprTrackSet& s, std::string_view prefix) {
  for (const auto& k : s.mul_alpha) out += fmt::format("{}MulAlpha = ({}, {})\n", prefix, k.frame, k.value);
  for (const auto& k : s.mul_diffuse)
    out += fmt::format("{}MulDiffuse = ({}, {}, {}, {})\n", prefix, k.frame, k.color[0], k.color[1], k.color[2]);
  for (const auto& k : s.add_ambient)
    out += fmt::format("{}AddAmbient = ({}, {}, {}, {})\n", prefix, k.frame, k.color[0], k.color[1], k.color[2]);
  for (const auto& k : s.texture_anime)
    out += fmt::format("{}TextureAnime = ({}, {})\n", prefix, k.frame, static_cast<int32_t>(k.index));
}

}  // namespace

// The object's tracks come first, before a mesh line opens a group. Track slots pair with
// `mesh_names` by index, and slots beyond the shorter list are not written.
std::string write_mpr(const model3d::mpr::MprData& data, const std::vector<std::string>& mesh_names) {
  std::string out;
  put_set(out, data.object_tracks, "Object");
  for (std::size_t i = 0; i < data.mesh_tracks.size() && i < mesh_names.size(); ++i) {
    // A mesh without tracks is skipped by position, so later names still match their tracks.
    if (!data.mesh_tracks[i]) continue;
    out += fmt::format("Mesh = \"{}\"\n", mesh_names[i]);
    put_set(out, *data.mesh_tracks[i], "Mesh");
  }
  return out;
}

namespace {

// Values other than 1 and 2 are written as the word for none.
const char* interp_name(int32_t interp) {
  switch (interp) {
    case 1: return "線形";
    case 2: return "球面線形";
    default: return "なし";
  }
}

std::string range(const model3d::s3de::S3deRange& r) { return fmt::format("{}, {}", r.base, r.spread); }

}  // namespace

// Writes each object as a braced block of lines. Most keys are written whatever their value; key
// lists, damage and the polygon name appear only when present. Enumerated fields index the word
// tables unchecked, so they must be in range: `kind` and `create_pos_type` 0 to 2, `move_type` and
// `blend_type` 0 or 1, `posture_type` 0 to 4, `dir_type` 0 to 6.
std::string write_3de(const model3d::s3de::S3deEffect& effect) {
  using namespace model3d::s3de;
  std::string out = "// written from a record\n";
  out +=
      fmt::format("ループ開始フレーム = {}\nループ終了フレーム = {}\n", effect.loop_begin_frame, effect.loop_end_frame);
  static const char* const kKinds[] = {"ビルボード", "ポリゴンオブジェクト", "カメラ"};
  static const char* const kMoves[] = {"直線", "ベジェ"};
  static const char* const kPostures[] = {"なし", "カメラ", "移動方向", "移動＆飛行方向", "飛行＆エミッタ移動方向"};
  static const char* const kDirs[] = {"ランダム",       "指定方向", "エミッタ方向", "エミッタ逆方向",
                                      "エミッタ座標系", "任意平面", "生成方向"};
  static const char* const kCreatePos[] = {"標準", "球", "水平面"};
  static const char* const kBlends[] = {"標準", "加算"};
  for (const S3deObject& o : effect.objects) {
    out += fmt::format("オブジェクト \"{}\" = {{\n", o.name);
    auto line = [&](std::string_view key, const std::string& value) { out += fmt::format("  {} = {}\n", key, value); };
    line("種類", kKinds[o.kind]);
    line("個数", fmt::format("{}", o.count));
    // The direction is mirrored in z, as are the position keys and the z offset below.
    line("方向", fmt::format("{}, {}, {}", o.direction[0], o.direction[1], -o.direction[2]));
    line("速度", range(o.speed));
    line("質量", fmt::format("{}", o.mass));
    line("加速度", range(o.acceleration));
    line("生成距離", fmt::format("{}", o.create_distance));
    if (o.polygon_name) line("ポリゴン", fmt::format("\"{}\"", *o.polygon_name));
    line("方向角度", fmt::format("{}", o.direction_angle));
    line("移動距離", range(o.move_distance));
    line("自由落下", o.free_fall ? "1" : "0");
    if (!o.damage_list.empty()) line("ダメージ", fmt::format("{}", fmt::join(o.damage_list, ", ")));
    line("移動タイプ", kMoves[o.move_type]);
    // The record's name goes into the second of the two strings. Without a name the key is still
    // written, unlike the polygon's.
    line("テクスチャ", fmt::format("\"\", \"{}\"", o.texture_name.value_or("")));
    line("姿勢タイプ", kPostures[o.posture_type]);
    line("方向タイプ", kDirs[o.dir_type]);
    line("開始サイズ", range(o.begin_size));
    line("終了サイズ", range(o.end_size));
    line("開始Ｘサイズ", range(o.begin_size_x));
    line("終了Ｘサイズ", range(o.end_size_x));
    line("開始Ｙサイズ", range(o.begin_size_y));
    line("終了Ｙサイズ", range(o.end_size_y));
    line("移動カーブ", range(o.move_curve));
    line("子フレーム", fmt::format("{}", o.child_frame));
    // Joins the keys as braced triples on one line: frame 0, value 0.5, interpolation 1 gives "{0,
    // 0.5, 線形}". An empty list leaves the key out.
    auto scalar = [&](std::string_view key, const std::vector<S3deScalarKey>& keys) {
      if (keys.empty()) return;
      std::vector<std::string> parts;
      for (const auto& k : keys)
        parts.push_back(fmt::format("{{{}, {}, {}}}", k.frame, k.value, interp_name(k.interp)));
      line(key, fmt::format("{}", fmt::join(parts, ", ")));
    };
    // The same for keys of three components, which are written as stored: rotations and colours
    // get no sign change here.
    auto vector = [&](std::string_view key, const std::vector<S3deVectorKey>& keys) {
      if (keys.empty()) return;
      std::vector<std::string> parts;
      for (const auto& k : keys)
        parts.push_back(
            fmt::format("{{{}, {}, {}, {}, {}}}", k.frame, k.first, k.second, k.third, interp_name(k.interp)));
      line(key, fmt::format("{}", fmt::join(parts, ", ")));
    };
    // Position keys do not fit the helpers above: z is negated and two more numbers follow the
    // interpolation word. Each key after the first starts a new line within the block.
    if (!o.position_keys.empty()) {
      std::vector<std::string> parts;
      for (const auto& k : o.position_keys)
        parts.push_back(
            fmt::format("{{{}, {}, {}, {}, {}, {}, {}}}", k.frame, k.x, k.y, -k.z, interp_name(k.interp), k.p, k.q));
      line("位置リスト", fmt::format("{}", fmt::join(parts, ",\n    ")));
    }
    vector("回転リスト", o.rotation_keys);
    scalar("サイズリスト", o.size_keys);
    scalar("Ｘサイズリスト", o.size_x_keys);
    scalar("Ｙサイズリスト", o.size_y_keys);
    scalar("アルファリスト", o.alpha_keys);
    vector("乗算カラーリスト", o.mul_color_keys);
    vector("加算カラーリスト", o.add_color_keys);
    line("オフセットＸ", range(o.offset_x));
    line("オフセットＹ", range(o.offset_y));
    // Only the base changes sign, so `range` cannot be used: base 2.5 with spread 0.5 becomes
    // "-2.5, 0.5".
    line("オフセットＺ", fmt::format("{}, {}", -o.offset_z.base, o.offset_z.spread));
    line("空気抵抗係数", fmt::format("{}", o.air_resistance));
    line("開始Ｘ回転角度", range(o.begin_rot_x));
    line("終了Ｘ回転角度", range(o.end_rot_x));
    line("開始Ｙ回転角度", range(o.begin_rot_y));
    line("終了Ｙ回転角度", range(o.end_rot_y));
    line("開始Ｚ回転角度", range(o.begin_rot_z));
    line("終了Ｚ回転角度", range(o.end_rot_z));
    auto pair = [](const Pair& p) { return fmt::format("{}, {}", p[0], p[1]); };
    line("Ｘ軸公転角度", pair(o.revolution_angle_x));
    line("Ｙ軸公転角度", pair(o.revolution_angle_y));
    line("Ｚ軸公転角度", pair(o.revolution_angle_z));
    line("Ｘ軸公転距離", pair(o.revolution_distance_x));
    line("Ｙ軸公転距離", pair(o.revolution_distance_y));
    line("Ｚ軸公転距離", pair(o.revolution_distance_z));
    line("生成位置タイプ", kCreatePos[o.create_pos_type]);
    line("ブレンドタイプ", kBlends[o.blend_type]);
    line("エミッタ連動タイプ", fmt::format("{}", o.emitter_link_type));
    line("ソフトフォグエッジ", o.soft_fog_edge ? "1" : "0");
    line("テクスチャアニメフレーム", fmt::format("{}", o.texture_anime_frame));
    line("アルファフェードインフレーム", range(o.alpha_fade_in_frame));
    line("アルファフェードアウトフレーム", range(o.alpha_fade_out_frame));
    out += "}\n";
  }
  return out;
}

namespace {

// A position is a sum of units joined by plus signs. An absolute (1.5, 2.5, 3.5) and a random
// direction of radius 0.5 give "絶対位置(1.5, 2.5, -3.5) + ランダム方向(0.5)". Offsets are mirrored in z; a
// radius has no direction to mirror.
std::string pos_text(const model3d::particle::ParticlePos& pos) {
  using model3d::particle::PosUnitKind;
  std::vector<std::string> units;
  for (const auto& u : pos) {
    switch (u.kind) {
      case PosUnitKind::None: units.push_back("なし"); break;
      case PosUnitKind::Absolute:
        units.push_back(fmt::format("絶対位置({}, {}, {})", u.offset[0], u.offset[1], -u.offset[2]));
        break;
      case PosUnitKind::Bone:
        units.push_back(
            fmt::format("ボーン[{}, \"{}\", {}, {}, {}]", u.slot, u.bone, u.offset[0], u.offset[1], -u.offset[2]));
        break;
      case PosUnitKind::Target:
        units.push_back(fmt::format("ターゲット[{}, {}, {}, {}]", u.slot, u.offset[0], u.offset[1], -u.offset[2]));
        break;
      case PosUnitKind::RandomDirection: units.push_back(fmt::format("ランダム方向({})", u.radius)); break;
      case PosUnitKind::RandomDirectionYPlus: units.push_back(fmt::format("ランダム方向Ｙ＋({})", u.radius)); break;
    }
  }
  return fmt::format("{}", fmt::join(units, " + "));
}

}  // namespace

// Follows the same block form as `write_3de` with its own keys and word tables. The tables are
// again indexed unchecked: `type` must be 0 to 3, `move_type` 0 to 2 and `blend_type` 0 or 1.
std::string write_pae(const model3d::particle::ParticleEffect& effect) {
  using namespace model3d::particle;
  static const char* const kTypes[] = {"ビルボード", "ポリゴンオブジェクト", "剣ブラー", "カメラ振動"};
  static const char* const kMoves[] = {"固定", "直線", "放射"};
  static const char* const kBlends[] = {"標準", "加算"};
  std::string out = "// written from a record\n";
  for (const ParticleObject& o : effect.objects) {
    out += fmt::format("オブジェクト \"{}\" = {{\n", o.name);
    auto line = [&](std::string_view key, const std::string& value) { out += fmt::format("  {} = {}\n", key, value); };
    // Takes vectors of differing element types, and leaves the key out when there are no values.
    auto list = [&](std::string_view key, const auto& values) {
      if (!values.empty()) line(key, fmt::format("{}", fmt::join(values, ", ")));
    };
    line("種類", kTypes[o.type]);
    // The second position is written only behind a first one; on its own it gives no line.
    if (o.pos[0]) line("位置", o.pos[1] ? pos_text(*o.pos[0]) + ", " + pos_text(*o.pos[1]) : pos_text(*o.pos[0]));
    line("個数", fmt::format("{}", o.particle_count));
    line("サイズ", fmt::format("{}, {}", o.size[0], o.size[1]));
    line("子距離", fmt::format("{}", o.child_length));
    line("子傾き", fmt::format("{}", o.child_begin_slope));
    line("子傾き２", fmt::format("{}", o.child_end_slope));
    list("サイズ2", o.size2);
    list("サイズＸ", o.size_x);
    list("サイズＹ", o.size_y);
    list("サイズタイプ", o.size_type);
    list("サイズＸタイプ", o.size_x_type);
    list("サイズＹタイプ", o.size_y_type);
    list("ダメージ", o.damage);
    if (o.polygon_name) line("ポリゴン", fmt::format("\"{}\"", *o.polygon_name));
    line("フレーム", fmt::format("{}, {}", o.begin_frame, o.end_frame));
    line("停止フレーム", fmt::format("{}", o.stop_frame));
    // Type 1 alone names a target and uses the parameter; other types are written as the effect
    // itself, without it.
    line("フレーム参照",
         o.frame_reference_type == 1 ? fmt::format("ターゲット[{}]", o.frame_reference_param) : "エフェクト");
    line("移動タイプ", kMoves[o.move_type]);
    line("移動カーブ", fmt::format("{}", o.move_curve));
    if (!o.textures.empty()) {
      std::vector<std::string> quoted;
      for (const auto& t : o.textures) quoted.push_back("\"" + t + "\"");
      line("テクスチャ", fmt::format("{}", fmt::join(quoted, ", ")));
    }
    line("子フレーム", fmt::format("{}", o.child_frame));
    line("方向タイプ", o.dir_type ? "1" : "0");
    line("子移動方向タイプ", o.child_move_dir_type ? "1" : "0");
    line("アップベクトルタイプ", fmt::format("{}", o.up_vec_type));
    line("ブレンドタイプ", kBlends[o.blend_type]);
    static const char* const kAxes[] = {"Ｘ", "Ｙ", "Ｚ"};
    // The axis letter completes each key, so index 0 gives "Ｘ軸自転角度". Each line pairs the begin and
    // end values of that axis.
    for (std::size_t a = 0; a < 3; ++a) {
      line(fmt::format("{}軸自転角度", kAxes[a]), fmt::format("{}, {}", o.rotation_begin[a], o.rotation_end[a]));
      line(fmt::format("{}軸公転角度", kAxes[a]), fmt::format("{}, {}", o.revolution_begin[a], o.revolution_end[a]));
      line(fmt::format("{}軸公転距離", kAxes[a]),
           fmt::format("{}, {}", o.revolution_distance_begin[a], o.revolution_distance_end[a]));
    }
    line("カーブＸ距離", fmt::format("{}", o.curve_length[0]));
    line("カーブＹ距離", fmt::format("{}", o.curve_length[1]));
    // Of the three curve distances only z changes sign, in line with the mirrored offsets.
    line("カーブＺ距離", fmt::format("{}", -o.curve_length[2]));
    line("オフセットＸ", fmt::format("{}", o.offset_x));
    line("オフセットＹ", fmt::format("{}", o.offset_y));
    line("テクスチャアニメフレーム", fmt::format("{}", o.texture_anime_frame));
    line("テクスチャアニメ時間", fmt::format("{}", o.texture_anime_time));
    line("アルファフェードインフレーム", fmt::format("{}", o.alpha_fade_in_frame));
    line("アルファフェードアウトフレーム", fmt::format("{}", o.alpha_fade_out_frame));
    line("アルファフェードイン時間", fmt::format("{}", o.alpha_fade_in_time));
    line("アルファフェードアウト時間", fmt::format("{}", o.alpha_fade_out_time));
    line("子生成開始フレーム", fmt::format("{}", o.child_create_begin_frame));
    line("子生成終了フレーム", fmt::format("{}", o.child_create_end_frame));
    out += "}\n";
  }
  return out;
}

// Writes an 18-byte header, the id text and the pixels, raw or run-length packed. `s.rgba` must
// hold four bytes for each of width times height pixels, even when alpha is not stored. Rows are
// written in the order given: the descriptor goes into the header but does not reorder them.
ByteVec write_tga(const TgaSpec& s) {
  ByteVec out(18, 0);
  out[0] = static_cast<uint8_t>(s.id.size());
  out[1] = s.colormap_type;
  // A nonzero `image_type` replaces the header byte only; the packing still follows `rle`.
  // Otherwise 10 says run-length true colour and 2 raw.
  out[2] = s.image_type ? s.image_type : (s.rle ? 10 : 2);
  // Sizes are stored low byte first: a width of 300 becomes 44 and 1.
  out[12] = static_cast<uint8_t>(s.width);
  out[13] = static_cast<uint8_t>(s.width >> 8);
  out[14] = static_cast<uint8_t>(s.height);
  out[15] = static_cast<uint8_t>(s.height >> 8);
  out[16] = s.bits;
  out[17] = s.descriptor;
  for (char c : s.id) out.push_back(static_cast<uint8_t>(c));
  const std::size_t bytes = s.bits / 8;
  const std::size_t count = std::size_t(s.width) * std::size_t(s.height);
  auto pixel = [&](std::size_t i) {
    // TGA stores blue first, so the channels are swapped; alpha is added at 32 bits only.
    ByteVec p = {s.rgba[i * 4 + 2], s.rgba[i * 4 + 1], s.rgba[i * 4 + 0]};
    if (bytes == 4) p.push_back(s.rgba[i * 4 + 3]);
    return p;
  };
  if (!s.rle) {
    for (std::size_t i = 0; i < count; ++i) {
      auto p = pixel(i);
      out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  }
  std::size_t i = 0;
  while (i < count) {
    // A packet's 7-bit count holds one less than its length, which limits it to 128 pixels. Pixels
    // are counted through the whole image, so a run may cross the end of a row.
    std::size_t run = 1;
    while (i + run < count && run < 128 && pixel(i + run) == pixel(i)) ++run;
    if (run > 1) {
      // The top bit marks a run: five equal pixels give 0x84 and the pixel once.
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      auto p = pixel(i);
      out.insert(out.end(), p.begin(), p.end());
      i += run;
      continue;
    }
    // A raw packet stops before the next equal pair, leaving it to a run. For A B C C C it takes A
    // and B behind a 1, and the next round writes 0x82 and C. Starting at 1 ensures that the loop
    // moves on.
    std::size_t raw = 1;
    while (i + raw < count && raw < 128 && !(i + raw + 1 < count && pixel(i + raw) == pixel(i + raw + 1))) ++raw;
    out.push_back(static_cast<uint8_t>(raw - 1));
    for (std::size_t k = 0; k < raw; ++k) {
      auto p = pixel(i + k);
      out.insert(out.end(), p.begin(), p.end());
    }
    i += raw;
  }
  return out;
}

}  // namespace testing_support
