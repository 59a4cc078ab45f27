// RSM resume save writer and reader.
#include "save/rsm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/buffer.h"
#include "core/zlib_stream.h"
#include "save/file_stream.h"
#include "save/gd.h"
#include "save/reader.h"

namespace save {

namespace {

constexpr uint8_t kMagic[4] = {'R', 'S', 'M', 0};
// The magic read as a little-endian word.
constexpr int32_t kMagicWord = 'R' | 'S' << 8 | 'M' << 16;

void write_text(ByteOut& w, const core::VexlonString& s) { w.cstring(s.bytes()); }

void write_texts(ByteOut& w, std::span<const core::VexlonString> list) {
  w.i32(static_cast<int32_t>(list.size()));
  for (const auto& s : list) write_text(w, s);
}

void write_words(ByteOut& w, std::span<const int32_t> list) {
  w.i32(static_cast<int32_t>(list.size()));
  w.words(list);
}

// A sized list: its byte count, then the words.
void write_sized(ByteOut& w, std::span<const int32_t> list) {
  w.i32(static_cast<int32_t>(list.size() * 4));
  w.words(list);
}

void write_record(ByteOut& w, const RsmReturnRecord& r) {
  w.i32(r.return_address);
  if (r.return_address == -1) return;
  if (r.function)
    write_text(w, *r.function);
  else
    w.u8(0);
  w.i32(r.offset);
  w.i32(r.crc);
}

void write_name(ByteOut& w, const NameRef& n, int32_t version) {
  if (version == 4)
    w.i32(n.index);
  else
    write_text(w, n.name);
}

template <typename R>
SaveResult<std::vector<core::VexlonString>> read_texts(R& r) {
  // One byte per text at least: its zero byte.
  const std::size_t n = TRY(r.count(1));
  std::vector<core::VexlonString> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(TRY(r.text()));
  return out;
}

template <typename R>
SaveResult<std::vector<int32_t>> read_counted(R& r) {
  return r.words(TRY(r.count(4)));
}

template <typename R>
SaveResult<std::vector<int32_t>> read_sized(R& r) {
  const int32_t bytes = TRY(r.i32());
  if (bytes < 0 || bytes % 4 != 0 || static_cast<std::size_t>(bytes) > r.remaining())
    return std::unexpected(SaveFileError::invalid());
  return r.words(static_cast<std::size_t>(bytes) / 4);
}

template <typename R>
SaveResult<RsmReturnRecord> read_record(R& r) {
  RsmReturnRecord rec;
  rec.return_address = TRY(r.i32());
  if (rec.return_address == -1) return rec;
  rec.function = TRY(r.text());
  rec.offset = TRY(r.i32());
  rec.crc = TRY(r.i32());
  return rec;
}

template <typename R>
SaveResult<NameRef> read_name(R& r, int32_t v) {
  NameRef n;
  if (v == 4)
    n.index = TRY(r.i32());
  else
    n.name = TRY(r.text());
  return n;
}

// Reads the next item into `item`, whose lists keep their room.
template <typename R>
SaveResult<void> read_item(R& r, int32_t v, RsmHeapItem& item) {
  item = RsmHeapItem{};
  const int32_t code = TRY(r.i32());
  if (code < -1 || code > 5) return std::unexpected(SaveFileError::invalid());
  item.kind = static_cast<RsmItemKind>(code);
  if (item.kind == RsmItemKind::Empty) return {};
  if (item.kind == RsmItemKind::Delegate && v <= 8) return std::unexpected(SaveFileError::invalid());
  item.ref_count = TRY(r.i32());
  if (v > 8) item.seq = TRY(r.i32());
  switch (item.kind) {
    case RsmItemKind::Global:
    case RsmItemKind::Local:
      if (v == 4) {
        item.name.index = TRY(r.i32());
      } else if (item.kind == RsmItemKind::Local) {
        item.name.name = TRY(r.text());
      } else {
        TRY(r.expect_i32(-1));
      }
      item.types = TRY(read_counted(r));
      if (item.kind == RsmItemKind::Local && v > 8) item.local_struct_ptr = TRY(r.i32());
      item.values = TRY(read_sized(r));
      break;
    case RsmItemKind::String: {
      item.flag = TRY(r.i32());
      if (item.flag != 0 && item.flag != 1) return std::unexpected(SaveFileError::invalid());
      const int32_t n = TRY(r.i32());
      if (n < 0 || static_cast<std::size_t>(n) > r.remaining()) return std::unexpected(SaveFileError::invalid());
      const auto b = TRY(r.bytes(static_cast<std::size_t>(n)));
      item.bytes.assign(b.begin(), b.end());
      break;
    }
    case RsmItemKind::Array:
      item.rank_minus_one = TRY(r.i32());
      item.data_type = TRY(r.i32());
      item.name = TRY(read_name(r, v));
      item.rank = TRY(r.i32());
      item.has_values = TRY(r.i32());
      item.values = TRY(read_sized(r));
      break;
    case RsmItemKind::Struct:
      item.constructor = TRY(read_name(r, v));
      item.destructor = TRY(read_name(r, v));
      TRY(r.expect_i32(0));
      item.name = TRY(read_name(r, v));
      item.types = TRY(read_counted(r));
      item.values = TRY(read_sized(r));
      break;
    case RsmItemKind::Delegate: item.values = TRY(read_sized(r)); break;
    case RsmItemKind::Empty: break;
  }
  return {};
}

// Everything up to the heap items into `s`, checked as it is read: the
// number of items to come, or none for a header-only save (which ends there).
template <typename R>
SaveResult<std::optional<std::size_t>> read_head(R& r, bool header_only, RsmResumeSave& s) {
  s.version = TRY(r.i32());
  const int32_t v = s.version;
  if (v != 4 && v != 6 && v != 7 && v != 9) return std::unexpected(SaveFileError::unsupported());
  s.key = TRY(r.text());
  if (v > 6) s.comments = TRY(read_texts(r));
  if (header_only || (v > 6 && r.remaining() == 0)) {
    s.header_only = true;
    return std::nullopt;
  }
  s.ip = TRY(read_record(r));
  TRY(r.expect_i32(0));
  s.stack = TRY(read_counted(r));
  const auto pages = TRY(read_counted(r));
  const auto kinds = TRY(read_counted(r));
  const auto structs = TRY(read_counted(r));
  if (pages.size() != kinds.size()) return std::unexpected(SaveFileError::invalid());
  std::size_t next_struct = 0;
  s.call_frames.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    RsmCallFrame f{kinds[i], pages[i], -1};
    if (f.kind == 2) {
      if (next_struct >= structs.size()) return std::unexpected(SaveFileError::invalid());
      f.struct_page = structs[next_struct++];
    } else if (f.kind != 0 && f.kind != 1 && f.kind != 4) {
      return std::unexpected(SaveFileError::invalid());
    }
    s.call_frames.push_back(f);
  }
  if (next_struct != structs.size()) return std::unexpected(SaveFileError::invalid());
  const std::size_t records = TRY(r.count(4));
  // Grown as the records come: a count is checked against the bytes the
  // header tells, which a stream read in pieces may not hold.
  s.return_records.reserve(std::min<std::size_t>(records, 1024));
  for (std::size_t i = 0; i < records; ++i) s.return_records.push_back(TRY(read_record(r)));
  for (int i = 0; i < 3; ++i) TRY(r.expect_i32(0));
  if (v > 8) s.next_seq = TRY(r.i32());
  return TRY(r.count(4));
}

// The function names after the items, and nothing after them.
template <typename R>
SaveResult<std::vector<core::VexlonString>> read_tail(R& r, int32_t v) {
  std::vector<core::VexlonString> names;
  if (v > 5) names = TRY(read_texts(r));
  if (r.remaining() != 0) return std::unexpected(SaveFileError::invalid());
  return names;
}

// A GD container's payload inflated piece by piece into a window, read as
// SaveReader reads a payload in memory. The payload is the size the header
// tells; `remaining` counts down from it, so that every count is checked
// against the bytes left as it is in memory. Once a read fails, so does
// every one after.
class StreamReader {
 public:
  StreamReader(core::zlib::InflateStream payload, std::size_t size, std::size_t window_bytes)
      : m_inflater(std::move(payload)), m_buf(std::max<std::size_t>(window_bytes, 16)), m_size(size), m_left(size) {
    m_p = m_end = m_buf.data();
  }

