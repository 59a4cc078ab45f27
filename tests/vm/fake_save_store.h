// An in-memory SaveStore for the VM's tests: saves are kept by resolved save
// path and hold a deep copy of the heap with the call stack, the value stack
// and the resume address, so save and load round trips run without files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vm/save_store.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace testing_support {

// Keeps every save as an Image in one map, which full machine images, saved globals and comment
// lists share. Saving a machine goes through capture, and loading goes through restore, which
// hands back a ResumeState and leaves the running Vm untouched; global_load, in contrast, writes
// straight into the live global page. File names pass through resolve_save_path first, so two
// names with the same resolved path are the same save. Comments can be attached only to a save
// that already exists.
class FakeSaveStore : public vm::SaveStore {
 public:
  struct Image {
    std::string key;
    // A slot owns its page through a unique_ptr, so an Image can be moved but not copied; copies
    // go through clone_image.
    std::vector<vm::HeapSlot> slots;
    uint32_t next_seq = 0;
    std::vector<vm::CallFrame> frames;
    vm::ValueStack stack;
    // The instruction pointer at the save call for a legacy image, or the resume point handed in
    // by the caller for a modern one.
    uint32_t ip = 0;
    // Each of the two image loaders refuses an entry of the other kind.
    bool legacy = false;
    // Empty also stands for "no globals saved here", and global_load then reports 0 and 0.
    std::vector<int32_t> globals;
    std::optional<std::string> group;
    std::vector<std::string> comments;
  };

  std::map<std::string, Image> files;
  // Every write answers 0, as for a folder that cannot be written.
  bool fail_writes = false;

  // Stores the words of page 0 as they are. A word that names a heap slot is kept as a number,
  // without the string or page behind it.
  vm::VmResult<vm::SaveCount> global_save(vm::Vm& v, const core::VexlonString& key, const core::VexlonString& file,
                                      const core::VexlonString* group) override {
    if (fail_writes) return vm::SaveCount{0, 0};
    // Reuses an existing entry, so a machine image or comments already stored under this path stay
    // in place; only key, globals and group change.
    Image& im = files[path(v, file)];
    im.key = key.to_utf8_in(core::TextEncoding::ShiftJis);
    im.globals = v.heap.live_page(0)->values;
    im.group = group ? std::optional(group->to_utf8_in(core::TextEncoding::ShiftJis)) : std::nullopt;
    return vm::SaveCount{1, static_cast<int32_t>(im.globals.size())};
  }
  // A missing save is an ordinary answer of 0 and 0, while a wrong key or group is an error. The
  // group is checked only when the caller passes one.
  vm::VmResult<vm::SaveCount> global_load(vm::Vm& v, const core::VexlonString& key, const core::VexlonString& file,
                                      const core::VexlonString* group) override {
    auto it = files.find(path(v, file));
    if (it == files.end() || it->second.globals.empty()) return vm::SaveCount{0, 0};
    if (it->second.key != key.to_utf8_in(core::TextEncoding::ShiftJis))
      return std::unexpected(vm::VmError::message("Attempted to load save data with wrong key: " +
                                                  key.to_utf8_in(core::TextEncoding::ShiftJis)));
    // A save made without a group holds nullopt, which differs from any string, so loading it with
    // a group fails too.
    if (group && it->second.group != group->to_utf8_in(core::TextEncoding::ShiftJis))
      return std::unexpected(vm::VmError::message("Attempted to load save data with wrong group name: '" +
                                                  group->to_utf8_in(core::TextEncoding::ShiftJis) + "'"));
    // The whole vector is replaced, so the global page also takes on the saved number of words.
    v.heap.live_page(0)->values = it->second.globals;
    return vm::SaveCount{1, static_cast<int32_t>(it->second.globals.size())};
  }

  // Captures while the key and file strings are still on the value stack; load_legacy relies on
  // that when it drops two words.
  vm::VmResult<int32_t> save_legacy(vm::Vm& v, const core::VexlonString& key, const core::VexlonString& file) override {
    return capture(v, v.ip, key, file, true);
  }
  vm::VmResult<vm::ResumeState> load_legacy(vm::Vm& v, const core::VexlonString& key,
                                            const core::VexlonString& file) override {
    auto it = files.find(path(v, file));
    if (it == files.end() || !it->second.legacy)
      return std::unexpected(
          vm::VmError::message("Failed to read VM image: '" + file.to_utf8_in(core::TextEncoding::ShiftJis) + "'"));
    // The restored state is a copy of its own, so the changes below leave the stored image intact
    // and it can be loaded again.
    vm::ResumeState s = TRY(restore(it->second, key));
    // The saving call popped its key and file after the capture and let
    // them go.
    for (int i = 0; i < 2; ++i) {
      // The top two words are slot numbers of strings, so the captured stack must hold at least
      // two words. A string with count 1 is freed here, and one with count 2 stays with count 1.
      const int32_t w = s.stack.back();
      s.stack.pop_back();
      auto& slot = s.slots[static_cast<std::size_t>(w)];
      // The slot is reset in place and not erased, because the other slots must keep their
      // numbers.
      if (--slot.ref_count == 0) slot = vm::HeapSlot{};
    }
    s.ip = it->second.ip;
    return s;
  }

