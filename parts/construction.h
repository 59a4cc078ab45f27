// Construction processes: the command lists of part states, their building
// into the state's texture, the executor that runs each command on a
// surface, text drawing, and construction records from script arrays.
//
// Appending only records a command; a build copies the list and runs it on
// a copy of the state's texture, so a list without a create command draws
// over the previous build. Nothing here reports an error: a command whose
// sizes, CG or rectangle do not work out does nothing and the next runs.
// Sizes come from scripts: a surface or text image over the engine's image
// limit is not made (one warning names the command and the size), and text
// image sizes are summed in 64 bits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_manager.h"
#include "core/vexlon_string.h"
#include "formats/cg/cg_image.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "parts/construction_command.h"
#include "parts/engine.h"

namespace parts {

// The list operations. State numbers are 1..3; any other answers false (the
// count 0) and changes nothing.
// The commands one part state keeps; a further add is refused.
inline constexpr std::size_t kMaxConstructionCommands = 65536;
bool add_construction_command(PartsEngineState& e, int32_t n, int32_t state, ConstructionCommand command);
bool add_construction_record(PartsEngineState& e, std::span<const int32_t> ints, std::span<const float> floats,
                             std::span<const core::VexlonString> strings);
bool build_construction_process(PartsEngineState& e, int32_t n, int32_t state, const assets::AssetManager* assets);
bool clear_construction_process(PartsEngineState& e, int32_t n, int32_t state);
int32_t construction_command_count(const PartsEngineState& e, int32_t n, int32_t state);
// What a command holds beside its place in the list (texts, CG names, a
// shape's values), as the run's native-table budget counts it.
uint64_t held_bytes(const ConstructionCommand& command);
// What a command list holds: its storage and what its commands hold.
uint64_t list_bytes(const ConstructionContent& content);
// Keeps a construction record a script stored for state `state` of part n,
// after those kept before; false, keeping nothing, when the run's budget has
// no room for it (with the budget's warning).
bool keep_cp_record(PartsEngineState& e, int32_t n, int32_t state, CpRecord record);
// Holds in the list's lease (made in the engine's budget when it has none)
// what the list holds now: a list built without counting, such as one read
// from an engine image.
void count_commands(PartsEngineState& e, ConstructionContent& content);

namespace construction {

// A construction record read from script arrays: its part and state, and the
// step (i[0] the step type .. i[29], then the two floats' bits as i[30] and
// i[31]) with its text and CG name.
struct Step {
  std::array<int32_t, 32> i{};
  core::VexlonString text;     // s0
  core::VexlonString cg_name;  // s1
};
struct Record {
  int32_t part = 0;
  int32_t state = 0;
  Step step;
};
// None when the int list holds fewer than 32 values.
std::optional<Record> record_from_arrays(std::span<const int32_t> ints, std::span<const float> floats,
                                         std::span<const core::VexlonString> strings);

// Where the executor finds CGs: by number and by name; either may be empty.
struct CgSource {
  std::function<std::shared_ptr<const cg::CgImage>(int32_t)> by_number;
  std::function<std::shared_ptr<const cg::CgImage>(const core::VexlonString&)> by_name;
};
// The CG a command names: by name, then by number when the flag is set,
// then the name read as a decimal number of 1 or more.
std::shared_ptr<const cg::CgImage> find_cg(const CgSource& source, const core::VexlonString& name,
                                           std::optional<int32_t> number);

// What text commands ask of the translation overlay when one is given: the
// translation of a source text, the display mode, and the shaper that draws
// a translation into a box.
class TranslatedTextProvider {
 public:
  virtual ~TranslatedTextProvider() = default;
  // The lookup form of the UTF-8 source, then its translation; none when
  // there is nothing to show.
  virtual std::optional<std::string> lookup(std::string_view source_utf8) = 0;
  virtual int32_t display_mode() = 0;
  struct BoxOptions {
    int32_t line_space = 2;
    bool wrap = true;
    bool single_line = false;
    bool fitted = false;  // fit the translation to the box, given the source
  };
  virtual void draw_box(gfx::Texture& box, std::string_view translation, std::string_view source,
                        const gfx::font::TextStyle& style, const BoxOptions& options) = 0;
};

enum class TextMode : uint8_t { Draw = 0, Copy = 1, AlphaBlend = 2 };

// Runs the commands in order on `surface`.
void execute(std::span<const ConstructionCommand> commands, gfx::Texture& surface, const CgSource& cgs,
             gfx::font::FontManager& fonts, TranslatedTextProvider* provider = nullptr);
void draw_text(gfx::Texture& surface, std::span<const uint8_t> text, int32_t x, int32_t y, int32_t line_space,
               const gfx::font::TextStyle& style, TextMode mode, gfx::font::FontManager& fonts);
// True when it drew a translation.
bool draw_translated_text(gfx::Texture& surface, std::span<const uint8_t> text, int32_t x, int32_t y,
                          int32_t line_space, const gfx::font::TextStyle& style, TextMode mode,
                          core::TextEncoding encoding, TranslatedTextProvider& provider);

}  // namespace construction

namespace gui_api {
// One construction step as a command; none for the step types without one.
std::optional<ConstructionCommand> construction_command_from_step(const construction::Step& step);
}  // namespace gui_api

}  // namespace parts
