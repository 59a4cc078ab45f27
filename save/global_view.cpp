// Reading a binary global save in place: the reader's checks in one pass,
// with an index of where each item begins.
#include "save/global_view.h"

#include "core/try.h"
#include "script/ain_type.h"

namespace save {

namespace {

using script::AinDataType;
using script::ain::code_of;

// A read cursor over the payload whose every short read is InvalidSaveFile.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

  // Counts from the start of the span the cursor was given, so a cursor over a subspan gives an
  // offset within it, not in the payload.
  std::size_t pos() const { return m_pos; }
  // Cannot wrap below zero: every read checks what is left before it moves m_pos.
  std::size_t remaining() const { return m_bytes.size() - m_pos; }
  const uint8_t* here() const { return m_bytes.data() + m_pos; }

  SaveResult<int32_t> i32() {
    if (remaining() < 4) return std::unexpected(SaveFileError::invalid());
    int32_t v;
    // Texts of any length stand between the words, so a word can begin at any address; memcpy
    // reads it without asking for alignment.
    std::memcpy(&v, here(), 4);
    m_pos += 4;
    return v;
  }
  SaveResult<uint32_t> u32() { return static_cast<uint32_t>(TRY(i32())); }
  // The bytes up to the next zero byte, which is passed over.
  SaveResult<GlobalSaveView::Text> text() {
    // With nothing left there is no byte to search, and the text fails like one whose zero byte is
    // missing. A zero byte right at the cursor gives an empty text and moves on by one.
    const void* nul = remaining() ? std::memchr(here(), 0, remaining()) : nullptr;
    if (!nul) return std::unexpected(SaveFileError::invalid());
    const auto n = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - here());
    GlobalSaveView::Text t(here(), n);
    m_pos += n + 1;
    return t;
  }
  // n words, passed over after the check that they are there.
  SaveResult<const uint8_t*> words(std::size_t n) {
    // Dividing what is left, instead of multiplying n, keeps a huge n from overflowing. With 10
    // bytes left, 2 words pass and 3 are refused.
    if (n > remaining() / 4) return std::unexpected(SaveFileError::invalid());
    const uint8_t* p = here();
    m_pos += 4 * n;
    return p;
  }
  // A count that is not negative and leaves `unit` bytes for each element.
  SaveResult<std::size_t> count(std::size_t unit) {
    const int32_t n = TRY(i32());
    // The unit is the smallest size an element can have, so passing bounds what the caller
    // reserves but does not prove that the elements are there. With 12 bytes left and a unit of 5,
    // a count of 2 passes and 3 (15 bytes) is refused.
    if (n < 0 || static_cast<std::size_t>(n) * unit > remaining()) return std::unexpected(SaveFileError::invalid());
    return static_cast<std::size_t>(n);
  }

 private:
  std::span<const uint8_t> m_bytes;
  std::size_t m_pos = 0;
};

SaveResult<void> check(bool ok) {
  if (!ok) return std::unexpected(SaveFileError::invalid());
  return {};
}

core::VexlonString text_of(GlobalSaveView::Text t) { return core::VexlonString::from_slice(t); }

}  // namespace

// Reads a copy of the bytes under a budget of its own, so the view does not depend on the caller's
// span afterwards.
SaveResult<GlobalSaveView> GlobalSaveView::read(std::span<const uint8_t> payload) {
  SaveBudget budget(kMaxSaveBuildBytes);
  return read(PayloadBytes::copy_of(payload), budget);
}

