// The save texts read JSON through the engine's one reader (core/json_read.h).
#pragma once

#include "core/json_read.h"

namespace save {
namespace json_read = core::json_read;
}  // namespace save
