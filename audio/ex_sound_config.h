// The sound groups and internal volumes a game declares in its .ex data file,
// completing the sound configuration read from the engine ini before the
// mixer is built from it.
#pragma once

#include <optional>
#include <string_view>

#include "config/sound_groups.h"
#include "core/encoding.h"
#include "formats/data/ex.h"

namespace audio {

namespace meta {

// The top-level table of that name (given in UTF-8, looked up in the game's
// text encoding), or null.
const data::ex::ExTable* ex_table(const data::ex::ExFile& file, std::string_view name, core::TextEncoding encoding);
// The index of the first column of that name, or nothing.
std::optional<uint32_t> ex_column(const data::ex::ExTable& table, std::string_view name, core::TextEncoding encoding);

}  // namespace meta

namespace mixer {

// Completes the configuration from the group table and the three internal
// volumes of the .ex data; anything missing or of another kind is skipped, so
// it never fails.
void apply_ex_sound_config(config::SoundConfig& config, const data::ex::ExFile& file, core::TextEncoding encoding);

}  // namespace mixer
}  // namespace audio