SaveResult<GlobalSaveView> GlobalSaveView::read(PayloadBytes payload, SaveBudget& budget) {
  GlobalSaveView v;
  // The payload moves in before anything is read, because every text and word pointer the view
  // hands out points into this buffer. None of them may be used after the view's payload is gone.
  v.m_payload = std::move(payload);
  const std::span<const uint8_t> bytes = v.m_payload.span();
  // Every index is a 32-bit offset.
  TRY(check(bytes.size() <= UINT32_MAX));
  // Called before each reserve, so that an index too large for the budget is refused before its
  // memory is asked for.
  auto take = [&budget](std::size_t items, std::size_t unit) -> SaveResult<void> {
    return check(budget.take(items * unit));
  };
  Cursor r(bytes);
  v.m_key = TRY(r.text());
  v.m_file_kind = TRY(r.u32());
  v.m_version = TRY(r.i32());
  v.m_header_size = TRY(r.u32());
  if (v.m_version != 4 && v.m_version != 5 && v.m_version != 7 && v.m_version != 8)
    return std::unexpected(SaveFileError::unsupported());
  const bool old = v.m_version < 7;
  v.m_ain_global_count = TRY(r.i32());
  // Version 8 has a sixth offset and count, which must be read for the cursor to arrive at the
  // group.
  uint32_t offsets[6] = {};
  int32_t raw[6] = {};
  const int sections = v.m_version == 8 ? 6 : 5;
  for (int i = 0; i < sections; ++i) {
    offsets[i] = TRY(r.u32());
    raw[i] = TRY(r.i32());
  }
  // Must come before the casts below, which would turn a negative count into a huge one.
  for (int i = 0; i < sections; ++i) TRY(check(raw[i] >= 0));
  const GsaveCounts n{static_cast<std::size_t>(raw[0]), static_cast<std::size_t>(raw[1]),
                      static_cast<std::size_t>(raw[2]), static_cast<std::size_t>(raw[3]),
                      static_cast<std::size_t>(raw[4])};
  const std::size_t len = bytes.size();
  // Each count is held to the smallest size its items can have: a global, for one, takes a type, a
  // value and the zero byte of its name, 9 bytes. A payload of 100 bytes can thus claim at most 11
  // globals. This is a rough bound, each section against the whole payload; the reads below find
  // what is really there.
  TRY(check(len >= 8 * n.records && len >= 9 * n.globals && len >= n.strings && len >= 8 * n.arrays &&
            len >= 4 * n.keyvals));
  if (v.m_version >= 5) v.m_group = TRY(r.text());
  // Sections follow one another without a gap: the offset in the header must be just where the
  // section before it ended.
  auto at_section = [&](int i) { return check(r.pos() == offsets[i]); };

  TRY(at_section(0));
  TRY(take(n.records, sizeof(uint32_t)));
  v.m_record_at.reserve(n.records);
  for (std::size_t i = 0; i < n.records; ++i) {
    v.m_record_at.push_back(static_cast<uint32_t>(r.pos()));
    int32_t kind;
    if (old) {
      kind = TRY(r.i32());
      TRY(check(kind == kRecordStruct || kind == kRecordGlobals));
      TRY(r.text());
    } else {
      // From version 7 on this word is the struct definition's index, with -1 for a list of
      // globals. The definitions come last in the payload, so the index is not compared with their
      // number here.
      kind = TRY(r.i32()) == -1 ? kRecordGlobals : kRecordStruct;
    }
    const std::size_t count = TRY(r.count(4));
    const uint8_t* values = TRY(r.words(count));
    // A struct's values are keyval indexes and a global list's are global indexes, so each kind
    // has its own limit. The limits come from the header, since both sections are still ahead.
    const std::size_t limit = kind == kRecordStruct ? n.keyvals : n.globals;
    for (std::size_t j = 0; j < count; ++j) {
      const int32_t w = word_at(values, static_cast<uint32_t>(j));
      TRY(check(w >= 0 && static_cast<std::size_t>(w) < limit));
    }
  }
  TRY(at_section(1));
  TRY(take(n.globals, sizeof(Global)));
  v.m_globals.reserve(n.globals);
  for (std::size_t i = 0; i < n.globals; ++i) {
    Global g;
    g.type = TRY(r.i32());
    g.value = TRY(r.i32());
    g.name = TRY(r.text());
    if (old) TRY(r.i32());
    // The value may refer to a section not yet read, so it is checked against the header's counts.
    TRY(check(value_ok(g.value, value_rule(g.type), n)));
    v.m_globals.push_back(g);
  }
  TRY(at_section(2));
  TRY(take(n.strings + 1, sizeof(uint32_t)));
  v.m_string_at.reserve(n.strings + 1);
  for (std::size_t i = 0; i < n.strings; ++i) {
    v.m_string_at.push_back(static_cast<uint32_t>(r.pos()));
    TRY(r.text());
  }
  // The end entry lets string() find the last length as it does the others, by the next start less
  // one for the zero byte. Strings "ab" and "" at 100 give 100, 103 and 104, hence lengths 2 and
  // 0.
  v.m_string_at.push_back(static_cast<uint32_t>(r.pos()));
  TRY(at_section(3));
  TRY(take(n.arrays, sizeof(uint32_t)));
  v.m_array_at.reserve(n.arrays);
  for (std::size_t i = 0; i < n.arrays; ++i) {
    v.m_array_at.push_back(static_cast<uint32_t>(r.pos()));
    const int32_t rank = TRY(r.i32());
    int32_t inner = 0;
    // The expected number of innermost arrays: the product of every
    // dimension but the innermost, in 32-bit arithmetic.
    int64_t expected = rank < 1 ? 0 : 1;
    // A rank below 1 has no dimension words, and expected stays 0, so its flat-array count must be
    // 0 too.
    if (rank >= 1) {
      const uint8_t* dims = TRY(r.words(static_cast<std::size_t>(rank)));
      for (int32_t d = 0; d < rank; ++d) {
        const int32_t dim = word_at(dims, static_cast<uint32_t>(d));
        TRY(check(dim >= 0));
        if (d == 0) {
          // Dimensions are stored innermost first. For 3, 2, 4 inner is 3 and expected becomes 2 *
          // 4 = 8: eight flat arrays of three elements.
          inner = dim;
        } else {
          expected *= dim;
          // Checked after each factor, so the 64-bit product cannot overflow, and a later
          // dimension of 0 does not rescue a product already too large: 70000 * 70000 is refused
          // whatever follows.
          TRY(check(expected <= INT32_MAX));
        }
      }
    }
    TRY(check(TRY(r.i32()) == expected));
    // Each innermost array takes at least its count word.
    TRY(check(static_cast<std::size_t>(expected) <= r.remaining() / 4));
    for (int64_t f = 0; f < expected; ++f) {
      const int32_t count = TRY(r.i32());
      // Every row must be as long as the innermost dimension, so only rectangular arrays pass.
      TRY(check(count >= 0 && count == inner && static_cast<std::size_t>(count) <= r.remaining() / 4));
      if (old) {
        // Each element carries its own type here, so the rule is looked up for every pair.
        const uint8_t* pairs = TRY(r.words(2 * static_cast<std::size_t>(count)));
        for (int32_t e = 0; e < count; ++e) {
          const int32_t value = word_at(pairs, static_cast<uint32_t>(2 * e));
          const int32_t type = word_at(pairs, static_cast<uint32_t>(2 * e + 1));
          TRY(check(value_ok(value, value_rule(type), n)));
        }
      } else {
        const int32_t type = TRY(r.i32());
        // The cast makes a negative type a large number, so one comparison refuses both ends.
        TRY(check(static_cast<uint32_t>(type) <= 93));
        const uint8_t* values = TRY(r.words(static_cast<std::size_t>(count)));
        // Words of a type that takes any value need no look at all.
        const GsaveValueRule rule = value_rule(type);
        if (rule != GsaveValueRule::AnyWord)
          for (int32_t e = 0; e < count; ++e) TRY(check(value_ok(word_at(values, static_cast<uint32_t>(e)), rule, n)));
      }
    }
  }
  TRY(at_section(4));
  v.m_keyval_count = n.keyvals;
  if (old) {
    TRY(take(n.keyvals, sizeof(uint32_t)));
    v.m_keyval_at.reserve(n.keyvals);
    for (std::size_t i = 0; i < n.keyvals; ++i) {
      // Names make these keyvals differ in length, so each needs its own offset; the fixed words
      // of later versions are found from the first one.
      v.m_keyval_at.push_back(static_cast<uint32_t>(r.pos()));
      const int32_t type = TRY(r.i32());
      const int32_t value = TRY(r.i32());
      TRY(r.text());
      TRY(check(value_ok(value, value_rule(type), n)));
    }
  } else {
    v.m_keyvals_at = r.pos();
    // These words carry no type, so only their presence is checked. What a word may refer to
    // depends on the member's type in the struct definition.
    TRY(r.words(n.keyvals));
    // A definition takes at least its name's zero byte and its field count.
    const std::size_t defs = TRY(r.count(5));
    TRY(take(defs, sizeof(StructDef)));
    v.m_struct_defs.reserve(defs);
    for (std::size_t i = 0; i < defs; ++i) {
      StructDef d;
      d.name = TRY(r.text());
      const std::size_t fields = TRY(r.count(5));
      TRY(take(fields, sizeof(Field)));
      d.fields.reserve(fields);
      for (std::size_t f = 0; f < fields; ++f) {
        Field field;
        field.type = TRY(r.i32());
        field.name = TRY(r.text());
        d.fields.push_back(field);
      }
      v.m_struct_defs.push_back(std::move(d));
    }
  }
  return v;
}

