// FileSaveStore: global and group saves, copies and deletion of save files.
#include "save/store.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/file.h"
#include "core/short_quote.h"
#include "save/gd.h"
#include "save/global_load.h"
#include "save/global_view.h"
#include "save/global_writer.h"
#include "save/globals.h"
#include "save/json_global.h"
#include "save/json_resume.h"
#include "save/legacy_resume.h"
#include "save/resume_machine.h"
#include "save/rsm.h"
#include "save/walk_count.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace save {

namespace {

// Room for the index of a global save beside its payload's size: the struct
// layouts and the globals of any real image (a field or a global takes a
// few dozen bytes).
constexpr std::size_t kIndexBeside = std::size_t{1} << 20;

// Why a save or load of a name that leads out of the save folder is refused.
constexpr std::string_view kOutsideTheSaveFolder = "its path leads outside the save folder";

}  // namespace

uint64_t save_file_limit(const vm::Vm& vm) { return vm.options.save_file_limit.value_or(kMaxSaveFileBytes); }

vm::VmResult<vm::SaveCount> FileSaveStore::global_save(vm::Vm& vm, const core::VexlonString& key,
                                                       const core::VexlonString& file,
                                                       const core::VexlonString* group) {
  // A group the image does not declare selects no globals: the file written
  // holds none, and the save answers 1 with a count of 0.
  const char* call = group ? "system.GroupSave" : "system.GlobalSave";
  const std::string path = vm::resolve_save_path(vm.options, file);
  if (path.empty()) {
    // The walk still checks the values, so that its errors stay the call's.
    const CollectedGlobals c = TRY(collect_globals(vm, key, group, save_file_limit(vm)));
    warn_refused(vm.options, call, file, kOutsideTheSaveFolder);
    return vm::SaveCount{0, c.count};
  }
  // The file is written as the values are walked; a save that could not be
  // loaded back fails like a write, leaving the file in the slot as it was,
  // and says why.
  const WrittenSave w = TRY(write_global_save_file(vm, key, group, path, save_file_limit(vm)));
  if (!w.refused.empty()) warn_refused(vm.options, call, file, w.refused);
  return w.count;
}

vm::VmResult<vm::SaveCount> FileSaveStore::global_load(vm::Vm& vm, const core::VexlonString& key,
                                                       const core::VexlonString& file,
                                                       const core::VexlonString* group) {
  const char* call = group ? "system.GroupLoad" : "system.GlobalLoad";
  const std::string path = vm::resolve_save_path(vm.options, file);
  if (path.empty()) {
    warn_refused(vm.options, call, file, kOutsideTheSaveFolder);
    return vm::SaveCount{};
  }
  const uint64_t limit = save_file_limit(vm);
  auto opened = core::file::ReadFile::open(path);
  if (!opened) {
    // A missing file is the first start's answer, not a refusal.
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) warn_refused(vm.options, call, file, opened.error().message());
    return vm::SaveCount{};
  }
  if (opened->size() > limit) {
    warn_refused(vm.options, call, file,
                 fmt::format("its file of {} bytes is past the save file limit of {} bytes", opened->size(), limit));
    return vm::SaveCount{};
  }
  std::string why;
  auto told = [&](vm::VmResult<vm::SaveCount> r) {
    if (!why.empty()) warn_refused(vm.options, call, file, why);
    return r;
  };
  // No save writes a payload past the file limit (a save's running count
  // stops it there): a container that says otherwise is refused before
  // anything is unpacked. The stream is inflated as it is read, and the
  // payload then read in place.
  uint8_t head[8];
  const ssize_t got = ::pread(opened->fd(), head, sizeof head, 0);
  const auto stated = got == sizeof head ? GdBlob::stated_size(std::span(head)) : std::nullopt;
  if (stated && *stated > limit) {
    why = fmt::format("its payload of {} bytes is past the limit of {} bytes a save writes", *stated, limit);
    return told(vm::SaveCount{});
  }
  auto gd = read_gd_payload(opened->fd(), opened->size(), limit);
  if (gd) {
    // Every item a save writes is named by a word of the payload beside its
    // own bytes, so its index is smaller than the payload; the struct
    // layouts and the list of globals, which the image bounds, take the
    // rest.
    SaveBudget index(gd->payload.size + kIndexBeside);
    auto view = GlobalSaveView::read(std::move(gd->payload), index);
    if (!view) {
      why = view.error().message();
      return told(vm::SaveCount{});
    }
    return told(apply_global_view(vm, *view, key, group, &why));
  }
  if (gd.error().kind != SaveFileError::Kind::NotSaveFile) {
    why = gd.error().message();
    return told(vm::SaveCount{});
  }
  // Bytes that are no container are read as the JSON form. A text that would
  // build more than a save may, beside what the values it replaces would and
  // what the heap's free room could take in, is refused before it is parsed,
  // as a damaged one.
  auto bytes = opened->read_rest(limit);
  if (!bytes) {
    why = bytes.error().message();
    return told(vm::SaveCount{});
  }
  SaveBudget budget =
      SaveBudget::loading(vm.save_budget, global_load_allowance(vm, group), load_room(vm.heap, vm.load_heap_room));
  auto save = read_json_global_save(*bytes, budget);
  if (!save) {
    why = save.error().message();
    return told(vm::SaveCount{});
  }
  return told(apply_json_global_save(vm, *save, key, group, &why));
}

