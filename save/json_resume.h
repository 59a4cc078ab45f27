// The JSON resume save: the text form of the older resume save (heap, call
// stack, value stack and instruction pointer), indented JSON in UTF-8 with no
// header and no compression. This file knows the records and their text; the
// machine side builds and applies them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "save/budget.h"
#include "save/error.h"
#include "save/file_stream.h"
#include "vm/page.h"

namespace save {

struct JsonCallFrame {
  int32_t function = 0;
  int32_t return_address = 0;
  int32_t local_page = -1;
  // -1 when the function runs on no struct.
  int32_t struct_page = -1;
  bool operator==(const JsonCallFrame&) const = default;
};

struct JsonResumePage {
  vm::PageType type = vm::PageType::GlobalPage;
  // Function number of a local page, struct number of a struct page,
  // data-type code of an array page.
  int32_t subtype = 0;
  // Written for array pages only; other pages read 0 when they are missing.
  int32_t struct_type = 0;
  int32_t rank = 0;
  std::vector<int32_t> values;
  bool operator==(const JsonResumePage&) const = default;
};

struct JsonHeapSlot {
  struct Null {
    bool operator==(const Null&) const = default;
  };
  int32_t slot = 0;
  int32_t ref = 0;
  // The null page, a string's text, or a page.
  std::variant<Null, std::string, JsonResumePage> value;
  std::optional<int32_t> seq;
  bool operator==(const JsonHeapSlot&) const = default;
};

struct JsonResumeSave {
  std::string key;
  std::optional<std::vector<std::string>> comments;
  std::optional<std::vector<JsonHeapSlot>> heap;
  std::optional<std::vector<JsonCallFrame>> call_stack;
  std::optional<std::vector<int32_t>> stack;
  std::optional<int32_t> ip;
  std::optional<int32_t> next_seq;
  bool operator==(const JsonResumeSave&) const = default;
};

// Two-space indented JSON, one member or element per line, absent members
// left out; no line break after the closing brace. It has no failing case.
std::string write_json_resume_save(const JsonResumeSave& save);

// The writer's own text read straight into its parts, for a file too large
// to hold beside a document of its values and the records made from them.
//
// What takes the parts as they are read: the head (key and comments), then,
// when the text holds a heap, each heap slot in order (whose lists it may
// take), then the rest of the members. A part it answers false to is
// refused: the reader hands over nothing more and only reads the rest of the
// text through.
class JsonResumeParts {
 public:
  virtual ~JsonResumeParts() = default;
  virtual bool head(std::string&& key, std::optional<std::vector<std::string>>&& comments) = 0;
  virtual bool heap_slot(JsonHeapSlot& slot) = 0;
  // `heap`: whether the text holds a heap.
  virtual bool tail(bool heap, std::optional<std::vector<JsonCallFrame>>&& call_stack,
                    std::optional<std::vector<int32_t>>&& stack, std::optional<int32_t> ip,
                    std::optional<int32_t> next_seq) = 0;
};
enum class JsonResumeRead : uint8_t {
  // The text is the writer's and every part was taken.
  Read,
  // The text is the writer's and a part was refused.
  Refused,
  // The text is not spelled as the writer spells it (its members in another
  // order, an escape the writer never writes, a null for an absent member):
  // read_json_resume_save decides what it holds.
  NotWriters,
};
// Reads the text when the writer's spelling of it is the text's, handing
// the parts over as it goes: whatever it hands over is what
// read_json_resume_save reads from the same text. Whitespace between tokens
// is any JSON whitespace.
JsonResumeRead read_json_resume_parts(std::span<const uint8_t> text, JsonResumeParts& parts);

// read_json_resume_save of the text with only its key and comments kept:
// the writer's own text is read through without its heap and frames, any
// other within kMaxSaveBuildBytes of the save budget.
SaveResult<JsonResumeSave> read_json_resume_head(std::span<const uint8_t> text);

// A page's fields as the text spells them.
struct JsonPageView {
  vm::PageType type = vm::PageType::GlobalPage;
  int32_t subtype = 0;
  int32_t struct_type = 0;
  int32_t rank = 0;
  std::span<const int32_t> values;
};

// The same text written piece by piece, for a save written from a machine
// as it is walked: begin, then each present member in the record's order,
// then end. The text gathers in `out`; with pieces, long lists and each heap
// slot hand it over as it grows.
class JsonResumeText {
 public:
  explicit JsonResumeText(std::string& out, TextPieces* pieces = nullptr);
  ~JsonResumeText();

  void begin(std::string_view key);
  void comments(std::span<const std::string> lines);
  void heap_begin();
  void null_slot(int32_t slot, int32_t ref, std::optional<int32_t> seq);
  void string_slot(int32_t slot, int32_t ref, std::string_view text, std::optional<int32_t> seq);
  void page_slot(int32_t slot, int32_t ref, const JsonPageView& page, std::optional<int32_t> seq);
  void heap_end();
  void call_stack_begin();
  void frame(const JsonCallFrame& frame);
  void call_stack_end();
  void stack(std::span<const int32_t> words);
  void ip(int32_t ip);
  void next_seq(int32_t next_seq);
  void end();

 private:
  class Indented;
  void slot_head(int32_t slot, int32_t ref);
  void slot_tail(std::optional<int32_t> seq);
  std::unique_ptr<Indented> m_w;
};
// InvalidSaveFile for anything the rules refuse. Meaning (which members a
// load needs, slot numbers) is checked by the caller.
SaveResult<JsonResumeSave> read_json_resume_save(std::span<const uint8_t> text);
// The same with the text, its parsed document and the records made from it
// counted in the budget: a text that would pass it is InvalidSaveFile. For
// the readers of files a save folder may hold whatever their size (the
// inspection).
SaveResult<JsonResumeSave> read_json_resume_save(std::span<const uint8_t> text, SaveBudget& budget);

}  // namespace save
