// Folder and file paths the host names, compared as paths.
#pragma once

#include <string_view>

namespace translation {

// Equal when the two paths name the same components: repeated and trailing
// separators make no difference, a leading one does.
bool same_path(std::string_view a, std::string_view b);

}  // namespace translation