  std::size_t remaining() const { return m_left; }

  SaveResult<int32_t> i32() {
    uint8_t b[4];
    TRY(take(b));
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  }
  SaveResult<void> expect_i32(int32_t want) {
    if (TRY(i32()) != want) return std::unexpected(SaveFileError::invalid());
    return {};
  }
  SaveResult<core::VexlonString> text() {
    std::vector<uint8_t> bytes;
    for (;;) {
      TRY(fill(1));
      const uint8_t* at = static_cast<const uint8_t*>(std::memchr(m_p, 0, static_cast<std::size_t>(m_end - m_p)));
      const std::size_t n = static_cast<std::size_t>((at ? at : m_end) - m_p);
      bytes.insert(bytes.end(), m_p, m_p + n);
      consume(n + (at ? 1 : 0));
      if (at) return core::VexlonString::from_bytes(std::move(bytes));
    }
  }
  // The sizes come from the file and are checked against the payload's size
  // as its header tells it, which the stream may not hold: what is read
  // grows with the bytes that come, never reserved ahead of them.
  SaveResult<std::vector<uint8_t>> bytes(std::size_t n) {
    if (n > m_left) return std::unexpected(SaveFileError::invalid());
    std::vector<uint8_t> out;
    while (out.size() < n) {
      TRY(fill(1));
      const std::size_t k = std::min(n - out.size(), static_cast<std::size_t>(m_end - m_p));
      out.insert(out.end(), m_p, m_p + k);
      consume(k);
    }
    return out;
  }
  SaveResult<std::size_t> count(std::size_t unit) {
    const int32_t n = TRY(i32());
    if (n < 0) return std::unexpected(SaveFileError::invalid());
    const std::size_t need = static_cast<std::size_t>(n) * (unit ? unit : 1);
    if (need > m_left) return std::unexpected(SaveFileError::invalid());
    return static_cast<std::size_t>(n);
  }
  SaveResult<std::vector<int32_t>> words(std::size_t n) {
    if (n > m_left / 4) return std::unexpected(SaveFileError::invalid());
    std::vector<int32_t> out;
    while (out.size() < n) {
      // Room doubles with what has been read, up to the count: the list
      // ends in a buffer of its own size.
      if (out.size() == out.capacity()) out.reserve(std::min(n, std::max(2 * out.capacity(), m_buf.size() / 4)));
      // The whole words in the window at once, up to the room; one that a
      // window's end cuts is read across it.
      const std::size_t k = std::min(out.capacity() - out.size(), static_cast<std::size_t>(m_end - m_p) / 4);
      if (k == 0) {
        out.push_back(TRY(i32()));
        continue;
      }
      for (std::size_t i = 0; i < k; ++i, m_p += 4)
        out.push_back(static_cast<int32_t>(static_cast<uint32_t>(m_p[0]) | static_cast<uint32_t>(m_p[1]) << 8 |
                                           static_cast<uint32_t>(m_p[2]) << 16 | static_cast<uint32_t>(m_p[3]) << 24));
      m_left -= 4 * k;
    }
    return out;
  }
  // Whether the stream holds exactly the payload: it inflates to the size
  // the header tells and ends there, its checksum checked. Inflates what is
  // left.
  bool ends_whole() {
    if (m_broken) return false;
    uint8_t scratch[4096];
    for (;;) {
      const auto got = m_inflater.read(scratch);
      if (!got) return false;
      m_produced += *got;
      if (*got < sizeof scratch) break;
    }
    return m_inflater.at_end() && m_produced == m_size;
  }

