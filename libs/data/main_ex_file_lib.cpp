// The MainEXFile library: read-only access to the game's .ex data. The main
// database is loaded by the module's start hook and numbers every value with
// a handle; scripts open further files as readers, and reader 1 names any data
// file of the 3-D data archive or the game folder. A value is designated by a dotted name, a
// handle or a reader number, then selected inside (list element, table cell,
// key row and column) and answered as a type, existence, value or handle.
//
// Lookups run under the shared state lock; the functions that write a
// reference or an array take what they need under the lock (shared strings,
// a reference to the file) and write after releasing it. Nothing here ever
// changes a loaded file.
#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "assets/loaders.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/hostpath.h"
#include "core/log.h"
#include "core/numeric.h"
#include "core/try.h"
#include "formats/archive/archive.h"
#include "formats/data/ex_database.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "libs/data/string_array.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace libs::data_lib {

using core::VexlonString;
using data::ex::ExDatabase;
using data::ex::ExFile;
using data::ex::ExTable;
using data::ex::ExTreeNode;
using data::ex::ExValue;
using data::ex::ExValueType;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace cell = vm::cell;

namespace {

// The reader number that names the data files of the 3-D data archive and the
// game folder.
constexpr int32_t kNamedFileReader = 1;
// The first number a run hands to an opened reader.
constexpr int32_t kFirstReader = 2;
// The type code a whole file answers.
constexpr int32_t kWholeFileType = 6;

// ---------------------------------------------------------------------------
// Designating a value.

// What a designator and reader number name: nothing, a whole file, or one
// value inside a file. `keep` holds the file while the answer is used.
struct Designated {
  std::shared_ptr<const void> keep;
  bool whole = false;
  const ExFile* file = nullptr;
  const ExValue* value = nullptr;
  bool exists() const { return whole || value; }
};

using State = hll::StateHandle;

// The loader of named data files, made on first use. It looks them up in the
// 3-D data archive the 3-D engine reads, then in the game folder; the folder
// it records for that archive becomes the 3-D data folder while none is set. The loader lives in
// the state it reads, so it reaches it through a weak handle, always with the
// state locked.
assets::ExLoader& named_files(const State& shared) {
  hll::HllState& st = shared->unlocked();
  if (!st.ex_data.files) {
    std::weak_ptr<hll::SharedState> weak = shared;
    auto archive = [weak](const std::optional<std::string>& folder) -> std::shared_ptr<const archive::Archive> {
      const auto handle = weak.lock();
      if (!handle) return nullptr;
      hll::HllState& locked = handle->unlocked();
      if (!locked.crestor_host.data_root && folder) locked.crestor_host.data_root = *folder;
      return hll::state::data_archive_3d(locked);
    };
    st.ex_data.files =
        std::make_shared<assets::ExLoader>(std::move(archive), assets::parse_ex_file, st.context->encoding());
  }
  return *st.ex_data.files;
}

Designated whole_of(std::shared_ptr<const void> keep, const ExFile& file) {
  return {std::move(keep), true, &file, nullptr};
}

Designated inside(std::shared_ptr<const ExFile> file, core::Bytes name) {
  if (name.empty()) return whole_of(file, *file);
  const ExValue* v = data::ex::find_named_value(*file, name);
  const ExFile* f = file.get();
  return {std::move(file), false, f, v};
}

const VexlonString* string_designator(const HllValue& v) {
  if (auto* c = std::get_if<cell::String>(&v)) return &c->value;
  if (auto* c = std::get_if<cell::RefString>(&v)) return &c->value;
  return nullptr;
}

// Reader 0 with the database loaded: a name, the empty string, or a handle.
VmResult<Designated> in_database(const std::shared_ptr<const ExDatabase>& db, const HllValue& designator) {
  if (const VexlonString* name = string_designator(designator)) {
    if (name->is_empty()) return whole_of(db, db->file());
    return Designated{db, false, &db->file(), db->resolve(db->find_name(name->bytes()))};
  }
  const int32_t handle = TRY(arg::to_int(designator));
  return Designated{db, false, &db->file(), db->resolve(handle)};
}

// What a designator names under a reader number; with the state locked.
VmResult<Designated> designate(const State& shared, const vm::Vm& machine, const HllValue& designator, int32_t reader) {
  hll::HllState& st = shared->unlocked();
  if (reader == 0) {
    if (!st.ex_data.database) return Designated{};
    return in_database(st.ex_data.database, designator);
  }
  const VexlonString* name = string_designator(designator);
  if (!name) return Designated{};
  if (reader == kNamedFileReader) {
    core::Bytes b = name->bytes();
    std::size_t dot = 0;
    while (dot < b.size() && b[dot] != '.') ++dot;
    auto file = named_files(shared).load(machine.options.game_dir, b.first(dot));
    if (!file) return Designated{};
    core::Bytes rest = dot < b.size() ? core::cut_at_nul(b.subspan(dot + 1)) : core::Bytes{};
    return inside(std::move(file), rest);
  }
  auto it = st.ex_data.readers.find(reader);
  if (it == st.ex_data.readers.end()) return Designated{};
  return inside(it->second, name->bytes());
}

// ---------------------------------------------------------------------------
// Selecting inside a value.

std::optional<uint32_t> column_named(const ExTable& t, core::Bytes name) {
  const auto& fields = *t.fields;
  for (uint32_t c = 0; c < t.columns && c < fields.size(); ++c) {
    core::Bytes n = fields[c].name.bytes();
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin())) return c;
  }
  return std::nullopt;
}

