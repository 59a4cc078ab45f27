// The engine image: the whole parts engine as 32-bit words for a script int
// array (magic "XPE\0", version, numeral fonts, controllers, parts, then the
// JSON extension of parts/json_records.h), its writer and its reader.
//
// The writer always writes version 9; the reader takes versions 0 to 9. A
// load reads into a scratch engine that borrows the live engine's CG and file
// tables and is swapped in only when the image read whole, so a damaged image
// never touches the screen being shown: on failure the parts, fonts,
// controllers, activities and records stay exactly as they were. The read
// makes no 3-D plugin: it steps over each layer's plugin words, and the
// loaded layers make their plugins from them once the image has read whole.
//
// Counts come from the image and are never trusted for allocation: records
// are appended as they are read, and a reader that runs out of words stops at
// once. Strings are char-code strings (one word per character of the game
// encoding, a double-byte character as lead byte + 256 x trail byte, ended by
// 0); floats are their IEEE bit patterns.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "assets/asset_manager.h"
#include "core/encoding.h"
#include "core/vexlon_string.h"
#include "parts/engine.h"

namespace parts {

class PartsLayer3dHost;

inline constexpr int32_t kXpeMagic[4] = {88, 80, 69, 0};
inline constexpr int32_t kXpeVersion = 9;
// The controller index that stands for no active controller.
inline constexpr int32_t kNoActiveController = 10000;

// Words read front to back; a read past the end gives 0 and marks the cursor
// exhausted (the position stays at the end).
class ImageCursor {
 public:
  explicit ImageCursor(std::span<const int32_t> words) : m_words(words) {}
  int32_t next() {
    if (m_pos >= m_words.size()) {
      m_exhausted = true;
      return 0;
    }
    return m_words[m_pos++];
  }
  float next_float() { return std::bit_cast<float>(next()); }
  std::size_t left() const { return m_words.size() - m_pos; }
  // How many words were read (or stepped over) so far.
  std::size_t position() const { return m_pos; }
  bool exhausted() const { return m_exhausted; }
  // Marks the read as failed (a record the reader must refuse).
  void fail() { m_exhausted = true; }

 private:
  std::span<const int32_t> m_words;
  std::size_t m_pos = 0;
  bool m_exhausted = false;
};

// Which keep flag selects the parts a write takes.
enum class KeepFlag : int32_t { Saved = 0, BackScene = 1 };

// Recomposes and steps the animations by no time first, then writes the
// parts in draw order.
std::vector<int32_t> write_image(PartsEngineState& e, bool include_hidden, KeepFlag keep, core::TextEncoding enc,
                                 PartsLayer3dHost* host = nullptr);
// Every part marked saved.
std::vector<int32_t> save_image(PartsEngineState& e, core::TextEncoding enc, PartsLayer3dHost* host = nullptr);
// Parts marked saved that are shown with all their ancestors.
std::vector<int32_t> save_image_without_hidden(PartsEngineState& e, core::TextEncoding enc,
                                               PartsLayer3dHost* host = nullptr);
// Every part marked for the back scene.
std::vector<int32_t> save_back_scene_image(PartsEngineState& e, core::TextEncoding enc,
                                           PartsLayer3dHost* host = nullptr);

// Rebuilds the engine from an image; true when it read whole. Resources come
// from the engine's own tables, then the asset manager (may be null).
// `replaced` runs only when the image reads whole, before the loaded layers
// take their plugins: a caller whose new engine replaces another one drops
// that one there, plugins and all, so the few plugin slots are free for the
// new layers. The parts and fonts read count in the run's budget only what
// they add beyond those they replace: the engine's own and, when given,
// those of `replaces`, the engine `replaced` drops. With `replaces` the
// image is first read dry (every word and every refusal of the budget, no
// record kept), `replaced` runs once that read went through, and the image
// is then read into the engine in the old one's place: the old engine and
// the new one are never held at once.
bool load_image(PartsEngineState& e, std::span<const int32_t> words, const assets::AssetManager* assets,
                core::TextEncoding enc, PartsLayer3dHost* host = nullptr, const std::function<void()>& replaced = {},
                PartsEngineState* replaces = nullptr);

// One char-code string.
void push_char_codes(std::vector<int32_t>& out, std::span<const uint8_t> bytes, core::TextEncoding enc);
core::VexlonString read_char_codes(ImageCursor& c, core::TextEncoding enc);

}  // namespace parts
