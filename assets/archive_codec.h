// The engine's CG codec for archive assets: the format dispatcher, with the
// archive that holds a CG as the source of its base images.
#pragma once

#include "formats/cg/cg_image.h"

namespace core::cg {

CgCodec archive_codec();

}  // namespace core::cg