 private:
  // At least n bytes of the payload in the window, or InvalidSaveFile: past
  // the payload's end (the image is damaged) or past the stream's (the
  // container is).
  SaveResult<void> fill(std::size_t n) {
    if (n > m_left || m_broken) return std::unexpected(SaveFileError::invalid());
    while (static_cast<std::size_t>(m_end - m_p) < n) {
      const std::size_t kept = static_cast<std::size_t>(m_end - m_p);
      std::memmove(m_buf.data(), m_p, kept);
      // Never more than the payload: what the stream holds past it is no
      // payload's (and makes the container a damaged one).
      const std::size_t want = std::min(m_buf.size() - kept, m_left - kept);
      auto got = m_inflater.read(std::span(m_buf.data() + kept, want));
      if (!got || *got == 0) {
        m_broken = true;
        return std::unexpected(SaveFileError::invalid());
      }
      m_produced += *got;
      m_p = m_buf.data();
      m_end = m_p + kept + *got;
    }
    return {};
  }
  SaveResult<void> take(std::span<uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      TRY(fill(1));
      const std::size_t n = std::min(out.size() - done, static_cast<std::size_t>(m_end - m_p));
      std::memcpy(out.data() + done, m_p, n);
      consume(n);
      done += n;
    }
    return {};
  }
  void consume(std::size_t n) {
    m_p += n;
    m_left -= n;
  }

