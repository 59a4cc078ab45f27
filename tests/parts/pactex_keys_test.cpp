// The key mapping of GUI-editor data: whole Chinese keys, word replacements in
// their order, and keys that stay as they are.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "parts/pactex_keys.h"

namespace pactex_keys_test {

using parts::pactex::map_key;

TEST(PactexKeys, EveryWholeKeyMapsToItsJapaneseKey) {
  const auto table = parts::pactex::whole_key_table();
  ASSERT_EQ(table.size(), 92u);
  ASSERT_EQ(parts::pactex::substring_table().size(), 117u);
  std::set<std::string_view> seen;
  for (const auto& p : table) {
    EXPECT_TRUE(seen.insert(p.chinese).second) << p.chinese;
    EXPECT_EQ(map_key(std::string(p.chinese)), p.japanese) << p.chinese;
  }
  // A few rows transcribed by hand, so a shifted table shows.
  EXPECT_EQ(table[0].chinese, "パーツ版本");
  EXPECT_EQ(table[75].japanese, "アクティビティ");
  EXPECT_EQ(table[91].chinese, "长度");
  EXPECT_EQ(parts::pactex::substring_table()[116].japanese, "アイコン");
}

TEST(PactexKeys, SubstringOrderAndUnchangedKeys) {
  struct Row {
    const char* key;
    const char* want;
  };
  const Row rows[] = {
      {"Alpha", "アルファ"},  // whole key before the ASCII test
      {"alpha", "alpha"},
      {"部件类型", "パーツタイプ"},
      {"用户组件名", "ユーザコンポーネント名"},  // 用户组件 goes before 组件 could
      {"纵向滚动条栏", "縦スクロールバー"},
      {"描边颜色", "縁取り色"},
      {"字体描边色", "フォント縁取り色"},
      {"活动", "アクティビティ"},
      {"テキスト", "テキスト"},
      {"ＣＧ名", "ＣＧ名"},
      {"", ""},
      {"显示显示", "表示表示"},  // every occurrence
      {"滚动条位置", "スクロール位置"},
      {"CG名x", "CG名x"},  // not a whole key, and no word to replace
  };
  for (const Row& r : rows) EXPECT_EQ(map_key(r.key), r.want) << r.key;
}

}  // namespace pactex_keys_test