using Key = std::variant<int32_t, VexlonString>;

// The first row whose key cell matches: the key column is the first flagged
// column, and only a column of the key's own type counts.
std::optional<uint32_t> key_row(const ExTable& t, const Key& key) {
  const auto& fields = *t.fields;
  std::optional<uint32_t> column;
  for (uint32_t c = 0; c < t.columns && c < fields.size(); ++c)
    if (fields[c].extra_flag) {
      column = c;
      break;
    }
  if (!column) return std::nullopt;
  const ExValueType wanted = std::holds_alternative<int32_t>(key) ? ExValueType::Int : ExValueType::String;
  if (fields[*column].kind != wanted) return std::nullopt;
  for (uint32_t r = 0; r < t.rows; ++r) {
    const ExValue& cell = t.cell(r, *column);
    if (const int32_t* i = cell.as_int(); i && std::holds_alternative<int32_t>(key) && *i == std::get<int32_t>(key))
      return r;
    if (const VexlonString* s = cell.as_string(); s && std::holds_alternative<VexlonString>(key)) {
      core::Bytes a = s->bytes(), k = std::get<VexlonString>(key).bytes();
      if (a.size() == k.size() && std::equal(a.begin(), a.end(), k.begin())) return r;
    }
  }
  return std::nullopt;
}

// The selection prefixes of the accessor names.
enum class Pick : uint8_t { Self, Element, Cell, IntKey, StringKey, Row };

struct Selector {
  Pick pick = Pick::Self;
  int32_t a = 0, b = 0;  // index, row and column, or row
  Key key;
  VexlonString column;
};

// The cell of a row and a named column, with the row checked.
const ExValue* row_cell(const ExTable& t, std::optional<uint32_t> row, const VexlonString& column,
                        std::optional<uint32_t>* col_out = nullptr) {
  if (!row || *row >= t.rows) return nullptr;
  auto col = column_named(t, column.bytes());
  if (!col) return nullptr;
  if (col_out) *col_out = col;
  return &t.cell(*row, *col);
}

// The selected value and, for the table picks, its row and column.
struct Selected {
  const ExValue* value = nullptr;
  uint32_t row = 0, column = 0;
};

Selected select(const Designated& d, const Selector& s) {
  if (!d.value) return {};
  const ExValue& v = *d.value;
  switch (s.pick) {
    case Pick::Self: return {&v};
    case Pick::Element: {
      auto* l = v.as_list();
      if (!l || s.a < 0 || static_cast<std::size_t>(s.a) >= l->size()) return {};
      return {&(*l)[static_cast<std::size_t>(s.a)].value};
    }
    case Pick::Cell: {
      auto* t = v.as_table();
      if (!t || s.a < 0 || s.b < 0 || static_cast<uint32_t>(s.a) >= t->rows || static_cast<uint32_t>(s.b) >= t->columns)
        return {};
      return {&t->cell(static_cast<uint32_t>(s.a), static_cast<uint32_t>(s.b)), static_cast<uint32_t>(s.a),
              static_cast<uint32_t>(s.b)};
    }
    case Pick::IntKey:
    case Pick::StringKey:
    case Pick::Row: {
      auto* t = v.as_table();
      if (!t) return {};
      std::optional<uint32_t> row;
      if (s.pick == Pick::Row) {
        if (s.a >= 0) row = static_cast<uint32_t>(s.a);
      } else {
        row = key_row(*t, s.key);
      }
      std::optional<uint32_t> col;
      const ExValue* c = row_cell(*t, row, s.column, &col);
      return c ? Selected{c, *row, *col} : Selected{};
    }
  }
  return {};
}

