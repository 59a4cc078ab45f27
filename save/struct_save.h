// Struct saves: a JSON file in the save folder holding a free comment and a
// list of script struct values, and the two conversions between machine
// values and SaveValue trees that struct saves, JSON global loads and the
// struct files of the media libraries share.
//
// A struct is stored as the list of its member values in declaration order,
// an array as the list of its elements; names of members and types are not
// stored, so a file is read back through the running image's declarations.
// A load that does not apply completely leaves the heap exactly as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "save/heap_room.h"
#include "save/save_value.h"
#include "vm/vm.h"

namespace save {

struct SerializedStruct {
  // The struct's name in the image, as UTF-8.
  std::string name;
  // Its member values: a list with one item per member.
  SaveValue values;
  bool operator==(const SerializedStruct&) const = default;
};

struct SerializedStructFile {
  std::string comment;
  std::vector<SerializedStruct> structs;
  bool operator==(const SerializedStructFile&) const = default;
};

// Compact JSON: {"comment":...,"structs":[{"name":...,"values":[...]},...]}.
std::string struct_file_text(const SerializedStructFile& file);
// Objects take their keys in any order (unknown ones skipped, none twice) or
// the array form of their two members; only whitespace may follow. The text,
// its parsed document and the records made from it count in the budget (the
// saves' own limit without one): a text that would pass it reads as none.
std::optional<SerializedStructFile> parse_struct_file(std::span<const uint8_t> text, SaveBudget& budget);
std::optional<SerializedStructFile> parse_struct_file(std::span<const uint8_t> text);

// None for a name outside the save folder, a file that cannot be read or a
// text that does not parse within the budget.
std::optional<SerializedStructFile> read_struct_file(const vm::VmOptions& options, const core::VexlonString& file,
                                                     SaveBudget budget);
// Through the atomic write; false for any failure. A file past the save file
// limit is not written, and `call` tells it.
bool write_struct_file(const vm::VmOptions& options, const core::VexlonString& file,
                       const SerializedStructFile& contents, std::string_view call = "system.SerializeStruct");

// Writes the structs of `slots` (keeping the comment of the file there). The
// file is held to the machine's save budget, counted as each value is made
// with what a load of it will hold: past it the save fails with a VmError and
// the file is not touched.
vm::VmResult<bool> serialize_struct(vm::Vm& vm, const core::VexlonString& file, std::span<const int32_t> slots);
// Fills the structs of `slots` from the file: false for a missing or bad file,
// a different number of structs, a name or member-count mismatch.
vm::VmResult<bool> deserialize_struct(vm::Vm& vm, const core::VexlonString& file, std::span<const int32_t> slots);

// The comment in the game encoding. The file is read whole, within `budget`.
std::optional<core::VexlonString> read_struct_comment(const vm::VmOptions& options, const core::VexlonString& file,
                                                      SaveBudget budget = SaveBudget(kMaxSaveBuildBytes));
// Replaces the comment, keeping the structs; a missing file is created, one
// that exists but does not read is left alone (false).
bool write_struct_comment(const vm::VmOptions& options, const core::VexlonString& file,
                          const core::VexlonString& comment, SaveBudget budget = SaveBudget(kMaxSaveBuildBytes));
// The same for a machine: the file is read within what a load of it into the
// machine may build, so that the comment of every file its struct save wrote
// can be read and rewritten.
std::optional<core::VexlonString> read_struct_comment(const vm::Vm& vm, const core::VexlonString& file);
bool write_struct_comment(const vm::Vm& vm, const core::VexlonString& file, const core::VexlonString& comment);

// The checking pass of a load of values: the decisions value_from_save_value
// and load_struct_members make, without building anything. It meets every
// fault they could (a text or array past the machine's limits, the image's
// own faults in a struct, values nested too deeply) and counts what they
// will take in the heap, the defaults a new struct or array starts with
// among them, so that a load builds only once it has seen that it finishes.
// Once the count passes what any heap holds it stops with the heap's
// too-large error.
class SaveValueCheck {
 public:
  explicit SaveValueCheck(const vm::Vm& vm);
  // As value_from_save_value.
  vm::VmResult<void> value(int32_t type, int32_t struc, int32_t rank, const script::AinType* full,
                           const SaveValue& value, int depth = 0);
  // As load_struct_members into a page shaped like `shape` (its kind, index
  // and element type; its words are not looked at) with `count` variables.
  vm::VmResult<void> members(const vm::Page& shape, std::size_t count, std::span<const SaveValue> items, int depth = 0);
  const HeapNeed& need() const { return m_need; }

 private:
  vm::VmResult<void> counted() const;
  const vm::Vm& m_vm;
  StructDefaults m_defaults;
  HeapNeed m_need;
};

// Fills the page in `slot` from the items as load_struct_members does, only
// once the checking pass has found that the items apply whole and the heap
// takes them: otherwise false, with why in `why` when the machine cannot
// hold them, and the page as it was.
vm::VmResult<bool> load_struct_members_whole(vm::Vm& vm, int32_t slot, std::span<const SaveValue> items,
                                             std::string* why);

// The value of a word of the given data-type code, held to the machine's save
// budget as a struct save is.
vm::VmResult<SaveValue> save_value_from_vm(const vm::Vm& vm, int32_t type, int32_t word);
// A word for a variable declared with the given type (struct index, rank and
// the full type, which may be null), new heap slots made as needed.
vm::VmResult<int32_t> value_from_save_value(vm::Vm& vm, int32_t type, int32_t struc, int32_t rank,
                                            const script::AinType* full, const SaveValue& value);
// Assigns the page's variables from the items, as far as both reach; a null
// page takes nothing.
vm::VmResult<void> load_struct_members(vm::Vm& vm, int32_t slot, std::span<const SaveValue> items);

}  // namespace save
