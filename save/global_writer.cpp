// A global or group save written as its values are walked: each payload
// section compressed as it comes, and the file joined from them.
#include "save/global_writer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/file.h"
#include "core/format_constants.h"
#include "core/mt19937.h"
#include "core/zlib_stream.h"
#include "save/gd.h"
#include "save/global_walk.h"

namespace save {

namespace {

using script::ain::code_of;
using vm::VmError;
using vm::VmResult;

// One payload section compressed as raw deflate: its blocks end on a byte
// boundary (a sync flush) so that the next section's blocks may follow, and
// the last section's end the stream. The output is kept in chunks, so that
// a large section never moves as it grows.
// Little-endian words put through the owner's put(bytes), for the section
// and the in-memory buffer alike.
template <typename Self>
struct PutWords {
  void put_i32(int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    static_cast<Self*>(this)->put(b);
  }
  void put_words(std::span<const int32_t> words) {
    static_cast<Self*>(this)->put({reinterpret_cast<const uint8_t*>(words.data()), words.size() * sizeof(int32_t)});
  }
};

class Section final : core::zlib::DeflateStream::Room, public PutWords<Section> {
 public:
  // The compressor is made when the first staged run goes to it, so a save
  // that fails in its walk, or a section that stays small, costs no more than
  // its staging.
  explicit Section(int level) : m_level(level) {}
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  bool ok() const { return m_ok; }
  void put(std::span<const uint8_t> bytes) {
    // No bytes, no change: the checksum of no buffer is the starting value.
    if (bytes.empty()) return;
    m_size += bytes.size();
    m_adler = adler32_z(m_adler, bytes.data(), bytes.size());
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), kStaging - m_staged.size());
      m_staged.insert(m_staged.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      bytes = bytes.subspan(n);
      if (m_staged.size() == kStaging) {
        if (deflater() && !m_deflater->write(m_staged)) m_ok = false;
        m_staged.clear();
      }
    }
  }
  void put_text(std::span<const uint8_t> text) {
    put(text);
    const uint8_t zero = 0;
    put({&zero, 1});
  }
  // Ends the section with what is staged: its blocks flushed to a byte
  // boundary, or the stream finished when it is the last.
  void end(bool last) {
    if (deflater() && !(last ? m_deflater->finish(m_staged) : m_deflater->flush(m_staged))) m_ok = false;
    m_staged.clear();
  }

  uint64_t size() const { return m_size; }
  uLong adler() const { return m_adler; }
  // Counted here, as the stream is made: the walk asks for it at every value.
  uint64_t compressed() const { return m_compressed; }
  // The compressed bytes, in order.
  struct Chunk {
    std::unique_ptr<uint8_t[]> data;
    std::size_t used = 0;
    std::span<uint8_t> bytes() { return {data.get(), used}; }
  };
  std::vector<Chunk>& chunks() { return m_chunks; }

 private:
  // Input is staged this much at a time: a section takes its items a few
  // bytes each, and the compressor wants them in runs.
  static constexpr std::size_t kStaging = std::size_t{64} << 10;
  // The chunks double from a small first one up to this size: a small
  // section takes little, a large one a few hundred chunks.
  static constexpr std::size_t kFirstChunk = std::size_t{4} << 10;
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  // The compressor, made on first use; none when it cannot be made, and the
  // section is then failed.
  core::zlib::DeflateStream* deflater() {
    if (!m_deflater && m_ok) {
      auto made = core::zlib::DeflateStream::create(m_level, *this, core::zlib::DeflateStream::Form::Raw);
      if (made)
        m_deflater.emplace(std::move(*made));
      else
        m_ok = false;
    }
    return m_deflater ? &*m_deflater : nullptr;
  }

  // The stream is made straight into the chunks.
  std::span<uint8_t> room() override {
    if (m_chunks.empty() || m_chunks.back().used == m_chunk_size) {
      if (!m_chunks.empty()) m_chunk_size = std::min(2 * m_chunk_size, kChunk);
      m_chunks.push_back(Chunk{std::make_unique_for_overwrite<uint8_t[]>(m_chunk_size), 0});
    }
    Chunk& out = m_chunks.back();
    return {out.data.get() + out.used, m_chunk_size - out.used};
  }
  void made(std::size_t bytes) override {
    m_chunks.back().used += bytes;
    m_compressed += bytes;
  }

  int m_level;
  std::optional<core::zlib::DeflateStream> m_deflater;
  bool m_ok = true;
  std::size_t m_chunk_size = kFirstChunk;
  std::vector<uint8_t> m_staged;
  std::vector<Chunk> m_chunks;
  uint64_t m_size = 0;
  uint64_t m_compressed = 0;
  uLong m_adler = adler32_z(0, nullptr, 0);
};