int32_t type_code(const ExValue* v) { return v ? static_cast<int32_t>(v->type()) : 0; }

// ---------------------------------------------------------------------------
// Reading arguments.

// The selector arguments from `at` on, by prefix.
VmResult<Selector> read_selector(std::span<HllValue> args, std::size_t at, Pick pick) {
  Selector s{pick};
  switch (pick) {
    case Pick::Self: break;
    case Pick::Element: s.a = TRY(arg::to_int(args[at])); break;
    case Pick::Cell:
      s.a = TRY(arg::to_int(args[at]));
      s.b = TRY(arg::to_int(args[at + 1]));
      break;
    case Pick::IntKey:
      s.key = TRY(arg::to_int(args[at]));
      s.column = *TRY(arg::to_string(args[at + 1]));
      break;
    case Pick::StringKey:
      s.key = *TRY(arg::to_string(args[at]));
      s.column = *TRY(arg::to_string(args[at + 1]));
      break;
    case Pick::Row:
      s.a = TRY(arg::to_int(args[at]));
      s.column = *TRY(arg::to_string(args[at + 1]));
      break;
  }
  return s;
}

std::size_t selector_width(Pick pick) { return pick == Pick::Self ? 0 : pick == Pick::Element ? 1 : 2; }

// The optional reader number at `at`.
VmResult<int32_t> reader_at(std::span<HllValue> args, std::size_t at) {
  if (args.size() <= at) return 0;
  return arg::to_int(args[at]);
}

VmError count_error(std::string_view name, std::size_t min, std::size_t got) {
  return VmError::message(fmt::format("{}: expected at least {} arguments, got {}", name, min, got));
}

using Fn = vm::HllFn;

// ---------------------------------------------------------------------------
// Type, Exists and the row and column lookups over a reader.

enum class Ask : uint8_t { Type, Exists };

// Type and Exists of the prefixes that take a reader number.
Fn ask(State shared, std::string name, Pick pick, Ask what) {
  const std::size_t min = 1 + selector_width(pick);
  return [=](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < min) return std::unexpected(count_error(name, min, args.size()));
    const Selector s = TRY(read_selector(args, 1, pick));
    const int32_t reader = TRY(reader_at(args, min));
    std::lock_guard lock(shared->mutex());
    const Designated d = TRY(designate(shared, ctx.vm, args[0], reader));
    if (what == Ask::Exists) {
      if (pick == Pick::Self) return vm::ret::Bool{d.exists()};
      return vm::ret::Bool{select(d, s).value != nullptr};
    }
    if (pick == Pick::Self && d.whole) return vm::ret::Int{kWholeFileType};
    return vm::ret::Int{type_code(select(d, s).value)};
  };
}

enum class Shape : uint8_t { Row, Col };

Fn shape(State shared, std::string name, Shape what) {
  return [=](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.empty()) return std::unexpected(count_error(name, 1, 0));
    const int32_t reader = TRY(reader_at(args, 1));
    std::lock_guard lock(shared->mutex());
    const Designated d = TRY(designate(shared, ctx.vm, args[0], reader));
    if (!d.value) return vm::ret::Int{0};
    if (auto* t = d.value->as_table())
      return vm::ret::Int{static_cast<int32_t>(what == Shape::Row ? t->rows : t->columns)};
    if (auto* l = d.value->as_list(); l && what == Shape::Col) return vm::ret::Int{static_cast<int32_t>(l->size())};
    return vm::ret::Int{0};
  };
}

enum class Lookup : uint8_t { Column, IntKey, StringKey };

Fn index_lookup(State shared, std::string name, Lookup what) {
  return [=](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(count_error(name, 2, args.size()));
    Key key;
    if (what == Lookup::IntKey)
      key = TRY(arg::to_int(args[1]));
    else
      key = *TRY(arg::to_string(args[1]));
    const int32_t reader = TRY(reader_at(args, 2));
    std::lock_guard lock(shared->mutex());
    const Designated d = TRY(designate(shared, ctx.vm, args[0], reader));
    const ExTable* t = d.value ? d.value->as_table() : nullptr;
    if (!t) return vm::ret::Int{-1};
    std::optional<uint32_t> at =
        what == Lookup::Column ? column_named(*t, std::get<VexlonString>(key).bytes()) : key_row(*t, key);
    return vm::ret::Int{at ? static_cast<int32_t>(*at) : -1};
  };
}