  // Replaces the earlier list. A null page just clears it and still answers 1; a missing save
  // answers 0.
  vm::VmResult<int32_t> write_comments(vm::Vm& v, const core::VexlonString&, const core::VexlonString& file,
                                   std::unique_ptr<vm::Page> comments) override {
    auto it = files.find(path(v, file));
    if (fail_writes || it == files.end()) return 0;
    it->second.comments.clear();
    if (comments)
      for (int32_t s : comments->values)
        it->second.comments.push_back(TRY(vm::heap::string_at(v.heap, s))->to_utf8_in(core::TextEncoding::ShiftJis));
    return 1;
  }
  // Tells three cases apart: no save gives a null page and 0, a save without comments a null page
  // and 1, and otherwise a new array whose strings are allocated in the caller's heap.
  vm::VmResult<vm::SaveComments> read_comments(vm::Vm& v, const core::VexlonString&,
                                           const core::VexlonString& file) override {
    auto it = files.find(path(v, file));
    if (it == files.end()) return vm::SaveComments{nullptr, 0};
    if (it->second.comments.empty()) return vm::SaveComments{nullptr, 1};
    auto page = std::make_unique<vm::Page>(vm::page::make_array(16, -1, 1, it->second.comments.size(), 12));
    for (std::size_t i = 0; i < it->second.comments.size(); ++i)
      page->values[i] = vm::heap::alloc_string(
          v.heap, core::VexlonString::from_str_in(it->second.comments[i], core::TextEncoding::ShiftJis));
    return vm::SaveComments{std::move(page), 1};
  }

  int32_t copy_save_file(const vm::VmOptions& o, const core::VexlonString& dst,
                         const core::VexlonString& src) override {
    auto it = files.find(vm::resolve_save_path(o, src));
    if (it == files.end()) return 0;
    if (fail_writes) return 0;
    // The copy is complete before the destination entry is touched, so copying a save onto itself
    // works.
    Image copy = clone_image(it->second);
    files[vm::resolve_save_path(o, dst)] = std::move(copy);
    return 1;
  }
  // Does not look at `fail_writes`: an existing save is deleted even while writes are set to fail.
  int32_t delete_save_file(const vm::VmOptions& o, const core::VexlonString& name) override {
    return files.erase(vm::resolve_save_path(o, name)) ? 1 : 0;
  }

  vm::VmResult<int32_t> save_modern_image(vm::Vm& v, uint32_t resume_point, const core::VexlonString& key,
                                      const core::VexlonString& file) override {
    return capture(v, resume_point, key, file, false);
  }
  // Unlike load_legacy, returns the stack exactly as captured and drops nothing from it.
  vm::VmResult<vm::ResumeState> load_modern_image(vm::Vm& v, const core::VexlonString& key,
                                                  const core::VexlonString& file) override {
    auto it = files.find(path(v, file));
    if (it == files.end() || it->second.legacy) return std::unexpected(vm::VmError::save_file("No such file"));
    vm::ResumeState s = TRY(restore(it->second, key));
    s.ip = it->second.ip;
    return s;
  }

 private:
  static std::string path(const vm::Vm& v, const core::VexlonString& file) {
    return vm::resolve_save_path(v.options, file);
  }

  // Pages are cloned so that the copy shares no memory with the source. A slot with none of the
  // three payloads keeps the payload of a new HeapSlot.
  static vm::HeapSlot copy_slot(const vm::HeapSlot& s) {
    vm::HeapSlot c;
    c.ref_count = s.ref_count;
    c.seq = s.seq;
    c.is_string = s.is_string;
    if (s.is_null_page()) c.payload = vm::HeapSlot::NullPage{};
    else if (const vm::Page* p = s.page()) c.payload = std::make_unique<vm::Page>(vm::page::clone(*p));
    else if (const core::VexlonString* t = s.string()) c.payload = *t;
    return c;
  }
  // Copies field by field, so a field added to Image must be added here as well or copied saves
  // lose it.
  static Image clone_image(const Image& im) {
    Image c;
    c.key = im.key;
    for (const auto& s : im.slots) c.slots.push_back(copy_slot(s));
    c.next_seq = im.next_seq;
    c.frames = im.frames;
    c.stack = im.stack;
    c.ip = im.ip;
    c.legacy = im.legacy;
    c.globals = im.globals;
    c.group = im.group;
    c.comments = im.comments;
    return c;
  }

  vm::VmResult<int32_t> capture(vm::Vm& v, uint32_t ip, const core::VexlonString& key, const core::VexlonString& file,
                            bool legacy) {
    // Returns before the map is touched, so an earlier save under the same path survives a failed
    // write.
    if (fail_writes) return 0;
    Image im;
    im.key = key.to_utf8_in(core::TextEncoding::ShiftJis);
    // Slots are copied in order and without gaps, because words in the stack, frames and pages
    // refer to them by position.
    for (const auto& s : v.heap.slots()) im.slots.push_back(copy_slot(s));
    im.next_seq = v.heap.next_seq();
    im.frames = v.frames.to_vector();
    im.stack = v.stack;
    im.ip = ip;
    im.legacy = legacy;
    // Replaces the entire entry, including globals, group and comments stored there before.
    files[path(v, file)] = std::move(im);
    return 1;
  }
  // Checks the key and copies everything except the instruction pointer, which both loaders set
  // afterwards.
  static vm::VmResult<vm::ResumeState> restore(const Image& im, const core::VexlonString& key) {
    if (im.key != key.to_utf8_in(core::TextEncoding::ShiftJis))
      return std::unexpected(vm::VmError::save_file("Key doesn't match"));
    vm::ResumeState s;
    for (const auto& slot : im.slots) s.slots.push_back(copy_slot(slot));
    s.next_seq = im.next_seq;
    s.frames = im.frames;
    s.stack.assign(im.stack.begin(), im.stack.end());
    return s;
  }
};

}  // namespace testing_support
