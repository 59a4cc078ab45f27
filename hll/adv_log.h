// The ADV message log: the text the player has read, page by page and line by
// line, with the voices of each page, for the backlog screen; saved into a
// script integer array as an "ADL" record.
//
// What the log keeps counts in the run's budget of native tables: a text,
// line, page or voice that would pass it is not added, with the budget's
// warning. A loaded or cleared log is counted again whole (recount).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/encoding.h"
#include "core/table_budget.h"
#include "core/vexlon_string.h"
#include "vm/vm_error.h"

namespace vm {
class Heap;
}

namespace hll {

class SaveRecordWriter;

struct LogPage {
  std::vector<core::VexlonString> lines{core::VexlonString()};
  std::vector<int32_t> voice_numbers;
  std::vector<core::VexlonString> voice_names;
  std::vector<core::VexlonString> voice_filters;
};

struct AdvLogList {
  static constexpr std::size_t kMaxPages = 999;
  static constexpr int32_t kMaxSaved = 10000;

  AdvLogList() = default;
  explicit AdvLogList(const std::shared_ptr<core::TableBudget>& budget) : lease(budget->lease("ADV log")) {}

  std::optional<std::vector<LogPage>> pages;
  bool log_enabled = true;
  // Whether the record carries voice names (true) or numbers; once set it stays.
  bool voice_names_mode = false;
  // Whether the script has the log viewer open; nothing draws it.
  bool viewer_open = false;

  // The pages, created with one new page when there are none.
  std::vector<LogPage>& current_page();
  int32_t page_count() const;

  void add_text(const core::VexlonString& text);
  void add_new_line();
  void add_new_page();
  void add_voice_number(int32_t n);
  void add_voice(const core::VexlonString& name);
  void add_voice_aligned(const core::VexlonString& name, const core::VexlonString& filter);
  void clear() {
    pages.reset();
    recount();
  }
  // What the pages keep: each page, line and voice with its text.
  uint64_t bytes() const;
  // Holds bytes() in the budget, as after a load.
  void recount() { lease.hold(bytes()); }

  vm::VmResult<int32_t> line_count(int32_t page);
  vm::VmResult<core::VexlonString> line_text(int32_t page, int32_t line);
  vm::VmResult<int32_t> voice_number_at(int32_t page, int32_t voice);
  vm::VmResult<core::VexlonString> voice_at(int32_t page, int32_t voice);
  vm::VmResult<core::VexlonString> voice_filter_at(int32_t page, int32_t voice);

  // The "ADL" record of the whole log.
  SaveRecordWriter record(core::TextEncoding enc);
  // False when the slot is no live array and nothing was stored.
  bool save(vm::Heap& heap, int32_t slot, core::TextEncoding enc);
  // Replaces the pages by the record's, held in the budget whole (recount);
  // false for a malformed record, which leaves the log unchanged.
  bool load(std::span<const int32_t> words, core::TextEncoding enc);

  core::TableBudget::Lease lease;

 private:
  // Counts `more` bytes, or warns that `what` is refused.
  template <typename... Args>
  bool count(uint64_t more, fmt::format_string<Args...> what, Args&&... args) {
    if (lease.grow(more)) return true;
    lease.warn_refused(what, std::forward<Args>(args)...);
    return false;
  }
};

}  // namespace hll
