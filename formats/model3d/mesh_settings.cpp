// The ".opr" settings text and the ".txtex" mesh extra data.
#include "formats/model3d/mesh_settings.h"

#include <algorithm>

#include "core/numeric.h"
#include "core/utf8.h"
#include "formats/model3d/line_text.h"
#include "formats/model3d/value_lists.h"

namespace model3d {

namespace parser {

namespace {

// The first white-space-separated word of a value (already trimmed).
std::string_view first_word(std::string_view value) {
  // Steps by whole UTF-8 characters, so that white space of several bytes, such as the ideographic
  // space, also ends the word.
  std::size_t end = 0;
  while (end < value.size()) {
    const core::utf8::Char c = core::utf8::first_char(value.substr(end));
    if (c.length != 0 && core::utf8::is_white_space(c.code)) break;
    // At least one byte is taken even for a zero length, otherwise the loop would not end.
    end += std::max<std::size_t>(c.length, 1);
  }
  return value.substr(0, end);
}

}  // namespace

// Works as a small state machine: "Mesh" and "MeshPart" lines choose the meshes, and the option
// lines after them act on that choice until the next one. Options before the first such line apply
// to all meshes.
void apply_mesh_settings(std::span<const uint8_t> text, PolFile& pol, core::TextEncoding encoding) {
  std::vector<bool> selected(pol.meshes.size(), true);
  // Runs a change on the selected meshes, passing over empty mesh slots.
  auto each = [&](auto&& change) {
    for (std::size_t i = 0; i < pol.meshes.size(); ++i)
      if (selected[i] && pol.meshes[i]) change(*pol.meshes[i]);
  };
  auto add_flag = [&](uint32_t flag) { each([&](PolMesh& m) { m.flags |= flag; }); };

  for (const std::string& line : decoded_lines(text, encoding)) {
    auto kv = key_value(line);
    if (!kv) continue;
    const auto [key, value] = *kv;
    // Key, value and word are views into the current line and must not be kept beyond this
    // iteration. Options read through word ignore whatever follows it on the line.
    const std::string_view word = first_word(value);
    if (key == "Mesh" || key == "MeshPart") {
      auto name = parse_quoted_value(value);
      // A name that is not quoted leaves the previous selection in force.
      if (!name) continue;
      for (std::size_t i = 0; i < pol.meshes.size(); ++i) {
        const auto& m = pol.meshes[i];
        // The new selection replaces the old one. "Mesh" needs the full name and "MeshPart" any
        // part of it, and several meshes may match. If none does, the following options change
        // nothing.
        selected[i] = m && (key == "Mesh" ? m->name == *name : m->name.find(*name) != std::string::npos);
      }
    } else if (key == "BlendMode") {
      // The options in this text only ever add flags: "ZWrite = true", for example, does not clear
      // a flag that is already set.
      if (word == "Add") add_flag(kMeshAdditive);
    } else if (key == "ZWrite") {
      if (word == "false") add_flag(kMeshNoDepthWrite);
    } else if (key == "DrawShadow") {
      if (word == "false") add_flag(kMeshNoShadowReceive);
    } else if (key == "Edge") {
      if (auto v = parse_int_item(word); v && *v == 0) add_flag(kMeshNoEdge);
    } else if (key == "EdgeColor") {
      auto list = parse_paren_list(value);
      if (!list || list->size() != 3) continue;
      // The text gives three components; alpha stays 255.
      std::array<uint8_t, 4> color{0, 0, 0, 255};
      bool ok = true;
      for (std::size_t c = 0; c < 3; ++c) {
        auto v = parse_int_item((*list)[c]);
        if (!v)
          ok = false;
        else
          color[c] = static_cast<uint8_t>(std::clamp(*v, 0, 255));
      }
      if (ok) each([&](PolMesh& m) { m.edge_color = color; });
    } else if (key == "EdgeSize") {
      if (auto v = parse_float_item(word)) each([&](PolMesh& m) { m.edge_size = *v; });
    } else if (key == "UVScroll") {
      auto list = parse_paren_list(value);
      if (!list || list->size() != 2) continue;
      auto u = parse_float_item((*list)[0]), v = parse_float_item((*list)[1]);
      if (u && v) each([&](PolMesh& m) { m.uv_scroll = {*u, *v}; });
    } else if (key == "SpecularColor") {
      auto list = parse_paren_list(value);
      if (!list || list->size() != 3) continue;
      auto r = parse_float_item((*list)[0]), g = parse_float_item((*list)[1]), b = parse_float_item((*list)[2]);
      if (r && g && b)
        each([&](PolMesh& m) {
          m.specular_color = {*r, *g, *b};
          // The flag is set together with the value, marking the colour as the mesh's own; both
          // data sources keep the two paired.
          m.flags |= kMeshOwnSpecularColor;
        });
    } else if (key == "SpecularPower") {
      if (auto v = parse_float_item(word))
        each([&](PolMesh& m) {
          m.specular_power = *v;
          m.flags |= kMeshOwnSpecularPower;
        });
    } else if (key == "HeightDetection") {
      if (word == "true") add_flag(kMeshHeightDetection);
    }
  }
}

}  // namespace parser

namespace model {

namespace {

using data::ex::ExValue;
using parser::PolMesh;

// Names in the data file are bytes in the game's encoding, so they are decoded before being
// compared with the literals here.
std::string text_of(const core::VexlonString& s, core::TextEncoding encoding) {
  return core::encoding::decode(s.bytes(), encoding);
}

// Floats are converted to a 32-bit integer before the test against zero. Other value types give
// none, which leaves the setting alone.
std::optional<bool> switch_value(const ExValue& v) {
  if (auto* i = v.as_int()) return *i != 0;
  if (auto* f = v.as_float()) return core::saturating_i32(*f) != 0;
  return std::nullopt;
}

std::optional<float> number_value(const ExValue& v) {
  if (auto* f = v.as_float()) return *f;
  if (auto* i = v.as_int()) return static_cast<float>(*i);
  return std::nullopt;
}

void set_flag(PolMesh& m, uint32_t flag, bool on) {
  if (on)
    m.flags |= flag;
  else
    m.flags &= ~flag;
}

// Applies one named setting to one mesh; unknown names and values of an unsuitable type change
// nothing.
void apply_setting(PolMesh& m, std::string_view name, const ExValue& value, core::TextEncoding encoding) {
  using namespace parser;
  struct Switch {
    std::string_view name;
    uint32_t flag;
    bool set_when_on;  // the flag follows the switch, or its opposite
  };
  // These switches work both ways: they can clear a flag the model already had as well as set it.
  static constexpr Switch kSwitches[] = {
      {"ライティング", kMeshNoLighting, false},
      {"両面レンダリング", kMeshBothSides, true},
      {"スプライト抜き", kMeshSprite, true},
      {"アルファブレンディング", kMeshAlpha, true},
      {"Ｚバッファ書き込み", kMeshNoDepthWrite, false},
      {"高さ当たり判定", kMeshHeightDetection, true},
  };
  for (const Switch& s : kSwitches) {
    if (name != s.name) continue;
    // For lighting, 0 gives false == false and sets kMeshNoLighting, while 1 clears it. For
    // two-sided rendering, 1 sets the flag and 0 clears it.
    if (auto on = switch_value(value)) set_flag(m, s.flag, *on == s.set_when_on);
    return;
  }
  if (name == "影" || name == "影描画") {
    // Unlike the table entries, shadow and edge act only when switched off; a nonzero value does
    // not clear the flag.
    if (auto on = switch_value(value); on && !*on) m.flags |= kMeshNoShadowReceive;
  } else if (name == "エッジ") {
    if (auto on = switch_value(value); on && !*on) m.flags |= kMeshNoEdge;
  } else if (name == "ブレンドモード") {
    if (auto* s = value.as_string()) {
      const std::string t = text_of(*s, encoding);
      if (t == "Add" || t == "加算" || t == "加算合成") m.flags |= kMeshAdditive;
    }
  } else if (name == "スペキュラ色") {
    const auto list = s3de::float_list(value);
    // Extra numbers are ignored here, whereas the ".opr" reader insists on exactly three.
    if (list.size() >= 3) {
      m.specular_color = {list[0], list[1], list[2]};
      m.flags |= kMeshOwnSpecularColor;
    }
  } else if (name == "スペキュラ強度") {
    if (auto v = number_value(value)) {
      m.specular_power = *v;
      m.flags |= kMeshOwnSpecularPower;
    }
  } else if (name == "ＵＶ座標スクロール") {
    const auto list = s3de::float_list(value);
    if (list.size() >= 2) m.uv_scroll = {list[0], list[1]};
  }
}

}  // namespace

// Walks three levels: the root tree, a branch named after a mesh, and leaves named after settings.
void apply_mesh_extra_data(const data::ex::ExFile& file, parser::PolFile& pol, core::TextEncoding encoding) {
  const data::ex::ExTreeNode* root = nullptr;
  for (const auto& block : file.blocks) {
    if (text_of(block.name, encoding) != "メッシュ追加データ") continue;
    root = block.value.as_tree();
    // Only the first block of this name counts, even when its value turns out not to be a tree.
    break;
  }
  if (!root || root->is_leaf) return;
  for (const ExValue& child : root->children) {
    const auto* branch = child.as_tree();
    if (!branch || branch->is_leaf) continue;
    const std::string mesh_name = text_of(branch->name, encoding);
    for (auto& mesh : pol.meshes) {
      // The search goes on after a match, so meshes sharing a name all receive the settings.
      if (!mesh || mesh->name != mesh_name) continue;
      for (const ExValue& leaf_value : branch->children) {
        const auto* leaf = leaf_value.as_tree();
        // Leaves carry a value and branches carry children, so the kind is checked before value is
        // dereferenced below.
        if (!leaf || !leaf->is_leaf) continue;
        apply_setting(*mesh, text_of(leaf->name, encoding), *leaf->value, encoding);
      }
    }
  }
}

}  // namespace model

}  // namespace model3d