// The walk's output that writes the sections as their items come.
class StreamOut {
 public:
  StreamOut(int32_t version, int level, std::size_t globals, uint64_t file_limit)
      : m_old(version < 7),
        m_records(level),
        m_strings(level),
        m_arrays(level),
        m_keyvals(level),
        m_file_limit(file_limit) {
    // Record 0 lists the saved globals, in order.
    if (m_old) {
      m_records.put_i32(kRecordGlobals);
      m_records.put_text({});
    } else {
      m_records.put_i32(-1);
    }
    m_records.put_i32(static_cast<int32_t>(globals));
    for (std::size_t i = 0; i < globals; ++i) m_records.put_i32(static_cast<int32_t>(i));
    m_record_count = 1;
  }

  bool ok() const { return m_records.ok() && m_strings.ok() && m_arrays.ok() && m_keyvals.ok(); }
  bool names_in_records() const { return m_old; }
  int32_t add_string(const core::VexlonString& text) {
    if (!m_old && text.is_empty()) return kEmptyStringIndex;
    m_strings.put_text(text.bytes());
    return static_cast<int32_t>(m_string_count++);
  }
  std::optional<int32_t> find_struct_def(const core::VexlonString& name) const {
    auto it = m_def_index.find(name.view());
    if (it == m_def_index.end()) return std::nullopt;
    return it->second;
  }
  int32_t add_struct_def(const script::AinStruct& st) {
    const auto index = static_cast<int32_t>(m_defs.size());
    m_defs.push_back(&st);
    m_def_index.emplace(st.name.view(), index);
    return index;
  }
  int32_t add_keyval(const std::optional<core::VexlonString>& name, int32_t type, int32_t value) {
    if (m_old) {
      m_keyvals.put_i32(type);
      m_keyvals.put_i32(value);
      m_keyvals.put_text(name ? name->bytes() : std::span<const uint8_t>());
    } else {
      m_keyvals.put_i32(value);
    }
    return static_cast<int32_t>(m_keyval_count++);
  }
  int32_t add_record(int32_t struct_def, const std::optional<core::VexlonString>& name,
                     std::span<const int32_t> values) {
    if (m_old) {
      m_records.put_i32(kRecordStruct);
      m_records.put_text(name ? name->bytes() : std::span<const uint8_t>());
    } else {
      m_records.put_i32(struct_def);
    }
    m_records.put_i32(static_cast<int32_t>(values.size()));
    m_records.put_words(values);
    return static_cast<int32_t>(m_record_count++);
  }
  int32_t add_null_array() {
    m_arrays.put_i32(-1);
    m_arrays.put_i32(0);
    return static_cast<int32_t>(m_array_count++);
  }
  // An array's bytes go to its section when it is complete, after those of
  // the arrays its elements hold (which complete first, and come first in
  // the table). A plain array's one flat array is written as it is given;
  // an array of rank 2 or more keeps its bytes until it ends.
  void begin_array(int32_t rank, std::span<const int32_t> dims) {
    Open open;
    open.rank = rank;
    auto put = [&](int32_t v) {
      uint8_t b[4];
      std::memcpy(b, &v, 4);
      open.bytes.insert(open.bytes.end(), b, b + 4);
    };
    put(rank);
    int64_t flats = 1;
    for (std::size_t i = 0; i < dims.size(); ++i) {
      put(dims[i]);
      if (i > 0) flats = std::min<int64_t>(flats * dims[i], INT32_MAX);
    }
    put(static_cast<int32_t>(flats));
    m_open.push_back(std::move(open));
  }
  void add_flat(int32_t element_type, std::span<const int32_t> stored) {
    Open& open = m_open.back();
    if (open.rank == 1) {
      m_arrays.put(open.bytes);
      open.bytes.clear();
      open.written = true;
      put_flat(m_arrays, element_type, stored);
      return;
    }
    Buffer into{open.bytes};
    put_flat(into, element_type, stored);
  }
  int32_t end_array() {
    Open& open = m_open.back();
    if (!open.written) m_arrays.put(open.bytes);
    m_open.pop_back();
    return static_cast<int32_t>(m_array_count++);
  }
  VmResult<void> check() const {
    if (compressed() > m_file_limit)
      return std::unexpected(VmError::message("the save would pass the save file limit"));
    return {};
  }

