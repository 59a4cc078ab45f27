// Fixture writer for monster display data.
#include "testing/monster_info_writer.h"

#include <cmath>

#include <fmt/format.h>

namespace testing_support {

using namespace data::monster_info;

namespace {

void put_string(std::string& out, const char* key, const std::optional<core::VexlonString>& s) {
  if (s) out += fmt::format("    {} = \"{}\"\n", key, s->view());
}

// A float as the text reads it back: the shortest decimal that rounds to it,
// and for an infinity a decimal past the float range (the text has no word
// for infinity).
std::string number(float v) {
  if (std::isinf(v)) return v < 0 ? "-1e39" : "1e39";
  return fmt::format("{}", v);
}

}  // namespace

std::string monster_info_text(const std::vector<MonsterRecord>& records) {
  std::string out = "// monster display data\n";
  for (std::size_t n = 0; n < records.size(); ++n) {
    const MonsterRecord& r = records[n];
    out += fmt::format("モンスター[{}] = {{\n", n);
    put_string(out, "名前", r.view_name);
    put_string(out, "データ", r.poly_name);
    put_string(out, "常備エフェクト", r.wear_effect_name);
    out += fmt::format("  スケール = {}\n  位置 = ({}, {}, {})\n", number(r.scale), number(r.pos_x), number(r.pos_y),
                       number(r.pos_z));
    out += fmt::format("  影生成 = {}\n  影描画 = {}\n  影ボーン半径 = {}\n", int(r.make_shadow), int(r.draw_shadow),
                       number(r.shadow_bone_radius));
    for (std::size_t m = 0; m < r.motions.size(); ++m) {
      const MonsterMotion& mo = r.motions[m];
      out += fmt::format("  モーション[{}] = {{\n", m);
      put_string(out, "名前", mo.motion_name);
      put_string(out, "データ", mo.motion_data_name);
      put_string(out, "エフェクト", mo.motion_effect_name);
      if (mo.motion_type == 2) out += "    タイプ = ループ\n";
      out += fmt::format("    フレーム = {}, {}\n    ループフレーム = {}, {}\n  }}\n", mo.begin_frame, mo.end_frame,
                         mo.begin_loop_frame, mo.end_loop_frame);
    }
    out += "}\n";
  }
  return out;
}

}  // namespace testing_support
