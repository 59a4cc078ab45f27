// The ADV scene keeper: keeping, giving back, saving and loading scene records.
#include "hll/adv_scene.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "script/ain.h"
#include "core/encoding.h"
#include "hll/save_record.h"
#include "vm/heap.h"
#include "vm/iarray.h"
#include "vm/page.h"

namespace hll {

namespace {

constexpr std::string_view kSceneTag = "SCN";
constexpr std::string_view kHistoryTag = "SCS";
constexpr int32_t kHistoryVersion = 0;

// Reads one saved scene: its word count (a negative count is no words) and
// that many words. Nothing when the record ends too early.
std::optional<std::span<const int32_t>> take_scene(std::span<const int32_t> words, std::size_t& pos) {
  if (pos >= words.size()) return std::nullopt;
  const auto n = static_cast<std::size_t>(std::max(words[pos++], 0));
  if (n > words.size() - pos) return std::nullopt;
  auto scene = words.subspan(pos, n);
  pos += n;
  return scene;
}

// What a kept scene holds: its words, its place in the list and the
// allocator's header.
uint64_t scene_bytes(const std::vector<int32_t>& scene) {
  return uint64_t{scene.capacity()} * sizeof(int32_t) + sizeof(scene) + 16;
}

}  // namespace

vm::VmResult<int64_t> AdvSceneKeeper::resolve_struct(const script::Ain& ain) {
  if (struct_index) return *struct_index;
  // The name in Shift-JIS first: images are compiled with Japanese names, and
  // a release that runs in another encoding keeps them. Then the name as the
  // game's own encoding writes it.
  const auto find = [&ain](core::TextEncoding enc) {
    const auto encoded = core::encoding::encode(kStructName, enc);
    const auto end = std::find(encoded.begin(), encoded.end(), uint8_t{0});
    return ain.struct_index(std::span<const uint8_t>(encoded.data(), static_cast<std::size_t>(end - encoded.begin())));
  };
  auto found = find(core::TextEncoding::ShiftJis);
  if (!found) found = find(ain.text_encoding);
  if (!found)
    return std::unexpected(vm::VmError::message(fmt::format("Missing definition for struct {}", kStructName)));
  struct_index = *found;
  return *found;
}

vm::VmResult<bool> AdvSceneKeeper::add_scene(const script::Ain& ain, vm::Heap& heap, int32_t slot) {
  const int64_t index = TRY(resolve_struct(ain));
  const vm::Page* page = heap.live_page(slot);
  if (!page) return std::unexpected(vm::VmError::invalid_page_index(slot));
  if (page->page_type != vm::PageType::StructPage || page->index != index) return false;
  auto w = vm::iarray::new_with_tag(kSceneTag);
  TRY(vm::iarray::write_struct(w, ain, heap, *page, false));
  const uint64_t more = scene_bytes(w.words);
  if (!lease.grow(more)) {
    lease.warn_refused("ADVSceneKeeper_AddADVScene of {} words", w.words.size());
    return false;
  }
  if (scenes.size() >= kMaxScenes) pop_oldest();
  scenes.push_back(std::move(w.words));
  return true;
}

vm::VmResult<bool> AdvSceneKeeper::get_scene(const script::Ain& ain, vm::Heap& heap, int32_t index, int32_t dest) {
  const int64_t type = TRY(resolve_struct(ain));
  if (index < 0 || static_cast<std::size_t>(index) >= scenes.size()) return false;
  auto [reader, matched] = vm::iarray::match_tag(scenes[static_cast<std::size_t>(index)], kSceneTag);
  if (!matched) return false;
  vm::OptPage page = TRY(vm::iarray::read_struct(reader, ain, heap, static_cast<int32_t>(type), false));
  // A page that goes nowhere is released through the heap, so that the
  // strings and arrays its members hold are released with it.
  auto discard = [&heap](vm::OptPage p) {
    if (p) vm::heap::unref(heap, vm::heap::alloc_page(heap, std::move(p)));
  };
  if (reader.failed) {
    discard(std::move(page));
    return false;
  }
  if (dest < 0) {
    discard(std::move(page));
    return true;
  }
  if (!heap.is_live(dest) || heap.slot(static_cast<std::size_t>(dest)).is_string) {
    discard(std::move(page));
    return std::unexpected(vm::VmError::invalid_page_index(dest));
  }
  // The page the slot held goes the same way, so its strings and arrays are
  // released rather than left behind in the heap.
  vm::OptPage old;
  if (auto* held = std::get_if<vm::OptPage>(&heap.slot(static_cast<std::size_t>(dest)).payload))
    old = std::move(*held);
  TRY(vm::heap::replace_page(heap, dest, std::move(page)));
  discard(std::move(old));
  return true;
}

std::vector<int32_t> AdvSceneKeeper::pop_oldest() {
  if (scenes.empty()) return {};
  auto oldest = std::move(scenes.front());
  scenes.erase(scenes.begin());
  lease.give_back(scene_bytes(oldest));
  return oldest;
}

uint64_t AdvSceneKeeper::bytes() const {
  uint64_t total = 0;
  for (const auto& scene : scenes) total += scene_bytes(scene);
  return total;
}

std::vector<int32_t> AdvSceneKeeper::record() const {
  auto w = vm::iarray::new_with_tag(kHistoryTag);
  w.words.push_back(kHistoryVersion);
  w.words.push_back(count());
  for (const auto& scene : scenes) {
    w.words.push_back(static_cast<int32_t>(scene.size()));
    w.words.insert(w.words.end(), scene.begin(), scene.end());
  }
  return std::move(w.words);
}

bool AdvSceneKeeper::save(vm::Heap& heap, int32_t slot) const {
  // Words only: the writer's encoding is never used.
  SaveRecordWriter out(core::TextEncoding::ShiftJis);
  for (int32_t word : record()) out.write_int(word);
  return state::store_record(heap, slot, out);
}

bool AdvSceneKeeper::load(std::span<const int32_t> words) {
  // The history is read aside and replaces the kept one only once the whole
  // record has read: a refused record leaves the player's scenes as they were.
  auto [reader, matched] = vm::iarray::match_tag(words, kHistoryTag);
  if (!matched) return false;
  std::vector<std::vector<int32_t>> kept;
  std::size_t pos = reader.pos;
  // A record that ends after its tag or after its version word is an empty
  // history, whatever that version word says.
  const bool ends_early = reader.failed || pos + 1 >= words.size();
  if (!ends_early) {
    const int32_t version = words[pos++];
    if (version != kHistoryVersion) return false;
    const int32_t n = words[pos++];
    if (n > kMaxSavedScenes) return false;
    const auto total = static_cast<std::size_t>(std::max(n, 0));
    const std::size_t skip = total > kMaxScenes ? total - kMaxScenes : 0;
    // Every scene takes at least its count word, so a count the record
    // cannot hold is refused before anything is kept.
    if (total > words.size() - pos) return false;
    kept.reserve(total - skip);
    for (std::size_t i = 0; i < total; ++i) {
      const auto scene = take_scene(words, pos);
      if (!scene) return false;
      if (i >= skip) kept.emplace_back(scene->begin(), scene->end());
    }
  }
  scenes = std::move(kept);
  // The record was held to its own limits; the history counts as it is.
  recount();
  return true;
}

}  // namespace hll
