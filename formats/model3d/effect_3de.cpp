// The ".3de" text reader and the data-file effect form.
#include "formats/model3d/effect_3de.h"

#include <cmath>

#include "core/numeric.h"
#include "formats/model3d/text_cursor.h"

namespace model3d::s3de {

namespace {

// ---- value forms of the text ----

std::optional<S3deRange> read_range(TextCursor& c) {
  // The spread is optional: "5" gives {5, 0} and "5, 2" gives {5, 2}. After a comma a second
  // number is required.
  auto base = c.float32();
  if (!base) return std::nullopt;
  if (!c.literal(",")) return S3deRange{*base, 0};
  auto spread = c.float32();
  if (!spread) return std::nullopt;
  return S3deRange{*base, *spread};
}

// Unlike read_range, both numbers must be present.
std::optional<Pair> read_pair(TextCursor& c) {
  auto a = c.float32();
  if (!a || !c.literal(",")) return std::nullopt;
  auto b = c.float32();
  if (!b) return std::nullopt;
  return Pair{*a, *b};
}

std::optional<std::array<float, 3>> read_vec3(TextCursor& c) {
  auto x = c.float32();
  if (!x || !c.literal(",")) return std::nullopt;
  auto y = c.float32();
  if (!y || !c.literal(",")) return std::nullopt;
  auto z = c.float32();
  if (!z) return std::nullopt;
  return std::array<float, 3>{*x, *y, *z};
}

// The first non-empty of a comma-separated run of quoted strings.
std::optional<std::optional<std::string>> read_first_name(TextCursor& c) {
  // The result has two levels. An empty outer value means the text could not be read; an empty
  // inner one means the list was well formed but held just empty names.
  std::optional<std::string> first;
  do {
    auto s = c.quoted();
    if (!s) return std::nullopt;
    // The loop goes on after a name is found, so the cursor ends behind the whole list. For "",
    // "a.png", "b.png" the result is a.png.
    if (!first && !s->empty()) first = std::string(*s);
  } while (c.literal(","));
  return first;
}

std::optional<std::vector<int32_t>> read_int_list(TextCursor& c) {
  std::vector<int32_t> out;
  do {
    // At least one number is needed, and a comma with nothing readable after it fails the list.
    auto v = c.int32();
    if (!v) return std::nullopt;
    out.push_back(*v);
  } while (c.literal(","));
  return out;
}

struct EnumName {
  std::string_view name;
  int32_t value;
};

// The table length is deduced from the array, so names can be added without touching this
// function. An unknown name is a failure, not a default.
template <std::size_t N>
std::optional<int32_t> read_enum(TextCursor& c, const EnumName (&names)[N]) {
  auto id = c.ident();
  if (!id) return std::nullopt;
  for (const EnumName& e : names)
    if (e.name == *id) return e.value;
  return std::nullopt;
}

// Shared by the scalar, vector and position keys. A key with any other interpolation name fails
// its whole list.
constexpr EnumName kInterpNames[] = {{"なし", kInterpHold}, {"線形", kInterpLinear}, {"球面線形", kInterpSlerp}};

// "{" entry "}" ("," "{" entry "}")*, the entry read by `entry` between the braces.
template <typename Key, typename Entry>
std::optional<std::vector<Key>> read_keys(TextCursor& c, Entry&& entry) {
  // An empty list and a trailing comma both fail, because a "{" must follow the start and each
  // comma. One bad key discards those read before it.
  std::vector<Key> out;
  do {
    if (!c.literal("{")) return std::nullopt;
    auto key = entry(c);
    if (!key || !c.literal("}")) return std::nullopt;
    out.push_back(*key);
  } while (c.literal(","));
  return out;
}

std::optional<std::vector<S3deScalarKey>> read_scalar_keys(TextCursor& c) {
  return read_keys<S3deScalarKey>(c, [](TextCursor& c) -> std::optional<S3deScalarKey> {
    auto frame = c.int32();
    if (!frame || !c.literal(",")) return std::nullopt;
    auto value = c.float32();
    if (!value || !c.literal(",")) return std::nullopt;
    auto interp = read_enum(c, kInterpNames);
    if (!interp) return std::nullopt;
    // The text order is frame, value, interpolation, but the struct starts with the interpolation.
    // The braces follow the struct, so reordering its members would silently mix up the two
    // integers.
    return S3deScalarKey{*interp, *frame, *value};
  });
}

std::optional<std::vector<S3deVectorKey>> read_vector_keys(TextCursor& c) {
  return read_keys<S3deVectorKey>(c, [](TextCursor& c) -> std::optional<S3deVectorKey> {
    auto frame = c.int32();
    if (!frame || !c.literal(",")) return std::nullopt;
    auto v = read_vec3(c);
    if (!v || !c.literal(",")) return std::nullopt;
    auto interp = read_enum(c, kInterpNames);
    if (!interp) return std::nullopt;
    return S3deVectorKey{*interp, *frame, (*v)[0], (*v)[1], (*v)[2]};
  });
}

std::optional<std::vector<S3dePositionKey>> read_position_keys(TextCursor& c) {
  return read_keys<S3dePositionKey>(c, [](TextCursor& c) -> std::optional<S3dePositionKey> {
    auto frame = c.int32();
    if (!frame || !c.literal(",")) return std::nullopt;
    auto v = read_vec3(c);
    if (!v || !c.literal(",")) return std::nullopt;
    auto interp = read_enum(c, kInterpNames);
    if (!interp) return std::nullopt;
    // Z changes sign here, as it does for the direction and the Z offset. All of them must flip
    // together, or positions and directions would disagree.
    S3dePositionKey k{*interp, *frame, (*v)[0], (*v)[1], -(*v)[2], 0, 0};
    // The last pair is optional and stays 0, 0 when absent. Once the comma is there, both numbers
    // are needed.
    if (c.literal(",")) {
      auto pq = read_pair(c);
      if (!pq) return std::nullopt;
      k.p = (*pq)[0];
      k.q = (*pq)[1];
    }
    return k;
  });
}

// ---- the object keys ----


template <auto Field>
bool range_into(TextCursor& c, S3deObject& o) {
  // A range without a spread also resets an earlier spread to 0, since the whole struct is
  // replaced.
  auto r = read_range(c);
  if (r) o.*Field = *r;
  return r.has_value();
}
template <auto Field>
bool pair_into(TextCursor& c, S3deObject& o) {
  auto r = read_pair(c);
  if (r) o.*Field = *r;
  return r.has_value();
}
template <auto Field>
bool bool_into(TextCursor& c, S3deObject& o) {
  auto r = c.int32();
  // Flags are written as integers, and any value but 0 switches them on.
  if (r) o.*Field = *r != 0;
  return r.has_value();
}
template <auto Field>
bool scalar_keys_into(TextCursor& c, S3deObject& o) {
  auto r = read_scalar_keys(c);
  // The list replaces the previous one; keys from a repeated entry are not appended.
  if (r) o.*Field = std::move(*r);
  return r.has_value();
}
template <auto Field>
bool vector_keys_into(TextCursor& c, S3deObject& o) {
  auto r = read_vector_keys(c);
  if (r) o.*Field = std::move(*r);
  return r.has_value();
}
// The rotation about one axis written as begin and end angles without spreads.
template <auto Begin, auto End>
bool rot_pair_into(TextCursor& c, S3deObject& o) {
  auto r = read_pair(c);
  if (!r) return false;
  // The spreads are set to 0, so this form fully replaces ranges that the separate begin and end
  // keys stored for the same axis. Those keys write the same fields, and whichever is applied last
  // wins.
  o.*Begin = {(*r)[0], 0};
  o.*End = {(*r)[1], 0};
  return true;
}
// The name table is a reference parameter of the template, so it must be an object with static
// storage such as the constexpr arrays below.
template <const auto& Names, auto Field>
bool enum_into(TextCursor& c, S3deObject& o) {
  auto r = read_enum(c, Names);
  if (r) o.*Field = *r;
  return r.has_value();
}
// The drop readers store nothing but still check the type of the value. The cursor has to get past
// it, and a value of the wrong type fails the object.
bool drop_float(TextCursor& c, S3deObject&) { return c.float32().has_value(); }
bool drop_int(TextCursor& c, S3deObject&) { return c.int32().has_value(); }
bool drop_ident(TextCursor& c, S3deObject&) { return c.ident().has_value(); }
bool drop_name(TextCursor& c, S3deObject&) { return c.quoted().has_value(); }

// The numbers in these tables are the codes that the data-file form stores directly.
// apply_emitter_value repeats their ranges in its code_into calls, so a new name here needs a
// wider range there.
constexpr EnumName kKindNames[] = {{"ビルボード", 0}, {"ポリゴンオブジェクト", 1}, {"カメラ", 2}};
constexpr EnumName kMoveTypeNames[] = {{"直線", 0}, {"ベジェ", 1}};
// The posture codes run from 0 to 4, and the data-file form accepts the same span.
constexpr EnumName kPostureNames[] = {
    {"なし", 0}, {"カメラ", 1}, {"移動方向", 2}, {"移動＆飛行方向", 3}, {"飛行＆エミッタ移動方向", 4}};
constexpr EnumName kDirTypeNames[] = {{"ランダム", 0},       {"指定方向", 1},       {"エミッタ方向", 2},
                                      {"エミッタ逆方向", 3}, {"エミッタ座標系", 4}, {"任意平面", 5},
                                      {"生成方向", 6}};
constexpr EnumName kCreatePosNames[] = {{"標準", 0}, {"球", 1}, {"水平面", 2}};
constexpr EnumName kBlendNames[] = {{"標準", 0}, {"加算", 1}};

using O = S3deObject;
// Maps each key of an object block to the function that reads its value. Several keys may feed one
// field, as with the rotation ranges and the axis pairs. The names contain full-width letters such
// as Ｘ, which differ from the ASCII ones.
const KeyReader<S3deObject> kObjectKeys[] = {
    {"種類", enum_into<kKindNames, &O::kind>},
    {"個数", int_into<&O::count>},
    {"方向",
     [](TextCursor& c, O& o) {
       auto v = read_vec3(c);
       // Z is mirrored in the same way as in read_position_keys.
       if (v) o.direction = {(*v)[0], (*v)[1], -(*v)[2]};
       return v.has_value();
     }},
    {"速度", range_into<&O::speed>},
    {"質量", float_into<&O::mass>},
    {"加速度", range_into<&O::acceleration>},
    {"生成距離", float_into<&O::create_distance>},
    {"ポリゴン",
     [](TextCursor& c, O& o) {
       auto s = c.quoted();
       if (s) o.polygon_name = std::string(*s);
       return s.has_value();
     }},
    {"方向角度", float_into<&O::direction_angle>},
    {"移動距離", range_into<&O::move_distance>},
    {"自由落下", bool_into<&O::free_fall>},
    {"ダメージ",
     [](TextCursor& c, O& o) {
       auto l = read_int_list(c);
       // A repeated key replaces the list instead of extending it.
       if (l) o.damage_list = std::move(*l);
       return l.has_value();
     }},
    {"移動タイプ", enum_into<kMoveTypeNames, &O::move_type>},
    {"テクスチャ",
     [](TextCursor& c, O& o) {
       auto n = read_first_name(c);
       // The inner optional is stored as it is: a list of empty names clears the texture name yet
       // counts as read.
       if (n) o.texture_name = std::move(*n);
       return n.has_value();
     }},
    {"姿勢タイプ", enum_into<kPostureNames, &O::posture_type>},
    {"方向タイプ", enum_into<kDirTypeNames, &O::dir_type>},
    {"開始サイズ", range_into<&O::begin_size>},
    {"終了サイズ", range_into<&O::end_size>},
    {"開始Ｘサイズ", range_into<&O::begin_size_x>},
    {"終了Ｘサイズ", range_into<&O::end_size_x>},
    {"開始Ｙサイズ", range_into<&O::begin_size_y>},
    {"終了Ｙサイズ", range_into<&O::end_size_y>},
    {"移動カーブ", range_into<&O::move_curve>},
    {"子フレーム", int_into<&O::child_frame>},
    {"位置リスト",
     [](TextCursor& c, O& o) {
       auto k = read_position_keys(c);
       if (k) o.position_keys = std::move(*k);
       return k.has_value();
     }},
    {"回転リスト", vector_keys_into<&O::rotation_keys>},
    {"サイズリスト", scalar_keys_into<&O::size_keys>},
    {"Ｘサイズリスト", scalar_keys_into<&O::size_x_keys>},
    {"Ｙサイズリスト", scalar_keys_into<&O::size_y_keys>},
    {"アルファリスト", scalar_keys_into<&O::alpha_keys>},
    {"乗算カラーリスト", vector_keys_into<&O::mul_color_keys>},
    {"加算カラーリスト", vector_keys_into<&O::add_color_keys>},
    {"オフセットＸ", range_into<&O::offset_x>},
    {"オフセットＹ", range_into<&O::offset_y>},
    {"オフセットＺ",
     [](TextCursor& c, O& o) {
       auto r = read_range(c);
       // Just the base changes sign, the spread is kept: "5, 2" is stored as {-5, 2}.
       if (r) o.offset_z = {-r->base, r->spread};
       return r.has_value();
     }},
    {"空気抵抗係数", float_into<&O::air_resistance>},
    {"開始Ｘ回転角度", range_into<&O::begin_rot_x>},
    {"終了Ｘ回転角度", range_into<&O::end_rot_x>},
    {"開始Ｙ回転角度", range_into<&O::begin_rot_y>},
    {"終了Ｙ回転角度", range_into<&O::end_rot_y>},
    {"開始Ｚ回転角度", range_into<&O::begin_rot_z>},
    {"終了Ｚ回転角度", range_into<&O::end_rot_z>},
    {"Ｘ軸自転角度", rot_pair_into<&O::begin_rot_x, &O::end_rot_x>},
    {"Ｙ軸自転角度", rot_pair_into<&O::begin_rot_y, &O::end_rot_y>},
    {"Ｚ軸自転角度", rot_pair_into<&O::begin_rot_z, &O::end_rot_z>},
    {"Ｘ軸公転角度", pair_into<&O::revolution_angle_x>},
    {"Ｙ軸公転角度", pair_into<&O::revolution_angle_y>},
    {"Ｚ軸公転角度", pair_into<&O::revolution_angle_z>},
    {"Ｘ軸公転距離", pair_into<&O::revolution_distance_x>},
    {"Ｙ軸公転距離", pair_into<&O::revolution_distance_y>},
    {"Ｚ軸公転距離", pair_into<&O::revolution_distance_z>},
    {"生成位置タイプ", enum_into<kCreatePosNames, &O::create_pos_type>},
    {"ブレンドタイプ", enum_into<kBlendNames, &O::blend_type>},
    {"エミッタ連動タイプ",
     [](TextCursor& c, O& o) {
       auto v = c.int32();
       // Codes outside 1 to 3 become 0 without failing the parse: 4 is stored as 0. effect_from_ex
       // applies the same rule through code_into.
       if (v) o.emitter_link_type = *v >= 1 && *v <= 3 ? *v : 0;
       return v.has_value();
     }},
    {"ソフトフォグエッジ", bool_into<&O::soft_fog_edge>},
    {"テクスチャアニメフレーム", float_into<&O::texture_anime_frame>},
    {"アルファフェードインフレーム", range_into<&O::alpha_fade_in_frame>},
    {"アルファフェードアウトフレーム", range_into<&O::alpha_fade_out_frame>},
    // Accepted, read and dropped.
    {"子傾き", drop_float},
    {"子傾き２", drop_float},
    {"カーブＸ距離", drop_float},
    {"カーブＹ距離", drop_float},
    {"カーブＺ距離", drop_float},
    {"停止フレーム", drop_int},
    {"子移動方向タイプ", drop_int},
    {"アップベクトルタイプ", drop_int},
    {"フレーム参照", drop_ident},
    {"ターゲット名", drop_name},
};

bool read_object(TextCursor& c, S3deObject& o) { return read_object_block(c, o, kObjectKeys); }

}  // namespace

// Reads the text as a sequence of loop frames and object blocks in any order. It is all or
// nothing: one unknown word or bad value drops the whole effect, objects already read included.
// Empty text gives a default effect.
std::optional<S3deEffect> parse_3de(std::string_view text) {
  S3deEffect effect;
  TextCursor c(text);
  while (true) {
    // This must come before the end test, or trailing blanks and comments would be taken for an
    // unknown word.
    c.skip_space_and_comments();
    if (c.at_end()) return effect;
    // `begin` records which keyword matched, so one branch can handle both. The second is tried
    // just when the first does not match.
    const bool begin = c.keyword("ループ開始フレーム");
    if (begin || c.keyword("ループ終了フレーム")) {
      if (!c.literal("=")) return std::nullopt;
      auto v = c.int32();
      if (!v) return std::nullopt;
      (begin ? effect.loop_begin_frame : effect.loop_end_frame) = *v;
    } else if (c.keyword("オブジェクト")) {
      // Each block starts from a new object, so keys it leaves out have default values, not those
      // of the block before.
      S3deObject o;
      auto name = c.quoted();
      if (!name || !c.literal("=") || !c.literal("{")) return std::nullopt;
      o.name = std::string(*name);
      if (!read_object(c, o)) return std::nullopt;
      // Objects keep their order in the text, and two with the same name both stay.
      effect.objects.push_back(std::move(o));
    } else {
      return std::nullopt;
    }
  }
}

// ---- the data-file form ----

namespace {

using data::ex::ExValue;

std::string utf8(const core::VexlonString& s, core::TextEncoding encoding) {
  return core::encoding::decode(s.bytes(), encoding);
}

// A value without a numeric reading leaves the field as it was, so the default survives. code_into
// differs: it writes 0 in that case.
void number_into(const ExValue& v, int32_t& field) {
  if (auto i = int_reading(v)) field = *i;
}
void number_into(const ExValue& v, float& field) {
  if (auto f = float_reading(v)) field = *f;
}
// A code of the text form: the listed values are kept, anything else is 0.
void code_into(const ExValue& v, int32_t& field, int32_t first, int32_t last) {
  const auto i = int_reading(v);
  // With the range 1 to 4, a 3 is kept while 7, -1 and a value without an integer reading all give
  // 0. Code 0 needs no place in the range, as it is the fallback anyway.
  field = i && *i >= first && *i <= last ? *i : 0;
}
void range_from_list(const ExValue& v, S3deRange& field, bool negate_base = false) {
  const auto l = float_list(v);
  // An empty list leaves the field alone. A single number sets the base and resets the spread to
  // 0; numbers past the second are ignored.
  if (l.empty()) return;
  field = {negate_base ? -l[0] : l[0], l.size() >= 2 ? l[1] : 0.0f};
}
void begin_end_from_list(const ExValue& v, S3deRange& begin, S3deRange& end) {
  const auto l = vec4(v);
  if (!l) return;
  // The four numbers are begin base, begin spread, end base and end spread: 1, 0, 5, 2 gives begin
  // {1, 0} and end {5, 2}. If vec4 yields nothing, neither range changes.
  begin = {(*l)[0], (*l)[1]};
  end = {(*l)[2], (*l)[3]};
}

std::vector<S3dePositionKey> position_rows(const data::ex::ExTable* table) {
  std::vector<S3dePositionKey> out;
  // Frame, mode, x, y and z are required columns. A missing or narrower table gives no keys at
  // all.
  if (!table || table->columns < 5) return out;
  for (uint32_t r = 0; r < table->rows; ++r) {
    // Cells are stored row by row. The row number is widened first so that the product cannot wrap
    // at 32 bits.
    const ExValue* row = &table->cells[std::size_t(r) * table->columns];
    S3dePositionKey k;
    // A cell without a number counts as 0 and its row stays, so there is one key per table row.
    k.frame = int_reading(row[0]).value_or(0);
    k.interp = mode_reading(row[1]);
    k.x = float_reading(row[2]).value_or(0);
    k.y = float_reading(row[3]).value_or(0);
    // Z is negated as in the text form, so both forms yield the same positions.
    k.z = -float_reading(row[4]).value_or(0);
    // The last two columns are optional one by one: six columns set p and leave q at its default,
    // where the text form demands both or neither.
    if (table->columns >= 6) k.p = float_reading(row[5]).value_or(0);
    if (table->columns >= 7) k.q = float_reading(row[6]).value_or(0);
    out.push_back(k);
  }
  return out;
}

// Applies one named value of an emitter; returns false for the display flag off.
void apply_emitter_value(std::string_view name, const ExValue& v, S3deObject& o, bool& shown,
                         core::TextEncoding encoding) {
  // Names that match no branch are ignored, whereas parse_3de fails on an unknown top-level word.
  // A string value here replaces the name that effect_from_ex took from the branch.
  if (name == "エミッタ名") {
    if (auto* s = v.as_string()) o.name = utf8(*s, encoding);
  } else if (name == "表示フラグ") {
    // The flag is handed back through `shown` instead of ending the emitter, so it may stand
    // anywhere among the values.
    if (auto i = int_reading(v)) shown = *i != 0;
  } else if (name == "種類") {
    // The ranges start at 1 because 0 is the result for anything outside them. The upper ends
    // match the highest codes in the name tables of the text form.
    code_into(v, o.kind, 1, 2);
  } else if (name == "移動タイプ") {
    code_into(v, o.move_type, 1, 1);
  } else if (name == "姿勢タイプ") {
    code_into(v, o.posture_type, 1, 4);
  } else if (name == "方向タイプ") {
    code_into(v, o.dir_type, 1, 6);
  } else if (name == "生成位置タイプ") {
    code_into(v, o.create_pos_type, 1, 2);
  } else if (name == "ブレンドタイプ") {
    code_into(v, o.blend_type, 1, 1);
  } else if (name == "エミッタ連動タイプ") {
    code_into(v, o.emitter_link_type, 1, 3);
  } else if (name == "個数") {
    number_into(v, o.count);
  } else if (name == "方向") {
    const auto l = float_list(v);
    // Fewer than three numbers leave the direction unchanged. Z is negated as in the text form.
    if (l.size() >= 3) o.direction = {l[0], l[1], -l[2]};
  } else if (name == "速度") {
    range_from_list(v, o.speed);
  } else if (name == "加速度") {
    range_from_list(v, o.acceleration);
  } else if (name == "移動距離") {
    range_from_list(v, o.move_distance);
  } else if (name == "移動カーブ") {
    range_from_list(v, o.move_curve);
  } else if (name == "オフセットＸ") {
    range_from_list(v, o.offset_x);
  } else if (name == "オフセットＹ") {
    range_from_list(v, o.offset_y);
  } else if (name == "オフセットＺ") {
    // The last argument negates the base, giving this offset the same sign as in the text form.
    range_from_list(v, o.offset_z, true);
  } else if (name == "アルファフェードインフレーム") {
    range_from_list(v, o.alpha_fade_in_frame);
  } else if (name == "アルファフェードアウトフレーム") {
    range_from_list(v, o.alpha_fade_out_frame);
  } else if (name == "サイズ") {
    // One list fills the begin and end ranges together, where the text form uses a separate key
    // for each.
    begin_end_from_list(v, o.begin_size, o.end_size);
  } else if (name == "Ｘサイズ") {
    begin_end_from_list(v, o.begin_size_x, o.end_size_x);
  } else if (name == "Ｙサイズ") {
    begin_end_from_list(v, o.begin_size_y, o.end_size_y);
  } else if (name == "Ｘ回転角度") {
    begin_end_from_list(v, o.begin_rot_x, o.end_rot_x);
  } else if (name == "Ｙ回転角度") {
    begin_end_from_list(v, o.begin_rot_y, o.end_rot_y);
  } else if (name == "Ｚ回転角度") {
    begin_end_from_list(v, o.begin_rot_z, o.end_rot_z);
  } else if (name == "寿命") {
    // A lifetime is either a list of frames and spread or a single number. The list 29.6, 5 gives
    // 30 frames with a spread of 5.
    if (v.as_list()) {
      const auto l = float_list(v);
      if (l.empty()) return;
      // The number is rounded to the nearest frame with halves away from zero, and saturating_i32
      // takes care of values beyond the int32 range, which a plain cast could not handle.
      o.child_frame = core::saturating_i32(std::round(static_cast<double>(l[0])));
      o.child_frame_spread = l.size() >= 2 ? l[1] : 0.0f;
    } else if (auto i = int_reading(v)) {
      // A float is rounded here in place of the integer reading, so that a single 59.5 gives 60,
      // just as it would in a list.
      if (auto* f = v.as_float()) i = core::saturating_i32(std::round(static_cast<double>(*f)));
      o.child_frame = *i;
      // The spread is cleared, or one from an earlier list would still apply to this fixed
      // lifetime.
      o.child_frame_spread = 0;
    }
  } else if (name == "子フレーム") {
    // This name writes the same two fields as the lifetime above, so the later one in the emitter
    // wins. The integer reading is used as it is, without the rounding step.
    if (auto i = int_reading(v)) {
      o.child_frame = *i;
      o.child_frame_spread = 0;
    }
  } else if (name == "質量") {
    number_into(v, o.mass);
  } else if (name == "空気抵抗係数") {
    number_into(v, o.air_resistance);
  } else if (name == "生成距離") {
    number_into(v, o.create_distance);
  } else if (name == "方向角度") {
    number_into(v, o.direction_angle);
  } else if (name == "テクスチャアニメフレーム") {
    number_into(v, o.texture_anime_frame);
  } else if (name == "自由落下") {
    if (auto i = int_reading(v)) o.free_fall = *i != 0;
  } else if (name == "ソフトフォグエッジ") {
    if (auto i = int_reading(v)) o.soft_fog_edge = *i != 0;
  } else if (name == "テクスチャ") {
    if (auto* s = v.as_string()) o.texture_name = utf8(*s, encoding);
  } else if (name == "ポリゴン") {
    if (auto* s = v.as_string()) o.polygon_name = utf8(*s, encoding);
  } else if (name == "位置リスト") {
    // The table result replaces the keys outright. A value that is no table gives an empty list
    // and so clears earlier positions.
    o.position_keys = position_rows(v.as_table());
  } else if (name == "サイズリスト") {
    o.size_keys = scalar_keys(v.as_table());
  } else if (name == "Ｘサイズリスト") {
    o.size_x_keys = scalar_keys(v.as_table());
  } else if (name == "Ｙサイズリスト") {
    o.size_y_keys = scalar_keys(v.as_table());
  } else if (name == "アルファリスト") {
    o.alpha_keys = scalar_keys(v.as_table());
  } else if (name == "回転リスト") {
    o.rotation_keys = vector_keys(v.as_table());
  } else if (name == "乗算カラーリスト") {
    o.mul_color_keys = vector_keys(v.as_table());
  } else if (name == "加算カラーリスト") {
    o.add_color_keys = vector_keys(v.as_table());
  }
}

// A loop frame without an integer reading becomes -1 instead of keeping the field's earlier value.
int32_t loop_frame(const ExValue& v) { return int_reading(v).value_or(-1); }

}  // namespace

// Builds the same S3deEffect as parse_3de, but from a parsed data file and far more leniently:
// entries that do not fit are passed over and an effect is always returned. Names are decoded to
// UTF-8 first, because they are compared with the literals in this file.
S3deEffect effect_from_ex(const data::ex::ExFile& file, core::TextEncoding encoding) {
  S3deEffect effect;
  // Points into `file`, so it is valid just as long as that is. The returned effect holds its own
  // decoded strings.
  const data::ex::ExTreeNode* emitters = nullptr;
  for (const auto& block : file.blocks) {
    const std::string name = utf8(block.name, encoding);
    // For a repeated loop frame the last block wins, while for the emitter list the first one that
    // yields a tree is kept.
    if (name == "ループ開始フレーム")
      effect.loop_begin_frame = loop_frame(block.value);
    else if (name == "ループ終了フレーム")
      effect.loop_end_frame = loop_frame(block.value);
    else if (name == "エミッタリスト" && !emitters)
      emitters = block.value.as_tree();
  }
  // Without a usable emitter list the loop frames are still returned, with no objects.
  if (!emitters || emitters->is_leaf) return effect;
  for (const ExValue& child : emitters->children) {
    const auto* branch = child.as_tree();
    // Each emitter is a branch, and other entries at this level are skipped.
    if (!branch || branch->is_leaf) continue;
    S3deObject o;
    // The branch name is set before the values are applied, so that an explicit emitter name among
    // them can override it.
    o.name = utf8(branch->name, encoding);
    bool shown = true;
    for (const ExValue& leaf_value : branch->children) {
      const auto* leaf = leaf_value.as_tree();
      // Just leaves carry a value, so this test must precede the dereference of leaf->value below.
      // Nested branches are skipped.
      if (!leaf || !leaf->is_leaf) continue;
      apply_emitter_value(utf8(leaf->name, encoding), *leaf->value, o, shown, encoding);
    }
    // The decision waits until all values are applied, as the display flag may come last. An
    // emitter without the flag counts as shown.
    if (shown) effect.objects.push_back(std::move(o));
  }
  return effect;
}

}  // namespace model3d::s3de
