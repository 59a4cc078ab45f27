// Reading the JSON global save and telling it from the binary form.
#include "save/json_global.h"

#include "save/gd.h"
#include "save/json_read.h"

namespace save {

namespace {

using json_read::Fail;
using json_read::Fields;
using json_read::json;
using json_read::Read;

// The order here fixes the numbers used below with `Fields`: 0 is the key, 1 the group, 2 the list
// of globals. Moving a name means changing those calls too.
constexpr const char* kSaveFields[] = {"key", "group", "globals"};
constexpr const char* kEntryFields[] = {"index", "value"};

Read<JsonGlobalSave> read_save(std::span<const uint8_t> text, SaveBudget& budget) {
  // The text, its document and the values made from it count in the budget.
  const json root = TRY(parse_counted(text, json_read::DeepValues::Discard, budget));
  const Fields f = TRY(Fields::of(root, kSaveFields));
  JsonGlobalSave s;
  s.key = TRY(json_read::text(*TRY(f.get(0))));
  if (const json* g = f.opt(1)) s.group = TRY(json_read::text(*g));
  const json& globals = *TRY(f.get(2));
  if (!globals.is_array()) return Fail("invalid type: expected a sequence");
  // Counted before the reserve, because an entry's record can be larger than its text: a long list
  // of tiny entries is refused before its room is taken.
  if (!budget.take(globals.size() * sizeof(JsonGlobalEntry))) return Fail("document too large");
  s.globals.reserve(globals.size());
  for (const json& e : globals) {
    const Fields ef = TRY(Fields::of(e, kEntryFields));
    JsonGlobalEntry entry;
    entry.index = TRY(json_read::field_int<int32_t>(ef, 0));
    entry.value = TRY(save_value_from_json(*TRY(ef.get(1)), budget));
    s.globals.push_back(std::move(entry));
  }
  return s;
}

}  // namespace

// The reader's own message is dropped here: whatever rule failed, the caller sees one
// InvalidSaveFile error.
SaveResult<JsonGlobalSave> read_json_global_save(std::span<const uint8_t> text, SaveBudget& budget) {
  auto s = read_save(text, budget);
  if (!s) return std::unexpected(SaveFileError::invalid());
  return std::move(*s);
}

SaveResult<JsonGlobalSave> read_json_global_save(std::span<const uint8_t> text) {
  SaveBudget budget(kMaxSaveBuildBytes);
  return read_json_global_save(text, budget);
}

SaveResult<GlobalSaveFile> read_global_save_file(std::span<const uint8_t> file, SaveBudget& budget) {
  // The payload counts before it is unpacked, its tables as they are read.
  auto blob = GdBlob::decode(file, budget.unpack_limit());
  // A container that decodes settles the form. A fault in the binary save inside it returns from
  // here and never reaches the JSON reader.
  if (blob) {
    if (!budget.take(blob->unpacked.size())) return std::unexpected(SaveFileError::invalid());
    return GlobalSaveFile{TRY(read_global_save(blob->unpacked, budget))};
  }
  // NotSaveFile alone means that the bytes may be JSON. Another error comes from a container that
  // was recognised, and passes on unchanged.
  if (blob.error().kind != SaveFileError::Kind::NotSaveFile) return std::unexpected(blob.error());
  return GlobalSaveFile{TRY(read_json_global_save(file, budget))};
}

// A new budget for this one file, so nothing read earlier counts against it.
SaveResult<GlobalSaveFile> read_global_save_file(std::span<const uint8_t> file) {
  SaveBudget budget(kMaxSaveBuildBytes);
  return read_global_save_file(file, budget);
}

}  // namespace save
