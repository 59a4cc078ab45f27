// A plugin's state in the parts save: a flat list of 32-bit words written
// through a small writer interface and read back through the matching
// reader. Resources are not saved: instances, back CG layers and motion
// tracks go by name (or CG number) and are loaded again on restore.
//
// The word list comes from a save file, so the restore trusts none of its
// counts: each is bounded by the words left (every element takes at least
// one) and the instance count also by the instance table's limit, and the
// reading stops once the reader runs dry. A hostile list costs at most its
// own length. Nothing here writes a file; the words travel in the parts
// image, whose writer is atomic.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_manager.h"
#include "core/encoding.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "scene3d/plugin.h"

namespace scene3d::save {

// The word sink: one word per call, except vectors (three) and strings
// (one word per game-encoded character, then 0).
class PluginStateWriter {
 public:
  virtual ~PluginStateWriter() = default;
  virtual void write_i32(int32_t value) = 0;
  virtual void write_u8(uint8_t value) = 0;
  virtual void write_f32(float value) = 0;
  virtual void write_vec3(const math::Vec3& value) = 0;
  // UTF-8 text, written in the game encoding.
  virtual void write_string(std::string_view text) = 0;
  virtual void write_optional_string(const std::optional<std::string>& text) = 0;
};

// The word source: reads past the end give 0 (false, 0.0, an empty text)
// and mark the reader exhausted.
class PluginStateReader {
 public:
  virtual ~PluginStateReader() = default;
  virtual int32_t read_word() = 0;
  virtual bool is_exhausted() const = 0;
  // Words not read yet.
  virtual std::size_t words_left() const = 0;
  virtual bool read_bool() = 0;
  virtual float read_f32() = 0;
  virtual math::Vec3 read_vec3() = 0;
  virtual std::string read_string() = 0;
  virtual std::optional<std::string> read_optional_string() = 0;
};

// The two over a plain word list, in a given game encoding.
class WordListWriter final : public PluginStateWriter {
 public:
  explicit WordListWriter(core::TextEncoding encoding) : m_encoding(encoding) {}
  void write_i32(int32_t value) override { m_words.push_back(value); }
  void write_u8(uint8_t value) override { m_words.push_back(value); }
  void write_f32(float value) override;
  void write_vec3(const math::Vec3& value) override;
  void write_string(std::string_view text) override;
  void write_optional_string(const std::optional<std::string>& text) override;
  const std::vector<int32_t>& words() const { return m_words; }

 private:
  core::TextEncoding m_encoding;
  std::vector<int32_t> m_words;
};

class WordListReader final : public PluginStateReader {
 public:
  WordListReader(std::span<const int32_t> words, core::TextEncoding encoding) : m_words(words), m_encoding(encoding) {}
  int32_t read_word() override;
  bool is_exhausted() const override { return m_exhausted; }
  std::size_t words_left() const override { return m_words.size() - m_pos; }
  bool read_bool() override { return read_word() != 0; }
  float read_f32() override;
  math::Vec3 read_vec3() override;
  std::string read_string() override;
  std::optional<std::string> read_optional_string() override;

 private:
  std::span<const int32_t> m_words;
  core::TextEncoding m_encoding;
  std::size_t m_pos = 0;
  bool m_exhausted = false;
};

// The game-encoded bytes of a string as save words (a double-byte character
// is lead + 256 x trail, any other byte its signed value), without the 0.
std::vector<int32_t> string_words(std::span<const uint8_t> bytes, core::TextEncoding encoding);

void save_plugin(const crestor::CrPlugin& plugin, PluginStateWriter& writer);
// Restores into a freshly created plugin of the saved variant. The sprite
// table and scene are only used to recreate the bound sprite of a viewport.
void restore_plugin(crestor::CrPlugin& plugin, PluginStateReader& reader, const assets::AssetManager* assets,
                    gfx::SpriteTable* sprites, gfx::Scene* scene);
void restore_motion_track(PluginStateReader& reader, crestor::CrPlugin& plugin, int64_t index, bool next);

}  // namespace scene3d::save
