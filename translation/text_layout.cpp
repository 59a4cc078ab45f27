// The text-layout snapshot, its digest, its JSON form and the export slot.
#include "translation/text_layout.h"

#include <climits>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/json_write.h"
#include "core/utf8.h"
#include "translation/state.h"

namespace translation {

namespace {

// Ten times a coordinate, rounded halves away from zero, saturated; NaN is 0.
int32_t tenths(float v) {
  // The product is formed in double, where a float times ten is exact, so 12.25 gives 122.5 and
  // rounds to 123, and -12.25 gives -123.
  const double t = std::round(static_cast<double>(v) * 10.0);
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(t)) return 0;
  if (t >= 2147483648.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(t);
}

// 64-bit FNV-1a. The state runs on across calls, so feeding "ab" equals feeding "a" and then "b";
// callers have to mark field boundaries themselves.
struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(std::string_view b) {
    for (unsigned char c : b) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
  }
  void u32(uint32_t v) {
    char b[4];
    // Shifts fix the byte order as low byte first, so the digest does not depend on the machine's
    // endianness.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
    bytes(std::string_view(b, 4));
  }
};

// A coordinate with one decimal, never an exponent, never "-0.0".
void write_coord(std::string& out, float v) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(v)) {
    out += "0.0";
    return;
  }
  const int64_t t = std::llround(static_cast<double>(v) * 10.0);
  if (t == 0) {
    out += "0.0";
    return;
  }
  // Adding one before negating keeps the smallest int64 from overflowing. For -12.3, t is -123 and
  // mag is 122 + 1 = 123.
  const uint64_t mag = t < 0 ? static_cast<uint64_t>(-(t + 1)) + 1 : static_cast<uint64_t>(t);
  // The sign is written apart from the digits because mag / 10 loses it below one: -0.5 has mag 5
  // and gives "-", "0", "5".
  fmt::format_to(std::back_inserter(out), "{}{}.{}", t < 0 ? "-" : "", mag / 10, mag % 10);
}

std::string_view cut_at_char(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  // text[end] is the first byte left out. While it is a continuation byte the cut lies inside a
  // character, so it moves back: 63 ASCII bytes and a three-byte character cut at 64 leave 63
  // bytes.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string_view role_name(TextRole role) {
  switch (role) {
    case TextRole::Dialogue: return "dialogue";
    case TextRole::Speaker: return "speaker";
    case TextRole::Choice: return "choice";
    case TextRole::Ui: return "ui";
  }
  return "dialogue";
}

std::string_view writing_mode_name(WritingMode mode) {
  switch (mode) {
    case WritingMode::Ltr: return "ltr";
    case WritingMode::Rtl: return "rtl";
    case WritingMode::VerticalRl: return "vertical_rl";
  }
  return "ltr";
}

