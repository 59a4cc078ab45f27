// Sound groups and internal volumes from a game's .ex data file.
#include "audio/ex_sound_config.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace audio {
namespace {

using data::ex::ExFile;
using data::ex::ExTable;
using data::ex::ExValue;
using data::ex::ExValueType;

// The names the game's data uses, in UTF-8; each is looked up in the game's
// text encoding.
constexpr std::string_view kGroupTable = "Ｅ＿サウンドグループ設定";
constexpr std::string_view kNumberColumn = "グループ番号";
constexpr std::string_view kVolumeColumn = "デフォルトボリューム";
// Without those columns, the number and the volume stand in these columns.
constexpr uint32_t kNumberColumnDefault = 0;
constexpr uint32_t kVolumeColumnDefault = 2;
// Group numbers above this are not groups.
constexpr int32_t kMaxGroupNumber = 255;
// The internal volume names of groups 1, 2 and 3, and the largest factor.
constexpr std::string_view kInternalVolumes[] = {
    "Ｅ＿サウンド＿内部ボリューム＿ＢＧＭ",
    "Ｅ＿サウンド＿内部ボリューム＿効果音",
    "Ｅ＿サウンド＿内部ボリューム＿音声",
};
constexpr float kMaxInternalVolume = 2.0f;
// The names of groups 0 to 3 when the table adds them: always these
// Shift-JIS bytes, whatever the game's encoding, as the mixer looks for them.
constexpr std::string_view kGroupNames[] = {
    "\x83\x7D\x83\x58\x83\x5E\x81\x5B",  // master
    "\x82\x61\x82\x66\x82\x6C",          // BGM, full width
    "\x8C\xF8\x89\xCA\x89\xB9",          // sound effects
    "\x89\xB9\x90\xBA",                  // voice
};

std::vector<uint8_t> encoded(std::string_view utf8, core::TextEncoding encoding) {
  return core::encoding::encode(utf8, encoding);
}

// A row's volume cell as a percent: a fraction of 1 as a Float, 0 or 1 (or a
// percent) as an Int.
std::optional<int32_t> row_volume(const ExValue& cell) {
  if (const float* x = cell.as_float()) {
    float percent = std::round(*x * 100.0f);  // half away from zero
    if (std::isnan(percent)) return 0;
    return static_cast<int32_t>(std::clamp(percent, 0.0f, 100.0f));
  }
  if (const int32_t* v = cell.as_int()) {
    if (*v == 0 || *v == 1) return *v * 100;
    return *v < 0 ? 0 : std::min(*v, 100);
  }
  return std::nullopt;
}

struct GroupRow {
  int32_t number;
  std::optional<int32_t> volume;
};

void apply_group_table(config::SoundConfig& config, const ExTable& table, core::TextEncoding encoding) {
  const uint32_t number_column = meta::ex_column(table, kNumberColumn, encoding).value_or(kNumberColumnDefault);
  const uint32_t volume_column = meta::ex_column(table, kVolumeColumn, encoding).value_or(kVolumeColumnDefault);
  std::vector<GroupRow> rows;
  for (uint32_t r = 0; r < table.rows; ++r) {
    if (number_column >= table.columns) break;
    const int32_t* number = table.cell(r, number_column).as_int();
    if (!number || *number < 0 || *number > kMaxGroupNumber) continue;
    GroupRow row{*number, std::nullopt};
    if (volume_column < table.columns) row.volume = row_volume(table.cell(r, volume_column));
    rows.push_back(row);
  }
  if (rows.empty()) return;
  const int32_t last = std::max_element(rows.begin(), rows.end(), [](const GroupRow& a, const GroupRow& b) {
                         return a.number < b.number;
                       })->number;
  auto& groups = config.groups;
  while (groups.size() < static_cast<std::size_t>(last) + 1) {
    std::size_t index = groups.size();
    std::string_view name = index < std::size(kGroupNames) ? kGroupNames[index] : std::string_view();
    groups.push_back({core::VexlonString::from_raw(name), config.default_volume});
  }
  if (groups[0].name.view().empty()) groups[0].name = core::VexlonString::from_raw(kGroupNames[0]);
  if (groups.size() > 3 && groups[3].name.view().empty()) groups[3].name = core::VexlonString::from_raw(kGroupNames[3]);
  for (const GroupRow& row : rows)
    if (row.volume) groups[static_cast<std::size_t>(row.number)].default_volume = *row.volume;
}

void apply_internal_volumes(config::SoundConfig& config, const ExFile& file, core::TextEncoding encoding) {
  for (int32_t group = 1; group <= 3; ++group) {
    auto name = encoded(kInternalVolumes[group - 1], encoding);
    const data::ex::ExBlock* block = data::ex::find_value(file, name, static_cast<int32_t>(ExValueType::Float));
    if (!block) continue;
    const float x = *block->value.as_float();
    if (!std::isfinite(x) || x < 0.0f) continue;  // -0 passes as 0
    const float factor = std::min(x, kMaxInternalVolume);
    auto& list = config.internal_volumes;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == group; });
    if (it != list.end())
      it->second = factor;
    else
      list.emplace_back(group, factor);
  }
}

}  // namespace

namespace meta {

const ExTable* ex_table(const ExFile& file, std::string_view name, core::TextEncoding encoding) {
  auto bytes = encoded(name, encoding);
  const data::ex::ExBlock* block = data::ex::find_value(file, bytes, static_cast<int32_t>(ExValueType::Table));
  return block ? block->value.as_table() : nullptr;
}

std::optional<uint32_t> ex_column(const ExTable& table, std::string_view name, core::TextEncoding encoding) {
  auto bytes = encoded(name, encoding);
  const auto& fields = *table.fields;
  for (uint32_t i = 0; i < fields.size(); ++i) {
    auto n = fields[i].name.bytes();
    if (std::equal(n.begin(), n.end(), bytes.begin(), bytes.end())) return i;
  }
  return std::nullopt;
}

}  // namespace meta

namespace mixer {

void apply_ex_sound_config(config::SoundConfig& config, const ExFile& file, core::TextEncoding encoding) {
  if (const ExTable* table = meta::ex_table(file, kGroupTable, encoding)) apply_group_table(config, *table, encoding);
  apply_internal_volumes(config, file, encoding);
}

}  // namespace mixer
}  // namespace audio
