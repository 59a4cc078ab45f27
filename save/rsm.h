// The RSM resume save: the older binary snapshot of heap, call stack, value
// stack and resume position, the payload of a GD container. Versions 4, 6, 7
// and 9. This file knows only the layout; the machine gives the fields their
// meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/vexlon_string.h"
#include "save/error.h"

namespace save {

struct RsmReturnRecord {
  std::optional<core::VexlonString> function;
  // -1 marks the empty record.
  int32_t return_address = -1;
  int32_t offset = 0;
  int32_t crc = 0;
  bool operator==(const RsmReturnRecord&) const = default;
};

struct RsmCallFrame {
  int32_t kind = 0;
  int32_t local_page = -1;
  // Only frames of kind 2 store one.
  int32_t struct_page = -1;
  bool operator==(const RsmCallFrame&) const = default;
};

// How an item names a function or a struct: an index in version 4, a name in
// every later version.
struct NameRef {
  int32_t index = -1;
  core::VexlonString name;
  bool operator==(const NameRef&) const = default;
};

enum class RsmItemKind : int32_t { Empty = -1, Global = 0, Local = 1, String = 2, Array = 3, Struct = 4, Delegate = 5 };

struct RsmHeapItem {
  RsmItemKind kind = RsmItemKind::Empty;
  int32_t ref_count = 0;
  int32_t seq = 0;
  // Local: the function; Array: its struct type; Struct: the struct.
  NameRef name;
  NameRef constructor;
  NameRef destructor;
  std::vector<int32_t> types;
  int32_t local_struct_ptr = 0;
  int32_t flag = 0;
  std::vector<uint8_t> bytes;
  int32_t rank_minus_one = 0;
  int32_t data_type = 0;
  int32_t rank = 0;
  int32_t has_values = 0;
  std::vector<int32_t> values;
  bool operator==(const RsmHeapItem&) const = default;
};

struct RsmResumeSave {
  int32_t version = 9;
  core::VexlonString key;
  std::vector<core::VexlonString> comments;
  bool header_only = false;
  RsmReturnRecord ip;
  std::vector<int32_t> stack;
  std::vector<RsmCallFrame> call_frames;
  std::vector<RsmReturnRecord> return_records;
  int32_t next_seq = 0;
  std::vector<RsmHeapItem> heap;
  std::vector<core::VexlonString> function_names;
  bool operator==(const RsmResumeSave&) const = default;
};

// The version that first stores comments, and the newest one.
inline constexpr int32_t kRsmCommentVersion = 7;
inline constexpr int32_t kRsmNewestVersion = 9;

// UnsupportedFormat for a delegate item below version 9.
SaveResult<std::vector<uint8_t>> write_rsm_resume_save(const RsmResumeSave& save);

// A heap item as it is written, its lists as views: an item of a record, or
// one made from a machine's slot without copying its page.
struct RsmItemView {
  RsmItemKind kind = RsmItemKind::Empty;
  int32_t ref_count = 0;
  int32_t seq = 0;
  // Set for the kinds that name something (see RsmHeapItem).
  const NameRef* name = nullptr;
  const NameRef* constructor = nullptr;
  const NameRef* destructor = nullptr;
  std::span<const int32_t> types;
  int32_t local_struct_ptr = 0;
  std::span<const uint8_t> bytes;
  // A string's bytes are followed by one zero byte in the file.
  bool add_zero = false;
  int32_t rank_minus_one = 0;
  int32_t data_type = 0;
  int32_t rank = 0;
  int32_t has_values = 0;
  std::span<const int32_t> values;

  static RsmItemView of(const RsmHeapItem& item);
};

class ByteOut;

// The byte image written piece by piece in the layout write_rsm_resume_save
// gives: the head from a record whose heap and function names are not used,
// with the number of heap items to come; each item; then the function names.
class RsmImageWriter {
 public:
  RsmImageWriter(ByteOut& out, int32_t version) : m_out(out), m_version(version) {}
  // Everything up to the heap items; a header-only save ends here.
  void head(const RsmResumeSave& save, std::size_t heap_items);
  // UnsupportedFormat for a delegate item below version 9.
  SaveResult<void> item(const RsmItemView& item);
  void tail(std::span<const core::VexlonString> function_names);

 private:
  ByteOut& m_out;
  int32_t m_version;
};
// NotSaveFile only for a missing or wrong magic; UnsupportedFormat for an
// unknown version; InvalidSaveFile for everything else.
SaveResult<RsmResumeSave> read_rsm_resume_save(std::span<const uint8_t> image, bool header_only);
// A whole file: a GD container holding the image.
SaveResult<RsmResumeSave> read_rsm_resume_file(std::span<const uint8_t> file, bool header_only);

// The same as read_rsm_resume_file with the header only, the payload
// inflated piece by piece and never held: the container is checked whole.
SaveResult<RsmResumeSave> read_rsm_resume_file_head(std::span<const uint8_t> file);

// What takes a save's parts as they are read: the head (everything but the
// heap items and the function names; header_only set for a save that holds
// only a header), then each heap item in order (whose lists it may take). A
// part it answers false to is refused: nothing more is handed over, and the
// rest is only read through.
class RsmParts {
 public:
  virtual ~RsmParts() = default;
  // `items`: the number of heap items the save says follow (0 for a
  // header-only save).
  virtual bool head(RsmResumeSave& head, std::size_t items) = 0;
  virtual bool item(RsmHeapItem& item) = 0;
};
// The payload the reader of parts holds at a time.
inline constexpr std::size_t kRsmReadWindowBytes = std::size_t{64} << 10;
// Reads a whole file as read_rsm_resume_file does (the whole save), with the
// same errors, its payload inflated piece by piece and handed over in parts
// as it is read, never held whole: whether every part was taken. A test may
// read through a smaller window (at least 16 bytes), so that a small save
// crosses many of its ends.
SaveResult<bool> read_rsm_resume_file_parts(std::span<const uint8_t> file, RsmParts& parts,
                                            std::size_t window_bytes = kRsmReadWindowBytes);

}  // namespace save