// ---------------------------------------------------------------------------
// The value accessors with a result argument.

int32_t to_int_value(const ExValue& v) {
  if (const int32_t* i = v.as_int()) return *i;
  return core::saturating_i32(static_cast<double>(*v.as_float()));
}
float to_float_value(const ExValue& v) {
  if (const float* f = v.as_float()) return *f;
  return static_cast<float>(*v.as_int());
}
bool numeric(const ExValue* v) { return v && (v->as_int() || v->as_float()); }

// What the result argument's kind makes of the selected value.
VmResult<HllRet> by_result_argument(HllValue& out, const ExValue* v, std::string_view name) {
  if (auto* c = std::get_if<cell::Int>(&out)) return vm::ret::Int{numeric(v) ? to_int_value(*v) : c->value};
  if (auto* c = std::get_if<cell::Float>(&out)) return vm::ret::Float{numeric(v) ? to_float_value(*v) : c->value};
  if (auto* c = std::get_if<cell::String>(&out))
    return vm::ret::String{v && v->as_string() ? *v->as_string() : c->value};
  if (auto* c = std::get_if<cell::RefInt>(&out)) {
    if (!numeric(v)) return vm::ret::Bool{false};
    c->value = to_int_value(*v);
    return vm::ret::Bool{true};
  }
  if (auto* c = std::get_if<cell::RefFloat>(&out)) {
    if (!numeric(v)) return vm::ret::Bool{false};
    c->value = to_float_value(*v);
    return vm::ret::Bool{true};
  }
  if (auto* c = std::get_if<cell::RefString>(&out)) {
    if (!v || !v->as_string()) return vm::ret::Bool{false};
    c->value = *v->as_string();
    return vm::ret::Bool{true};
  }
  return std::unexpected(VmError::message(fmt::format("invalid MainEXFile.{} result argument", name)));
}

// Int, Float and String of one prefix: the result argument follows the
// selectors, the reader number follows it. Messages use the bare name.
Fn value_by_result(State shared, std::string name, Pick pick) {
  const std::size_t out_at = 1 + selector_width(pick);
  return [=](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < out_at + 1) return std::unexpected(count_error(name, out_at + 1, args.size()));
    const Selector s = TRY(read_selector(args, 1, pick));
    const int32_t reader = TRY(reader_at(args, out_at + 1));
    std::lock_guard lock(shared->mutex());
    const Designated d = TRY(designate(shared, ctx.vm, args[0], reader));
    return by_result_argument(args[out_at], select(d, s).value, name);
  };
}

// ---------------------------------------------------------------------------
// The key, row and column forms of the main database.

enum class Want : uint8_t { Type, Exists, Int, Float, String };

// IA2, SA2 and RA2 Type, Exists and typed getters: the state is locked first
// and nothing after the count is read while no database is loaded.
Fn keyed(State shared, std::string name, Pick pick, Want want) {
  const std::size_t min = want == Want::Type || want == Want::Exists ? 3 : 4;
  return [=](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < min) return std::unexpected(count_error(name, min, args.size()));
    HllRet none = want == Want::Type ? HllRet{vm::ret::Int{0}} : HllRet{vm::ret::Bool{false}};
    std::unique_lock lock(shared->mutex());
    const auto db = shared->unlocked().ex_data.database;
    if (!db) return none;
    const Designated d = TRY(in_database(db, args[0]));
    const Selector s = TRY(read_selector(args, 1, pick));
    const ExValue* v = select(d, s).value;
    switch (want) {
      case Want::Type: return vm::ret::Int{type_code(v)};
      case Want::Exists: return vm::ret::Bool{v != nullptr};
      case Want::Int:
      case Want::Float:
        if (!numeric(v)) return none;
        break;
      case Want::String:
        if (!v || !v->as_string()) return none;
        break;
    }
    // Take the value under the lock, write the reference after it.
    const ExValue value = *v;
    lock.unlock();
    if (want == Want::Int) *TRY(arg::to_ref_int(args[3])) = to_int_value(value);
    if (want == Want::Float) *TRY(arg::to_ref_float(args[3])) = to_float_value(value);
    if (want == Want::String) *TRY(arg::to_ref_string(args[3])) = *value.as_string();
    return vm::ret::Bool{true};
  };
}

