// Frame words: where the local variables of a plain call live until something
// can look at its page.
//
// Every call takes a heap slot for its local page, with the slot number and
// sequence number a script can see. A call whose variables are all plain words
// (see `FunctionInfo::fast_call`) does not get a page record with it: its
// words go on the machine's frame-word stack, the frame says where, and the
// slot is marked `HeapSlot::frame_words` with an empty payload. The run loop's
// handlers read and write the words there, through the slot number or
// straight from the frame. Before anything
// else can see the heap or the frames (an instruction outside the hot set, a
// library call, the debugger, a snapshot, a failed run), the run loop calls
// `materialize_frames`, which gives every such frame its page record with the
// words as they are, exactly the record the general call would have made. So
// the frames without a record are always the innermost ones, a run of them on
// top of the call stack, and only the run loop ever meets one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vm {

class Vm;

// The words of the frames without a page record, one frame after the other.
// It never shrinks; a frame's words start where the frame below ends (or at 0
// when that frame has a record). Growing moves the words, so frames and slots
// name them by position, never by address.
class FrameWordStack {
 public:
  // Words in all frames together past this go the general way: a call then
  // gets its page record at once, as it would without this stack.
  static constexpr std::size_t kMaxWords = std::size_t{1} << 22;

  int32_t* data() { return m_data.get(); }
  const int32_t* data() const { return m_data.get(); }
  std::size_t capacity() const { return m_cap; }
  // Room for at least `need` words, keeping the first `keep`.
  [[gnu::noinline]] void grow(std::size_t need, std::size_t keep);

 private:
  std::unique_ptr<int32_t[]> m_data;
  std::size_t m_cap = 0;
};

// Gives every frame without a page record its record. Safe to call at any
// time; does nothing when every frame has one.
void materialize_frame_pages(Vm& vm);

}  // namespace vm
