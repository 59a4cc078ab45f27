// QNT saving through the CG encoder and the atomic file write.
#include "gfx/save_qnt.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/file.h"
#include "core/hostpath.h"
#include "core/try.h"
#include "formats/cg/cg.h"

namespace gfx {

GfxResult<void> save_texture_qnt(const Texture& texture, std::string_view host_path) {
  const cg::CgImage image = TRY(texture::to_cg(texture));
  const std::vector<uint8_t> bytes = TRY(cg::encode(image, cg::CgType::Qnt));
  // A save names a file in a folder that exists: unlike the other whole-file
  // writes, it makes no folders, and a missing one is an I/O failure.
  std::string folder = core::file::parent_of(host_path);
  if (folder.empty()) folder = ".";
  struct stat st;
  int err = 0;
  if (::stat(folder.c_str(), &st) != 0)
    err = errno;
  else if (!S_ISDIR(st.st_mode))
    err = ENOTDIR;
  if (err != 0) return std::unexpected(core::CoreError::io(fmt::format("{}: {}", folder, std::strerror(err))));
  TRY(core::file::write_atomic(host_path, bytes));
  return {};
}

}  // namespace gfx
