// PolyObj: the archive of polygon-object images and objects ("POO" chunks)
// that cells place through their polyobj_index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "dungeon/error.h"
#include "formats/cg/cg_image.h"

namespace dungeon {

struct PolyObjTriangle {
  int32_t material = 0;
  std::array<int32_t, 3> corners{};
  std::array<std::array<float, 2>, 3> uv{};
};

struct PolyObjPart {
  std::vector<std::array<float, 3>> vertices;
  std::vector<PolyObjTriangle> triangles;
};

struct PolyObjObject {
  std::string name;
  std::vector<int32_t> materials;
  std::vector<PolyObjPart> parts;
};

struct PolyObjChunk {
  uint32_t offset = 0;
  uint32_t size = 0;
};

class PolyObj {
 public:
  // The ranges are kept as read; each is checked when its chunk is used.
  static DungeonResult<PolyObj> read(std::vector<uint8_t> data);

  // None for a bad number, a range outside the data or an image that does not decode.
  std::optional<cg::CgImage> texture(int32_t i) const;
  // The object's name is decoded with the game's text encoding.
  DungeonResult<PolyObjObject> object(std::size_t i, core::TextEncoding enc) const;

  const std::vector<uint8_t>& data() const { return m_data; }
  const std::vector<PolyObjChunk>& textures() const { return m_textures; }
  const std::vector<PolyObjChunk>& objects() const { return m_objects; }

 private:
  std::vector<uint8_t> m_data;
  std::vector<PolyObjChunk> m_textures;
  std::vector<PolyObjChunk> m_objects;
};

}  // namespace dungeon