GlobalSaveView::Record GlobalSaveView::record(std::size_t i) const {
  Cursor r(m_payload.span().subspan(m_record_at[i]));
  // Checked when the view was read: every read below is inside the payload.
  Record rec;
  if (names_in_records()) {
    rec.kind = *r.i32();
    rec.name = *r.text();
  } else {
    rec.struct_def = *r.i32();
    rec.kind = rec.struct_def == -1 ? kRecordGlobals : kRecordStruct;
  }
  rec.count = static_cast<uint32_t>(*r.i32());
  rec.values = r.here();
  return rec;
}

GlobalSaveView::Array GlobalSaveView::array(std::size_t i) const {
  const std::size_t at = m_array_at[i];
  Cursor r(m_payload.span().subspan(at));
  Array a;
  a.rank = *r.i32();
  if (a.rank >= 1) a.dims = *r.words(static_cast<std::size_t>(a.rank));
  a.flat_count = static_cast<uint32_t>(*r.i32());
  // The cursor began at the array, so its own offset is added back. An array at 200 with rank 2
  // has 4 + 8 + 4 bytes before its first flat array, which gives 216.
  a.first_flat = at + r.pos();
  return a;
}

// The offset is not checked: it must be the start of a flat array, so a caller takes no more steps
// than flat_count allows, and none when that is 0.
GlobalSaveView::FlatArray GlobalSaveView::flat_at(std::size_t offset) const {
  Cursor r(m_payload.span().subspan(offset));
  FlatArray f;
  f.count = static_cast<uint32_t>(*r.i32());
  f.pairs = names_in_records();
  if (!f.pairs) f.element_type = *r.i32();
  f.elements = r.here();
  return f;
}

