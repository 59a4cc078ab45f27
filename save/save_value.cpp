// SaveValue to and from JSON.
#include "save/save_value.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "core/json_write.h"
#include "save/json_read.h"

namespace save {

using nlohmann::json;

void append_json_string(std::string_view text, std::string& out) { core::json_write::append_string(text, out); }

namespace {

// NaN and the infinities have no JSON form, so they come out as null and read back as Null, not as
// a float.
void write_float(double d, std::string& out) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // fmt writes the shortest text that reads back as the same double.
  const std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", d);
  // The search begins at `start` so that a point or an e in text already in `out` doesn't count.
  // 5.0 formats as "5" and becomes "5.0"; 1e+20 already has its exponent and stays. Without the
  // suffix, 5.0 would read back as an integer.
  if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

}  // namespace

void write_save_value(const SaveValue& value, std::string& out) {
  // Lists are written with a work list of (list, next item) pairs: a value
  // read from a file may nest deeply.
  struct Open {
    const SaveValue::List* list;
    std::size_t next;
  };
  // The entries point into `value`, so the lists must stay unchanged until the call returns.
  std::vector<Open> open;
  const SaveValue* v = &value;
  for (;;) {
    if (v) {
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, SaveValue::Null>)
              out += "null";
            else if constexpr (std::is_same_v<T, int64_t>)
              fmt::format_to(std::back_inserter(out), "{}", x);
            else if constexpr (std::is_same_v<T, double>)
              write_float(x, out);
            else if constexpr (std::is_same_v<T, bool>)
              out += x ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>)
              append_json_string(x, out);
            else {
              out += '[';
              open.push_back({&x, 0});
            }
          },
          v->v);
      // A null `v` sends the next pass straight to the innermost open list.
      v = nullptr;
    }
    if (open.empty()) return;
    Open& top = open.back();
    // An empty list meets this at once and gives "[]". For [1,[]] the output grows as "[", "1",
    // ",", "[", "]", "]".
    if (top.next == top.list->size()) {
      out += ']';
      open.pop_back();
      continue;
    }
    if (top.next) out += ',';
    v = &(*top.list)[top.next++];
  }
}

namespace {

// The caller expands arrays itself and passes only other values here. An unsigned
// 18446744073709551615 becomes -1 and would be written back as -1.
std::expected<SaveValue, std::string> scalar(const json& j) {
  SaveValue v;
  switch (j.type()) {
    case json::value_t::null: break;
    case json::value_t::boolean: v.v = j.get<bool>(); break;
    case json::value_t::number_integer: v.v = j.get<int64_t>(); break;
    // 2^63 .. 2^64 - 1 keep their bits.
    case json::value_t::number_unsigned: v.v = static_cast<int64_t>(j.get<uint64_t>()); break;
    case json::value_t::number_float: v.v = j.get<double>(); break;
    case json::value_t::string: v.v = j.get<std::string>(); break;
    case json::value_t::object: return std::unexpected("unexpected JSON object in global save value");
    // A container the reader left out as nested too deeply.
    default: return std::unexpected("recursion limit exceeded");
  }
  return v;
}

}  // namespace

std::expected<SaveValue, std::string> save_value_from_json(const json& top) {
  SaveBudget unlimited(SIZE_MAX);
  return save_value_from_json(top, unlimited);
}

std::expected<SaveValue, std::string> save_value_from_json(const json& top, SaveBudget& budget) {
  // Converted with a work list: each open array collects its items in order.
  struct Open {
    const json* src;
    std::size_t next;
    SaveValue::List items;
  };
  std::vector<Open> open;
  const json* j = &top;
  // A list's items are counted when their room is reserved, a text's bytes
  // when it is made.
  auto take = [&budget](std::size_t bytes) -> std::expected<void, std::string> {
    if (!budget.take(bytes)) return std::unexpected("document too large");
    return {};
  };
  // Only the top value's record is counted here; a nested one is counted by its parent's array.
  // [1,"ab"] takes one record, then two, then 2 bytes for the text.
  TRY(take(sizeof(SaveValue)));
  for (;;) {
    if (j->is_array()) {
      // Counting comes before the reserve, so a list past the budget fails before its room is
      // allocated.
      TRY(take(j->size() * sizeof(SaveValue)));
      open.push_back({j, 0, {}});
      open.back().items.reserve(j->size());
    } else {
      if (j->is_string()) TRY(take(j->get_ref<const std::string&>().size()));
      SaveValue v = TRY(scalar(*j));
      if (open.empty()) return v;
      open.back().items.push_back(std::move(v));
    }
    // Either picks the next item to convert or closes finished lists, several in a row if need be:
    // in [[1]], both close after the 1. `open` is never empty on entry, as a lone scalar has
    // already returned.
    for (;;) {
      Open& o = open.back();
      if (o.next < o.src->size()) {
        j = &(*o.src)[o.next++];
        break;
      }
      SaveValue list;
      list.v = std::move(o.items);
      // The items were moved out first, because this destroys the entry `o` refers to.
      open.pop_back();
      if (open.empty()) return list;
      open.back().items.push_back(std::move(list));
    }
  }
}

std::expected<std::vector<SaveValue>, std::string> read_save_value_list(std::span<const uint8_t> text) {
  SaveBudget budget(kMaxSaveBuildBytes);
  return read_save_value_list(text, budget);
}

std::expected<std::vector<SaveValue>, std::string> read_save_value_list(std::span<const uint8_t> text,
                                                                        SaveBudget& budget) {
  // Parsing and conversion draw on the same budget, since the document and the values exist side
  // by side.
  const json root = TRY(parse_counted(text, json_read::DeepValues::Fail, budget));
  if (!root.is_array()) return std::unexpected("invalid type: expected a list of values");
  SaveValue all = TRY(save_value_from_json(root, budget));
  // The root is known to be an array, so a successful conversion holds a List and the pointer is
  // not null.
  return std::move(*std::get_if<SaveValue::List>(&all.v));
}

}  // namespace save
