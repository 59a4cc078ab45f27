// FileSaveStore: global and group saves, copies and deletion of save files.
#include "save/store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/file.h"
#include "save/gd.h"
#include "save/globals.h"
#include "save/resume_machine.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace save {

namespace {

// The older resume forms are not written by this store yet; a script that
// asks for them stops with this text instead of losing a save silently.
vm::VmError resume_unavailable() { return vm::VmError::message("older resume saves are not supported yet"); }

}  // namespace

vm::VmResult<vm::SaveCount> FileSaveStore::global_save(vm::Vm& vm, const core::VexlonString& key,
                                                       const core::VexlonString& file,
                                                       const core::VexlonString* group) {
  CollectedGlobals c = TRY(collect_globals(vm, key, group));
  // Older images wrote their saves at the best level and scrambled; newer ones
  // at the fastest level in the clear.
  GdBlob blob;
  blob.unpacked = write_global_save(c.save);
  blob.level = vm.image.version < 6 ? 9 : 1;
  blob.scrambled = vm.image.version < 6;
  const std::string path = vm::resolve_save_path(vm.options, file);
  if (path.empty() || !write_gd_file(blob, path)) return vm::SaveCount{0, c.count};
  return vm::SaveCount{1, c.count};
}

vm::VmResult<vm::SaveCount> FileSaveStore::global_load(vm::Vm& vm, const core::VexlonString& key,
                                                       const core::VexlonString& file,
                                                       const core::VexlonString* group) {
  const std::string path = vm::resolve_save_path(vm.options, file);
  if (path.empty()) return vm::SaveCount{};
  auto bytes = core::file::read_all(path, kMaxSaveFileBytes);
  if (!bytes) return vm::SaveCount{};
  auto blob = GdBlob::decode(*bytes);
  if (!blob) return vm::SaveCount{};
  auto save = read_global_save(blob->unpacked);
  if (!save) return vm::SaveCount{};
  return apply_global_save(vm, *save, key, group);
}

vm::VmResult<int32_t> FileSaveStore::save_legacy(vm::Vm&, const core::VexlonString&, const core::VexlonString&) {
  return std::unexpected(resume_unavailable());
}

vm::VmResult<void> FileSaveStore::load_legacy(vm::Vm&, const core::VexlonString&, const core::VexlonString&) {
  return std::unexpected(resume_unavailable());
}

vm::VmResult<int32_t> FileSaveStore::write_comments(vm::Vm&, const core::VexlonString&, const core::VexlonString&,
                                                    std::unique_ptr<vm::Page>) {
  return std::unexpected(resume_unavailable());
}

vm::VmResult<vm::SaveComments> FileSaveStore::read_comments(vm::Vm&, const core::VexlonString&,
                                                            const core::VexlonString&) {
  return std::unexpected(resume_unavailable());
}

int32_t FileSaveStore::copy_save_file(const vm::VmOptions& options, const core::VexlonString& dst,
                                      const core::VexlonString& src) {
  const std::string from = vm::resolve_save_path(options, src);
  const std::string to = vm::resolve_save_path(options, dst);
  if (from.empty() || to.empty()) return 0;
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
  if (path.empty()) return 0;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return 0;
  return std::filesystem::remove(path, ec) && !ec ? 1 : 0;
}

vm::VmResult<int32_t> FileSaveStore::save_modern_image(vm::Vm& vm, uint32_t resume_point, const core::VexlonString& key,
                                                       const core::VexlonString& file) {
  const std::string path = vm::resolve_save_path(vm.options, file);
  const auto bytes = TRY(encode_image(capture_image(vm, resume_point, key)));
  if (path.empty()) return 0;
  return core::file::write_atomic(path, bytes) ? 1 : 0;
}

vm::VmResult<uint32_t> FileSaveStore::load_modern_image(vm::Vm& vm, const core::VexlonString& key,
                                                        const core::VexlonString& file) {
  const std::string path = vm::resolve_save_path(vm.options, file);
  auto bytes = path.empty() ? std::unexpected(core::CoreError::io("path outside the save folder"))
                            : core::file::read_all(path, kMaxSaveFileBytes);
  if (!bytes)
    return std::unexpected(vm::VmError::message(fmt::format(
        "Failed to open VM image '{}': {}", file.to_utf8_in(vm.options.encoding()), bytes.error().message())));
  const ModernResumeImage image = TRY(decode_image(*bytes));
  if (!std::ranges::equal(image.key, key.bytes())) return std::unexpected(vm::VmError::message("Key doesn't match"));
  return restore_image(vm, image);
}

}  // namespace save
