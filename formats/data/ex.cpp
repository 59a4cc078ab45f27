// EX data files: container, value stream, field definitions, tables and trees.
#include "formats/data/ex.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/format_constants.h"
#include "core/try.h"
#include "core/zlib.h"

namespace data::ex {

using core::CoreError;

namespace {

// Reads EX files into blocks of nested values, measures the memory they hold and finds blocks by
// name and type. load runs read_container, which checks the tags and restores the stream, then
// read_blocks, which walks it with one Cursor. read_value_into dispatches on the kind, and tables,
// lists and trees recurse through it with a growing depth. The Cursor carries the read position
// and also the order of table counts, so what one table settles applies to those read after it.
// Declared sizes are compared with the bytes really consumed.
constexpr const char* kContext = "ex";

CoreError ex_error(std::string message) { return CoreError::format(kContext, std::move(message)); }

// Bounds the recursion of containers, fields and trees, so that deeply nested data ends in an
// error and not in an exhausted stack. A depth equal to kMaxNesting still passes.
CoreResult<void> check_depth(const Cursor& cur, uint32_t depth) {
  if (depth > kMaxNesting)
    return std::unexpected(
        ex_error(fmt::format("values nested deeper than {} levels at offset 0x{:x}", kMaxNesting, cur.buf.pos())));
  return {};
}

// Storage reserved for a declared count: never more entries than the bytes
// left could describe at `min_size` bytes each.
std::size_t capped(uint64_t count, const Cursor& cur, std::size_t min_size) {
  // A count of 1000000 with 80 bytes left and min_size 8 reserves 10 entries. Only the reservation
  // is capped; the reading loops still follow the declared count and fail when the data runs out.
  return static_cast<std::size_t>(std::min<uint64_t>(count, cur.buf.remaining() / min_size));
}

// Reads of the value stream. Tables hold most of a file's values, so the
// common path is a bounds check and a load; errors are built only when the
// data ends, with the same texts as the Buffer's own reads.
[[gnu::always_inline]] inline CoreResult<uint32_t> get_u32(core::Buffer& b) {
  if (b.remaining() < 4) [[unlikely]]
    return std::unexpected(CoreError::unexpected_eof(b.pos(), 4, b.remaining()));
  const uint32_t v = core::u32_at(b.data(), b.pos());
  b.seek(b.pos() + 4);
  return v;
}
[[gnu::always_inline]] inline CoreResult<int32_t> get_i32(core::Buffer& b) {
  return static_cast<int32_t>(TRY(get_u32(b)));
}
[[gnu::always_inline]] inline CoreResult<float> get_f32(core::Buffer& b) {
  // The four bytes are the float's bit pattern, not an integer to convert.
  return std::bit_cast<float>(TRY(get_u32(b)));
}
// Reads a signed 32-bit length and that many bytes. The result is a view into the stream, valid
// only as long as the stream; a length of zero gives an empty view.
[[gnu::always_inline]] inline CoreResult<Bytes> get_pascal(core::Buffer& b) {
  const int32_t n = TRY(get_i32(b));
  if (n < 0) [[unlikely]]
    return std::unexpected(CoreError::format("buffer", fmt::format("negative pascal string length {}", n)));
  // The cast is sound only because negative lengths were rejected just above.
  if (b.remaining() < static_cast<uint32_t>(n)) [[unlikely]]
    return std::unexpected(CoreError::unexpected_eof(b.pos(), static_cast<uint32_t>(n), b.remaining()));
  Bytes bytes = b.data().subspan(b.pos(), static_cast<uint32_t>(n));
  b.seek(b.pos() + static_cast<uint32_t>(n));
  return bytes;
}
inline CoreResult<VexlonString> get_string(core::Buffer& b) { return VexlonString::from_slice(TRY(get_pascal(b))); }

[[gnu::always_inline]] inline CoreResult<ExValueType> get_kind(Cursor& cur) {
  // Taken before the read, so the error names where the code starts and not where it ends.
  const std::size_t at = cur.buf.pos();
  const int32_t code = TRY(get_i32(cur.buf));
  // This range check is what makes the cast valid, and the switches on the kind rely on it.
  if (code < 1 || code > 6) [[unlikely]]
    return std::unexpected(ex_error(fmt::format("unknown ExValueType {} at offset 0x{:x}", code, at)));
  return static_cast<ExValueType>(code);
}

// Makes the string where the variant constructs it: the factory's result
// initialises the alternative directly instead of being moved into it, which
// saves a reference-count round trip on the shared empty string per cell.
struct StringFrom {
  Bytes bytes;
  operator VexlonString() const { return VexlonString::from_slice(bytes); }
};

// Each item is a kind, a size and a value. The size counts the value's bytes alone, so an Int item
// must declare 4.
CoreResult<void> read_list(Cursor& cur, uint32_t depth, ExList& items) {
  const uint32_t count = TRY(get_u32(cur.buf));
  // Kind and size take 8 bytes, the least an item can occupy.
  items.reserve(capped(count, cur, 8));
  for (uint32_t i = 0; i < count; ++i) {
    ExValueType kind = TRY(get_kind(cur));
    const uint32_t size = TRY(get_u32(cur.buf));
    const std::size_t start = cur.buf.pos();
    ExListItem& item = items.emplace_back();
    item.size = size;
    // No fields are handed down, so a table inside a list must bring its own definitions.
    TRY(read_value_into(cur, kind, nullptr, depth + 1, item.value));
    const std::size_t consumed = cur.buf.pos() - start;
    if (consumed != size)
      return std::unexpected(
          ex_error(fmt::format("incorrect size for list item: expected {}, consumed {}", size, consumed)));
  }
  return {};
}

// A table either takes over the subfields of the column it sits in or starts with its own field
// definitions. When fields are inherited the stream holds no definitions here, so reading a count
// would put every later read out of step.
CoreResult<void> read_table(Cursor& cur, const ExFieldList& inherited, uint32_t depth, ExTable& table) {
  if (inherited && !inherited->empty()) {
    table.fields = inherited;
    table.inherited = true;
  } else {
    const uint32_t count = TRY(get_u32(cur.buf));
    std::vector<ExField> fields;
    fields.reserve(capped(count, cur, 16));
    for (uint32_t i = 0; i < count; ++i) fields.push_back(TRY(read_field(cur, depth + 1)));
    // The list is shared and const because nested tables may point into it and must find it
    // unchanged.
    table.fields = std::make_shared<const std::vector<ExField>>(std::move(fields));
  }
  return read_table_body(cur, table, depth);
}

}  // namespace

const char* type_name(ExValueType type) {
  switch (type) {
    case ExValueType::Int: return "Int";
    case ExValueType::Float: return "Float";
    case ExValueType::String: return "String";
    case ExValueType::Table: return "Table";
    case ExValueType::List: return "List";
    case ExValueType::Tree: return "Tree";
  }
  return "?";
}

// Only the two tags are compared; the four bytes between them are not judged.
bool matches(Bytes b) {
  return b.size() >= 12 && std::memcmp(b.data(), "HEAD", 4) == 0 && std::memcmp(b.data() + 8, "EXTF", 4) == 0;
}

// Checks the tags in file order and returns the inflated stream with the block count. The stream
// is not parsed here.
CoreResult<Container> read_container(Bytes b) {
  // Needs four bytes at the given offset, so each use comes after a size check that covers them.
  auto tag = [&](std::size_t at) { return std::vector<uint8_t>(b.begin() + at, b.begin() + at + 4); };
  if (b.size() < 4) return std::unexpected(CoreError::unexpected_eof(0, 4, b.size()));
  if (std::memcmp(b.data(), "HEAD", 4) != 0) return std::unexpected(CoreError::invalid_magic("HEAD", tag(0)));
  // The length is checked field by field, so the error gives the offset of the first field that is
  // cut off.
  if (b.size() < 8) return std::unexpected(CoreError::unexpected_eof(4, 4, b.size() - 4));
  if (b.size() < 12) return std::unexpected(CoreError::unexpected_eof(8, 4, b.size() - 8));
  if (std::memcmp(b.data() + 8, "EXTF", 4) != 0) return std::unexpected(CoreError::invalid_magic("EXTF", tag(8)));
  core::Buffer buf(b);
  buf.seek(12);
  // The word at offset 12 is read and dropped, which moves the buffer to the block count at 16.
  TRY(buf.read_u32());
  const uint32_t blocks = TRY(buf.read_u32());
  Bytes data_tag = TRY(buf.read_bytes(4));
  if (std::memcmp(data_tag.data(), "DATA", 4) != 0)
    return std::unexpected(CoreError::invalid_magic("DATA", {data_tag.begin(), data_tag.end()}));
  const uint32_t stored = TRY(buf.read_u32());
  const uint32_t inflated = TRY(buf.read_u32());
  Bytes payload = TRY(buf.read_bytes(stored));
  std::vector<uint8_t> zlib_bytes(payload.begin(), payload.end());
  const auto& table = core::format_constants::kExPayloadByteTablePlaceholder;
  // Each stored byte is replaced by the table entry at its value. This must happen before
  // inflating, as zlib can only read the mapped bytes, and it works on a copy because payload is a
  // view of the input.
  for (uint8_t& b : zlib_bytes) b = table[b];
  std::vector<uint8_t> stream = TRY(core::zlib::inflate_exact(zlib_bytes, inflated));
  return Container{std::move(stream), blocks};
}

CoreResult<ExFile> load(Bytes bytes) {
  Container c = TRY(read_container(bytes));
  return read_blocks(c.stream, c.block_count);
}

// Reads the declared number of blocks one after another. A block's size covers its name and value
// but not the kind and size fields: a 4-letter name takes 4 + 4 bytes and an Int value 4, so the
// size must be 12. Bytes after the last block are not examined.
CoreResult<ExFile> read_blocks(Bytes stream, uint32_t block_count) {
  Cursor cur{core::Buffer(stream)};
  ExFile file;
  // Kind, size and name length take 12 bytes, the least a block can occupy.
  file.blocks.reserve(capped(block_count, cur, 12));
  for (uint32_t i = 0; i < block_count; ++i) {
    ExValueType kind = TRY(get_kind(cur));
    const uint32_t size = TRY(get_u32(cur.buf));
    if (cur.buf.remaining() < size)
      return std::unexpected(CoreError::unexpected_eof(cur.buf.pos(), size, cur.buf.remaining()));
    const std::size_t start = cur.buf.pos();
    ExBlock& block = file.blocks.emplace_back();
    block.size = size;
    block.name = TRY(get_string(cur.buf));
    TRY(read_value_into(cur, kind, nullptr, 0, block.value));
    const std::size_t consumed = cur.buf.pos() - start;
    if (consumed != size)
      return std::unexpected(ex_error(fmt::format("incorrect block size: expected {}, consumed {}", size, consumed)));
  }
  return file;
}

CoreResult<ExValueType> read_kind(Cursor& cur) { return get_kind(cur); }

CoreResult<ExValue> read_value(Cursor& cur, ExValueType kind, const ExFieldList& inherited, uint32_t depth) {
  ExValue v;
  TRY(read_value_into(cur, kind, inherited, depth, v));
  return v;
}

// Builds the value inside out, so large tables and lists are not moved afterwards. If a table or
// list fails midway, out keeps the part already read, and callers must drop it.
CoreResult<void> read_value_into(Cursor& cur, ExValueType kind, const ExFieldList& inherited, uint32_t depth,
                                 ExValue& out) {
  switch (kind) {
    case ExValueType::Int: out.v.emplace<int32_t>(TRY(get_i32(cur.buf))); return {};
    case ExValueType::Float: out.v.emplace<float>(TRY(get_f32(cur.buf))); return {};
    case ExValueType::String: out.v.emplace<VexlonString>(StringFrom{TRY(get_pascal(cur.buf))}); return {};
    default: break;
  }
  // Numbers and strings have returned by now. They cannot nest, so the depth limit concerns
  // containers only.
  TRY(check_depth(cur, depth));
  switch (kind) {
    case ExValueType::Table: return read_table(cur, inherited, depth, *out.v.emplace<Boxed<ExTable>>());
    case ExValueType::List: return read_list(cur, depth, *out.v.emplace<Boxed<ExList>>());
    default: {
      // The node is read first and then moved into place: a tree is not a
      // table cell's common case.
      out.v.emplace<Boxed<ExTreeNode>>(TRY(read_tree(cur, depth)));
      return {};
    }
  }
}

// Reads a definition in stream order: kind, name, two flags, the default if the first flag is set,
// and for tables the subfields. Lists and trees are refused as column types.
CoreResult<ExField> read_field(Cursor& cur, uint32_t depth) {
  TRY(check_depth(cur, depth));
  const std::size_t at = cur.buf.pos();
  ExField field;
  field.kind = TRY(get_kind(cur));
  if (field.kind == ExValueType::List || field.kind == ExValueType::Tree)
    return std::unexpected(ex_error(fmt::format("invalid field type {} at offset 0x{:x}", type_name(field.kind), at)));
  field.name = TRY(get_string(cur.buf));
  field.has_default = TRY(get_u32(cur.buf)) != 0;
  field.extra_flag = TRY(get_u32(cur.buf)) != 0;
  // The default has the field's own kind, and no kind is stored in front of it. A table default
  // gets no inherited fields, so it carries its own definitions.
  if (field.has_default) field.default_value = Boxed<ExValue>(TRY(read_value(cur, field.kind, nullptr, depth + 1)));
  if (field.kind == ExValueType::Table) {
    const uint32_t count = TRY(get_u32(cur.buf));
    // Up to 255 subfields are accepted. Together with the depth check this bounds each level of
    // the recursion.
    if (count >= 256)
      return std::unexpected(ex_error(fmt::format("too many subfields ({}) at offset 0x{:x}", count, cur.buf.pos())));
    // Kind, name length and two flags make 16 bytes, the least a field can occupy.
    field.subfields.reserve(capped(count, cur, 16));
    for (uint32_t i = 0; i < count; ++i) field.subfields.push_back(TRY(read_field(cur, depth + 1)));
  }
  return field;
}

// Expects table.fields to be set already. The stream holds a row count and a column count without
// saying which comes first, so the order is worked out from the number of fields and remembered in
// the cursor.
CoreResult<void> read_table_body(Cursor& cur, ExTable& table, uint32_t depth) {
  const auto& fields = *table.fields;
  const uint64_t f = fields.size();
  const uint32_t a = TRY(get_u32(cur.buf));
  const uint32_t b = TRY(get_u32(cur.buf));
  auto mismatch = [&](uint32_t columns) {
    return std::unexpected(
        ex_error(fmt::format("number of fields ({}) doesn't match number of columns ({})", f, columns)));
  };
  uint32_t rows = 0;
  switch (cur.order) {
    case TableOrder::RowsFirst:
      if (b != f) return mismatch(b);
      rows = a;
      break;
    case TableOrder::ColumnsFirst:
      if (a != f) return mismatch(a);
      rows = b;
      break;
    case TableOrder::Undecided:
      // With 3 fields, counts 3 and 10 mean 10 rows and settle ColumnsFirst, while 10 and 3 also
      // mean 10 rows but settle RowsFirst. Counts 3 and 3 give 3 rows either way, so the order
      // stays open for a later table.
      if (a == f) {
        rows = b;
        if (b != f) cur.order = TableOrder::ColumnsFirst;
      } else if (b == f) {
        rows = a;
        cur.order = TableOrder::RowsFirst;
      } else {
        return std::unexpected(
            ex_error(fmt::format("number of fields ({}) doesn't match columns ({}) or rows ({})", f, a, b)));
      }
      break;
  }
  table.columns = static_cast<uint32_t>(f);
  table.rows = rows;
  // Rows without fields take no bytes, so the end of the data cannot expose a false count; the
  // explicit limit does that instead.
  if (f == 0) {
    if (rows > std::max<uint64_t>(kMaxFieldlessRows, cur.buf.remaining()))
      return std::unexpected(ex_error(fmt::format("table without fields declares {} rows", rows)));
    return {};
  }
  // Each cell takes at least its 4-byte kind.
  const uint64_t cells = uint64_t(rows) * f;
  table.cells.reserve(capped(cells, cur, 4));
  // Inherited subfields stay owned by the column's field list.
  std::vector<ExFieldList> column_subfields(f);
  // The aliasing constructor shares the reference count of table.fields while pointing at one
  // column's subfields, so a nested table keeps the whole list alive. Columns without subfields
  // stay null, and tables in them read their own definitions.
  for (std::size_t k = 0; k < f; ++k)
    if (!fields[k].subfields.empty()) column_subfields[k] = ExFieldList(table.fields, &fields[k].subfields);
  for (uint32_t r = 0; r < rows; ++r) {
    for (std::size_t k = 0; k < f; ++k) {
      // Each cell stores its own kind, which is used as found and not compared with the column's
      // declared kind.
      ExValueType kind = TRY(get_kind(cur));
      // Numbers and strings, nearly every cell, are built in place without a call.
      auto& cells = table.cells;
      switch (kind) {
        case ExValueType::Int: cells.emplace_back(std::in_place_type<int32_t>, TRY(get_i32(cur.buf))); break;
        case ExValueType::Float: cells.emplace_back(std::in_place_type<float>, TRY(get_f32(cur.buf))); break;
        case ExValueType::String:
          cells.emplace_back(std::in_place_type<VexlonString>, StringFrom{TRY(get_pascal(cur.buf))});
          break;
        // The new cell is filled through a reference. That holds because the recursion writes only
        // inside this cell and never grows this table's vector.
        default: TRY(read_value_into(cur, kind, column_subfields[k], depth + 1, cells.emplace_back())); break;
      }
    }
  }
  return {};
}

// Reads one node: a name and a leaf flag, then either a counted run of children or a single named
// value. Child nodes follow directly, with no kind code in front of them.
CoreResult<ExTreeNode> read_tree(Cursor& cur, uint32_t depth) {
  TRY(check_depth(cur, depth));
  ExTreeNode node;
  node.name = TRY(get_string(cur.buf));
  const int32_t is_leaf = TRY(get_i32(cur.buf));
  // Any other value means the reader is out of step with the data, so it is refused and not
  // treated as true.
  if (is_leaf != 0 && is_leaf != 1)
    return std::unexpected(ex_error(fmt::format("tree.is_leaf is not boolean: {}", is_leaf)));
  if (is_leaf == 0) {
    const uint32_t count = TRY(get_u32(cur.buf));
    node.children.reserve(capped(count, cur, 8));
    for (uint32_t i = 0; i < count; ++i)
      node.children.push_back(ExValue{Boxed<ExTreeNode>(TRY(read_tree(cur, depth + 1)))});
    return node;
  }
  node.is_leaf = true;
  ExValueType kind = TRY(get_kind(cur));
  node.size = TRY(get_u32(cur.buf));
  const std::size_t start = cur.buf.pos();
  node.leaf_name = TRY(get_string(cur.buf));
  // The value is dereferenced without being created here, so a new node must already hold one;
  // held_bytes relies on the same.
  TRY(read_value_into(cur, kind, nullptr, depth + 1, *node.value));
  const std::size_t consumed = cur.buf.pos() - start;
  // The size covers the leaf's name and value. The zero word read next lies outside it, so this
  // comparison has to come first.
  if (consumed != node.size)
    return std::unexpected(
        ex_error(fmt::format("incorrect size for leaf node: expected {}, consumed {}", node.size, consumed)));
  const int32_t trailing = TRY(get_i32(cur.buf));
  if (trailing != 0)
    return std::unexpected(
        ex_error(fmt::format("expected trailing 0 after leaf node, got 0x{:x}", static_cast<uint32_t>(trailing))));
  return node;
}

// Estimates the heap memory behind a loaded file. Two explicit stacks replace recursion, so
// nesting depth does not use up the call stack. Numbers add nothing of their own, because their
// storage is part of the vector or box that holds them.
uint64_t held_bytes(const ExFile& file) {
  // Each allocation's header and rounding, and a shared text's header.
  constexpr uint64_t kAllocation = 16;
  // The header comes to 32 bytes, so a 5-byte text counts as 37 and an empty one as 0.
  constexpr uint64_t kTextHeader = 16 + kAllocation;
  const auto text = [&](const VexlonString& s) -> uint64_t { return s.is_empty() ? 0 : s.size() + kTextHeader; };
  // Capacity is counted and not size, since reserved but unused slots occupy memory too.
  const auto room = [&](const auto& v) -> uint64_t {
    return v.capacity() == 0 ? 0 : uint64_t{v.capacity()} * sizeof(v[0]) + kAllocation;
  };
  uint64_t bytes = room(file.blocks);
  std::vector<const ExValue*> values;
  std::vector<const ExField*> fields;
  for (const ExBlock& block : file.blocks) {
    bytes += text(block.name);
    values.push_back(&block.value);
  }
  // Empties the field stack before returning. Default values found on the way go to the value
  // stack, where the main loop measures them.
  const auto walk_fields = [&](const std::vector<ExField>& list) {
    bytes += room(list);
    for (const ExField& f : list) fields.push_back(&f);
    while (!fields.empty()) {
      // The reference is to the field itself and not to the stack slot, so it survives the pop and
      // the pushes that follow.
      const ExField& f = *fields.back();
      fields.pop_back();
      bytes += text(f.name) + room(f.subfields);
      for (const ExField& sub : f.subfields) fields.push_back(&sub);
      if (f.default_value) {
        bytes += sizeof(ExValue) + kAllocation;
        values.push_back(&**f.default_value);
      }
    }
  };
  while (!values.empty()) {
    const ExValue& v = *values.back();
    values.pop_back();
    if (const VexlonString* s = v.as_string()) {
      bytes += text(*s);
    } else if (const ExTable* t = v.as_table()) {
      bytes += sizeof(ExTable) + kAllocation + room(t->cells);
      // An inherited list is a column's subfields, counted with its table.
      if (!t->inherited) {
        bytes += sizeof(std::vector<ExField>) + 2 * kAllocation;
        walk_fields(*t->fields);
      }
      for (const ExValue& cell : t->cells) values.push_back(&cell);
    } else if (const ExList* l = v.as_list()) {
      bytes += sizeof(ExList) + kAllocation + room(*l);
      for (const ExListItem& item : *l) values.push_back(&item.value);
    } else if (const ExTreeNode* n = v.as_tree()) {
      // The added ExValue is the box each node holds, branches included, which is why its value is
      // pushed below without a test.
      bytes += sizeof(ExTreeNode) + kAllocation + text(n->name) + text(n->leaf_name) + room(n->children) +
               sizeof(ExValue) + kAllocation;
      for (const ExValue& child : n->children) values.push_back(&child);
      values.push_back(&*n->value);
    }
  }
  return bytes;
}

// Returns the first block in file order with both the type code and the exact name bytes, or null.
// The pointer leads into file.blocks and is valid only while that vector is unchanged.
const ExBlock* find_value(const ExFile& file, Bytes name, int32_t kind) {
  for (const ExBlock& block : file.blocks) {
    if (static_cast<int32_t>(block.value.type()) != kind) continue;
    auto n = block.name.bytes();
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin())) return &block;
  }
  return nullptr;
}

}  // namespace data::ex