// ---------------------------------------------------------------------------
// Handles.

Fn handle_of_name(State shared) {
  return [=](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    const VexlonString name = TRY(arg::string_at(args, 0));
    std::lock_guard lock(shared->mutex());
    const auto& db = shared->unlocked().ex_data.database;
    return vm::ret::Int{db ? db->find_name(name.bytes()) : 0};
  };
}

Fn element_handle(State shared) {
  return [=](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(too_few(2));
    const int32_t handle = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    std::lock_guard lock(shared->mutex());
    const auto& db = shared->unlocked().ex_data.database;
    if (!db) return vm::ret::Int{0};
    return vm::ret::Int{data::ex::list_item_handle(db->index(), db->file(), handle, index)};
  };
}

// A2Handle, IA2Handle, SA2Handle and RA2Handle: all arguments are read before
// the lock; the designator is a handle only.
Fn cell_handle(State shared, Pick pick) {
  return [=](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 3) return std::unexpected(too_few(3));
    const int32_t handle = TRY(arg::to_int(args[0]));
    const Selector s = TRY(read_selector(args, 1, pick));
    std::lock_guard lock(shared->mutex());
    const auto& db = shared->unlocked().ex_data.database;
    if (!db) return vm::ret::Int{0};
    const Designated d{db, false, &db->file(), db->resolve(handle)};
    const Selected at = select(d, s);
    if (!at.value) return vm::ret::Int{0};
    return vm::ret::Int{data::ex::table_cell_handle(db->index(), db->file(), handle, static_cast<int32_t>(at.row),
                                                    static_cast<int32_t>(at.column))};
  };
}

// ---------------------------------------------------------------------------
// Name lists.

enum class Names : uint8_t { Ex = 0, Node = 1 };

bool is_branch(const ExValue& v) { return v.as_tree() && !v.as_tree()->is_leaf; }

// The EX or node names of a whole file or a tree branch; nothing for any
// other place.
std::optional<std::vector<VexlonString>> names_of(const Designated& d, Names which) {
  std::vector<VexlonString> out;
  if (d.whole) {
    for (const auto& b : d.file->blocks)
      if (is_branch(b.value) == (which == Names::Node)) out.push_back(b.name);
    return out;
  }
  if (!d.value || !is_branch(*d.value)) return std::nullopt;
  for (const ExValue& child : d.value->as_tree()->children) {
    const ExTreeNode* n = child.as_tree();
    if (!n) continue;
    if (which == Names::Ex && n->is_leaf) out.push_back(n->leaf_name);
    if (which == Names::Node && !n->is_leaf) out.push_back(n->name);
  }
  return out;
}

Fn name_count(State shared, std::string name, Names which) {
  return [=](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.empty()) return std::unexpected(count_error(name, 1, 0));
    const int32_t reader = TRY(reader_at(args, 1));
    std::lock_guard lock(shared->mutex());
    const Designated d = TRY(designate(shared, ctx.vm, args[0], reader));
    auto names = names_of(d, which);
    return vm::ret::Int{names ? static_cast<int32_t>(names->size()) : 0};
  };
}

Fn name_at(State shared, std::string name, Names which) {
  return [=](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 3) return std::unexpected(count_error(name, 3, args.size()));
    const int32_t index = TRY(arg::to_int(args[1]));
    if (index < 0) return vm::ret::Bool{false};
    const int32_t reader = TRY(reader_at(args, 3));
    std::optional<VexlonString> found;
    {
      std::lock_guard lock(shared->mutex());
      const Designated d = TRY(designate(shared, ctx.vm, args[0], reader));
      auto names = names_of(d, which);
      if (names && static_cast<std::size_t>(index) < names->size()) found = (*names)[static_cast<std::size_t>(index)];
    }
    if (!found) return vm::ret::Bool{false};
    *TRY(arg::to_ref_string(args[2])) = std::move(*found);
    return vm::ret::Bool{true};
  };
}

Fn name_list(State shared, std::string name, Names which) {
  return [=](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(count_error(name, 2, args.size()));
    const int32_t reader = TRY(reader_at(args, 2));
    std::optional<std::vector<VexlonString>> names;
    {
      std::lock_guard lock(shared->mutex());
      const Designated d = TRY(designate(shared, ctx.vm, args[0], reader));
      names = names_of(d, which);
    }
    if (!names) return vm::ret::Bool{false};
    const int32_t slot = TRY(arg::to_heap_slot(args[1]));
    TRY(fill_string_array(ctx.vm, ctx.host, slot, *names));
    return vm::ret::Bool{true};
  };
}

