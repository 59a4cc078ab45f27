// Per-mesh render options of a model: the ".opr" settings text and, for
// models without one, the mesh extra data of a ".txtex" data file. Both only
// change the flags and render settings of the meshes of a PolFile.
#pragma once

#include <cstdint>
#include <span>

#include "formats/data/ex.h"
#include "formats/model3d/pol.h"

namespace model3d {

namespace parser {
// Applies every line in order; lines it cannot use change nothing.
void apply_mesh_settings(std::span<const uint8_t> text, PolFile& pol, core::TextEncoding encoding);
}  // namespace parser

namespace model {
// Applies the tree "メッシュ追加データ" of the data file; without it nothing changes.
void apply_mesh_extra_data(const data::ex::ExFile& file, parser::PolFile& pol, core::TextEncoding encoding);
}  // namespace model

}  // namespace model3d