void TextLayoutSnapshot::add_cluster(std::string_view block_id, TextRole role, WritingMode mode, std::string_view text,
                                     float x, float y, float w, float h) {
  if (text.empty() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
  // Blocks are stored and searched under the shortened id, so long ids that agree up to the cut
  // share one block.
  const std::string_view id = cut_at_char(block_id, kMaxBlockIdBytes);
  TextLayoutBlock* block = nullptr;
  for (auto& b : blocks)
    if (b.block_id == id) {
      block = &b;
      break;
    }
  if (!block) {
    if (blocks.size() >= kMaxLayoutBlocks) return;
    // Role and writing mode come from the first cluster of a block; later calls with the same id
    // do not change them.
    blocks.push_back({std::string(id), role, mode, {}, {}});
    block = &blocks.back();
  }
  // A cluster that would pass a limit is left out whole, so text and offsets stay in step.
  if (block->clusters.size() >= kMaxBlockClusters || block->utf8_text.size() + text.size() > kMaxBlockTextBytes) return;
  const auto s = static_cast<uint32_t>(block->utf8_text.size());
  block->utf8_text += text;
  // The offsets are half-open: two three-byte characters in a new block get 0 to 3 and 3 to 6.
  // Widths and heights below 1 are raised to 1.
  block->clusters.push_back(
      {s, static_cast<uint32_t>(block->utf8_text.size()), x, y, std::max(w, 1.0f), std::max(h, 1.0f)});
}

void escape_json_string(std::string& out, std::string_view text) {
  // A byte that starts no character is written as U+FFFD, so the document
  // stays valid UTF-8; the rest takes the engine's one JSON string form.
  std::string valid;
  // Start of the run not yet moved to valid. For "a", a bad byte, "b", the loop appends "a" and
  // U+FFFD and sets this to 2; the "b" follows after the loop.
  size_t copied = 0;
  for (size_t pos = 0; pos < text.size();) {
    const core::utf8::Char c = core::utf8::first_char(text.substr(pos));
    if (c.length != 0) {
      pos += c.length;
      continue;
    }
    valid.append(text.substr(copied, pos - copied));
    valid += "\xEF\xBF\xBD";
    copied = ++pos;
  }
  // Each replacement leaves copied at 1 or more, so 0 means nothing was replaced and the text can
  // be written without a copy.
  if (copied == 0) return core::json_write::append_string(text, out);
  valid.append(text.substr(copied));
  core::json_write::append_string(valid, out);
}

std::string write_layout_json(uint64_t sequence, uint32_t canvas_width, uint32_t canvas_height,
                              const std::vector<TextLayoutBlock>& blocks) {
  std::string out;
  out.reserve(4096);
  fmt::format_to(std::back_inserter(out),
                 R"({{"schema":1,"sequence":{},"canvas_width":{},"canvas_height":{},"blocks":[)", sequence,
                 canvas_width, canvas_height);
  std::string scratch;
  scratch.reserve(1024);
  bool first = true;
  // The function takes any vector, not just one filled through add_cluster, so the block limit is
  // applied here too.
  const size_t count = std::min(blocks.size(), kMaxLayoutBlocks);
  for (size_t i = 0; i < count; ++i) {
    const TextLayoutBlock& b = blocks[i];
    scratch.clear();
    if (!first) scratch += ',';
    scratch += R"({"block_id":)";
    escape_json_string(scratch, b.block_id);
    scratch += R"(,"role":)";
    escape_json_string(scratch, role_name(b.role));
    scratch += R"(,"writing_mode":)";
    escape_json_string(scratch, writing_mode_name(b.writing_mode));
    scratch += R"(,"utf8_text":)";
    escape_json_string(scratch, b.utf8_text);
    scratch += R"(,"clusters":[)";
    for (size_t c = 0; c < b.clusters.size(); ++c) {
      const TextLayoutCluster& cl = b.clusters[c];
      if (c) scratch += ',';
      fmt::format_to(std::back_inserter(scratch), R"({{"s":{},"e":{},"x":)", cl.s, cl.e);
      write_coord(scratch, cl.x);
      scratch += R"(,"y":)";
      write_coord(scratch, cl.y);
      scratch += R"(,"w":)";
      write_coord(scratch, cl.w);
      scratch += R"(,"h":)";
      write_coord(scratch, cl.h);
      scratch += '}';
    }
    scratch += "]}";
    // A block goes in whole or not at all, which keeps a shortened document valid JSON. The 2
    // reserves room for the closing "]}". The first block that does not fit ends the list, even if
    // a later one is smaller.
    if (out.size() + scratch.size() + 2 > kMaxLayoutJsonBytes) break;
    out += scratch;
    first = false;
  }
  out += "]}";
  return out;
}

uint64_t layout_digest(uint32_t canvas_width, uint32_t canvas_height, const std::vector<TextLayoutBlock>& blocks) {
  Fnv f;
  f.u32(canvas_width);
  f.u32(canvas_height);
  f.u32(static_cast<uint32_t>(blocks.size()));
  for (const auto& b : blocks) {
    f.bytes(b.block_id);
    // 0xFF never occurs in UTF-8, so it marks where the id ends.
    f.bytes("\xFF");
    f.bytes(role_name(b.role));
    f.bytes(writing_mode_name(b.writing_mode));
    f.bytes(b.utf8_text);
    f.u32(static_cast<uint32_t>(b.clusters.size()));
    for (const auto& c : b.clusters) {
      f.u32(c.s);
      f.u32(c.e);
      // Coordinates count in tenths, as the document prints them: a move from 10.01 to 10.04
      // leaves the digest alone.
      for (float v : {c.x, c.y, c.w, c.h}) f.u32(static_cast<uint32_t>(tenths(v)));
    }
  }
  // Zero is kept free because the slot uses a digest of 0 for having no layout.
  return f.h == 0 ? 1 : f.h;
}

std::pair<uint64_t, bool> TextLayoutSlot::update_digest() {
  if (m_canvas_width != 0 && m_canvas_height != 0 && !m_blocks.empty()) {
    const uint64_t d = layout_digest(m_canvas_width, m_canvas_height, m_blocks);
    // After a clear m_digest is 0, which no layout has, so storing the same content again still
    // gets a new sequence.
    if (m_sequence != 0 && d == m_digest) return {m_sequence, true};
    advance(m_sequence);
    m_digest = d;
    m_has_published = true;
    m_cached_json.reset();
    return {m_sequence, true};
  }
  // Losing the layout advances the sequence once; the zeroed digest stops further calls from
  // advancing it again.
  if (m_has_published && m_digest != 0) {
    advance(m_sequence);
    m_digest = 0;
    m_cached_json.reset();
  }
  return {m_sequence, false};
}

void TextLayoutSlot::store(TextLayoutSnapshot snapshot) {
  core::PoisonMutex::Guard guard(m_lock);
  if (guard.poisoned()) return;
  m_canvas_width = snapshot.canvas_width;
  m_canvas_height = snapshot.canvas_height;
  m_blocks = std::move(snapshot.blocks);
  // Dropped even if the digest proves equal; the sequence then stays and the next copy builds the
  // document anew.
  m_cached_json.reset();
  update_digest();
}

void TextLayoutSlot::clear() {
  core::PoisonMutex::Guard guard(m_lock);
  if (guard.poisoned() || m_blocks.empty()) return;
  // The canvas size stays, since an empty block list alone makes update_digest report no layout.
  m_blocks.clear();
  m_cached_json.reset();
  update_digest();
}

int32_t TextLayoutSlot::copy_json(uint64_t* out_sequence, char* dst, size_t capacity) {
  core::PoisonMutex::Guard guard(m_lock);
  if (guard.poisoned()) return -1;
  const auto [sequence, has_layout] = update_digest();
  // Set before the size checks, so the caller also learns the sequence when the result is 0 or -2.
  if (out_sequence) *out_sequence = sequence;
  if (!has_layout) {
    if (dst && capacity > 0) dst[0] = '\0';
    return 0;
  }
  if (!m_cached_json || m_cached_json->first != sequence)
    m_cached_json.emplace(sequence, write_layout_json(sequence, m_canvas_width, m_canvas_height, m_blocks));
  const std::string& doc = m_cached_json->second;
  if (doc.size() > static_cast<size_t>(INT32_MAX)) return -1;
  const auto len = static_cast<int32_t>(doc.size());
  if (!dst) return len;
  // Strictly less, to leave a byte for the terminator: a document of 10 bytes needs a capacity of
  // 11.
  if (doc.size() < capacity) {
    std::memcpy(dst, doc.data(), doc.size());
    dst[doc.size()] = '\0';
    return len;
  }
  if (capacity > 0) dst[0] = '\0';
  return -2;
}

}  // namespace translation