// ---------------------------------------------------------------------------
// The database, readers, Save and Load.

bool is_regular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_ex_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot != 3) return false;
  return (name[dot + 1] | 0x20) == 'e' && (name[dot + 2] | 0x20) == 'x';
}

// The main database's file: the asset manager's .ex file, the script image's
// name with ".ex", or the first .ex file the folder listing gives. The asset
// manager holds its files to the game folder; the other two are held to it
// here, so that a link leading out of the folder is passed over.
std::optional<std::string> database_path(const hll::HllState& st, const vm::Vm& machine) {
  if (st.assets && st.assets->ex_path() && is_regular(*st.assets->ex_path())) return *st.assets->ex_path();
  const std::string& dir = machine.options.game_dir;
  const std::string bound = canonical_game_folder(machine.options);
  const auto usable = [&](const std::string& path) {
    return is_regular(path) && core::hostpath::resolves_under(path, bound);
  };
  if (!machine.options.code_name.is_empty()) {
    std::string name = core::encoding::decode(machine.options.code_name.bytes(), machine.options.encoding());
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    const std::string joined = core::hostpath::join_game_path(dir, name + ".ex");
    if (auto found = core::hostpath::find_existing_ci(joined); found && usable(*found)) return found;
  }
  // The listing's own order: the first .ex file the folder gives.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> out;
  while (dirent* e = ::readdir(d)) {
    if (!has_ex_extension(e->d_name)) continue;
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + e->d_name;
    if (usable(path)) {
      out = path;
      break;
    }
  }
  ::closedir(d);
  return out;
}

vm::HllHookFn module_init(State shared) {
  return [=](HllContext& ctx) -> VmResult<void> {
    std::lock_guard lock(shared->mutex());
    hll::HllState& st = shared->unlocked();
    if (st.ex_data.database) return {};
    const auto path = database_path(st, ctx.vm);
    if (!path) {
      core::logging::warn("MainEXFile: no .ex file in the game folder; using an empty database");
      st.ex_data.database = ExDatabase::build({});
      return {};
    }
    auto fail = [&](std::string_view why) {
      return std::unexpected(VmError::message(fmt::format("Failed to load .ex file '{}': {}", *path, why)));
    };
    auto bytes = core::file::read_all(*path, kMaxDataFileBytes);
    if (!bytes) return fail(bytes.error().text);
    auto file = data::ex::load(*bytes);
    if (!file) return fail(file.error().message());
    st.ex_data.database = ExDatabase::build(std::move(*file));
    return {};
  };
}

vm::HllHookFn module_fini(State shared) {
  return [=](HllContext&) -> VmResult<void> {
    std::map<int32_t, std::shared_ptr<const ExFile>> readers;
    std::shared_ptr<const ExDatabase> db;
    {
      std::lock_guard lock(shared->mutex());
      hll::HllState& st = shared->unlocked();
      db = std::move(st.ex_data.database);
      st.ex_data.database = nullptr;
      if (st.ex_data.files) st.ex_data.files->clear_cache();
      readers.swap(st.ex_data.readers);
      st.ex_data.reader_bytes.clear();
      st.ex_data.readers_lease.give_back(st.ex_data.readers_lease.bytes());
      st.ex_data.next_reader = kFirstReader;
    }
    return {};  // the files go with the locals, outside the lock
  };
}

std::shared_ptr<const ExFile> parse_shared(core::Bytes bytes) {
  auto file = data::ex::load(bytes);
  return file ? std::make_shared<const ExFile>(std::move(*file)) : nullptr;
}

