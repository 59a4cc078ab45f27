// Data-file values to number lists and key lists.
#include "formats/model3d/value_lists.h"

#include "core/numeric.h"

namespace model3d::s3de {

using data::ex::ExValue;

// Converts loosely typed data values in layers: the single-value readers return none for a value
// that is not a number, and the list and key builders decide what that means. Lists drop such an
// element, while key rows put 0 in its place, so a row is never lost to a bad cell.
std::optional<int32_t> int_reading(const ExValue& value) {
  if (auto* i = value.as_int()) return *i;
  if (auto* f = value.as_float()) return core::saturating_i32(*f);
  return std::nullopt;
}

std::optional<float> float_reading(const ExValue& value) {
  if (auto* f = value.as_float()) return *f;
  if (auto* i = value.as_int()) return static_cast<float>(*i);
  return std::nullopt;
}

int32_t mode_reading(const ExValue& value) {
  const auto k = int_reading(value);
  if (!k) return kInterpLinear;
  // A float mode is truncated first, so 2.7 counts as 2.
  return *k == 1 || *k == 2 ? *k : kInterpHold;
}

std::vector<float> float_list(const ExValue& value) {
  std::vector<float> out;
  const auto* list = value.as_list();
  if (!list) return out;
  for (const auto& item : *list)
    if (auto f = float_reading(item.value)) out.push_back(*f);
  return out;
}

std::optional<std::array<float, 4>> vec4(const ExValue& value) {
  const auto list = float_list(value);
  // Elements that are not numbers are already gone, so later ones move up: {1, "a", 2, 3, 4} gives
  // 1, 2, 3, 4.
  if (list.size() < 4) return std::nullopt;
  return std::array<float, 4>{list[0], list[1], list[2], list[3]};
}

namespace {

template <typename Fn>
void each_row(const data::ex::ExTable* table, uint32_t min_cells, Fn&& fn) {
  // The width belongs to the table, so a narrow table yields no rows at all.
  if (!table || table->columns < min_cells) return;
  // Widening before the multiplication keeps the cell index from wrapping at 32 bits.
  for (uint32_t r = 0; r < table->rows; ++r) fn(&table->cells[std::size_t(r) * table->columns]);
}

}  // namespace

std::vector<S3deScalarKey> scalar_keys(const data::ex::ExTable* table) {
  std::vector<S3deScalarKey> out;
  each_row(table, 3, [&](const ExValue* row) {
    // Cells hold frame then mode, the record the reverse: row (10, 2, 0.5) becomes {2, 10, 0.5}.
    out.push_back({mode_reading(row[1]), int_reading(row[0]).value_or(0), float_reading(row[2]).value_or(0)});
  });
  return out;
}

std::vector<S3deVectorKey> vector_keys(const data::ex::ExTable* table) {
  std::vector<S3deVectorKey> out;
  each_row(table, 5, [&](const ExValue* row) {
    out.push_back({mode_reading(row[1]), int_reading(row[0]).value_or(0), float_reading(row[2]).value_or(0),
                   float_reading(row[3]).value_or(0), float_reading(row[4]).value_or(0)});
  });
  return out;
}

}  // namespace model3d::s3de