vm::VmResult<int32_t> FileSaveStore::save_legacy(vm::Vm& vm, const core::VexlonString& key,
                                                 const core::VexlonString& file) {
  return save::save_legacy(vm, key, file);
}

vm::VmResult<vm::ResumeState> FileSaveStore::load_legacy(vm::Vm& vm, const core::VexlonString& key,
                                                         const core::VexlonString& file) {
  return save::load_legacy(vm, key, file);
}

namespace {

bool is_resume_image(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "VXRJ", 4) == 0;
}

// The comment lines of a script array: every element a live string.
vm::VmResult<std::vector<core::VexlonString>> comment_lines(const vm::Vm& vm, const vm::Page* page) {
  std::vector<core::VexlonString> lines;
  if (!page) return lines;
  for (int32_t w : page->values) {
    if (!vm.heap.is_live(w) || !vm.heap.slot(w).is_string || !vm.heap.slot(w).string())
      return std::unexpected(vm::VmError::invalid_string_index(w));
    lines.push_back(*vm.heap.slot(w).string());
  }
  return lines;
}

// A one-dimensional string array holding the lines, each in a new slot.
std::unique_ptr<vm::Page> comment_array(vm::Vm& vm, const std::vector<core::VexlonString>& lines) {
  using script::AinDataType;
  auto page = std::make_unique<vm::Page>(vm::page::make_array(script::ain::code_of(AinDataType::ArrayString), -1, 1, 0,
                                                              script::ain::code_of(AinDataType::String)));
  for (const auto& line : lines) page->values.push_back(vm::heap::alloc_string(vm.heap, line));
  return page;
}

core::VexlonString up_to_zero(std::span<const uint8_t> bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  return core::VexlonString::from_slice(bytes.first(n));
}

vm::VmError key_mismatch() { return vm::VmError::message("Key doesn't match"); }

// The comments of a JSON resume save; only a missing file makes a new save,
// and a file of another form is left alone. The save is read whole to be
// written again, held to the save budget as its load is: a text that would
// build more is refused and told.
vm::VmResult<int32_t> write_json_comments(const vm::Vm& vm, const core::VexlonString& key,
                                          const core::VexlonString& file, const std::string& path,
                                          const core::CoreResult<std::vector<uint8_t>>& bytes,
                                          const std::vector<core::VexlonString>& lines) {
  const core::TextEncoding enc = vm.options.encoding();
  JsonResumeSave save;
  if (!bytes) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) return 0;
    save.key = key.to_utf8_in(enc);
  } else {
    SaveBudget budget = SaveBudget::within(vm.save_budget);
    auto read = read_json_resume_save(*bytes, budget);
    if (!read) {
      warn_refused(vm.options, "system.ResumeWriteComment", file, read.error().message());
      return 0;
    }
    save = std::move(*read);
    if (save.key != key.to_utf8_in(enc)) return std::unexpected(key_mismatch());
  }
  std::vector<std::string> comments;
  for (const auto& line : lines) comments.push_back(line.to_utf8_in(enc));
  save.comments = std::move(comments);
  const std::string text = write_json_resume_save(save);
  return core::file::write_atomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())) ? 1 : 0;
}

}  // namespace