Fn add_reader(State shared) {
  return [=](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.empty()) return std::unexpected(count_error("MainEXFile.AddEXReader", 1, 0));
    const VexlonString name = *TRY(arg::to_string(args[0]));
    std::shared_ptr<const ExFile> file;
    if (auto bytes = core::file::read_all(read_path(ctx.vm, name), kMaxDataFileBytes)) file = parse_shared(*bytes);
    if (!file) {
      // Then the 3-D data archive, under the game folder while no 3-D data
      // folder is set.
      std::lock_guard lock(shared->mutex());
      hll::HllState& st = shared->unlocked();
      const std::string& dir = ctx.vm.options.game_dir;
      if (!st.crestor_host.data_root && !dir.empty() && !assets::names_current_folder(dir))
        st.crestor_host.data_root = dir;
      if (auto archive = hll::state::data_archive_3d(st))
        if (auto entry = archive->get_by_name(name.bytes())) file = parse_shared(entry->bytes());
    }
    if (!file) return vm::ret::Int{-1};
    // Every call reads its file again and keeps it: what it keeps counts in
    // the run's budget, and a reader past it is not kept (nor numbered), as
    // for a file that could not be read.
    const uint64_t bytes = data::ex::held_bytes(*file);
    std::lock_guard lock(shared->mutex());
    hll::HllState& st = shared->unlocked();
    auto& ex = st.ex_data;
    if (!ex.readers_lease.budget()) ex.readers_lease = st.table_budget->lease("MainEXFile");
    if (!ex.readers_lease.grow(bytes)) {
      ex.readers_lease.warn_refused("MainEXFile.AddEXReader of a file holding {} bytes", bytes);
      return vm::ret::Int{-1};
    }
    const int32_t number = ex.next_reader >= 3 ? ex.next_reader : kFirstReader;
    ex.next_reader = number == INT32_MAX ? INT32_MAX : number + 1;
    // The file a saturated number held before goes, and its bytes come back.
    if (auto old = ex.reader_bytes.find(number); old != ex.reader_bytes.end()) ex.readers_lease.give_back(old->second);
    ex.readers[number] = std::move(file);
    ex.reader_bytes[number] = bytes;
    return vm::ret::Int{number};
  };
}

Fn erase_reader(State shared) {
  return [=](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    const int32_t number = TRY(arg::int_at(args, 0));
    std::shared_ptr<const ExFile> dropped;
    std::lock_guard lock(shared->mutex());
    auto& ex = shared->unlocked().ex_data;
    if (auto it = ex.readers.find(number); it != ex.readers.end()) {
      dropped = std::move(it->second);
      ex.readers.erase(it);
    }
    if (auto it = ex.reader_bytes.find(number); it != ex.reader_bytes.end()) {
      ex.readers_lease.give_back(it->second);
      ex.reader_bytes.erase(it);
    }
    return vm::ret::Void{};
  };
}

// The slot of a Save or Load argument, checked as a page or null page slot.
VmResult<int32_t> page_slot(const vm::Vm& machine, const HllValue& v) {
  const int32_t slot = TRY(arg::to_heap_slot(v));
  const vm::Heap& h = machine.heap;
  if (!h.is_live(slot) || h.slot(static_cast<std::size_t>(slot)).is_string ||
      !(h.slot(static_cast<std::size_t>(slot)).page() || h.slot(static_cast<std::size_t>(slot)).is_null_page()))
    return std::unexpected(VmError::invalid_page_index(slot));
  return slot;
}

VmResult<HllRet> save(HllContext& ctx, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(count_error("MainEXFile.Save", 1, 0));
  if (TRY(arg::to_heap_slot(args[0])) < 0) return vm::ret::Bool{false};
  const int32_t slot = TRY(page_slot(ctx.vm, args[0]));
  if (ctx.vm.heap.slot(static_cast<std::size_t>(slot)).page()) TRY(vm::heap::destroy_page(ctx.vm, slot, ctx.host));
  auto page = ctx.vm.heap.new_page_record();
  *page = vm::page::make_array(script::ain::code_of(script::AinDataType::ArrayInt), -1, 1, 0,
                               script::ain::code_of(script::AinDataType::Int));
  page->values.assign(4, 0);
  TRY(vm::heap::replace_page(ctx.vm.heap, slot, std::move(page)));
  return vm::ret::Bool{true};
}

VmResult<HllRet> load(HllContext& ctx, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(count_error("MainEXFile.Load", 1, 0));
  const int32_t slot = TRY(page_slot(ctx.vm, args[0]));
  const vm::Page* page = ctx.vm.heap.slot(static_cast<std::size_t>(slot)).page();
  return vm::ret::Bool{page && page->values.size() >= 3};
}

}  // namespace

