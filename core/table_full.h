// The one wording of a table that holds as many entries as it may, shared by
// the handle pools and the surface tables.
#pragma once

#include <cstddef>
#include <string_view>

namespace core::logging {

// Warns "{owner}: {count} {things} exist already; no {thing} made".
void warn_table_full(std::string_view owner, std::size_t count, std::string_view things, std::string_view thing);

}  // namespace core::logging
