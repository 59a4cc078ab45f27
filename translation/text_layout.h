// The text on screen as the host reads it: a snapshot of text blocks, each
// with one box per character, and the export slot that keeps the latest
// snapshot for the host's threads.
//
// The engine thread stores a snapshot after every frame it composes for the
// host; the host copies the slot as JSON. The slot's sequence advances only
// when the content really changes (an FNV-1a digest decides), and the JSON
// of the current sequence is built on the first copy and reused, so a host
// can poll cheaply with a null buffer and fetch only a new sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/poison_mutex.h"

namespace translation {

enum class TextRole : uint8_t { Dialogue = 0, Speaker = 1, Choice = 2, Ui = 3 };
enum class WritingMode : uint8_t { Ltr = 0, Rtl = 1, VerticalRl = 2 };
std::string_view role_name(TextRole role);
std::string_view writing_mode_name(WritingMode mode);

struct TextLayoutCluster {
  uint32_t s = 0;  // byte offsets of the cluster's text in the block's text
  uint32_t e = 0;
  float x = 0, y = 0, w = 1, h = 1;
};

struct TextLayoutBlock {
  std::string block_id;
  TextRole role = TextRole::Dialogue;
  WritingMode writing_mode = WritingMode::Ltr;
  std::string utf8_text;
  std::vector<TextLayoutCluster> clusters;
};

// Limits that keep one snapshot, and the document made from it, small enough
// to copy every frame: blocks per snapshot, id and text bytes and clusters
// per block, and the bytes of the JSON document. One block holds four times
// the largest page a game draws into one sprite: 4,000 characters drawn one
// at a time with a shadow pass (8,000 clusters, up to 32,000 bytes of text,
// some 500,000 bytes of document).
inline constexpr size_t kMaxLayoutBlocks = 64;
inline constexpr size_t kMaxBlockIdBytes = 64;
inline constexpr size_t kMaxBlockTextBytes = 131072;
inline constexpr size_t kMaxBlockClusters = 32768;
inline constexpr size_t kMaxLayoutJsonBytes = 4u << 20;

struct TextLayoutSnapshot {
  std::vector<TextLayoutBlock> blocks;
  uint32_t canvas_width = 0;
  uint32_t canvas_height = 0;

  // Appends a cluster to the block with that id (made on first use), within
  // the limits above; empty texts and boxes that are not finite are ignored.
  void add_cluster(std::string_view block_id, TextRole role, WritingMode mode, std::string_view text, float x, float y,
                   float w, float h);
};

// Appends one JSON string value.
void escape_json_string(std::string& out, std::string_view text);
std::string write_layout_json(uint64_t sequence, uint32_t canvas_width, uint32_t canvas_height,
                              const std::vector<TextLayoutBlock>& blocks);
// The digest of a layout's content (never 0).
uint64_t layout_digest(uint32_t canvas_width, uint32_t canvas_height, const std::vector<TextLayoutBlock>& blocks);

class TextLayoutSlot {
 public:
  void store(TextLayoutSnapshot snapshot);
  void clear();
  // The JSON document into dst (NUL-terminated): its length; 0 and an empty
  // string when there is no layout; the length needed for a null dst; -2
  // when the capacity is not larger than the length; -1 when the slot was
  // left broken by an earlier failure. The sequence goes to out_sequence.
  int32_t copy_json(uint64_t* out_sequence, char* dst, size_t capacity);
  // The slot's lock: a holder that leaves it while unwinding makes the slot
  // unusable (store and clear do nothing, copies answer -1).
  core::PoisonMutex& mutex() { return m_lock; }

 private:
  // (sequence, has layout); the lock is held.
  std::pair<uint64_t, bool> update_digest();

  core::PoisonMutex m_lock;
  std::vector<TextLayoutBlock> m_blocks;
  uint32_t m_canvas_width = 0;
  uint32_t m_canvas_height = 0;
  uint64_t m_sequence = 0;
  uint64_t m_digest = 0;
  bool m_has_published = false;
  std::optional<std::pair<uint64_t, std::string>> m_cached_json;
};

}  // namespace translation