  uint64_t compressed() const {
    return m_records.compressed() + m_strings.compressed() + m_arrays.compressed() + m_keyvals.compressed();
  }
  std::size_t record_count() const { return m_record_count; }
  std::size_t string_count() const { return m_string_count; }
  std::size_t array_count() const { return m_array_count; }
  std::size_t keyval_count() const { return m_keyval_count; }
  Section& records() { return m_records; }
  Section& strings() { return m_strings; }
  Section& arrays() { return m_arrays; }
  Section& keyvals() { return m_keyvals; }
  // From version 7 on the struct layouts follow the keyvals, in the keyvals'
  // section.
  void put_struct_defs() {
    m_keyvals.put_i32(static_cast<int32_t>(m_defs.size()));
    for (const script::AinStruct* st : m_defs) {
      m_keyvals.put_text(st->name.bytes());
      m_keyvals.put_i32(static_cast<int32_t>(st->members.size()));
      for (const auto& m : st->members) {
        m_keyvals.put_i32(code_of(m.type.data));
        m_keyvals.put_text(m.name.bytes());
      }
    }
  }

 private:
  struct Open {
    int32_t rank = 1;
    std::vector<uint8_t> bytes;
    bool written = false;
  };
  // Bytes kept in memory, with a Section's put.
  struct Buffer : PutWords<Buffer> {
    explicit Buffer(std::vector<uint8_t>& b) : bytes(b) {}
    std::vector<uint8_t>& bytes;
    void put(std::span<const uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  };
  template <typename Into>
  void put_flat(Into& into, int32_t element_type, std::span<const int32_t> stored) {
    into.put_i32(static_cast<int32_t>(stored.size()));
    if (m_old) {
      for (int32_t v : stored) {
        into.put_i32(v);
        into.put_i32(element_type);
      }
    } else {
      into.put_i32(element_type);
      into.put_words(stored);
    }
  }

  bool m_old;
  Section m_records, m_strings, m_arrays, m_keyvals;
  uint64_t m_file_limit;
  std::size_t m_record_count = 0, m_string_count = 0, m_array_count = 0, m_keyval_count = 0;
  std::vector<Open> m_open;
  std::vector<const script::AinStruct*> m_defs;
  std::unordered_map<std::string_view, int32_t> m_def_index;
};

// What the image bounds in a save beside its values: the header, the list
// of globals and the struct layouts of any real image.
constexpr uint64_t kImageBytes = uint64_t{1} << 20;

std::string past_limit(uint64_t file_limit) {
  return fmt::format("its file would pass the save file limit of {} bytes", file_limit);
}

}  // namespace

