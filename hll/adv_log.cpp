// Pages, lines and voices of the ADV message log, and its save record.
#include "hll/adv_log.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "hll/save_record.h"

namespace hll {

namespace {

// The `what` is "log" for a page, "line" or "voice", so asking for page 7 of a shorter log gives
// "Invalid log number: 7".
vm::VmError invalid(const char* what, int32_t n) {
  return vm::VmError::message(std::string("Invalid ") + what + " number: " + std::to_string(n));
}

core::VexlonString game_string(std::vector<uint8_t> bytes) { return core::VexlonString::from_bytes(std::move(bytes)); }

// A text kept in a list: its place in the list and its bytes.
uint64_t text_bytes(std::size_t size) { return sizeof(core::VexlonString) + uint64_t{size}; }

// These sums have to match what the add methods count, because add_new_page gives back exactly
// this much when the oldest page goes. A page with one 10-byte line and no voices comes to
// sizeof(LogPage) + sizeof(VexlonString) + 10.
uint64_t page_bytes(const LogPage& page) {
  uint64_t total = sizeof(LogPage) + uint64_t{page.voice_numbers.size()} * sizeof(int32_t);
  for (const auto* list : {&page.lines, &page.voice_names, &page.voice_filters})
    for (const core::VexlonString& t : *list) total += text_bytes(t.size());
  return total;
}

}  // namespace

uint64_t AdvLogList::bytes() const {
  uint64_t total = 0;
  if (pages)
    for (const LogPage& page : *pages) total += page_bytes(page);
  return total;
}

std::vector<LogPage>& AdvLogList::current_page() {
  // The first page is made whatever the budget holds (every reader needs
  // one), and counts from then on.
  if (!pages || pages->empty()) {
    // One default page, which already has one empty line; that is why an empty text is counted
    // with it below. This also covers a list that is present but empty, as a loaded record of zero
    // pages leaves it.
    pages.emplace(1);
    lease.hold(lease.bytes() + sizeof(LogPage) + text_bytes(0));
  }
  return *pages;
}

// Cannot create the first page, being const, so it answers 1 for an empty log: the count a reader
// finds once current_page has made that page.
int32_t AdvLogList::page_count() const { return pages && !pages->empty() ? static_cast<int32_t>(pages->size()) : 1; }

void AdvLogList::add_text(const core::VexlonString& text) {
  if (!log_enabled) return;
  LogPage& page = current_page().back();
  // The bytes are counted before the page changes, so a refused text leaves the line as it was. A
  // page without lines also pays for the line made below.
  if (!count(text.size() + (page.lines.empty() ? text_bytes(0) : 0), "The message log's text of {} bytes", text.size()))
    return;
  if (page.lines.empty()) page.lines.emplace_back();
  page.lines.back() = core::VexlonString::concat(page.lines.back(), text);
}

void AdvLogList::add_new_line() {
  if (!log_enabled) return;
  LogPage& page = current_page().back();
  if (!count(text_bytes(0), "The message log's new line")) return;
  page.lines.emplace_back();
}

void AdvLogList::add_new_page() {
  if (!log_enabled) return;
  auto& p = current_page();
  // The new page is counted while the oldest is still held, so a full log needs room for both for
  // a moment; when it is refused, the oldest page stays.
  if (!count(sizeof(LogPage) + text_bytes(0), "The message log's new page")) return;
  // With 999 pages the first is dropped before the new one is added, which keeps 999; with 998
  // nothing is dropped.
  if (p.size() > kMaxPages - 1) {
    // The oldest page goes, and what it kept comes back.
    lease.give_back(page_bytes(p.front()));
    p.erase(p.begin());
  }
  p.emplace_back();
}

// Numbers and names are separate lists with their own indexes: a voice added here is not seen by
// voice_at.
void AdvLogList::add_voice_number(int32_t n) {
  if (!log_enabled) return;
  LogPage& page = current_page().back();
  if (!count(sizeof(int32_t), "The message log's voice")) return;
  page.voice_numbers.push_back(n);
}

void AdvLogList::add_voice(const core::VexlonString& name) {
  if (!log_enabled) return;
  LogPage& page = current_page().back();
  if (!count(text_bytes(name.size()), "The message log's voice of {} bytes", name.size())) return;
  page.voice_names.push_back(name);
}

void AdvLogList::add_voice_aligned(const core::VexlonString& name, const core::VexlonString& filter) {
  if (!log_enabled) return;
  LogPage& page = current_page().back();
  // add_voice adds a name without a filter, so the filters can lag behind. With 3 names and 1
  // filter, two empty filters are counted here as padding.
  const uint64_t padding = page.voice_names.size() > page.voice_filters.size()
                               ? uint64_t{page.voice_names.size() - page.voice_filters.size()} * text_bytes(0)
                               : 0;
  if (!count(padding + text_bytes(name.size()) + text_bytes(filter.size()), "The message log's voice of {} bytes",
             name.size() + filter.size()))
    return;
  // Must come before the new name is added: 1 filter grows to 3, then name and filter both land at
  // index 3.
  page.voice_filters.resize(page.voice_names.size());
  page.voice_names.push_back(name);
  page.voice_filters.push_back(filter);
}

// Goes through current_page, so page 0 of an empty log is valid and has one line.
vm::VmResult<int32_t> AdvLogList::line_count(int32_t page) {
  auto& p = current_page();
  if (page < 0 || static_cast<std::size_t>(page) >= p.size()) return std::unexpected(invalid("log", page));
  return static_cast<int32_t>(p[static_cast<std::size_t>(page)].lines.size());
}

vm::VmResult<core::VexlonString> AdvLogList::line_text(int32_t page, int32_t line) {
  auto& p = current_page();
  if (page < 0 || static_cast<std::size_t>(page) >= p.size()) return std::unexpected(invalid("log", page));
  const auto& lines = p[static_cast<std::size_t>(page)].lines;
  if (line < 0 || static_cast<std::size_t>(line) >= lines.size()) return std::unexpected(invalid("line", line));
  return lines[static_cast<std::size_t>(line)];
}

vm::VmResult<int32_t> AdvLogList::voice_number_at(int32_t page, int32_t voice) {
  auto& p = current_page();
  if (page < 0 || static_cast<std::size_t>(page) >= p.size()) return std::unexpected(invalid("log", page));
  const auto& v = p[static_cast<std::size_t>(page)].voice_numbers;
  if (voice < 0 || static_cast<std::size_t>(voice) >= v.size()) return std::unexpected(invalid("voice", voice));
  return v[static_cast<std::size_t>(voice)];
}

vm::VmResult<core::VexlonString> AdvLogList::voice_at(int32_t page, int32_t voice) {
  auto& p = current_page();
  if (page < 0 || static_cast<std::size_t>(page) >= p.size()) return std::unexpected(invalid("log", page));
  const auto& v = p[static_cast<std::size_t>(page)].voice_names;
  if (voice < 0 || static_cast<std::size_t>(voice) >= v.size()) return std::unexpected(invalid("voice", voice));
  return v[static_cast<std::size_t>(voice)];
}

vm::VmResult<core::VexlonString> AdvLogList::voice_filter_at(int32_t page, int32_t voice) {
  auto& p = current_page();
  if (page < 0 || static_cast<std::size_t>(page) >= p.size()) return std::unexpected(invalid("log", page));
  const LogPage& pg = p[static_cast<std::size_t>(page)];
  if (voice < 0 || static_cast<std::size_t>(voice) >= pg.voice_names.size())
    return std::unexpected(invalid("voice", voice));
  // The index is judged by the names, so a voice that has a name but no filter gives an empty text
  // instead of an error.
  if (static_cast<std::size_t>(voice) >= pg.voice_filters.size()) return core::VexlonString();
  return pg.voice_filters[static_cast<std::size_t>(voice)];
}

// Per page the record holds the line count, the lines, the voice count and the voices. Only the
// voice list chosen by voice_names_mode is written, and filters are not. Nothing in the record
// tells the mode, so load has to run with the same one.
SaveRecordWriter AdvLogList::record(core::TextEncoding enc) {
  SaveRecordWriter w = SaveRecordWriter::with_tag("ADL", enc);
  w.write_int(0);
  // A log without pages is saved as one page with one empty line.
  const auto& p = current_page();
  w.write_int(static_cast<int32_t>(p.size()));
  for (const LogPage& page : p) {
    w.write_int(static_cast<int32_t>(page.lines.size()));
    for (const auto& line : page.lines) w.write_game_string(line.bytes());
    if (voice_names_mode) {
      w.write_int(static_cast<int32_t>(page.voice_names.size()));
      for (const auto& name : page.voice_names) w.write_game_string(name.bytes());
    } else {
      w.write_int(static_cast<int32_t>(page.voice_numbers.size()));
      for (int32_t n : page.voice_numbers) w.write_int(n);
    }
  }
  // A closing word that load checks after the last page.
  w.write_int(1);
  return w;
}

bool AdvLogList::save(vm::Heap& heap, int32_t slot, core::TextEncoding enc) {
  return state::store_record(heap, slot, record(enc));
}

bool AdvLogList::load(std::span<const int32_t> words, core::TextEncoding enc) {
  SaveRecordReader r(words, enc);
  if (!r.match_tag("ADL") || r.read_int() != 0) return false;
  const int32_t count = r.read_int();
  if (count > kMaxSaved) return false;
  // The pages are read aside and take the log's place only once the whole
  // record has read: a record cut short or damaged leaves the player's
  // backlog as it was. No empty page is kept in front, so saving and loading
  // again and again never pushes real pages out.
  std::vector<LogPage> loaded;
  // A negative count reads as zero pages.
  const int32_t n_pages = std::max(count, 0);
  for (int32_t i = 0; i < n_pages; ++i) {
    // Keeps the newest pages: of 1001 in the record, the first two are dropped and 999 stay.
    if (loaded.size() > kMaxPages - 1) loaded.erase(loaded.begin());
    LogPage page;
    const int32_t lines = r.read_int();
    if (lines <= 0 || lines > kMaxSaved) return false;
    // A new LogPage starts with an empty line, which would otherwise push every loaded line down
    // by one.
    page.lines.clear();
    for (int32_t l = 0; l < lines; ++l) page.lines.push_back(game_string(r.read_game_string()));
    const int32_t voices = r.read_int();
    if (voices > kMaxSaved) return false;
    for (int32_t v = 0; v < voices; ++v) {
      if (voice_names_mode)
        page.voice_names.push_back(game_string(r.read_game_string()));
      else
        page.voice_numbers.push_back(r.read_int());
    }
    if (r.failed()) return false;
    loaded.push_back(std::move(page));
  }
  if (r.read_int() != 1 || r.failed()) return false;
  pages = std::move(loaded);
  // The record was held to its own limits; the log it made counts as it is.
  recount();
  return true;
}

}  // namespace hll
