// The 3-D engine's resources in its data archive: entries looked up by
// folder, name and extension, images decoded with the TGA fallback, and the
// texture record every 3-D loader makes of them.
//
// The 3-D area sits above the file readers (formats/model3d): they turn bytes
// into definitions, and this area finds the bytes in a plugin's archive,
// completes the definitions with textures and polygon models and shares the
// results. Polygon models are built elsewhere in this area; the effect
// loaders take the model loader as an argument.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/archive/archive.h"
#include "formats/cg/cg_image.h"
#include "gl/context.h"

namespace scene3d {

// A polygon model built from a POL file and its companions.
struct CrModel;

// Loads the polygon model of a name from the archive for a plugin variant;
// none when it does not load.
using ModelLoader = std::function<std::shared_ptr<const CrModel>(const archive::Archive& archive, std::string_view name,
                                                                 int32_t variant)>;

// A number no other model, motion or texture of the process was given: the
// frame signature names shared objects by it, never by address, since a new
// object may take a freed one's address.
uint64_t next_serial();

// The GPU objects a shared record keeps for the GL frames: names made in one
// context, behind the record's own lock, since textures, meshes and models
// are shared between instances and plugins (and plugins may draw with
// different contexts). A copied record starts without them; a moved one
// takes them along. Every name deletes itself in its own context, or is
// dropped without a GL call once that context is gone.
class GpuNames {
 public:
  GpuNames() = default;
  GpuNames(const GpuNames&) {}
  GpuNames(GpuNames&& other) noexcept {
    std::lock_guard lock(other.m_mutex);
    m_names = std::move(other.m_names);
  }
  GpuNames& operator=(const GpuNames& other) {
    if (this != &other) clear();
    return *this;
  }
  GpuNames& operator=(GpuNames&& other) noexcept {
    if (this == &other) return *this;
    std::vector<gl::Name> taken;
    {
      std::lock_guard lock(other.m_mutex);
      taken = std::move(other.m_names);
    }
    std::lock_guard lock(m_mutex);
    m_names = std::move(taken);
    return *this;
  }

  // The lock, and the names under it.
  std::mutex& mutex() const { return m_mutex; }
  std::vector<gl::Name>& names_locked() const { return m_names; }
  // True when the names were made in the context, which still lives (lock held).
  bool made_in_locked(const gl::ContextHandle& context) const {
    return !m_names.empty() && m_names.front().context() == context && context && context->alive();
  }
  void clear() {
    std::vector<gl::Name> old;
    {
      std::lock_guard lock(m_mutex);
      old = std::move(m_names);
    }
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::vector<gl::Name> m_names;
};

namespace model {

// RGBA pixels, rows top to bottom, exactly width x height x 4 bytes.
struct Texture3d {
  std::vector<uint8_t> pixels;
  int32_t width = 1;
  int32_t height = 1;
  bool has_alpha = false;
  bool repeat = false;  // repeats, else clamped to the edge
  bool mipmap = true;
  uint64_t serial = next_serial();
  GpuNames gpu;  // the GL texture of the last context that drew it
};

// The entry "folder\name.ext", or "name.ext" for an empty folder, by exact name.
std::optional<archive::ArchiveEntry> archive_lookup(const archive::Archive& archive, std::string_view folder,
                                                    std::string_view name, std::string_view extension);
// The general image decoder first, then the 3-D TGA reader on the same bytes.
std::optional<cg::CgImage> decode_archive_image(core::Bytes bytes);
Texture3d texture_from_image(const cg::CgImage& image, bool repeat);

}  // namespace model
}  // namespace scene3d