std::size_t GlobalSaveView::flat_after(const FlatArray& f) const {
  // Three pairs whose elements begin at 220 end at 220 + 4 * 3 * 2 = 244; three plain words would
  // end at 232.
  return static_cast<std::size_t>(f.elements - m_payload.data.get()) + 4 * std::size_t{f.count} * (f.pairs ? 2 : 1);
}

GlobalSaveView::Keyval GlobalSaveView::keyval(std::size_t i) const {
  Keyval k;
  if (!names_in_records()) {
    // Only the value is known here; the type stays 0 and the name empty, as both belong to the
    // struct definition's field.
    k.value = word_at(m_payload.data.get() + m_keyvals_at, static_cast<uint32_t>(i));
    return k;
  }
  Cursor r(m_payload.span().subspan(m_keyval_at[i]));
  k.type = *r.i32();
  k.value = *r.i32();
  k.name = *r.text();
  return k;
}

// Needs no error path, since read() has already checked every item it goes through.
BinaryGlobalSave GlobalSaveView::to_save() const {
  BinaryGlobalSave s;
  s.key = text_of(m_key);
  s.file_kind = m_file_kind;
  s.version = m_version;
  s.header_size = m_header_size;
  s.ain_global_count = m_ain_global_count;
  if (m_group) s.group = text_of(*m_group);
  const bool old = names_in_records();
  for (std::size_t i = 0; i < record_count(); ++i) {
    const Record r = record(i);
    GsaveRecord rec;
    rec.kind = r.kind;
    if (old)
      rec.name = text_of(r.name);
    else
      rec.struct_def = r.struct_def;
    for (uint32_t j = 0; j < r.count; ++j) rec.values.push_back(r.value(j));
    s.records.push_back(std::move(rec));
  }
  for (const Global& g : m_globals) s.globals.push_back({text_of(g.name), g.type, g.value, 0});
  // The flag of versions 4 and 5 is stored as read: it follows the name.
  if (old)
    for (std::size_t i = 0; i < m_globals.size(); ++i) {
      // The name's span leaves out its zero byte, so one more is added to reach the flag, which
      // read() passed over and so knows to be inside the payload.
      const uint8_t* after = m_globals[i].name.data() + m_globals[i].name.size() + 1;
      s.globals[i].flag = word_at(after, 0);
    }
  for (std::size_t i = 0; i < string_count(); ++i) s.strings.push_back(text_of(string(i)));
  for (std::size_t i = 0; i < array_count(); ++i) {
    const Array a = array(i);
    GsaveArray out;
    out.rank = a.rank;
    for (int32_t d = 0; d < a.rank; ++d) out.dims.push_back(a.dim(d));
    // Flat arrays have no index of their own; each start is found from the end of the one before,
    // so they are visited in order.
    std::size_t at = a.first_flat;
    for (uint32_t f = 0; f < a.flat_count; ++f) {
      const FlatArray flat = flat_at(at);
      GsaveFlatArray fa;
      fa.element_type = flat.element_type;
      for (uint32_t e = 0; e < flat.count; ++e) fa.elements.push_back({flat.value(e), flat.type(e)});
      out.flat_arrays.push_back(std::move(fa));
      at = flat_after(flat);
    }
    s.arrays.push_back(std::move(out));
  }
  for (std::size_t i = 0; i < keyval_count(); ++i) {
    const Keyval k = keyval(i);
    GsaveKeyval kv;
    if (old) kv.name = text_of(k.name);
    kv.type = k.type;
    kv.value = k.value;
    s.keyvals.push_back(std::move(kv));
  }
  for (const StructDef& d : m_struct_defs) {
    GsaveStructDef def{text_of(d.name), {}};
    for (const Field& f : d.fields) def.fields.push_back({text_of(f.name), f.type});
    s.struct_defs.push_back(std::move(def));
  }
  return s;
}

}  // namespace save