  core::zlib::InflateStream m_inflater;
  std::vector<uint8_t> m_buf;
  const uint8_t* m_p = nullptr;
  const uint8_t* m_end = nullptr;
  std::size_t m_size;
  std::size_t m_left;
  std::size_t m_produced = 0;
  bool m_broken = false;
};

}  // namespace

void RsmImageWriter::head(const RsmResumeSave& s, std::size_t heap_items) {
  const int32_t v = s.version;
  ByteOut& w = m_out;
  w.bytes(kMagic);
  w.i32(v);
  write_text(w, s.key);
  if (v > 6) write_texts(w, s.comments);
  if (s.header_only) return;
  write_record(w, s.ip);
  w.i32(0);
  write_words(w, s.stack);
  w.i32(static_cast<int32_t>(s.call_frames.size()));
  for (const auto& f : s.call_frames) w.i32(f.local_page);
  w.i32(static_cast<int32_t>(s.call_frames.size()));
  for (const auto& f : s.call_frames) w.i32(f.kind);
  int32_t method_frames = 0;
  for (const auto& f : s.call_frames) method_frames += f.kind == 2;
  w.i32(method_frames);
  for (const auto& f : s.call_frames)
    if (f.kind == 2) w.i32(f.struct_page);
  w.i32(static_cast<int32_t>(s.return_records.size()));
  for (const auto& rec : s.return_records) write_record(w, rec);
  for (int i = 0; i < 3; ++i) w.i32(0);
  if (v > 8) w.i32(s.next_seq);
  w.i32(static_cast<int32_t>(heap_items));
}

SaveResult<void> RsmImageWriter::item(const RsmItemView& item) {
  const int32_t v = m_version;
  ByteOut& w = m_out;
  if (item.kind == RsmItemKind::Delegate && v <= 8) return std::unexpected(SaveFileError::unsupported());
  w.i32(static_cast<int32_t>(item.kind));
  if (item.kind == RsmItemKind::Empty) return {};
  w.i32(item.ref_count);
  if (v > 8) w.i32(item.seq);
  switch (item.kind) {
    case RsmItemKind::Global:
    case RsmItemKind::Local:
      if (v == 4)
        w.i32(item.name->index);
      else if (item.kind == RsmItemKind::Local)
        write_text(w, item.name->name);
      else
        w.i32(-1);
      write_words(w, item.types);
      if (item.kind == RsmItemKind::Local && v > 8) w.i32(item.local_struct_ptr);
      write_sized(w, item.values);
      break;
    case RsmItemKind::String:
      w.i32(0);
      w.i32(static_cast<int32_t>(item.bytes.size() + (item.add_zero ? 1 : 0)));
      w.bytes(item.bytes);
      if (item.add_zero) w.u8(0);
      break;
    case RsmItemKind::Array:
      w.i32(item.rank_minus_one);
      w.i32(item.data_type);
      write_name(w, *item.name, v);
      w.i32(item.rank);
      w.i32(item.has_values);
      write_sized(w, item.values);
      break;
    case RsmItemKind::Struct:
      write_name(w, *item.constructor, v);
      write_name(w, *item.destructor, v);
      w.i32(0);
      write_name(w, *item.name, v);
      write_words(w, item.types);
      write_sized(w, item.values);
      break;
    case RsmItemKind::Delegate: write_sized(w, item.values); break;
    case RsmItemKind::Empty: break;
  }
  w.flush();
  return {};
}

void RsmImageWriter::tail(std::span<const core::VexlonString> function_names) {
  if (m_version > 5) write_texts(m_out, function_names);
}

RsmItemView RsmItemView::of(const RsmHeapItem& item) {
  RsmItemView v;
  v.kind = item.kind;
  v.ref_count = item.ref_count;
  v.seq = item.seq;
  v.name = &item.name;
  v.constructor = &item.constructor;
  v.destructor = &item.destructor;
  v.types = item.types;
  v.local_struct_ptr = item.local_struct_ptr;
  v.bytes = item.bytes;
  v.rank_minus_one = item.rank_minus_one;
  v.data_type = item.data_type;
  v.rank = item.rank;
  v.has_values = item.has_values;
  v.values = item.values;
  return v;
}

