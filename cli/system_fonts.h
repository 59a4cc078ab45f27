// The desktop's system fonts: the default faces' candidate files found through
// the desktop's font configuration, since a desktop has no "/system/fonts".
#pragma once

#include "gfx/font_defaults.h"

namespace cli {

// The files the font configuration lists under the candidates' names. When
// several share a name, the first path in byte order is taken, so that a run
// does not depend on the configuration's listing order. A configuration that
// cannot be loaded finds nothing.
gfx::font::SystemFonts desktop_system_fonts();

}  // namespace cli
