// EX data files: the scrambled zlib container and its stream of named, typed
// values (integers, floats, strings, tables, lists and trees).
//
// Values nest (tables in table cells and field defaults, list items, tree
// nodes), and the file decides how deep. The reader descends at most
// kMaxNesting levels and refuses deeper data with a format error, so neither
// reading nor dropping a model can exhaust the stack. A table's field list is
// shared, not copied, with the tables in its cells that inherit a column's
// subfields: the model is immutable once read, so sharing reads the same as a
// copy and keeps tables of nested tables linear in size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/buffer.h"
#include "core/vexlon_string.h"

namespace data::ex {

using core::Bytes;
using core::CoreResult;
using core::VexlonString;

// How deep values may nest below a top-level block: deeper files are refused
// rather than followed, so hostile files cannot drive the reader's (or the
// model's destructor's) recursion past a few kilobytes of stack.
constexpr uint32_t kMaxNesting = 64;
// A table without fields costs nothing per row in the file; it may declare at
// most this many rows, or one row per byte still left in the stream when that
// is more, so a few bytes cannot ask for billions of (empty) rows.
constexpr uint64_t kMaxFieldlessRows = 65536;

enum class ExValueType : int32_t { Int = 1, Float = 2, String = 3, Table = 4, List = 5, Tree = 6 };
const char* type_name(ExValueType type);

// A heap slot with value semantics: copies copy the pointee. It lets the
// recursive value types hold each other by value.
template <typename T>
class Boxed {
 public:
  Boxed() : m_p(std::make_unique<T>()) {}
  Boxed(T value) : m_p(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& o) : m_p(std::make_unique<T>(*o.m_p)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    if (this != &o) m_p = std::make_unique<T>(*o.m_p);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  T& operator*() { return *m_p; }
  const T& operator*() const { return *m_p; }
  T* operator->() { return m_p.get(); }
  const T* operator->() const { return m_p.get(); }
  friend bool operator==(const Boxed& a, const Boxed& b) { return *a.m_p == *b.m_p; }

 private:
  std::unique_ptr<T> m_p;
};

struct ExTable;
struct ExTreeNode;
struct ExListItem;

using ExList = std::vector<ExListItem>;

// Sixteen bytes: the larger kinds live behind a pointer, so table cells, which
// are mostly numbers and strings, stay small.
struct ExValue {
  std::variant<int32_t, float, VexlonString, Boxed<ExTable>, Boxed<ExList>, Boxed<ExTreeNode>> v;

  ExValue() = default;
  // One of the alternatives, or its arguments with the alternative named.
  template <typename T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, ExValue>) ExValue(T&& value) : v(std::forward<T>(value)) {}
  template <typename T, typename... A>
  explicit ExValue(std::in_place_type_t<T> type, A&&... args) : v(type, std::forward<A>(args)...) {}

  ExValueType type() const { return static_cast<ExValueType>(v.index() + 1); }
  const int32_t* as_int() const { return std::get_if<int32_t>(&v); }
  const float* as_float() const { return std::get_if<float>(&v); }
  const VexlonString* as_string() const { return std::get_if<VexlonString>(&v); }
  const ExTable* as_table() const;
  const ExList* as_list() const;
  const ExTreeNode* as_tree() const;
  // Defined below, once the list item type is complete.
  friend bool operator==(const ExValue& a, const ExValue& b);
};

struct ExField {
  std::vector<ExField> subfields;
  std::optional<Boxed<ExValue>> default_value;
  VexlonString name;
  ExValueType kind = ExValueType::Int;
  bool has_default = false;
  bool extra_flag = false;
  friend bool operator==(const ExField&, const ExField&) = default;
};

using ExFieldList = std::shared_ptr<const std::vector<ExField>>;

// Cells are kept row by row in one list; every row has `columns` cells.
struct ExTable {
  ExFieldList fields = std::make_shared<const std::vector<ExField>>();
  std::vector<ExValue> cells;
  uint32_t columns = 0;
  uint32_t rows = 0;
  bool inherited = false;

  const ExValue& cell(uint32_t row, uint32_t column) const { return cells[std::size_t(row) * columns + column]; }
  friend bool operator==(const ExTable& a, const ExTable& b) {
    return *a.fields == *b.fields && a.cells == b.cells && a.columns == b.columns && a.rows == b.rows &&
           a.inherited == b.inherited;
  }
};

struct ExListItem {
  ExValue value;
  uint32_t size = 0;
  friend bool operator==(const ExListItem&, const ExListItem&) = default;
};

// A branch has `children` (each a Tree value); a leaf has a name, a value and
// the stored size of both.
struct ExTreeNode {
  VexlonString name;
  bool is_leaf = false;
  std::vector<ExValue> children;
  VexlonString leaf_name;
  Boxed<ExValue> value;
  uint32_t size = 0;
  friend bool operator==(const ExTreeNode&, const ExTreeNode&) = default;
};

inline bool operator==(const ExValue& a, const ExValue& b) { return a.v == b.v; }

inline const ExTable* ExValue::as_table() const {
  auto* t = std::get_if<Boxed<ExTable>>(&v);
  return t ? &**t : nullptr;
}
inline const ExList* ExValue::as_list() const {
  auto* l = std::get_if<Boxed<ExList>>(&v);
  return l ? &**l : nullptr;
}
inline const ExTreeNode* ExValue::as_tree() const {
  auto* t = std::get_if<Boxed<ExTreeNode>>(&v);
  return t ? &**t : nullptr;
}

struct ExBlock {
  ExValue value;
  VexlonString name;
  uint32_t size = 0;
  friend bool operator==(const ExBlock&, const ExBlock&) = default;
};

struct ExFile {
  std::vector<ExBlock> blocks;
  friend bool operator==(const ExFile&, const ExFile&) = default;
};

// Some files store a table's counts rows first; the first table that tells
// the two apart decides for the rest of the file.
enum class TableOrder : uint8_t { Undecided, ColumnsFirst, RowsFirst };

// The value stream with the file's table order.
struct Cursor {
  core::Buffer buf;
  TableOrder order = TableOrder::Undecided;
};

struct Container {
  std::vector<uint8_t> stream;
  uint32_t block_count = 0;
};

bool matches(Bytes bytes);
CoreResult<ExFile> load(Bytes bytes);
CoreResult<Container> read_container(Bytes bytes);
CoreResult<ExFile> read_blocks(Bytes stream, uint32_t block_count);
// `depth` counts the values enclosing this one (0 for a block's value).
CoreResult<ExValue> read_value(Cursor& cur, ExValueType kind, const ExFieldList& inherited, uint32_t depth);
// read_value into a value in place, which table cells use to build each cell
// where it stays.
CoreResult<void> read_value_into(Cursor& cur, ExValueType kind, const ExFieldList& inherited, uint32_t depth,
                                 ExValue& out);
CoreResult<ExValueType> read_kind(Cursor& cur);
CoreResult<ExField> read_field(Cursor& cur, uint32_t depth);
CoreResult<void> read_table_body(Cursor& cur, ExTable& table, uint32_t depth);
CoreResult<ExTreeNode> read_tree(Cursor& cur, uint32_t depth);
const ExBlock* find_value(const ExFile& file, Bytes name, int32_t kind);
// What a read file keeps in memory: every value, list, table, field and tree
// node with the room of its vectors, every text, and the allocator's
// bookkeeping of each allocation, rounded up. A table's field list shared
// with the tables that inherit it counts once. Walked with a work list, so
// that nesting costs no stack.
uint64_t held_bytes(const ExFile& file);

}  // namespace data::ex