SaveResult<std::vector<uint8_t>> write_rsm_resume_save(const RsmResumeSave& s) {
  ByteOut out;
  RsmImageWriter w(out, s.version);
  w.head(s, s.heap.size());
  if (s.header_only) return out.take();
  for (const auto& item : s.heap) TRY(w.item(RsmItemView::of(item)));
  w.tail(s.function_names);
  return out.take();
}

SaveResult<RsmResumeSave> read_rsm_resume_save(std::span<const uint8_t> image, bool header_only) {
  if (image.size() < 4 || std::memcmp(image.data(), kMagic, 4) != 0)
    return std::unexpected(SaveFileError::not_save_file());
  if (image.size() < 8) return std::unexpected(SaveFileError::invalid());
  SaveReader r(image.subspan(4));
  RsmResumeSave s;
  const std::optional<std::size_t> items = TRY(read_head(r, header_only, s));
  if (!items) return s;
  s.heap.resize(*items);
  for (RsmHeapItem& item : s.heap) TRY(read_item(r, s.version, item));
  s.function_names = TRY(read_tail(r, s.version));
  return s;
}

SaveResult<RsmResumeSave> read_rsm_resume_file(std::span<const uint8_t> file, bool header_only) {
  const GdBlob blob = TRY(GdBlob::decode(file));
  return read_rsm_resume_save(blob.unpacked, header_only);
}

SaveResult<RsmResumeSave> read_rsm_resume_file_head(std::span<const uint8_t> file) {
  GdStream gd = TRY(GdStream::open(file));
  StreamReader r(std::move(gd.payload), gd.size, kRsmReadWindowBytes);
  // The container is checked whole, as a whole read unpacks it: a damaged
  // one is InvalidSaveFile whatever its head holds.
  auto fault = [&](SaveFileError e) -> SaveResult<RsmResumeSave> {
    if (!r.ends_whole()) return std::unexpected(SaveFileError::invalid());
    return std::unexpected(std::move(e));
  };
  if (gd.size < 4) return fault(SaveFileError::not_save_file());
  auto magic = r.i32();
  if (!magic) return fault(SaveFileError::invalid());
  if (*magic != kMagicWord) return fault(SaveFileError::not_save_file());
  if (gd.size < 8) return fault(SaveFileError::invalid());
  RsmResumeSave head;
  if (auto read = read_head(r, true, head); !read) return fault(read.error());
  if (!r.ends_whole()) return std::unexpected(SaveFileError::invalid());
  return head;
}

SaveResult<bool> read_rsm_resume_file_parts(std::span<const uint8_t> file, RsmParts& parts, std::size_t window_bytes) {
  GdStream gd = TRY(GdStream::open(file));
  StreamReader r(std::move(gd.payload), gd.size, window_bytes);
  // A fault of the image in a container that is damaged further on is the
  // container's: InvalidSaveFile, as a whole read tells it.
  auto image_fault = [&](SaveFileError e) -> SaveResult<bool> {
    if (!r.ends_whole()) return std::unexpected(SaveFileError::invalid());
    return std::unexpected(std::move(e));
  };
  if (gd.size < 4) return image_fault(SaveFileError::not_save_file());
  auto magic = r.i32();
  if (!magic) return image_fault(SaveFileError::invalid());
  if (*magic != kMagicWord) return image_fault(SaveFileError::not_save_file());
  if (gd.size < 8) return image_fault(SaveFileError::invalid());
  RsmResumeSave head;
  auto items = read_head(r, false, head);
  if (!items) return image_fault(items.error());
  bool taken = true;
  const int32_t v = head.version;
  if (!*items) {
    if (!r.ends_whole()) return std::unexpected(SaveFileError::invalid());
    return parts.head(head, 0);
  }
  taken = parts.head(head, **items);
  // Once a part is refused the rest is read through, so that a refusal is
  // told only for a file that reads.
  RsmHeapItem item;
  for (std::size_t i = 0; i < **items; ++i) {
    if (auto read = read_item(r, v, item); !read) return image_fault(read.error());
    if (taken && !parts.item(item)) taken = false;
  }
  if (auto tail = read_tail(r, v); !tail) return image_fault(tail.error());
  if (!r.ends_whole()) return std::unexpected(SaveFileError::invalid());
  return taken;
}

}  // namespace save