VmResult<WrittenSave> write_global_save_file(const vm::Vm& vm, const core::VexlonString& key,
                                             const core::VexlonString* group, std::string_view host_path,
                                             uint64_t file_limit) {
  const auto& ain = vm.image;
  const std::vector<std::size_t> chosen = walk::chosen_globals(ain, group);
  WrittenSave out;
  out.count.count = static_cast<int32_t>(chosen.size());
  // Older images wrote their saves at the best level and scrambled; newer
  // ones at the fastest level in the clear.
  const int level = ain.version < 6 ? 9 : 1;
  const bool scrambled = ain.version < 6;
  BinaryGlobalSave shape =
      BinaryGlobalSave::make(walk::format_version(ain.version), key, static_cast<int32_t>(ain.globals.size()), group);
  shape.init_globals(0);
  const bool old = shape.names_in_records();
  // A heap that may hold more than the file takes is counted first, without
  // making a byte: a save past the limit is then refused at once, before any
  // of it is compressed. From version 7 on, what the values a heap holds once
  // each write is at most twice what the heap counts for them (a struct's
  // record and keyvals take eight bytes for each member word), sharing adds
  // at most its budget, and the image bounds the rest; the older formats
  // write each member's name beside its word, which the heap does not count.
  if (old || 2 * vm.heap.counted_bytes() + SaveBudget::within(vm.save_budget).limit() + kImageBytes >= file_limit) {
    walk::CountOut count{old};
    SaveBudget budget = SaveBudget::within(vm.save_budget);
    walk::Walker<walk::CountOut> counting(vm, count, budget, false, file_limit);
    auto counted = walk::walk_globals(counting, vm, shape, chosen);
    if (!counted && !counting.past_file_limit()) return std::unexpected(counted.error());
    if (!counted) {
      out.refused = past_limit(file_limit);
      return out;
    }
  }
  StreamOut stream(shape.version, level, chosen.size(), file_limit);
  if (!stream.ok()) return out;
  SaveBudget budget = SaveBudget::within(vm.save_budget);
  walk::Walker<StreamOut> w(vm, stream, budget, false, file_limit);
  auto stored = walk::walk_globals(w, vm, shape, chosen);
  if (!stored) {
    // The file limit, counted on the payload and on the compressed bytes,
    // refuses the save as a write it cannot make; every other error is the
    // call's.
    if (!w.past_file_limit() && stream.check()) return std::unexpected(stored.error());
    out.refused = past_limit(file_limit);
    return out;
  }
  if (w.ragged()) {
    out.refused = "an array's rows differ in length, which the format cannot hold";
    return out;
  }
  if (!old) stream.put_struct_defs();

  // The list of globals and the header, now that every section's length and
  // count is known.
  std::vector<uint8_t> globals_bytes;
  {
    core::BufferWriter g;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      const script::AinVariable& decl = ain.globals[chosen[i]];
      g.write_i32(code_of(decl.type.data));
      g.write_i32((*stored)[i]);
      g.write_cstring(decl.name.bytes());
      if (old) g.write_i32(1);
    }
    globals_bytes = g.take();
  }
  std::vector<uint8_t> header_bytes;
  {
    core::BufferWriter h;
    h.write_cstring(key.bytes());
    h.write_u32(shape.file_kind);
    h.write_i32(shape.version);
    h.write_u32(shape.header_size);
    h.write_i32(shape.ain_global_count);
    const std::size_t head = walk::header_bytes(shape.version, key, shape.group);
    const uint64_t sizes[5] = {stream.records().size(), globals_bytes.size(), stream.strings().size(),
                               stream.arrays().size(), stream.keyvals().size()};
    const std::size_t counts[5] = {stream.record_count(), chosen.size(), stream.string_count(), stream.array_count(),
                                   stream.keyval_count()};
    uint64_t at = head;
    for (int i = 0; i < 5; ++i) {
      h.write_u32(static_cast<uint32_t>(at));
      h.write_i32(static_cast<int32_t>(counts[i]));
      at += sizes[i];
    }
    if (shape.version >= 5) h.write_cstring(shape.group ? shape.group->bytes() : std::span<const uint8_t>());
    header_bytes = h.take();
  }
  Section head(level), list(level);
  head.put(header_bytes);
  list.put(globals_bytes);
  head.end(false);
  stream.records().end(false);
  list.end(false);
  stream.strings().end(false);
  stream.arrays().end(false);
  stream.keyvals().end(true);
  if (!head.ok() || !list.ok() || !stream.ok()) return out;

  // The stream's parts in the file's order, and its checksum over the whole
  // payload.
  Section* parts[] = {&head, &stream.records(), &list, &stream.strings(), &stream.arrays(), &stream.keyvals()};
  uint64_t payload = 0;
  uLong adler = adler32_z(0, nullptr, 0);
  uint64_t compressed = 0;
  for (Section* p : parts) {
    adler = adler32_combine64(adler, p->adler(), static_cast<z_off64_t>(p->size()));
    payload += p->size();
    compressed += p->compressed();
  }
  // The zlib header (CMF 0x78, a 32 KiB window; the FLG byte names the
  // level, as compress writes it) and the checksum after the last part.
  uint8_t zlib_head[2] = {0x78, static_cast<uint8_t>(level == 9 ? 0xDA : level == 1 ? 0x01 : 0x9C)};
  uint8_t zlib_tail[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                          static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  const uint64_t file_bytes = 8 + sizeof zlib_head + compressed + sizeof zlib_tail;
  if (file_bytes > file_limit) {
    out.refused = past_limit(file_limit);
    return out;
  }
  uint8_t gd_head[8];
  const uint32_t magic = GdBlob::kMagic;
  std::memcpy(gd_head, &magic, 4);
  // Payloads of 4 GiB and more keep only the low 32 bits (none is written:
  // the file limit stops them first).
  const auto low = static_cast<uint32_t>(payload);
  std::memcpy(gd_head + 4, &low, 4);
  std::vector<std::span<const uint8_t>> pieces;
  pieces.emplace_back(gd_head, sizeof gd_head);
  pieces.emplace_back(zlib_head, sizeof zlib_head);
  for (Section* p : parts)
    for (auto& chunk : p->chunks()) pieces.emplace_back(chunk.bytes());
  pieces.emplace_back(zlib_tail, sizeof zlib_tail);
  if (scrambled) {
    // Every byte after the container's header, in the file's order.
    core::Mt19937 keystream(core::format_constants::kGdSaveScrambleSeedPlaceholder);
    auto xor_all = [&](std::span<uint8_t> bytes) {
      for (uint8_t& b : bytes) b ^= static_cast<uint8_t>(keystream.next_u32());
    };
    xor_all(zlib_head);
    for (Section* p : parts)
      for (auto& chunk : p->chunks()) xor_all(chunk.bytes());
    xor_all(zlib_tail);
  }
  if (!core::file::write_atomic(host_path, pieces)) return out;
  out.count.flag = 1;
  return out;
}

}  // namespace save
