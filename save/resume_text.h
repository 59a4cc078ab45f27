// The compact JSON text of a whole-machine resume image, written piece by
// piece in its one spelling: from an image's records (resume_image.h) or
// straight from a running machine as it is walked (resume_machine.h), so the
// text a save streams into its file is the text its records give.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "save/file_stream.h"
#include "script/ain_type.h"

namespace save {

// The fields of one page as the text spells them.
struct ImagePageView {
  uint8_t page_type = 0;
  int32_t index = 0;
  int32_t local_struct_ptr = -1;
  int32_t local_parent = -1;
  int32_t array_struct_type = -1;
  int32_t array_rank = 0;
  std::optional<int32_t> v11_elem_type;
  // The element layout's declared type, or none.
  const script::AinType* layout_type = nullptr;
  uint64_t layout_words = 0;
  std::span<const int32_t> values;
  std::span<const int32_t> delegate_envs;
};

// The parts in the order of the text: begin, frame for each call frame,
// heap, a slot call for each heap slot, end. The text gathers in `text`; with
// pieces, long lists hand it over as it grows.
class ImageText {
 public:
  explicit ImageText(std::string& text, TextPieces* pieces = nullptr) : m_out(text), m_pieces(pieces) {}

  void begin(std::span<const uint8_t> key, std::span<const std::vector<uint8_t>> comments, uint32_t resume_ip,
             std::span<const int32_t> stack);
  // The text's start up to the end of the comments, the part a rewrite of
  // the comments replaces.
  void key_and_comments(std::span<const uint8_t> key, std::span<const std::vector<uint8_t>> comments);
  void frame(int32_t fno, uint32_t call_address, uint32_t return_address, int32_t page_slot, int32_t struct_page);
  void heap(uint32_t next_seq);
  void empty_slot(int32_t ref_count, uint32_t seq);
  void null_page_slot(int32_t ref_count, uint32_t seq);
  void string_slot(int32_t ref_count, uint32_t seq, std::span<const uint8_t> bytes);
  void page_slot(int32_t ref_count, uint32_t seq, const ImagePageView& page);
  void end();
  // False once the stream behind the pieces has stopped.
  bool ok();

 private:
  template <typename T>
  void num(T v);
  template <typename T>
  void list(std::span<const T> v);
  void type(const script::AinType& t);
  void slot_head(int32_t ref_count, uint32_t seq);

  std::string& m_out;
  TextPieces* m_pieces;
  bool m_first_frame = true;
  bool m_first_slot = true;
};

}  // namespace save
