// Script file paths: turning the backslash paths of scripts into host paths
// that stay inside the game folder (reads) and the save folder (reads and
// writes), the scrubbing of host paths from texts
// shown to the host, and the calendar split of the system clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/vexlon_string.h"

namespace vm {

struct VmOptions;

struct CalendarTime {
  int32_t year = 1970, month = 1, day = 1, weekday = 4, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The script string decoded from the game's encoding, '\' turned into '/'.
std::string script_path_text(const core::VexlonString& path, core::TextEncoding enc);
std::string join_path(std::string_view base, std::string_view path);
// Each answers "" (a file that never exists) for a path that would leave its
// folder: an absolute path, a drive letter, or ".." climbing above the root.
std::string find_game_file(const VmOptions& options, const core::VexlonString& path);
// With `made`, the folders the mapping creates on the way are listed there.
std::string resolve_save_path(const VmOptions& options, const core::VexlonString& path,
                              std::vector<std::string>* made = nullptr);
std::string resolve_game_path(const VmOptions& options, const core::VexlonString& path,
                              std::vector<std::string>* made = nullptr);
std::string scrub_host_paths(std::string_view text);
CalendarTime utc_date_time();
// The calendar split of a moment given as seconds and nanoseconds since 1970.
CalendarTime calendar_time(int64_t seconds, int64_t nanoseconds);

}  // namespace vm
