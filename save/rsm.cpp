// RSM resume save writer and reader.
#include "save/rsm.h"

#include <cstring>

#include "core/buffer.h"
#include "save/file_stream.h"
#include "save/gd.h"
#include "save/reader.h"

namespace save {

namespace {

constexpr uint8_t kMagic[4] = {'R', 'S', 'M', 0};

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

SaveResult<std::vector<core::VexlonString>> read_texts(SaveReader& r) {
  // One byte per text at least: its zero byte.
  const std::size_t n = TRY(r.count(1));
  std::vector<core::VexlonString> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(TRY(r.text()));
  return out;
}

SaveResult<std::vector<int32_t>> read_counted(SaveReader& r) { return r.words(TRY(r.count(4))); }

SaveResult<std::vector<int32_t>> read_sized(SaveReader& r) {
  const int32_t bytes = TRY(r.i32());
  if (bytes < 0 || bytes % 4 != 0 || static_cast<std::size_t>(bytes) > r.remaining())
    return std::unexpected(SaveFileError::invalid());
  return r.words(static_cast<std::size_t>(bytes) / 4);
}

SaveResult<RsmReturnRecord> read_record(SaveReader& r) {
  RsmReturnRecord rec;
  rec.return_address = TRY(r.i32());
  if (rec.return_address == -1) return rec;
  rec.function = TRY(r.text());
  rec.offset = TRY(r.i32());
  rec.crc = TRY(r.i32());
  return rec;
}

SaveResult<NameRef> read_name(SaveReader& r, int32_t v) {
  NameRef n;
  if (v == 4)
    n.index = TRY(r.i32());
  else
    n.name = TRY(r.text());
  return n;
}

SaveResult<RsmHeapItem> read_item(SaveReader& r, int32_t v) {
  RsmHeapItem item;
  const int32_t code = TRY(r.i32());
  if (code < -1 || code > 5) return std::unexpected(SaveFileError::invalid());
  item.kind = static_cast<RsmItemKind>(code);
  if (item.kind == RsmItemKind::Empty) return item;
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
  return item;
}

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
  s.version = TRY(r.i32());
  const int32_t v = s.version;
  if (v != 4 && v != 6 && v != 7 && v != 9) return std::unexpected(SaveFileError::unsupported());
  s.key = TRY(r.text());
  if (v > 6) s.comments = TRY(read_texts(r));
  if (header_only || (v > 6 && r.remaining() == 0)) {
    s.header_only = true;
    return s;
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
  s.return_records.reserve(records);
  for (std::size_t i = 0; i < records; ++i) s.return_records.push_back(TRY(read_record(r)));
  for (int i = 0; i < 3; ++i) TRY(r.expect_i32(0));
  if (v > 8) s.next_seq = TRY(r.i32());
  const std::size_t items = TRY(r.count(4));
  s.heap.reserve(items);
  for (std::size_t i = 0; i < items; ++i) s.heap.push_back(TRY(read_item(r, v)));
  if (v > 5) s.function_names = TRY(read_texts(r));
  if (r.remaining() != 0) return std::unexpected(SaveFileError::invalid());
  return s;
}

SaveResult<RsmResumeSave> read_rsm_resume_file(std::span<const uint8_t> file, bool header_only) {
  const GdBlob blob = TRY(GdBlob::decode(file));
  return read_rsm_resume_save(blob.unpacked, header_only);
}

}  // namespace save
