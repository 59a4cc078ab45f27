// The pactex reader: key lookups over the EX value tree, the value
// conversions, the part walk and the kinds of parts.
#include "parts/pactex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/log.h"
#include "core/numeric.h"
#include "parts/pactex_keys.h"
#include "parts/text_settings.h"
#include "parts/widget_names.h"

namespace parts::pactex {

using data::ex::ExListItem;
using data::ex::ExTreeNode;
using data::ex::ExValue;
using core::TextEncoding;
using core::VexlonString;

// Hash and equality that look std::string keys up by string_view.
struct ViewHash {
  using is_transparent = void;
  // Stored keys and looked-up views both hash as views, so equal text gives equal hashes and a
  // lookup needs no temporary std::string.
  std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};

// Raw name bytes to their decoded and mapped form, for one key encoding. The
// strings live in the map's nodes, so views of them stay valid while it lives.
struct KeyCache {
  // The mapped strings hold for this encoding alone; make_node_ref starts a new cache when it is
  // asked for another.
  TextEncoding encoding;
  std::unordered_map<std::string, std::string, ViewHash, std::equal_to<>> mapped;

  // Decodes and maps a raw name the first time it is seen and answers from the map after that. The
  // view returned lasts as long as the cache, not as long as the name passed in.
  std::string_view of(const VexlonString& name) {
    auto it = mapped.find(name.view());
    if (it == mapped.end())
      it = mapped.emplace(std::string(name.view()), map_key(core::encoding::decode(name.bytes(), encoding))).first;
    return it->second;
  }
};

// The children of one branch node by their mapped names (first occurrence
// of each), and its branch children by their raw name bytes. The views point
// into the key cache and the tree, which the index's owners keep alive.
struct NodeIndex {
  // Keeps alive the strings that the keys of `leaves` and `branches` view.
  std::shared_ptr<KeyCache> keys;
  std::unordered_map<std::string_view, const ExValue*> leaves;
  std::unordered_map<std::string_view, const ExTreeNode*> branches;
  // Keyed by undecoded bytes because child lists name their parts by raw strings, which
  // read_one_part looks up here without decoding or mapping.
  std::unordered_map<std::string_view, const ExTreeNode*> raw_branches;
};

namespace {

std::string mapped_name(const VexlonString& name, TextEncoding enc) {
  return map_key(core::encoding::decode(name.bytes(), enc));
}

// Indexes direct children only; deeper levels get their own index when find_subtree makes a ref
// for them. A leaf node gives an empty index, so lookups in it simply find nothing.
std::shared_ptr<const NodeIndex> build_index(const ExTreeNode& node, const std::shared_ptr<KeyCache>& keys) {
  auto index = std::make_shared<NodeIndex>();
  index->keys = keys;
  if (node.is_leaf) return index;
  for (const ExValue& child_value : node.children) {
    const ExTreeNode* child = child_value.as_tree();
    if (!child) continue;
    if (child->is_leaf) {
      // try_emplace leaves an existing entry alone, which is what makes the first of several equal
      // names win. Leaves and branches have separate maps, so a leaf and a branch may share a
      // name.
      index->leaves.try_emplace(keys->of(child->leaf_name), &*child->value);
    } else {
      index->branches.try_emplace(keys->of(child->name), child);
      index->raw_branches.try_emplace(child->name.view(), child);
    }
  }
  return index;
}

float as_float(const ExValue& v, float other) {
  if (const float* f = v.as_float()) return *f;
  if (const int32_t* i = v.as_int()) return static_cast<float>(*i);
  return other;
}

// An int, or a float by the integer conversion; `other` for another kind.
int32_t number_or(const ExValue* v, int32_t missing, int32_t other) {
  // `missing` answers for an absent key, `other` for a key that holds something like a string.
  // Most callers pass the same default twice, such as 16 and 16 for a font size.
  if (!v) return missing;
  if (v->as_int() || v->as_float()) return to_int(*v);
  return other;
}

float float_or(const ExValue* v, float missing, float other) { return v ? as_float(*v, other) : missing; }

// The flag rule: a number whose integer conversion is not zero.
bool flag(const ExValue* v, bool missing = false) {
  // Here a value that is no number is false whatever `missing` says. get_bool instead answers none
  // for both cases, so its callers choose one default for both.
  if (!v) return missing;
  if (v->as_int() || v->as_float()) return to_int(*v) != 0;
  return false;
}

VexlonString string_or_empty(const ExValue* v) { return get_string(v).value_or(VexlonString()); }

// The integer conversions of the first `n` elements of a list of at least `n`.
template <std::size_t N>
std::optional<std::array<int32_t, N>> ints_of(const ExValue* v) {
  // A longer list is accepted and its tail ignored, so callers that take two lengths must try the
  // longer one first. A short list gives none, and an element that is no number becomes 0.
  auto list = get_list(v);
  if (list.size() < N) return std::nullopt;
  std::array<int32_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = to_int(list[i].value);
  return out;
}

AreaDesc area_of(const ExValue* v) {
  // A missing key or a list of fewer than four elements gives the default area.
  auto r = parse_rect(v);
  if (!r) return {};
  return {(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
}

}  // namespace

PactexNodeRef make_node_ref(const ExTreeNode& node, TextEncoding encoding, bool chinese,
                            std::shared_ptr<KeyCache> keys) {
  // The cache passed in is reused only when its encoding matches, since its strings were decoded
  // under that encoding; handing it down lets a whole tree share one cache.
  if (!keys || keys->encoding != encoding) keys = std::make_shared<KeyCache>(KeyCache{encoding, {}});
  auto index = build_index(node, keys);
  // The ref keeps a plain pointer to the node, so the tree must outlive it. The index holds its
  // own share of the cache.
  return {&node, encoding, chinese, std::move(index), std::move(keys)};
}

// The key must be given in its mapped form. Absent keys give null, which the value helpers take as
// input, so a lookup can be passed straight to them.
const ExValue* find_leaf(const PactexNodeRef& node, std::string_view key) {
  if (!node.index) return nullptr;
  auto it = node.index->leaves.find(key);
  return it == node.index->leaves.end() ? nullptr : it->second;
}

// Builds a new index over the child on each call, with the parent's encoding, language flag and
// key cache; keep the ref when several keys are to be read from it.
std::optional<PactexNodeRef> find_subtree(const PactexNodeRef& node, std::string_view key) {
  if (!node.index) return std::nullopt;
  auto it = node.index->branches.find(key);
  if (it == node.index->branches.end()) return std::nullopt;
  return make_node_ref(*it->second, node.encoding, node.chinese, node.keys);
}

int32_t to_int(const ExValue& v) {
  if (const int32_t* i = v.as_int()) return *i;
  if (const float* f = v.as_float()) return core::saturating_i32(*f);
  // Lists rely on this 0: a string among the numbers of a rectangle reads as 0 and does not fail
  // the rectangle.
  return 0;
}

// None both for an absent key and for a value that is no number, so a caller's value_or default
// covers both.
std::optional<int32_t> get_int(const ExValue* v) {
  if (!v || !(v->as_int() || v->as_float())) return std::nullopt;
  return to_int(*v);
}

std::optional<bool> get_bool(const ExValue* v) {
  if (auto i = get_int(v)) return *i != 0;
  return std::nullopt;
}

std::optional<float> get_float(const ExValue* v) {
  if (!v || !(v->as_int() || v->as_float())) return std::nullopt;
  return as_float(*v, 0);
}

std::optional<VexlonString> get_string(const ExValue* v) {
  if (!v || !v->as_string()) return std::nullopt;
  return *v->as_string();
}

// The span points into the value tree and is valid only while that lives. Anything but a list
// gives an empty span, which callers can loop over or measure without a test.
std::span<const ExListItem> get_list(const ExValue* v) {
  if (!v || !v->as_list()) return {};
  return *v->as_list();
}

std::vector<VexlonString> get_string_list(const ExValue* v) {
  std::vector<VexlonString> out;
  // Elements that are no strings are dropped, not kept as empty strings, so later ones move up:
  // "a", 1, "b" gives two entries.
  for (const ExListItem& item : get_list(v))
    if (const VexlonString* s = item.value.as_string()) out.push_back(*s);
  return out;
}

std::optional<WidgetColor> get_rgb(const ExValue* v) {
  auto c = ints_of<3>(v);
  if (!c) return std::nullopt;
  // Components are clamped before narrowing, so 300, -5, 128 becomes 255, 0, 128 and does not wrap
  // around. Alpha is always 255, as the list's fourth element is not read.
  auto byte = [](int32_t x) { return static_cast<uint8_t>(std::clamp(x, 0, 255)); };
  return WidgetColor{byte((*c)[0]), byte((*c)[1]), byte((*c)[2]), 255};
}

// Unlike get_rgb, these two hand the values on unclamped.
std::optional<std::array<int32_t, 3>> get_int3(const ExValue* v) { return ints_of<3>(v); }
std::optional<std::array<int32_t, 4>> parse_rect(const ExValue* v) { return ints_of<4>(v); }

// Reads the style keys directly below the given node, so the same code serves widgets, states and
// the nested decoration nodes. Every key has a default, so the read cannot fail.
TextStyleDesc read_text_style(const PactexNodeRef& n) {
  TextStyleDesc s;
  s.face = number_or(find_leaf(n, "フォントタイプ"), 0, 0);
  s.size = number_or(find_leaf(n, "フォントサイズ"), 16, 16);
  s.color = get_rgb(find_leaf(n, "フォント色")).value_or(WidgetColor{255, 255, 255, 255});
  s.weight = float_or(find_leaf(n, "フォント太さ"), 0, 0);
  s.edge = float_or(find_leaf(n, "フォント縁取り"), 0, 0);
  s.edge_color = get_rgb(find_leaf(n, "フォント縁取り色")).value_or(WidgetColor{0, 0, 0, 255});
  const ExValue* letter = find_leaf(n, "文字間隔");
  // Letter spacing goes by two key names; the second is consulted when the first is absent or
  // holds no number.
  if (!get_int(letter)) letter = find_leaf(n, "字間隔");
  s.letter_spacing = number_or(letter, 0, 0);
  s.line_spacing = number_or(find_leaf(n, "行間隔"), 0, 0);
  return s;
}

std::pair<CpCommand, CpRecord> read_cp_command(const PactexNodeRef& c) {
  // The record's forty slots in fixed positions: 0 and 1 the command and interpolation, 2 to 5 the
  // source, 6 to 11 the destination, 12 to 19 the two colours, 20 to 29 the text settings, 30 to
  // 39 the rest. A list that is absent or too short leaves its slots at 0.
  std::vector<int32_t> ints(40, 0);
  // Copies without a bounds check, so `at` plus the number of values must stay within 40; the last
  // use puts two values at 38 and ends exactly there.
  auto put = [&](std::size_t at, std::span<const int32_t> values) { std::copy(values.begin(), values.end(), ints.begin() + at); };
  ints[0] = number_or(find_leaf(c, "コマンド"), 0, 0);
  ints[1] = number_or(find_leaf(c, "補間タイプ"), 0, 0);
  if (auto r = parse_rect(find_leaf(c, "元矩形"))) put(2, *r);
  if (auto r = ints_of<6>(find_leaf(c, "先矩形"))) put(6, *r);
  if (auto r = parse_rect(find_leaf(c, "色１"))) put(12, *r);
  const ExValue* color2 = find_leaf(c, "色２");
  // Four components are tried first because the three-element read would also accept a list of
  // four and drop its last value. With three, slot 19 stays 0.
  if (auto r = parse_rect(color2)) {
    put(16, *r);
  } else if (auto r3 = ints_of<3>(color2)) {
    put(16, *r3);
  }
  ints[20] = number_or(find_leaf(c, "文字間隔"), 0, 0);
  ints[21] = number_or(find_leaf(c, "行間隔"), 0, 0);
  ints[22] = number_or(find_leaf(c, "フォントタイプ"), 0, 0);
  ints[23] = number_or(find_leaf(c, "フォントサイズ"), 16, 16);
  if (auto r = ints_of<3>(find_leaf(c, "フォント色"))) put(24, *r);
  if (auto r = ints_of<3>(find_leaf(c, "フォント縁取り色"))) put(27, *r);
  ints[30] = number_or(find_leaf(c, "全体"), 0, 0);
  ints[31] = number_or(find_leaf(c, "ブラー"), 0, 0);
  if (auto r = ints_of<2>(find_leaf(c, "半径"))) put(32, *r);
  ints[34] = number_or(find_leaf(c, "線の幅"), 1, 1);
  if (auto r = ints_of<2>(find_leaf(c, "丸め"))) put(35, *r);
  ints[37] = number_or(find_leaf(c, "回転角度"), 0, 0);
  if (auto r = ints_of<2>(find_leaf(c, "円弧角度"))) put(38, *r);

  CpRecord rec;
  rec.floats = {float_or(find_leaf(c, "フォント太さ"), 0, 0), float_or(find_leaf(c, "フォント縁取り"), 0, 0)};
  rec.strings = {string_or_empty(find_leaf(c, "テキスト")), string_or_empty(find_leaf(c, "ＣＧ名"))};
  // Elements that are no numbers are left out here, where the fixed-size lists above would turn
  // them into 0.
  for (const ExListItem& item : get_list(find_leaf(c, "座標リスト")))
    if (item.value.as_int() || item.value.as_float()) rec.pos.push_back(to_int(item.value));

  // The command is filled from the record's values so that the two agree. Slot 19, slots 31 to 39
  // and the position list are kept in the record alone.
  CpCommand cmd;
  cmd.text = rec.strings[0];
  cmd.cg_name = rec.strings[1];
  cmd.command = ints[0];
  cmd.interpolation_type = ints[1];
  std::copy_n(ints.begin() + 2, 4, cmd.source.begin());
  std::copy_n(ints.begin() + 6, 6, cmd.destination.begin());
  std::copy_n(ints.begin() + 12, 4, cmd.color1.begin());
  std::copy_n(ints.begin() + 16, 3, cmd.color2.begin());
  cmd.letter_space = ints[20];
  cmd.line_space = ints[21];
  cmd.font_type = ints[22];
  cmd.font_size = ints[23];
  std::copy_n(ints.begin() + 24, 3, cmd.font_color.begin());
  std::copy_n(ints.begin() + 27, 3, cmd.edge_color.begin());
  cmd.whole = ints[30];
  cmd.weight = rec.floats[0];
  cmd.edge = rec.floats[1];
  // Moved last, since the copies above still read from `ints`.
  rec.ints = std::move(ints);
  return {std::move(cmd), std::move(rec)};
}

namespace {

// The type names after key mapping, with their codes.
struct TypeName {
  std::string_view name;
  int32_t code;
};
// Names must be in the form map_key gives, as they are compared with mapped strings. Two spellings
// may share a code, as both vertical scroll bar names give 2. Panels, message windows and user
// components have no entry because read_kind recognises them by name first.
constexpr TypeName kTypeNames[] = {
    {"ボタン", 0},
    {"チェックボックス", 1},
    {"縦スクロールバー", 2},
    {"縦スクロールバー栏", 2},
    {"横スクロールバー", 3},
    {"横スクロールバー栏", 3},
    {"テキストボックス", 4},
    {"リストボックス", 5},
    {"コンボボックス", 6},
    {"マルチラインテキストボックス", 7},
    {"レイアウトボックス", 8},
    {"ラジオボタンボックス", 9},
    {"低レベルパーツ", 10},
    {"ＣＧパーツ", 11},
    {"テキストパーツ", 13},
    {"数字パーツ", 16},
    {"矩形パーツ", 17},
    {"構築パーツ", 18},
    {"フラットパーツ", 20},
    {"縦スライダーバー", 1012},
    {"横スライダーバー", 1013},
    {"ＣＧ判定パーツ", 1019},
    {"横ゲージパーツ", 1020},
    {"縦ゲージパーツ", 1021},
};

// The type string's mapped form, or none when the type is no string.
std::optional<std::string> type_string(const PactexNodeRef& n) {
  auto s = get_string(find_leaf(n, "パーツタイプ"));
  if (!s) return std::nullopt;
  // The type is a value, not a key, yet goes through the same decoding and mapping, so it can be
  // compared with the names above. It is copied out of the cache.
  return std::string(n.keys ? n.keys->of(*s) : mapped_name(*s, n.encoding));
}

// The rate key as a scroll position over the bar's range, halves away from zero.
int32_t scroll_pos_from_rate(const ScrollbarWidget& s, const ExValue* rate_value) {
  float r = float_or(rate_value, 0, 0);
  // std::clamp would let NaN through, since comparisons with it are false, so it is made 0 first.
  if (std::isnan(r)) r = 0;
  r = std::clamp(r, 0.0f, 1.0f);
  // The range is asked of the widget as it stands, so the callers fill in its sizes before they
  // call this. A rate of 0.5 over a range of 5 gives 2.5, which rounds to 3.
  return core::saturating_i32(std::round(double(r) * double(gui_api::scroll_range(s))));
}

StateContentDesc read_state(const PactexNodeRef& s) {
  const AreaDesc area = area_of(find_leaf(s, "サーフェイスエリア"));
  auto t = part_type_code(s);
  // A state without a known type gets the default content; the part itself is still read.
  if (!t) return {};
  switch (*t) {
    case 11:
      return CgStateDesc{string_or_empty(find_leaf(s, "ＣＧ名")), number_or(find_leaf(s, "変形"), 0, 0), area};
    case 13: {
      TextStateDesc d;
      auto deco = find_subtree(s, "テキスト装飾");
      // A missing decoration node means the style keys stand directly in the state, so the text
      // and its ruby can end up with the same style.
      d.style = read_text_style(deco ? *deco : s);
      auto ruby = find_subtree(s, "ルビ装飾");
      d.ruby_style = read_text_style(ruby ? *ruby : s);
      d.text = string_or_empty(find_leaf(s, "テキスト"));
      d.tag_processing = flag(find_leaf(s, "タグ処理有効"));
      d.area = area;
      return d;
    }
    case 16: {
      NumeralStateDesc d;
      d.cg_name = string_or_empty(find_leaf(s, "ＣＧ名"));
      d.display_type = number_or(find_leaf(s, "表示タイプ"), 0, 0);
      // Needs all twelve widths, one per numeral cell; a shorter list leaves the default widths.
      if (auto w = ints_of<12>(find_leaf(s, "幅リスト"))) d.widths = *w;
      d.style = read_text_style(s);
      d.full_width = flag(find_leaf(s, "全角"));
      d.comma = flag(find_leaf(s, "コンマ表示"));
      d.zero_padding = flag(find_leaf(s, "ゼロパディング"));
      d.value = number_or(find_leaf(s, "数値"), 0, 0);
      // Taken from this one key, while the style's letter spacing tries "文字間隔" first, so the two
      // values can differ.
      d.letter_spacing = number_or(find_leaf(s, "字間隔"), 0, 0);
      d.digits = number_or(find_leaf(s, "桁数"), 0, 0);
      d.area = area;
      return d;
    }
    case 17: {
      RectangleStateDesc d{area};
      // A stored area with a real size wins; the corner points are used only when its width or
      // height is below 1.
      if (area.width >= 1 && area.height >= 1) return d;
      // The bounds start inside out at the infinities, so the first ordinary coordinate replaces
      // both the minimum and the maximum.
      float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
      float max_x = -min_x, max_y = -min_x;
      bool any = false;
      for (std::string_view key : {"左上", "右上", "左下", "右下"}) {
        auto list = get_list(find_leaf(s, key));
        // A corner that is missing or has fewer than two elements is passed over; the bounds come
        // from the others.
        if (list.size() < 2) continue;
        any = true;
        const float x = as_float(list[0].value, 0), y = as_float(list[1].value, 0);
        // NaN takes no part: every comparison with it is false.
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
      }
      if (!any) return d;
      // A bound still infinite, as when every x was NaN, counts as 0. Corners 10,20 and 110,20 and
      // 10,70 and 110,70 give x 10, y 20, width 100, height 50; the differences are taken in
      // double and saturated to an int.
      auto fix = [](float v) { return std::isinf(v) ? 0.0 : double(v); };
      d.area = {core::saturating_i32(fix(min_x)), core::saturating_i32(fix(min_y)),
                core::saturating_i32(fix(max_x) - fix(min_x)), core::saturating_i32(fix(max_y) - fix(min_y))};
      return d;
    }
    case 18: {
      ConstructionStateDesc d;
      d.area = area;
      if (auto list = find_subtree(s, "手順リスト")) {
        // Walks the children directly, not through the index, because steps run in file order and
        // may share a name, of which the index keeps only the first.
        for (const ExValue& child : list->node->children) {
          const ExTreeNode* c = child.as_tree();
          if (!c || c->is_leaf) continue;
          auto [cmd, rec] = read_cp_command(make_node_ref(*c, s.encoding, s.chinese, s.keys));
          // Commands and records are pushed together, so entry i of one belongs to entry i of the
          // other.
          d.commands.push_back(std::move(cmd));
          d.records.push_back(std::move(rec));
        }
      }
      return d;
    }
    case 20:
      return FlatStateDesc{string_or_empty(find_leaf(s, "フラット名")), float_or(find_leaf(s, "FPS"), 1, 1), area};
    case 1019:
      return CgDetectionStateDesc{string_or_empty(find_leaf(s, "ＣＧ名")), area};
    case 1020:
    case 1021: {
      GaugeStateDesc d;
      d.cg_name = string_or_empty(find_leaf(s, "ＣＧ名"));
      d.numerator = float_or(find_leaf(s, "分子"), 1, 1);
      d.denominator = float_or(find_leaf(s, "分母"), 1, 1);
      d.reverse = flag(find_leaf(s, "反転"));
      d.vertical = *t == 1021;
      d.area = area;
      return d;
    }
    default:
      // An unsupported state type costs only this state's content, while an unsupported part type
      // in read_kind gives no kind and so ends the whole read.
      core::logging::warn("pactex: unsupported sprite type {}", *t);
      return {};
  }
}

// Picks the variant's alternative by position, not by type, because vertical and horizontal scroll
// bars are both a ScrollbarWidget, at 3 and 4. The numbers must follow the order of
// GuiWidgetValue.
template <std::size_t I, typename T>
GuiWidget make(T value) {
  return GuiWidget{GuiWidgetValue(std::in_place_index<I>, std::move(value))};
}

MessageWindowWidget read_message_window(const PactexNodeRef& n) {
  MessageWindowWidget w = gui_api::new_message_window_widget();
  w.active = flag(find_leaf(n, "アクティブ"));
  // Without three components the colour is white.
  if (auto c = ints_of<3>(find_leaf(n, "非アクティブ時の乗算カラー"))) w.inactive_color = {(*c)[0], (*c)[1], (*c)[2]};
  else w.inactive_color = {255, 255, 255};
  w.cg_name = string_or_empty(find_leaf(n, "ＣＧ名"));
  w.flat_name = string_or_empty(find_leaf(n, "フラット名"));
  w.text = string_or_empty(find_leaf(n, "テキスト"));
  w.text_area = parse_rect(find_leaf(n, "テキストエリア")).value_or(std::array<int32_t, 4>{10, 15, 0, 0});
  w.origin_mode = number_or(find_leaf(n, "テキスト位置"), 1, 1);
  w.font.face = number_or(find_leaf(n, "フォントタイプ"), 0, 0);
  w.font.size = number_or(find_leaf(n, "フォントサイズ"), 26, 26);
  auto c = ints_of<3>(find_leaf(n, "フォント色")).value_or(std::array<int32_t, 3>{255, 255, 255});
  w.font.rgb = {c[0], c[1], c[2]};
  w.font.bold = float_or(find_leaf(n, "フォント太さ"), 0, 0);
  auto e = ints_of<3>(find_leaf(n, "フォント縁取り色")).value_or(std::array<int32_t, 3>{0, 0, 0});
  w.font.edge_rgb = {e[0], e[1], e[2]};
  w.font.edge = float_or(find_leaf(n, "フォント縁取り"), 0, 0);
  w.speed = number_or(find_leaf(n, "字速度"), 23, 23);
  w.letter_space = number_or(find_leaf(n, "文字間隔"), 0, 0);
  w.line_space = number_or(find_leaf(n, "行間隔"), 3, 3);
  // The order here is the index into the widget's marks: auto mode, skip mode, then waiting for a
  // key. A mark whose node is absent keeps what the new widget came with.
  const std::string_view marks[] = {"オートモードマーク", "スキップモードマーク", "キー待ちマーク"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto m = find_subtree(n, marks[i]);
    if (!m) continue;
    ModeMark& mark = w.marks[i];
    mark.cg_name = string_or_empty(find_leaf(*m, "ＣＧ名"));
    mark.flat_name = string_or_empty(find_leaf(*m, "フラット名"));
    mark.start_no = number_or(find_leaf(*m, "ループＣＧ開始番号"), 0, 0);
    mark.nr_cg = number_or(find_leaf(*m, "ループＣＧ枚数"), 0, 0);
    mark.time_per_cg = number_or(find_leaf(*m, "ループＣＧ切り替え時間"), 0, 0);
    mark.pos = ints_of<3>(find_leaf(*m, "座標")).value_or(std::array<int32_t, 3>{});
    mark.show = false;
  }
  return w;
}

WidgetColor button_color(const PactexNodeRef& n) {
  auto c = get_int3(find_leaf(n, "ボタンの色"));
  // The fallback is a light grey; a colour that is given is clamped like get_rgb's.
  if (!c) return WidgetColor{200, 200, 200, 255};
  auto byte = [](int32_t x) { return static_cast<uint8_t>(std::clamp(x, 0, 255)); };
  return WidgetColor{byte((*c)[0]), byte((*c)[1]), byte((*c)[2]), 255};
}

GuiWidget read_scrollbar(const PactexNodeRef& n, int32_t code) {
  const bool vertical = code == 2 || code == 1012;
  // Among the four codes sent here, 2 and 3 are scroll bars, 1012 and 1013 sliders.
  const bool slider = code >= 1012;
  ScrollbarWidget s = gui_api::new_scrollbar_widget(vertical);
  s.state_names = n.chinese ? StateNames::Chinese : StateNames::Japanese;
  const int32_t len = number_or(find_leaf(n, "長さ"), 0, 0);
  const int32_t wid = number_or(find_leaf(n, "幅"), 0, 0);
  // The file gives a length along the bar and a width across it. Length 200 and width 16 become 16
  // x 200 for a vertical bar and 200 x 16 for a horizontal one.
  s.width = vertical ? wid : len;
  s.height = vertical ? len : wid;
  s.cg_name = string_or_empty(find_leaf(n, "ＣＧ名"));
  s.flat_name = string_or_empty(find_leaf(n, "フラット名"));
  s.override_bar_cg_name = string_or_empty(find_leaf(n, "上書きバーＣＧ名"));
  s.override_bg_cg_name = string_or_empty(find_leaf(n, "上書き背景ＣＧ名"));
  s.override_bar_flat_name = string_or_empty(find_leaf(n, "上書きバーフラット名"));
  s.override_bg_flat_name = string_or_empty(find_leaf(n, "上書き背景フラット名"));
  s.view_size = number_or(find_leaf(n, "表示量"), 0, 0);
  if (slider) {
    s.slider = true;
    // A slider has no end buttons, so their sizes are set to 0 before the rate is turned into a
    // position.
    s.up_size = 0;
    s.down_size = 0;
    s.total_size = number_or(find_leaf(n, "全体スライダー量"), 0, 0);
    s.scroll_pos = scroll_pos_from_rate(s, find_leaf(n, "スライダーレート"));
  } else {
    s.up_size = number_or(find_leaf(n, "前サイズ"), 0, 0);
    s.down_size = number_or(find_leaf(n, "次サイズ"), 0, 0);
    s.total_size = number_or(find_leaf(n, "全体スクロール量"), 0, 0);
    s.move_size_by_button = number_or(find_leaf(n, "ボタンクリック移動量"), 0, 0);
    s.override_up_cg_name = string_or_empty(find_leaf(n, "上書き前ＣＧ名"));
    s.override_down_cg_name = string_or_empty(find_leaf(n, "上書き次ＣＧ名"));
    s.override_up_flat_name = string_or_empty(find_leaf(n, "上書き前フラット名"));
    s.override_down_flat_name = string_or_empty(find_leaf(n, "上書き次フラット名"));
    // Comes after the total, view and button sizes, from which the rate's range is to be worked
    // out.
    s.scroll_pos = scroll_pos_from_rate(s, find_leaf(n, "スクロールレート"));
  }
  return vertical ? make<3>(std::move(s)) : make<4>(std::move(s));
}

}  // namespace

std::optional<int32_t> part_type_code(const PactexNodeRef& n) {
  const ExValue* v = find_leaf(n, "パーツタイプ");
  // A number is taken as the code without a check against the table, so callers need a default
  // case. A string that matches no name gives none.
  if (auto i = get_int(v)) return i;
  if (auto s = type_string(n)) {
    for (const TypeName& t : kTypeNames)
      if (*s == t.name) return t.code;
  }
  return std::nullopt;
}

std::optional<PartKindDesc> read_kind(const PactexNodeRef& n) {
  // These three kinds are known by name alone. A numeric type has no type string, skips this block
  // and goes straight to the codes below.
  if (auto s = type_string(n)) {
    if (*s == "パネル" || *s == "面板") {
      PanelWidget p = gui_api::new_panel_widget();
      p.size = ints_of<2>(find_leaf(n, "サイズ")).value_or(std::array<int32_t, 2>{200, 200});
      p.rgba = parse_rect(find_leaf(n, "色")).value_or(std::array<int32_t, 4>{220, 220, 220, 255});
      p.gradient = parse_rect(find_leaf(n, "アルファグラデーション")).value_or(std::array<int32_t, 4>{});
      return make<0>(std::move(p));
    }
    if (*s == "メッセージウィンドウ") return make<12>(read_message_window(n));
    if (*s == "ユーザコンポーネント") {
      UserComponentDesc u;
      u.name = string_or_empty(find_leaf(n, "ユーザコンポーネント名"));
      auto data = get_string_list(find_leaf(n, "データ"));
      // The strings are name and value pairs; the `i + 1` test drops an odd one at the end, so
      // five strings give two pairs.
      for (std::size_t i = 0; i + 1 < data.size(); i += 2) u.data.emplace_back(data[i], data[i + 1]);
      return u;
    }
  }
  auto code = part_type_code(n);
  if (!code) return std::nullopt;
  // The default size shared by the widget kinds below that take a width and height.
  const auto size = ints_of<2>(find_leaf(n, "サイズ")).value_or(std::array<int32_t, 2>{100, 28});
  switch (*code) {
    case 0: {
      ButtonWidget b = gui_api::new_button_widget();
      b.cg_names = button_state_names(string_or_empty(find_leaf(n, "ＣＧ名")), n.encoding, n.chinese ? 1 : 0);
      const VexlonString flat = string_or_empty(find_leaf(n, "フラット名"));
      // One flat name serves every button state, whereas the CG name is expanded into a name per
      // state.
      b.flat_names = {flat, flat, flat};
      const TextStyleDesc style = read_text_style(n);
      b.ts = to_text_style(style);
      b.line_space = style.line_spacing;
      b.color = button_color(n);
      b.enable = get_bool(find_leaf(n, "有効")).value_or(true);
      b.text = string_or_empty(find_leaf(n, "テキスト"));
      b.text_origin_mode = get_int(find_leaf(n, "テキスト位置")).value_or(5);
      b.width = size[0];
      b.height = size[1];
      return make<1>(std::move(b));
    }
    case 1: {
      CheckBoxWidget b = gui_api::new_check_box_widget();
      b.cg_names = check_box_state_names(string_or_empty(find_leaf(n, "ＣＧ名")), n.encoding, n.chinese ? 1 : 0);
      const VexlonString flat = string_or_empty(find_leaf(n, "フラット名"));
      b.flat_names = {flat, flat, flat, flat};
      const TextStyleDesc style = read_text_style(n);
      b.ts = to_text_style(style);
      b.line_space = style.line_spacing;
      b.color = button_color(n);
      b.enable = get_bool(find_leaf(n, "有効")).value_or(true);
      b.text = string_or_empty(find_leaf(n, "テキスト"));
      b.text_origin_mode = get_int(find_leaf(n, "テキスト位置")).value_or(5);
      b.width = size[0];
      b.height = size[1];
      b.checked = get_bool(find_leaf(n, "チェック状態")).value_or(false);
      b.button_mode = get_bool(find_leaf(n, "ボタンモード")).value_or(false);
      return make<2>(std::move(b));
    }
    case 2:
    case 3:
    case 1012:
    case 1013:
      return read_scrollbar(n, *code);
    case 4: {
      TextBoxWidget t = gui_api::new_text_box_widget();
      t.ts = to_text_style(read_text_style(n));
      t.read_only = get_bool(find_leaf(n, "読み取り専用")).value_or(false);
      t.text = string_or_empty(find_leaf(n, "テキスト"));
      t.max_length = get_int(find_leaf(n, "最大文字数")).value_or(0);
      t.bg_color = get_rgb(find_leaf(n, "背景色")).value_or(WidgetColor{255, 255, 255, 255});
      t.select_color = get_rgb(find_leaf(n, "選択色")).value_or(WidgetColor{0, 0, 255, 255});
      t.cg_name = string_or_empty(find_leaf(n, "ＣＧ名"));
      t.width = size[0];
      t.height = size[1];
      return make<5>(std::move(t));
    }
    case 5: {
      ListBoxWidget l = gui_api::new_list_box_widget();
      l.ts = to_text_style(read_text_style(n));
      l.line_height = get_int(find_leaf(n, "行の高さ")).value_or(20);
      l.cg_name = string_or_empty(find_leaf(n, "ＣＧ名"));
      l.width = size[0];
      l.height = size[1];
      return make<6>(std::move(l));
    }
    case 6: {
      ComboBoxWidget c = gui_api::new_combo_box_widget();
      c.ts = to_text_style(read_text_style(n));
      c.text = string_or_empty(find_leaf(n, "テキスト"));
      c.cg_name = string_or_empty(find_leaf(n, "ＣＧ名"));
      c.width = size[0];
      c.height = size[1];
      return make<7>(std::move(c));
    }
    case 7: {
      MultiTextBoxWidget m = gui_api::new_multi_text_box_widget();
      const TextStyleDesc style = read_text_style(n);
      m.ts = to_text_style(style);
      m.line_space = style.line_spacing;
      auto pad = parse_rect(find_leaf(n, "パディング")).value_or(std::array<int32_t, 4>{});
      m.padding = {pad[0], pad[1], pad[2], pad[3]};
      m.read_only = get_bool(find_leaf(n, "読み取り専用")).value_or(false);
      m.text = string_or_empty(find_leaf(n, "テキスト"));
      m.max_length = get_int(find_leaf(n, "最大文字数")).value_or(0);
      m.bg_color = get_rgb(find_leaf(n, "背景色")).value_or(WidgetColor{255, 255, 255, 255});
      // The alpha of 180 belongs to the default only; a colour read from the file comes with alpha
      // 255.
      m.select_color = get_rgb(find_leaf(n, "選択色")).value_or(WidgetColor{0, 0, 255, 180});
      m.cg_name = string_or_empty(find_leaf(n, "ＣＧ名"));
      m.width = size[0];
      m.height = size[1];
      return make<8>(std::move(m));
    }
    case 8: {
      LayoutBoxDesc d;
      // Kept as a float beside the integer because the size may be meant as a rate, and a fraction
      // such as 0.5 would be lost in the integer.
      d.wrap_size_float = get_float(find_leaf(n, "折り返しサイズ")).value_or(0);
      d.wrap_size = core::saturating_i32(d.wrap_size_float);
      d.padding = parse_rect(find_leaf(n, "パディング")).value_or(std::array<int32_t, 4>{});
      const int32_t type = get_int(find_leaf(n, "レイアウトタイプ")).value_or(0);
      // Only layout types 1 and 2 are kept; any other number, such as 7, becomes 0.
      d.layout_type = type == 1 || type == 2 ? type : 0;
      d.wrap = get_bool(find_leaf(n, "折り返し許可")).value_or(false);
      d.wrap_size_as_rate = get_bool(find_leaf(n, "折り返しサイズをレートとして認識する")).value_or(false);
      d.alignment = get_int(find_leaf(n, "配置")).value_or(0);
      return d;
    }
    case 9:
      return RadioButtonBoxDesc{get_string_list(find_leaf(n, "チェックボックスリスト"))};
    case 10: {
      StatesDesc d;
      // There are always three entries, in the order normal, cursor over, key down; a state whose
      // node is absent stays at its default content.
      d.states.resize(3);
      const std::string_view names[] = {"通常状態", "オンカーソル状態", "キーダウン状態"};
      for (std::size_t i = 0; i < 3; ++i)
        if (auto s = find_subtree(n, names[i])) d.states[i] = read_state(*s);
      return d;
    }
    default:
      core::logging::warn("pactex: unsupported part type {}", *code);
      return std::nullopt;
  }
}

namespace {

// What one part node reads as, kept per node: a node named several times is
// read once.
struct ReadPart {
  // Tested before `ok` in the walk, so a hidden part is skipped and not treated as a failure.
  bool hidden = false;
  bool ok = true;
  ActivityPartDesc part;
  // The tree nodes of part.children, entry for entry, with hidden children left out of both. They
  // point into the value tree.
  std::vector<const ExTreeNode*> kept_children;
  bool closed = false;
  std::optional<ActivityIntent> intent;
};

// Not hidden in the editor: no leaf "エディタ上表示" that is a number whose
// integer conversion is 0 (the first leaf of that name counts).
bool shown_in_editor(const ExTreeNode& node, KeyCache& keys) {
  // Scans the children itself because it is also asked about child nodes that have no index yet.
  // That spares building one for a part that is then dropped.
  for (const ExValue& child_value : node.children) {
    const ExTreeNode* child = child_value.as_tree();
    if (!child || !child->is_leaf || keys.of(child->leaf_name) != "エディタ上表示") continue;
    const ExValue& v = *child->value;
    return !(v.as_int() || v.as_float()) || to_int(v) != 0;
  }
  return true;
}

void read_common(const PactexNodeRef& n, ActivityPartDesc& p) {
  auto pos = get_list(find_leaf(n, "座標"));
  // A position, scale or rotation list that is too short leaves the part's defaults whole; no
  // component is taken from it.
  if (pos.size() >= 3) {
    p.x = as_float(pos[0].value, 0);
    p.y = as_float(pos[1].value, 0);
    p.z = core::saturating_i32(as_float(pos[2].value, 0));
  }
  auto scale = get_list(find_leaf(n, "拡大縮小"));
  if (scale.size() >= 2) {
    p.scale_x = as_float(scale[0].value, 0);
    p.scale_y = as_float(scale[1].value, 0);
  }
  auto rot = get_list(find_leaf(n, "回転"));
  if (rot.size() >= 3) {
    p.rotate_x = as_float(rot[0].value, 0);
    p.rotate_y = as_float(rot[1].value, 0);
    p.rotate_z = as_float(rot[2].value, 0);
  }
  p.margin = parse_rect(find_leaf(n, "マージン")).value_or(std::array<int32_t, 4>{});
  const ExValue* clip = find_leaf(n, "クリップ領域");
  auto clip_list = get_list(clip);
  // Two forms are read. Five elements are a flag and the rectangle, as in 1, 10, 20, 300, 200;
  // four are the rectangle alone, enabled unless all are 0. The longer form is tried first because
  // parse_rect would take the flag as its x.
  if (clip_list.size() >= 5) {
    p.clip_enabled = to_int(clip_list[0].value) != 0;
    p.clip_area = {to_int(clip_list[1].value), to_int(clip_list[2].value), to_int(clip_list[3].value),
                   to_int(clip_list[4].value)};
  } else if (auto r = parse_rect(clip)) {
    p.clip_area = {(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
    p.clip_enabled = (*r)[0] != 0 || (*r)[1] != 0 || (*r)[2] != 0 || (*r)[3] != 0;
  }
  p.origin_mode = number_or(find_leaf(n, "原点座標モード"), 1, 1);
  // Shown unless a number says otherwise.
  p.show = get_bool(find_leaf(n, "表示")).value_or(true);
  p.message_window_show_link = flag(find_leaf(n, "メッセージウィンドウ表示連動"));
  p.alpha = number_or(find_leaf(n, "アルファ"), 255, 255);
  p.add_color = get_rgb(find_leaf(n, "加算色")).value_or(WidgetColor{0, 0, 0, 255});
  p.subtract_color_mode = flag(find_leaf(n, "減算色モード"));
  p.multiply_color = get_rgb(find_leaf(n, "乗算色")).value_or(WidgetColor{255, 255, 255, 255});
  p.draw_filter = number_or(find_leaf(n, "描画フィルタ"), 0, 0);
  p.clickable = flag(find_leaf(n, "クリック許可"));
  p.pass_cursor = flag(find_leaf(n, "オンカーソル透過"));
  p.drag = flag(find_leaf(n, "ドラッグ"));
  p.pixel_decide = flag(find_leaf(n, "マウスカーソルピクセル判定"));
  p.swipe_type = number_or(find_leaf(n, "スワイプ"), 0, 0);
  p.on_cursor_sound = string_or_empty(find_leaf(n, "オンカーソル効果音"));
  p.click_sound = string_or_empty(find_leaf(n, "クリック効果音"));
  p.position_as_rate = flag(find_leaf(n, "座標をレートとして認識する"));
  p.delegate_index = -1;
  p.saved = true;
  p.input_locked = false;
}

// A key's position is its slot in the part's links, so reordering this list would attach the names
// to the wrong slots.
constexpr std::string_view kLinkKeys[kActivityLinkSlots] = {
    "アルファクリッパー",       "オンカーソル表示連動",   "スクロールＸ座標連動",
    "スクロールＹ座標連動", "スクロールアルファ連動", "チェックボックス表示連動",
};

ReadPart read_one_part(const PactexNodeRef& n) {
  ReadPart r;
  // Comes before all else, so faults in a hidden part's other keys cannot fail the read.
  if (!shown_in_editor(*n.node, *n.keys)) {
    r.hidden = true;
    return r;
  }
  r.part.name = n.node->name;
  auto names = get_string_list(find_leaf(n, "子パーツリスト"));
  // The name list decides which children exist and in what order; child nodes it does not name are
  // ignored.
  if (!names.empty()) {
    auto holder = find_subtree(n, "子パーツ");
    if (!holder) {
      r.ok = false;
      return r;
    }
    for (const VexlonString& name : names) {
      auto it = holder->index->raw_branches.find(name.view());
      // A listed name without a node fails the part, and with it the whole tree. Names are
      // compared as raw bytes.
      if (it == holder->index->raw_branches.end()) {
        r.ok = false;
        return r;
      }
      if (!shown_in_editor(*it->second, *n.keys)) continue;
      r.part.children.push_back(name);
      r.kept_children.push_back(it->second);
    }
  }
  for (std::size_t i = 0; i < kActivityLinkSlots; ++i) {
    auto s = get_string(find_leaf(n, kLinkKeys[i]));
    // An empty string counts as no link.
    if (s && !s->is_empty()) r.part.links[i] = *s;
  }
  auto kind_node = find_subtree(n, "種類別情報");
  if (!kind_node) {
    r.ok = false;
    return r;
  }
  auto kind = read_kind(*kind_node);
  if (!kind) {
    r.ok = false;
    return r;
  }
  r.part.kind = std::move(*kind);
  r.closed = get_bool(find_leaf(n, "閉じている")).value_or(false);
  // The key's presence alone makes an intent, even when its list holds no strings and the
  // destinations stay empty.
  if (const ExValue* dest = find_leaf(n, "遷移先")) {
    ActivityIntent intent;
    intent.name = r.part.name;
    intent.destinations = get_string_list(dest);
    intent.intent_type = number_or(find_leaf(n, "遷移方法"), 0, 0);
    r.intent = std::move(intent);
  }
  read_common(n, r.part);
  return r;
}

}  // namespace

bool read_part_tree(const PactexNodeRef& root, ActivityDesc& desc) {
  // Each distinct node is read once; the walk copies its result.
  std::unordered_map<const ExTreeNode*, ReadPart> seen;
  struct Pending {
    const ExTreeNode* node;
    int32_t depth;
  };
  // An explicit stack, with the root at depth 1, replaces recursion, so a deep file cannot exhaust
  // the call stack.
  std::vector<Pending> stack{{root.node, 1}};
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    if (at.depth > kMaxPartDepth) {
      core::logging::warn("pactex: part tree deeper than {} levels", kMaxPartDepth);
      return false;
    }
    auto it = seen.find(at.node);
    // Keyed by node address: a child listed twice is read once but still adds a part for each
    // listing.
    if (it == seen.end()) it = seen.emplace(at.node, read_one_part(make_node_ref(*at.node, root.encoding, root.chinese, root.keys))).first;
    const ReadPart& r = it->second;
    if (r.hidden) continue;
    if (!r.ok) return false;
    // Every pending node is a shown part still to come, so the count of
    // parts made and pending bounds the walk's own stack too.
    if (desc.parts.size() + stack.size() >= kMaxParts) {
      core::logging::warn("pactex: more than {} parts", kMaxParts);
      return false;
    }
    if (r.closed) desc.close_parts.push_back(r.part.name);
    if (r.intent) desc.intents.push_back(*r.intent);
    desc.parts.push_back(r.part);
    // Pushed in reverse so the first child is popped first. For children A and B the parts come
    // out as the parent, A, everything below A, then B.
    for (auto c = r.kept_children.rbegin(); c != r.kept_children.rend(); ++c) stack.push_back({*c, at.depth + 1});
  }
  return true;
}

namespace {

constexpr std::string_view kActivityKey = "アクティビティ";

bool names_activity(const data::ex::ExFile& file, TextEncoding enc) {
  return std::any_of(file.blocks.begin(), file.blocks.end(),
                     [&](const data::ex::ExBlock& b) { return mapped_name(b.name, enc) == kActivityKey; });
}

const data::ex::ExBlock* block_named(const data::ex::ExFile& file, TextEncoding enc, std::string_view key) {
  for (const auto& b : file.blocks)
    if (mapped_name(b.name, enc) == key) return &b;
  return nullptr;
}

}  // namespace

std::optional<ActivityDesc> read_activity(const data::ex::ExFile& file, TextEncoding encoding) {
  using E = TextEncoding;
  // The encoding asked for is tried first and the other four follow, so a wrong guess by the
  // caller still finds the file's own.
  std::array<E, 5> order;
  switch (encoding) {
    case E::Gbk: order = {E::Gbk, E::ShiftJis, E::Cp949, E::Cp1251, E::Utf8}; break;
    case E::Cp949: order = {E::Cp949, E::ShiftJis, E::Gbk, E::Cp1251, E::Utf8}; break;
    case E::Cp1251: order = {E::Cp1251, E::ShiftJis, E::Utf8, E::Gbk, E::Cp949}; break;
    case E::Utf8: order = {E::Utf8, E::ShiftJis, E::Cp1251, E::Gbk, E::Cp949}; break;
    default: order = {E::ShiftJis, E::Gbk, E::Cp949, E::Cp1251, E::Utf8}; break;
  }
  std::optional<E> key_encoding;
  for (E e : order)
    if (names_activity(file, e)) {
      key_encoding = e;
      break;
    }
  if (!key_encoding) return std::nullopt;
  const E k = *key_encoding;

  // Not null, since names_activity has just matched a block with the same encoding and key.
  const data::ex::ExBlock* act = block_named(file, k, kActivityKey);
  const ExTreeNode* top = act->value.as_tree();
  if (!top || top->is_leaf) return std::nullopt;
  // Data written with Chinese state words names its top node so, unmapped.
  const bool chinese = core::encoding::decode(top->name.bytes(), k) == "活动";

  ActivityDesc desc;
  // The end keys and the version are optional: without their blocks the description keeps its
  // defaults, and end keys that are no numbers are skipped.
  if (const auto* keys = block_named(file, k, "終了キー"))
    for (const ExListItem& item : get_list(&keys->value))
      if (item.value.as_int() || item.value.as_float()) desc.end_keys.push_back(to_int(item.value));
  if (const auto* version = block_named(file, k, "バージョン")) desc.version = number_or(&version->value, 0, 0);

  // No cache is passed, so a new one is made here for the chosen encoding; the refs below share
  // it.
  const PactexNodeRef activity = make_node_ref(*top, k, chinese);
  auto root = find_subtree(activity, "ルートパーツ");
  if (!root) return std::nullopt;
  // A failed walk may have filled in some parts already, so the whole description is given up.
  if (!read_part_tree(*root, desc)) return std::nullopt;
  return desc;
}

std::optional<ActivityDesc> parse(core::Bytes bytes, TextEncoding encoding) {
  // The loaded file must stay alive through the read, as the refs, indexes and lists all point
  // into it.
  auto file = data::ex::load(bytes);
  if (!file) return std::nullopt;
  return read_activity(*file, encoding);
}

}  // namespace parts::pactex

namespace parts {

TextStyle to_text_style(const TextStyleDesc& d) {
  TextStyle ts;
  // A negative face is raised to 0 before the cast, which would otherwise turn -1 into 4294967295.
  ts.face = static_cast<uint32_t>(std::max(d.face, 0));
  ts.size = std::max(static_cast<float>(d.size), 1.0f);
  ts.bold_width = d.weight;
  // As every text style takes it: 400 unless positive, else the product in
  // single precision (0.7 gives 700) cut to an unsigned weight.
  ts.weight = weight_of_bold_width(d.weight);
  // The one edge width of the description is used on all four sides. Its line spacing has no place
  // in the style, so callers that need it copy it to the widget themselves.
  ts.edge_left = ts.edge_up = ts.edge_right = ts.edge_down = d.edge;
  ts.color = d.color;
  ts.edge_color = d.edge_color;
  ts.scale_x = 1;
  ts.space_scale_x = 1;
  ts.font_spacing = static_cast<float>(d.letter_spacing);
  ts.sr_fallback = false;
  return ts;
}

}  // namespace parts
