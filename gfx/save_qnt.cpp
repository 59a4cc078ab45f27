// QNT saving through the CG encoder and the atomic file write.
#include "gfx/save_qnt.h"

#include "core/file.h"
#include "core/hostpath.h"
#include "core/try.h"
#include "formats/cg/cg.h"

namespace gfx {

GfxResult<void> save_texture_qnt(const Texture& texture, std::string_view host_path) {
  const cg::CgImage image = TRY(texture::to_cg(texture));
  const std::vector<uint8_t> bytes = TRY(cg::encode(image, cg::CgType::Qnt));
  TRY(core::file::write_atomic(host_path, bytes));
  return {};
}

}  // namespace gfx