vm::VmResult<int32_t> FileSaveStore::write_comments(vm::Vm& vm, const core::VexlonString& key,
                                                    const core::VexlonString& file,
                                                    std::unique_ptr<vm::Page> comments) {
  const std::vector<core::VexlonString> lines = TRY(comment_lines(vm, comments.get()));
  const std::string path = vm::resolve_save_path(vm.options, file);
  if (path.empty()) {
    warn_refused(vm.options, "system.ResumeWriteComment", file, kOutsideTheSaveFolder);
    return 0;
  }
  auto bytes = core::file::read_all(path, kMaxSaveFileBytes);
  if (bytes && is_resume_image(*bytes)) return write_image_comments(vm, key, file, path, *bytes, lines);
  if (!vm.options.rsm_saves) return write_json_comments(vm, key, file, path, bytes, lines);
  RsmResumeSave save;
  std::error_code ec;
  if (!bytes) {
    // Only a missing file makes a new save; a file that cannot be read is left
    // alone.
    if (std::filesystem::exists(path, ec) || ec) return 0;
    save.version = vm.image.delegates.empty() ? kRsmCommentVersion : kRsmNewestVersion;
    save.key = key;
    save.header_only = true;
  } else {
    return write_rsm_comments(vm, key, file, path, *bytes, lines);
  }
  save.comments = lines;
  auto image = write_rsm_resume_save(save);
  if (!image) return 0;
  return write_gd_file(GdBlob{std::move(*image), 1, true}, path) ? 1 : 0;
}

vm::VmResult<vm::SaveComments> FileSaveStore::read_comments(vm::Vm& vm, const core::VexlonString& key,
                                                            const core::VexlonString& file) {
  const std::string path = vm::resolve_save_path(vm.options, file);
  if (path.empty()) {
    warn_refused(vm.options, "system.ResumeReadComment", file, kOutsideTheSaveFolder);
    return vm::SaveComments{};
  }
  auto bytes = core::file::read_all(path, kMaxSaveFileBytes);
  if (!bytes) return vm::SaveComments{};
  std::vector<core::VexlonString> lines;
  // Only the heads of the saves are kept; the rest is read through.
  if (is_resume_image(*bytes)) {
    auto image = decode_image_head(*bytes);
    if (!image) return vm::SaveComments{};
    if (!std::ranges::equal(image->key, key.bytes())) return std::unexpected(key_mismatch());
    for (const auto& c : image->comments) lines.push_back(up_to_zero(c));
  } else if (auto save = read_rsm_resume_file_head(*bytes)) {
    if (save->key != key) return std::unexpected(key_mismatch());
    lines = std::move(save->comments);
  } else {
    if (save.error().kind != SaveFileError::Kind::NotSaveFile) return vm::SaveComments{};
    auto json = read_json_resume_head(*bytes);
    if (!json) return vm::SaveComments{};
    const core::TextEncoding enc = vm.options.encoding();
    if (json->key != key.to_utf8_in(enc)) return std::unexpected(key_mismatch());
    for (const auto& c : json->comments.value_or(std::vector<std::string>{}))
      lines.push_back(core::VexlonString::from_str_in(c, enc));
  }
  // A comment past the machine's string limit is refused as a damaged file is:
  // no string that long reaches the script.
  for (const auto& line : lines)
    if (!vm::heap::check_string_size(line.size())) return vm::SaveComments{};
  if (lines.empty()) return vm::SaveComments{nullptr, 1};
  return vm::SaveComments{comment_array(vm, lines), 1};
}

int32_t FileSaveStore::copy_save_file(const vm::VmOptions& options, const core::VexlonString& dst,
                                      const core::VexlonString& src) {
  const std::string from = vm::resolve_save_path(options, src);
  const std::string to = vm::resolve_save_path(options, dst);
  if (from.empty() || to.empty()) {
    warn_refused(options, "system.CopySaveFile", from.empty() ? src : dst, kOutsideTheSaveFolder);
    return 0;
  }
  std::error_code ec;
  if (!std::filesystem::exists(from, ec)) return 0;
  // A copy onto itself has nothing to do; writing it would first replace the
  // source it reads.
  if (std::filesystem::exists(to, ec) && std::filesystem::equivalent(from, to, ec)) return 1;
  auto bytes = core::file::read_all(from, kMaxSaveFileBytes);
  if (!bytes) return 0;
  return core::file::write_atomic(to, *bytes) ? 1 : 0;
}

int32_t FileSaveStore::delete_save_file(const vm::VmOptions& options, const core::VexlonString& name) {
  const std::string path = vm::resolve_save_path(options, name);
  if (path.empty()) {
    warn_refused(options, "system.DeleteSaveFile", name, kOutsideTheSaveFolder);
    return 0;
  }
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return 0;
  return core::file::remove_file(path) ? 1 : 0;
}

vm::VmResult<int32_t> FileSaveStore::save_modern_image(vm::Vm& vm, uint32_t resume_point, const core::VexlonString& key,
                                                       const core::VexlonString& file) {
  return save_image_file(vm, resume_point, key, file);
}

vm::VmResult<vm::ResumeState> FileSaveStore::load_modern_image(vm::Vm& vm, const core::VexlonString& key,
                                                               const core::VexlonString& file) {
  return load_image_file(vm, key, file);
}

}  // namespace save