vm::HllLibrary register_main_ex_file_library(const hll::StateHandle& shared) {
  auto lib = vm::HllLibrary::create("MainEXFile");
  auto add = [&](std::string_view name, Fn fn) { lib.add(name, vm::make_hll_function(std::move(fn))); };
  auto full = [](std::string_view name) { return fmt::format("MainEXFile.{}", name); };
  lib.pre_link = std::make_shared<const vm::HllHookFn>([](HllContext&) -> VmResult<void> { return {}; });
  lib.module_init = std::make_shared<const vm::HllHookFn>(module_init(shared));
  lib.module_fini = std::make_shared<const vm::HllHookFn>(module_fini(shared));
  hll::registry::add_warn_const_bool(lib, "ReloadDebugEXFile", false);
  add("AddEXReader", add_reader(shared));
  add("EraseEXReader", erase_reader(shared));
  add("Handle", handle_of_name(shared));
  add("AHandle", element_handle(shared));
  add("A2Handle", cell_handle(shared, Pick::Cell));
  add("IA2Handle", cell_handle(shared, Pick::IntKey));
  add("SA2Handle", cell_handle(shared, Pick::StringKey));
  add("RA2Handle", cell_handle(shared, Pick::Row));
  add("Row", shape(shared, full("Row"), Shape::Row));
  add("Col", shape(shared, full("Col"), Shape::Col));
  add("Type", ask(shared, full("Type"), Pick::Self, Ask::Type));
  add("AType", ask(shared, full("AType"), Pick::Element, Ask::Type));
  add("A2Type", ask(shared, full("A2Type"), Pick::Cell, Ask::Type));
  add("IA2Type", keyed(shared, full("IA2Type"), Pick::IntKey, Want::Type));
  add("SA2Type", keyed(shared, full("SA2Type"), Pick::StringKey, Want::Type));
  add("RA2Type", keyed(shared, full("RA2Type"), Pick::Row, Want::Type));
  add("Exists", ask(shared, full("Exists"), Pick::Self, Ask::Exists));
  add("AExists", ask(shared, full("AExists"), Pick::Element, Ask::Exists));
  add("A2Exists", ask(shared, full("A2Exists"), Pick::Cell, Ask::Exists));
  add("IA2Exists", keyed(shared, full("IA2Exists"), Pick::IntKey, Want::Exists));
  add("SA2Exists", keyed(shared, full("SA2Exists"), Pick::StringKey, Want::Exists));
  add("RA2Exists", keyed(shared, full("RA2Exists"), Pick::Row, Want::Exists));
  // One implementation per prefix; the result argument, not the name, picks
  // the kind of the answer.
  constexpr std::pair<const char*, Pick> kByResult[] = {
      {"Int", Pick::Self},     {"Float", Pick::Self},     {"String", Pick::Self},
      {"AInt", Pick::Element}, {"AFloat", Pick::Element}, {"AString", Pick::Element},
      {"A2Int", Pick::Cell},   {"A2Float", Pick::Cell},   {"A2String", Pick::Cell}};
  for (const auto& [name, pick] : kByResult) add(name, value_by_result(shared, name, pick));
  add("GetColAtFormatName", index_lookup(shared, full("GetColAtFormatName"), Lookup::Column));
  add("GetRowAtIntKey", index_lookup(shared, full("GetRowAtIntKey"), Lookup::IntKey));
  add("GetRowAtStringKey", index_lookup(shared, full("GetRowAtStringKey"), Lookup::StringKey));
  constexpr std::pair<const char*, Pick> kKeyed[] = {
      {"IA2", Pick::IntKey}, {"SA2", Pick::StringKey}, {"RA2", Pick::Row}};
  constexpr std::pair<const char*, Want> kWants[] = {
      {"Int", Want::Int}, {"Float", Want::Float}, {"String", Want::String}};
  for (const auto& [prefix, pick] : kKeyed)
    for (const auto& [kind, want] : kWants) {
      const std::string name = std::string(prefix) + kind;
      add(name, keyed(shared, full(name), pick, want));
    }
  constexpr std::pair<const char*, Names> kNameFamilies[] = {{"Node", Names::Node}, {"EX", Names::Ex}};
  for (const auto& [infix, which] : kNameFamilies) {
    const std::string count = fmt::format("Get{}NameCount", infix), at = fmt::format("Get{}Name", infix),
                      list = fmt::format("Get{}NameList", infix);
    add(count, name_count(shared, count, which));
    add(at, name_at(shared, at, which));
    add(list, name_list(shared, list, which));
  }
  add("Save", save);
  add("Load", load);
  return lib;
}

}  // namespace libs::data_lib
