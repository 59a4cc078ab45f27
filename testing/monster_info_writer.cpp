// Fixture writer for monster display data.
#include "testing/monster_info_writer.h"

#include <fmt/format.h>

namespace testing_support {

using namespace data::monster_info;

namespace {

void put_string(std::string& out, const char* key, const std::optional<core::VexlonString>& s) {
  if (s) out += fmt::format("    {} = \"{}\"\n", key, s->view());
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
    out += fmt::format("  スケール = {}\n  位置 = ({}, {}, {})\n", r.scale, r.pos_x, r.pos_y, r.pos_z);
    out += fmt::format("  影生成 = {}\n  影描画 = {}\n  影ボーン半径 = {}\n", int(r.make_shadow), int(r.draw_shadow),
                       r.shadow_bone_radius);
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
