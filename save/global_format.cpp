// Binary global save: builders, writer and reader.
#include "save/global_format.h"

#include "core/buffer.h"
#include "save/reader.h"
#include "script/ain_type.h"

namespace save {

namespace {

using script::AinDataType;
using script::ain::code_of;

// Picks how a saved word is judged from its type code. Strings, structs and arrays hold an index
// into another table of the save, and the types listed under AnyWord hold a plain word with no
// range. A code that is neither listed here nor an array code is refused, so a new scalar type
// must be added to this list before saves holding it will read back, while a new array type
// belongs in is_array_code.
GsaveValueRule rule_of(int32_t code) {
  switch (code) {
    case code_of(AinDataType::String): return GsaveValueRule::StringIndex;
    case code_of(AinDataType::Struct): return GsaveValueRule::RecordIndex;
    case code_of(AinDataType::Void):
    case code_of(AinDataType::Int):
    case code_of(AinDataType::Float):
    case code_of(AinDataType::RefInt):
    case code_of(AinDataType::RefFloat):
    case code_of(AinDataType::RefString):
    case code_of(AinDataType::RefStruct):
    case code_of(AinDataType::RefArrayInt):
    case code_of(AinDataType::RefArrayFloat):
    case code_of(AinDataType::RefArrayString):
    case code_of(AinDataType::RefArrayStruct):
    case code_of(AinDataType::FuncType):
    case code_of(AinDataType::RefFuncType):
    case code_of(AinDataType::RefArrayFuncType):
    case code_of(AinDataType::Bool):
    case code_of(AinDataType::RefBool):
    case code_of(AinDataType::RefArrayBool):
    case code_of(AinDataType::LongInt):
    case code_of(AinDataType::RefLongInt):
    case code_of(AinDataType::RefArrayLongInt):
    case code_of(AinDataType::Delegate):
    case code_of(AinDataType::RefDelegate):
    case code_of(AinDataType::RefArrayDelegate):
    case code_of(AinDataType::RefArray):
    case code_of(AinDataType::Enum2):
    case code_of(AinDataType::Enum):
    case code_of(AinDataType::RefEnum): return GsaveValueRule::AnyWord;
    default: return is_array_code(code) ? GsaveValueRule::ArrayIndex : GsaveValueRule::Refused;
  }
}

// Called for every value a save holds; the rule is looked up in place rather
// than through the exported function, which the compiler keeps as a call.
SaveResult<void> check_value(int32_t value, int32_t type, const GsaveCounts& n) {
  // The counts come from the header, so an index can be checked before the table it points into
  // has been read.
  if (!value_ok(value, rule_of(type), n)) return std::unexpected(SaveFileError::invalid());
  return {};
}

// An absent text and an empty one both become a single zero byte, so the difference between them
// does not survive a write and a read.
void write_text(core::BufferWriter& w, const std::optional<core::VexlonString>& s) {
  if (s)
    w.write_cstring(s->bytes());
  else
    w.write_u8(0);
}

// The expected number of innermost arrays: the product of every dimension but
// the innermost, in 32-bit arithmetic.
SaveResult<int32_t> flat_count(int32_t rank, std::span<const int32_t> dims) {
  // A rank below 1 has no dimensions and expects no innermost arrays at all.
  if (rank < 1) return 0;
  int64_t n = 1;
  // Starts at 1 because dims[0] is the innermost dimension, the length of each flat array.
  // Dimensions {3, 2, 4} give 2 * 4 = 8 flat arrays of 3 elements each.
  for (std::size_t i = 1; i < dims.size(); ++i) {
    n *= dims[i];
    // Checked after each step, so two factors below 2^31 meet in 64 bits and cannot overflow. With
    // outer dimensions 65536, 65536 and 0 the product reaches 2^32 at the second one and is
    // refused, even though the zero would have brought it to nothing.
    if (n > INT32_MAX) return std::unexpected(SaveFileError::invalid());
  }
  return static_cast<int32_t>(n);
}

}  // namespace

GsaveValueRule value_rule(int32_t code) { return rule_of(code); }

bool is_array_code(int32_t code) {
  switch (code) {
    case code_of(AinDataType::ArrayInt):
    case code_of(AinDataType::ArrayFloat):
    case code_of(AinDataType::ArrayString):
    case code_of(AinDataType::ArrayStruct):
    case code_of(AinDataType::ArrayFuncType):
    case code_of(AinDataType::ArrayBool):
    case code_of(AinDataType::ArrayLongInt):
    case code_of(AinDataType::ArrayDelegate):
    case code_of(AinDataType::Array): return true;
    default: return false;
  }
}

// The version is settled here, before anything is added, because add_string, init_globals and the
// writer all choose their form by it.
BinaryGlobalSave BinaryGlobalSave::make(int32_t version, core::VexlonString key, int32_t ain_global_count,
                                        const core::VexlonString* group) {
  BinaryGlobalSave s;
  s.version = version;
  s.key = std::move(key);
  // The size counts the four words from the file kind to the global count and the section table,
  // without the key or the group: 16 + 5 * 8 = 56, and 64 with version 8's sixth entry.
  s.header_size = version == 8 ? 64 : 56;
  s.ain_global_count = ain_global_count;
  // From version 5 the group is set even when none is given, as an empty text; version 4 leaves it
  // unset, and the writer puts no group in the file.
  if (version >= 5) s.group = group ? *group : core::VexlonString();
  return s;
}

// Appends the record that lists the globals, its values simply 0 to n - 1, and replaces the
// globals with n blank entries. Every call appends another such record, and entries filled in
// earlier are lost.
void BinaryGlobalSave::init_globals(std::size_t n) {
  GsaveRecord list;
  list.kind = kRecordGlobals;
  if (names_in_records()) list.name = core::VexlonString();
  for (std::size_t i = 0; i < n; ++i) list.values.push_back(static_cast<int32_t>(i));
  records.push_back(std::move(list));
  globals.assign(n, GsaveGlobal{core::VexlonString(), 0, 0, names_in_records() ? 1 : 0});
}

// The index returned is the record's place in the file's table, and it is what a value of a struct
// type holds. Records must therefore keep their order once an index has been handed out.
int32_t BinaryGlobalSave::add_record(GsaveRecord record) {
  records.push_back(std::move(record));
  return static_cast<int32_t>(records.size() - 1);
}

// The index belongs in the values of a struct record, which the reader checks against the number
// of keyvals.
int32_t BinaryGlobalSave::add_keyval(GsaveKeyval keyval) {
  keyvals.push_back(std::move(keyval));
  return static_cast<int32_t>(keyvals.size() - 1);
}

// From version 7 an empty text takes no place in the table and is named by kEmptyStringIndex;
// older versions store it like any other. Equal texts are not merged, so each call with a text to
// store adds an entry.
int32_t BinaryGlobalSave::add_string(core::VexlonString text) {
  if (version >= 7 && text.is_empty()) return kEmptyStringIndex;
  strings.push_back(std::move(text));
  return static_cast<int32_t>(strings.size() - 1);
}

int32_t BinaryGlobalSave::add_array(GsaveArray array) {
  arrays.push_back(std::move(array));
  return static_cast<int32_t>(arrays.size() - 1);
}

// Searches from the front, so the first of several definitions with the same name wins. The index
// found is what a record's struct_def holds from version 7.
std::optional<int32_t> BinaryGlobalSave::find_struct_def(const core::VexlonString& name) const {
  for (std::size_t i = 0; i < struct_defs.size(); ++i)
    if (struct_defs[i].name == name) return static_cast<int32_t>(i);
  return std::nullopt;
}

// Does not look for a definition of the same name; a caller that wants one per struct asks
// find_struct_def first.
int32_t BinaryGlobalSave::add_struct_def(GsaveStructDef def) {
  struct_defs.push_back(std::move(def));
  return static_cast<int32_t>(struct_defs.size() - 1);
}

// Lays the save out in one pass: key, header words, section table, group, then the sections in the
// table's order with nothing between them. Versions below 7 keep names and types beside each item,
// while later ones keep them once in the struct definitions at the end. The values are written as
// they stand, with no check of indexes or types, so a bad one shows only when the save is read.
std::vector<uint8_t> write_global_save(const BinaryGlobalSave& s) {
  const bool old = s.version < 7;
  core::BufferWriter w;
  w.write_cstring(s.key.bytes());
  w.write_u32(s.file_kind);
  w.write_i32(s.version);
  w.write_u32(s.header_size);
  w.write_i32(s.ain_global_count);
  // Offsets are filled in as each section begins.
  const std::size_t table = w.pos();
  // The order here is the order of the section numbers given to begin_section and of the reader's
  // counts; all three must change together.
  const int32_t counts[5] = {static_cast<int32_t>(s.records.size()), static_cast<int32_t>(s.globals.size()),
                             static_cast<int32_t>(s.strings.size()), static_cast<int32_t>(s.arrays.size()),
                             static_cast<int32_t>(s.keyvals.size())};
  for (int32_t c : counts) {
    w.write_u32(0);
    w.write_i32(c);
  }
  // The sixth entry has a count of zero, and its offset is filled in at the very end.
  if (s.version == 8) {
    w.write_u32(0);
    w.write_i32(0);
  }
  if (s.version >= 5) write_text(w, s.group);
  // Goes back to entry i, eight bytes apart from the table's start, writes the current position
  // over the zero put there, and returns to the end. Without the return, the section would
  // overwrite the table.
  auto begin_section = [&](int i) {
    const std::size_t here = w.pos();
    w.set_pos(table + static_cast<std::size_t>(i) * 8);
    w.write_u32(static_cast<uint32_t>(here));
    w.set_pos(here);
  };

  begin_section(0);
  for (const GsaveRecord& r : s.records) {
    if (old) {
      w.write_i32(r.kind);
      write_text(w, r.name);
    } else {
      // No kind is written in this form: the reader takes -1 as the list of globals and any other
      // number as a struct record.
      w.write_i32(r.struct_def);
    }
    w.write_i32(static_cast<int32_t>(r.values.size()));
    for (int32_t v : r.values) w.write_i32(v);
  }
  begin_section(1);
  for (const GsaveGlobal& g : s.globals) {
    w.write_i32(g.type);
    w.write_i32(g.value);
    w.write_cstring(g.name.bytes());
    if (old) w.write_i32(g.flag);
  }
  begin_section(2);
  for (const core::VexlonString& t : s.strings) w.write_cstring(t.bytes());
  begin_section(3);
  for (const GsaveArray& a : s.arrays) {
    w.write_i32(a.rank);
    if (a.rank >= 1)
      for (int32_t d : a.dims) w.write_i32(d);
    w.write_i32(static_cast<int32_t>(a.flat_arrays.size()));
    for (const GsaveFlatArray& f : a.flat_arrays) {
      w.write_i32(static_cast<int32_t>(f.elements.size()));
      // The old form gives every element its own type, the newer one gives a single type for the
      // whole flat array. Three elements take 4 + 3 * 8 = 28 bytes in the old form and 4 + 4 + 3 *
      // 4 = 20 in the new. From version 7 each element's own type is dropped, so it must agree
      // with element_type.
      if (old) {
        for (const GsaveElement& e : f.elements) {
          w.write_i32(e.value);
          w.write_i32(e.type);
        }
      } else {
        w.write_i32(f.element_type);
        for (const GsaveElement& e : f.elements) w.write_i32(e.value);
      }
    }
  }
  begin_section(4);
  for (const GsaveKeyval& k : s.keyvals) {
    if (old) {
      w.write_i32(k.type);
      w.write_i32(k.value);
      write_text(w, k.name);
    } else {
      w.write_i32(k.value);
    }
  }
  // The definitions have no entry in the section table; they are found only by following straight
  // after the last keyval.
  if (!old) {
    w.write_i32(static_cast<int32_t>(s.struct_defs.size()));
    for (const GsaveStructDef& d : s.struct_defs) {
      w.write_cstring(d.name.bytes());
      w.write_i32(static_cast<int32_t>(d.fields.size()));
      for (const GsaveField& f : d.fields) {
        w.write_i32(f.type);
        w.write_cstring(f.name.bytes());
      }
    }
  }
  // Nothing follows, so this offset equals the size of the whole payload.
  if (s.version == 8) begin_section(5);
  return w.take();
}

SaveResult<BinaryGlobalSave> read_global_save(std::span<const uint8_t> payload) {
  SaveBudget budget(kMaxSaveBuildBytes);
  return read_global_save(payload, budget);
}

// Reads the payload front to back without seeking and gives up at the first thing that does not
// fit. Memory is charged to the budget, which the caller may share with other work, because a few
// bytes of file can stand for a much larger object in memory.
SaveResult<BinaryGlobalSave> read_global_save(std::span<const uint8_t> payload, SaveBudget& budget) {
  SaveReader r(payload);
  BinaryGlobalSave s;
  // Each table's records are counted when their room is reserved, and the
  // words and texts of each item as it is read (see held in the header).
  auto take = [&budget](std::size_t bytes) -> SaveResult<void> {
    if (!budget.take(bytes)) return std::unexpected(SaveFileError::invalid());
    return {};
  };
  s.key = TRY(r.text());
  s.file_kind = TRY(r.u32());
  s.version = TRY(r.i32());
  s.header_size = TRY(r.u32());
  // The version has to be known before the table is read, since it decides whether there are five
  // entries or six.
  if (s.version != 4 && s.version != 5 && s.version != 7 && s.version != 8)
    return std::unexpected(SaveFileError::unsupported());
  const bool old = s.version < 7;
  s.ain_global_count = TRY(r.i32());
  uint32_t offsets[6] = {};
  int32_t raw_counts[6] = {};
  const int sections = s.version == 8 ? 6 : 5;
  for (int i = 0; i < sections; ++i) {
    offsets[i] = TRY(r.u32());
    raw_counts[i] = TRY(r.i32());
  }
  // Plausibility before anything is reserved: each entry takes at least this
  // many bytes of the payload.
  for (int i = 0; i < sections; ++i)
    if (raw_counts[i] < 0) return std::unexpected(SaveFileError::invalid());
  const std::size_t len = payload.size();
  // The casts rely on the check for negative counts just before; -1 would otherwise become an
  // enormous size.
  GsaveCounts n{static_cast<std::size_t>(raw_counts[0]), static_cast<std::size_t>(raw_counts[1]),
                static_cast<std::size_t>(raw_counts[2]), static_cast<std::size_t>(raw_counts[3]),
                static_cast<std::size_t>(raw_counts[4])};
  // The least sizes are those of the smallest form: a record is two words, a global two words and
  // its name's zero byte, a string its zero byte, an array its rank and count, a keyval one word.
  // A payload of 1000 bytes can thus claim at most 125 records. Each table is measured against the
  // whole payload by itself, not against what the others leave.
  if (len < 8 * n.records || len < 9 * n.globals || len < n.strings || len < 8 * n.arrays || len < 4 * n.keyvals)
    return std::unexpected(SaveFileError::invalid());
  if (s.version >= 5) s.group = TRY(r.text());
  auto at_section = [&](int i) -> SaveResult<void> {
    // The offsets are only compared with where reading has arrived, never jumped to, so gaps,
    // overlaps and sections in another order are refused.
    if (r.pos() != offsets[i]) return std::unexpected(SaveFileError::invalid());
    return {};
  };

  TRY(at_section(0));
  TRY(take(n.records * sizeof(GsaveRecord)));
  s.records.reserve(n.records);
  for (std::size_t i = 0; i < n.records; ++i) {
    GsaveRecord rec;
    if (old) {
      rec.kind = TRY(r.i32());
      if (rec.kind != kRecordStruct && rec.kind != kRecordGlobals) return std::unexpected(SaveFileError::invalid());
      rec.name = TRY(r.text());
      TRY(take(held::text(rec.name)));
    } else {
      rec.struct_def = TRY(r.i32());
      rec.kind = rec.struct_def == -1 ? kRecordGlobals : kRecordStruct;
    }
    const std::size_t values = TRY(r.count(4));
    TRY(take(values * sizeof(int32_t)));
    rec.values = TRY(r.words(values));
    // A struct record points at keyvals and the globals record at globals, both of which come
    // later in the payload, so the limits are the header's counts.
    const std::size_t limit = rec.kind == kRecordStruct ? n.keyvals : n.globals;
    for (int32_t v : rec.values)
      if (v < 0 || static_cast<std::size_t>(v) >= limit) return std::unexpected(SaveFileError::invalid());
    s.records.push_back(std::move(rec));
  }
  TRY(at_section(1));
  TRY(take(n.globals * sizeof(GsaveGlobal)));
  s.globals.reserve(n.globals);
  for (std::size_t i = 0; i < n.globals; ++i) {
    GsaveGlobal g;
    g.type = TRY(r.i32());
    g.value = TRY(r.i32());
    g.name = TRY(r.text());
    TRY(take(held::text(g.name.size())));
    if (old) g.flag = TRY(r.i32());
    TRY(check_value(g.value, g.type, n));
    s.globals.push_back(std::move(g));
  }
  TRY(at_section(2));
  TRY(take(n.strings * sizeof(core::VexlonString)));
  s.strings.reserve(n.strings);
  for (std::size_t i = 0; i < n.strings; ++i) {
    s.strings.push_back(TRY(r.text()));
    TRY(take(held::text(s.strings.back().size())));
  }
  TRY(at_section(3));
  TRY(take(n.arrays * sizeof(GsaveArray)));
  s.arrays.reserve(n.arrays);
  for (std::size_t i = 0; i < n.arrays; ++i) {
    GsaveArray a;
    a.rank = TRY(r.i32());
    if (a.rank >= 1) {
      TRY(take(static_cast<std::size_t>(a.rank) * sizeof(int32_t)));
      a.dims = TRY(r.words(static_cast<std::size_t>(a.rank)));
      for (int32_t d : a.dims)
        if (d < 0) return std::unexpected(SaveFileError::invalid());
    }
    const int32_t expected = TRY(flat_count(a.rank, a.dims));
    // The stored count is redundant and must match the product of the outer dimensions exactly.
    if (TRY(r.i32()) != expected) return std::unexpected(SaveFileError::invalid());
    // Each innermost array takes at least its count word.
    if (static_cast<std::size_t>(expected) > r.remaining() / 4) return std::unexpected(SaveFileError::invalid());
    TRY(take(static_cast<std::size_t>(expected) * sizeof(GsaveFlatArray)));
    a.flat_arrays.reserve(static_cast<std::size_t>(expected));
    for (int32_t f = 0; f < expected; ++f) {
      GsaveFlatArray flat;
      const int32_t count = TRY(r.i32());
      // Reading dims[0] is sound because this loop runs only when expected is above zero, which
      // needs a rank of at least 1. Every innermost array must have the full innermost length, so
      // ragged arrays are refused.
      if (count < 0 || count != a.dims[0] || static_cast<std::size_t>(count) > r.remaining() / 4)
        return std::unexpected(SaveFileError::invalid());
      TRY(take(held::elements(static_cast<std::size_t>(count))));
      flat.elements.reserve(static_cast<std::size_t>(count));
      if (old) {
        for (int32_t e = 0; e < count; ++e) {
          GsaveElement el;
          el.value = TRY(r.i32());
          el.type = TRY(r.i32());
          TRY(check_value(el.value, el.type, n));
          flat.elements.push_back(el);
        }
      } else {
        flat.element_type = TRY(r.i32());
        // The cast to unsigned covers negative codes as well: -1 becomes 4294967295 and is
        // refused. The check stands apart from check_value because a flat array without elements
        // never reaches that one.
        if (static_cast<uint32_t>(flat.element_type) > 93) return std::unexpected(SaveFileError::invalid());
        for (int32_t e = 0; e < count; ++e) {
          // The shared type is copied into each element, so that both forms look the same in
          // memory.
          GsaveElement el{TRY(r.i32()), flat.element_type};
          TRY(check_value(el.value, el.type, n));
          flat.elements.push_back(el);
        }
      }
      a.flat_arrays.push_back(std::move(flat));
    }
    s.arrays.push_back(std::move(a));
  }
  TRY(at_section(4));
  TRY(take(n.keyvals * sizeof(GsaveKeyval)));
  s.keyvals.reserve(n.keyvals);
  for (std::size_t i = 0; i < n.keyvals; ++i) {
    GsaveKeyval k;
    if (old) {
      k.type = TRY(r.i32());
      k.value = TRY(r.i32());
      k.name = TRY(r.text());
      TRY(take(held::text(k.name)));
      TRY(check_value(k.value, k.type, n));
    } else {
      // A keyval of this form has no type beside it to choose a rule by, so check_value runs only
      // for the older one.
      k.value = TRY(r.i32());
    }
    s.keyvals.push_back(std::move(k));
  }
  if (!old) {
    // A definition takes at least its name's zero byte and its field count.
    const std::size_t defs = TRY(r.count(5));
    TRY(take(defs * sizeof(GsaveStructDef)));
    s.struct_defs.reserve(defs);
    for (std::size_t i = 0; i < defs; ++i) {
      GsaveStructDef d;
      d.name = TRY(r.text());
      TRY(take(held::text(d.name.size())));
      // A field takes at least five bytes, its type word and its name's zero byte.
      const std::size_t fields = TRY(r.count(5));
      TRY(take(fields * sizeof(GsaveField)));
      d.fields.reserve(fields);
      for (std::size_t f = 0; f < fields; ++f) {
        GsaveField field;
        field.type = TRY(r.i32());
        field.name = TRY(r.text());
        TRY(take(held::text(field.name.size())));
        d.fields.push_back(std::move(field));
      }
      s.struct_defs.push_back(std::move(d));
    }
  }
  return s;
}

}  // namespace save
