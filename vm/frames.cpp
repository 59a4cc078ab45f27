// The frame-word stack and the page records its frames get when something
// can look at them.
#include "vm/frames.h"

#include <algorithm>

#include "vm/vm.h"

namespace vm {

void FrameWordStack::grow(std::size_t need, std::size_t keep) {
  // Doubling stops at the limit, so the words never take more than the limit
  // and the copy they grew from.
  const std::size_t cap = std::max<std::size_t>(need, std::min(m_cap * 2 + 256, kMaxWords));
  auto fresh = std::make_unique<int32_t[]>(cap);
  std::copy(m_data.get(), m_data.get() + std::min(keep, m_cap), fresh.get());
  m_data = std::move(fresh);
  m_cap = cap;
}

void materialize_frame_pages(Vm& vm) {
  // The frames without a record are the innermost ones; find the first.
  std::size_t first = vm.frames.size();
  while (first > 0 && vm.frames[first - 1].words_at >= 0) --first;
  Heap& h = vm.heap;
  for (std::size_t i = first; i < vm.frames.size(); ++i) {
    CallFrame& fr = vm.frames[i];
    const auto at = static_cast<std::size_t>(fr.words_at);
    // The same record the general call makes for a function of plain words:
    // its type, its function, `this` for a method, no parent, its words.
    std::unique_ptr<Page> page = h.new_page_record();
    page->page_type = PageType::LocalPage;
    page->index = fr.fno;
    page->local_struct_ptr = fr.struct_page;
    const int32_t* words = vm.frame_words.data() + at;
    page->values.assign(words, words + fr.word_count);
    if (h.in_table(fr.page_slot)) {
      HeapSlot& slot = h.slot(static_cast<std::size_t>(fr.page_slot));
      if (slot.frame_words) {
        slot.payload.emplace<std::unique_ptr<Page>>(std::move(page));
        slot.frame_words = false;
      }
    }
    fr.words_at = -1;
    fr.word_count = 0;
  }
}

}  // namespace vm
