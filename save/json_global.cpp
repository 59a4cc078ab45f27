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

constexpr const char* kSaveFields[] = {"key", "group", "globals"};
constexpr const char* kEntryFields[] = {"index", "value"};

Read<JsonGlobalSave> read_save(std::span<const uint8_t> text) {
  const json root = TRY(json_read::parse(text, json_read::DeepValues::Discard));
  const Fields f = TRY(Fields::of(root, kSaveFields));
  JsonGlobalSave s;
  s.key = TRY(json_read::text(*TRY(f.get(0))));
  if (const json* g = f.opt(1)) s.group = TRY(json_read::text(*g));
  const json& globals = *TRY(f.get(2));
  if (!globals.is_array()) return Fail("invalid type: expected a sequence");
  s.globals.reserve(globals.size());
  for (const json& e : globals) {
    const Fields ef = TRY(Fields::of(e, kEntryFields));
    JsonGlobalEntry entry;
    entry.index = TRY(json_read::field_int<int32_t>(ef, 0));
    entry.value = TRY(save_value_from_json(*TRY(ef.get(1))));
    s.globals.push_back(std::move(entry));
  }
  return s;
}

}  // namespace

SaveResult<JsonGlobalSave> read_json_global_save(std::span<const uint8_t> text) {
  auto s = read_save(text);
  if (!s) return std::unexpected(SaveFileError::invalid());
  return std::move(*s);
}

SaveResult<GlobalSaveFile> read_global_save_file(std::span<const uint8_t> file) {
  auto blob = GdBlob::decode(file);
  if (blob) return GlobalSaveFile{TRY(read_global_save(blob->unpacked))};
  if (blob.error().kind != SaveFileError::Kind::NotSaveFile) return std::unexpected(blob.error());
  return GlobalSaveFile{TRY(read_json_global_save(file))};
}

}  // namespace save
