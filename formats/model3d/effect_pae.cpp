// The ".pae" text reader.
#include "formats/model3d/effect_pae.h"

#include "formats/model3d/text_cursor.h"

namespace model3d::particle {

namespace {

// Turns the text into ParticleObjects by walking one TextCursor from start to end. parse_pae reads
// the header of a block and passes its body on with kObjectKeys, which ties each Japanese key to a
// reader that consumes the value at the cursor and stores it in the object. The small readers for
// pairs, lists, positions and names build on one another and report failure upwards as none or
// false. Since the cursor is shared and is not rewound here, a reader must consume exactly its own
// value and leave the separator after it for its caller.
std::optional<std::array<float, 2>> read_pair(TextCursor& c) {
  auto a = c.float32();
  if (!a || !c.literal(",")) return std::nullopt;
  auto b = c.float32();
  if (!b) return std::nullopt;
  return std::array<float, 2>{*a, *b};
}

// Reads one or more items, so an empty list fails. A comma commits to another item: "1,2" gives
// two values, while "1,2," fails at the missing third.
template <typename T, typename Read>
std::optional<std::vector<T>> read_list(TextCursor& c, Read&& read) {
  std::vector<T> out;
  do {
    auto v = read(c);
    if (!v) return std::nullopt;
    out.push_back(*v);
  } while (c.literal(","));
  return out;
}

// Flips the sign of z on the way in, so "1,2,3" is stored as {1, 2, -3}. The absolute, bone and
// target offsets go through here.
std::optional<Vec3> read_xyz_mirrored(TextCursor& c) {
  auto x = c.float32();
  if (!x || !c.literal(",")) return std::nullopt;
  auto y = c.float32();
  if (!y || !c.literal(",")) return std::nullopt;
  auto z = c.float32();
  if (!z) return std::nullopt;
  return Vec3{*x, *y, -*z};
}

// Once a keyword has matched, a fault in its arguments fails the unit instead of trying the next
// form. The bracket style belongs to the form: round for absolute and random direction, square for
// bone and target.
std::optional<ParticlePosUnit> read_unit(TextCursor& c) {
  ParticlePosUnit u;
  // An explicit "なし" returns the default unit, the same value that read_pos leaves in places the
  // text does not fill.
  if (c.literal("なし")) return u;
  if (c.literal("絶対位置")) {
    if (!c.literal("(")) return std::nullopt;
    auto v = read_xyz_mirrored(c);
    if (!v || !c.literal(")")) return std::nullopt;
    u.kind = PosUnitKind::Absolute;
    u.offset = *v;
    return u;
  }
  if (c.literal("ボーン")) {
    if (!c.literal("[")) return std::nullopt;
    auto slot = c.int32();
    if (!slot || !c.literal(",")) return std::nullopt;
    auto name = c.quoted();
    if (!name || !c.literal(",")) return std::nullopt;
    auto v = read_xyz_mirrored(c);
    if (!v || !c.literal("]")) return std::nullopt;
    u.kind = PosUnitKind::Bone;
    u.slot = *slot;
    u.bone = std::string(*name);
    u.offset = *v;
    return u;
  }
  if (c.literal("ターゲット")) {
    if (!c.literal("[")) return std::nullopt;
    auto slot = c.int32();
    if (!slot || !c.literal(",")) return std::nullopt;
    auto v = read_xyz_mirrored(c);
    if (!v || !c.literal("]")) return std::nullopt;
    u.kind = PosUnitKind::Target;
    u.slot = *slot;
    u.offset = *v;
    return u;
  }
  // The Y+ form first: the plain name is a prefix of it.
  const bool y_plus = c.literal("ランダム方向Ｙ＋");
  // When the Y+ form has matched, the short circuit keeps the plain name from being looked for
  // again, since the cursor is already past the keyword.
  if (y_plus || c.literal("ランダム方向")) {
    if (!c.literal("(")) return std::nullopt;
    auto r = c.float32();
    if (!r || !c.literal(")")) return std::nullopt;
    u.kind = y_plus ? PosUnitKind::RandomDirectionYPlus : PosUnitKind::RandomDirection;
    u.radius = *r;
    return u;
  }
  return std::nullopt;
}

std::optional<ParticlePos> read_pos(TextCursor& c) {
  ParticlePos pos;
  for (std::size_t i = 0; i < pos.size(); ++i) {
    auto u = read_unit(c);
    if (!u) return std::nullopt;
    pos[i] = std::move(*u);
    // The index is tested before the "+", so a "+" after the third unit is not consumed and is
    // left for the caller to meet.
    if (i + 1 == pos.size() || !c.literal("+")) break;
  }
  return pos;
}

using P = ParticleObject;

// Values above zero mean true; 0 and negative numbers mean false. The field keeps its value when
// no integer reads.
template <auto Field>
bool flag_into(TextCursor& c, P& o) {
  auto v = c.int32();
  if (v) o.*Field = *v > 0;
  return v.has_value();
}
// The list replaces the field as a whole, and only after each item has read.
template <auto Field>
bool float_list_into(TextCursor& c, P& o) {
  auto v = read_list<float>(c, [](TextCursor& c) { return c.float32(); });
  if (v) o.*Field = std::move(*v);
  return v.has_value();
}
template <auto Field>
bool int_list_into(TextCursor& c, P& o) {
  auto v = read_list<int32_t>(c, [](TextCursor& c) { return c.int32(); });
  if (v) o.*Field = std::move(*v);
  return v.has_value();
}
// A begin and end pair into component `axis` of two triples.
template <auto Begin, auto End, std::size_t Axis>
bool pair_into(TextCursor& c, P& o) {
  // Reading "10,20" for axis 1 sets Begin[1] to 10 and End[1] to 20. These values keep their sign
  // on the Z axis too, unlike positions and the Z curve length.
  auto v = read_pair(c);
  if (!v) return false;
  (o.*Begin)[Axis] = (*v)[0];
  (o.*End)[Axis] = (*v)[1];
  return true;
}
// Mirrored is set for the Z curve only, matching the flipped z of the position offsets.
template <std::size_t Axis, bool Mirrored>
bool curve_into(TextCursor& c, P& o) {
  auto v = c.float32();
  if (v) o.curve_length[Axis] = Mirrored ? -*v : *v;
  return v.has_value();
}

struct EnumName {
  std::string_view name;
  int32_t value;
};
// The name must match an entry exactly; an unknown one is a failure and leaves the field as it
// was.
template <std::size_t N>
bool enum_into(TextCursor& c, const EnumName (&names)[N], int32_t& field) {
  auto id = c.ident();
  if (!id) return false;
  for (const EnumName& e : names)
    if (e.name == *id) {
      field = e.value;
      return true;
    }
  return false;
}

// The numbers must stay in step with the ParticleType enum in the header, as they are stored
// directly in the object's type.
constexpr EnumName kTypeNames[] = {{"ビルボード", 0}, {"ポリゴンオブジェクト", 1}, {"剣ブラー", 2}, {"カメラ振動", 3}};
constexpr EnumName kMoveNames[] = {{"固定", 0}, {"直線", 1}, {"放射", 2}};
constexpr EnumName kBlendNames[] = {{"標準", 0}, {"加算", 1}};

// Accepts either the effect itself (type 0) or a numbered target (type 1). The target form is
// taken apart from a single identifier, so it relies on ident() returning the brackets and number
// as part of the word.
bool read_frame_reference(TextCursor& c, P& o) {
  auto id = c.ident();
  if (!id) return false;
  if (*id == "エフェクト") {
    o.frame_reference_type = 0;
    return true;
  }
  constexpr std::string_view kTarget = "ターゲット[";
  // The size test demands at least one byte between the brackets. Sizes are in bytes: the prefix
  // takes 16 in UTF-8, so "ターゲット[12]" has 19 and the number is the 2 bytes from offset 16.
  if (!id->starts_with(kTarget) || !id->ends_with("]") || id->size() <= kTarget.size() + 1) return false;
  const std::string_view number = id->substr(kTarget.size(), id->size() - kTarget.size() - 1);
  TextCursor n(number);
  // The number must fill the brackets completely; reading an integer alone would not show whether
  // something follows it, as in "12x".
  if (scan_number(number, false) != number.size()) return false;
  auto v = n.int32();
  if (!v) return false;
  o.frame_reference_type = 1;
  o.frame_reference_param = *v;
  return true;
}

// Keys are spelled exactly as in the text, including character width: "サイズ2" has an ASCII digit,
// but "子傾き２" a full-width one. A field whose key is absent keeps the default from ParticleObject.
const KeyReader<ParticleObject> kObjectKeys[] = {
    {"種類", [](TextCursor& c, P& o) { return enum_into(c, kTypeNames, o.type); }},
    {"位置",
     [](TextCursor& c, P& o) {
       auto first = read_pos(c);
       if (!first) return false;
       o.pos[0] = std::move(*first);
       // Commas inside brackets were consumed by read_unit, so one found here can only introduce
       // the second position. Without it pos[1] stays empty, which differs from a position made of
       // "なし" units.
       if (c.literal(",")) {
         auto second = read_pos(c);
         if (!second) return false;
         o.pos[1] = std::move(*second);
       }
       return true;
     }},
    {"個数", int_into<&P::particle_count>},
    {"サイズ",
     [](TextCursor& c, P& o) {
       auto a = c.float32();
       if (!a) return false;
       // A single number serves for both components: "2" gives {2, 2} and "2,3" gives {2, 3}.
       o.size = {*a, *a};
       if (c.literal(",")) {
         auto b = c.float32();
         if (!b) return false;
         o.size[1] = *b;
       }
       return true;
     }},
    {"子距離", float_into<&P::child_length>},
    {"子傾き", float_into<&P::child_begin_slope>},
    {"子傾き２", float_into<&P::child_end_slope>},
    {"サイズ2", float_list_into<&P::size2>},
    {"サイズＸ", float_list_into<&P::size_x>},
    {"サイズＹ", float_list_into<&P::size_y>},
    {"サイズタイプ", int_list_into<&P::size_type>},
    {"サイズＸタイプ", int_list_into<&P::size_x_type>},
    {"サイズＹタイプ", int_list_into<&P::size_y_type>},
    {"ダメージ", int_list_into<&P::damage>},
    {"ポリゴン",
     [](TextCursor& c, P& o) {
       auto s = c.quoted();
       // An empty quoted name is still stored as a present, empty string, whereas the texture list
       // drops empty names.
       if (s) o.polygon_name = std::string(*s);
       return s.has_value();
     }},
    {"フレーム",
     [](TextCursor& c, P& o) {
       auto a = c.int32();
       if (!a || !c.literal(",")) return false;
       auto b = c.int32();
       if (!b) return false;
       o.begin_frame = *a;
       o.end_frame = *b;
       return true;
     }},
    {"停止フレーム", int_into<&P::stop_frame>},
    {"フレーム参照", read_frame_reference},
    {"移動タイプ", [](TextCursor& c, P& o) { return enum_into(c, kMoveNames, o.move_type); }},
    {"移動カーブ", float_into<&P::move_curve>},
    {"テクスチャ",
     [](TextCursor& c, P& o) {
       std::vector<std::string> names;
       do {
         auto s = c.quoted();
         if (!s) return false;
         // Skipping empty names closes the gaps, so "a","","b" gives b index 1, not 2.
         if (!s->empty()) names.emplace_back(*s);
       } while (c.literal(","));
       o.textures = std::move(names);
       return true;
     }},
    {"子フレーム", int_into<&P::child_frame>},
    {"方向タイプ", flag_into<&P::dir_type>},
    {"子移動方向タイプ", flag_into<&P::child_move_dir_type>},
    {"アップベクトルタイプ",
     [](TextCursor& c, P& o) {
       auto v = c.int32();
       // Clamps to 0..2: -5 becomes 0, 1 stays 1 and 7 becomes 2.
       if (v) o.up_vec_type = *v < 1 ? 0 : (*v == 1 ? 1 : 2);
       return v.has_value();
     }},
    {"ブレンドタイプ", [](TextCursor& c, P& o) { return enum_into(c, kBlendNames, o.blend_type); }},
    {"Ｘ軸自転角度", pair_into<&P::rotation_begin, &P::rotation_end, 0>},
    {"Ｙ軸自転角度", pair_into<&P::rotation_begin, &P::rotation_end, 1>},
    {"Ｚ軸自転角度", pair_into<&P::rotation_begin, &P::rotation_end, 2>},
    {"Ｘ軸公転角度", pair_into<&P::revolution_begin, &P::revolution_end, 0>},
    {"Ｙ軸公転角度", pair_into<&P::revolution_begin, &P::revolution_end, 1>},
    {"Ｚ軸公転角度", pair_into<&P::revolution_begin, &P::revolution_end, 2>},
    {"Ｘ軸公転距離", pair_into<&P::revolution_distance_begin, &P::revolution_distance_end, 0>},
    {"Ｙ軸公転距離", pair_into<&P::revolution_distance_begin, &P::revolution_distance_end, 1>},
    {"Ｚ軸公転距離", pair_into<&P::revolution_distance_begin, &P::revolution_distance_end, 2>},
    {"カーブＸ距離", curve_into<0, false>},
    {"カーブＹ距離", curve_into<1, false>},
    {"カーブＺ距離", curve_into<2, true>},
    {"オフセットＸ", float_into<&P::offset_x>},
    {"オフセットＹ", float_into<&P::offset_y>},
    {"テクスチャアニメフレーム", float_into<&P::texture_anime_frame>},
    {"テクスチャアニメ時間", int_into<&P::texture_anime_time>},
    {"アルファフェードインフレーム", float_into<&P::alpha_fade_in_frame>},
    {"アルファフェードアウトフレーム", float_into<&P::alpha_fade_out_frame>},
    {"アルファフェードイン時間", int_into<&P::alpha_fade_in_time>},
    {"アルファフェードアウト時間", int_into<&P::alpha_fade_out_time>},
    {"子生成開始フレーム", float_into<&P::child_create_begin_frame>},
    {"子生成終了フレーム", float_into<&P::child_create_end_frame>},
};

bool read_object(TextCursor& c, ParticleObject& o) { return read_object_block(c, o, kObjectKeys); }

}  // namespace

// Text holding nothing but space and comments gives an effect without objects, not none. The name
// of the effect itself is not set here.
std::optional<ParticleEffect> parse_pae(std::string_view text) {
  ParticleEffect effect;
  TextCursor c(text);
  while (true) {
    // Must come before the end test, or trailing blanks and comments would be taken for the start
    // of another block.
    c.skip_space_and_comments();
    if (c.at_end()) return effect;
    if (!c.keyword("オブジェクト")) return std::nullopt;
    ParticleObject o;
    auto name = c.quoted();
    if (!name || !c.literal("=") || !c.literal("{")) return std::nullopt;
    o.name = std::string(*name);
    // The closing brace is not read in this loop, so read_object has to leave the cursor beyond it
    // for the next keyword to match.
    if (!read_object(c, o)) return std::nullopt;
    effect.objects.push_back(std::move(o));
  }
}

}  // namespace model3d::particle
