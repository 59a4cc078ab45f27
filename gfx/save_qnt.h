// Saving a texture's pixels as a QNT file.
#pragma once

#include <string_view>

#include "gfx/error.h"
#include "gfx/texture.h"

namespace gfx {

// Converts, encodes as QNT and writes the file atomically (a temporary file
// moved over the target), so a failed save never leaves a truncated file.
// Errors come back as the Core kind: the conversion's dimension error, the
// encoder's error, or an I/O error of the write.
GfxResult<void> save_texture_qnt(const Texture& texture, std::string_view host_path);

}  // namespace gfx
