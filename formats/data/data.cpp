// The data format table and the entry layer over it.
#include "formats/data/data.h"

#include "core/try.h"

namespace data {

namespace {

struct Format {
  DataKind kind;
  const char* name;
  bool (*matches)(Bytes);
  CoreResult<DataFile> (*load)(Bytes);
};

template <typename R, R (*F)(Bytes)>
CoreResult<DataFile> into_file(Bytes b) {
  return DataFile{TRY(F(b))};
}

CoreResult<DataFile> load_fna(Bytes b) {
  return DataFile{TRY(fna::FnaLibrary::parse(fna::SharedData::owned({b.begin(), b.end()})))};
}

// Sniffing tries the lines in this order; the first match decides. Every
// format starts with a magic of its own, so the order matters only for AFF,
// which must be tried before the bare SWF signatures it wraps.
constexpr Format kFormats[] = {
    {DataKind::Ex, "ex", ex::matches, into_file<CoreResult<ex::ExFile>, ex::load>},
    {DataKind::Flat, "flat", flat::matches, into_file<CoreResult<flat::FlatFile>, flat::parse>},
    {DataKind::Aff, "aff", swf::is_aff, into_file<CoreResult<swf::SwfFile>, swf::parse_aff>},
    {DataKind::Swf, "swf", swf::matches, into_file<CoreResult<swf::SwfFile>, swf::parse>},
    {DataKind::Fna, "fnl", fna::matches, load_fna},
    {DataKind::Acx, "acx", acx::matches, into_file<CoreResult<acx::Acx>, acx::Acx::parse>},
};

const Format* find_sniffed(Bytes bytes) {
  for (const Format& f : kFormats)
    if (f.matches(bytes)) return &f;
  return nullptr;
}

}  // namespace

const char* kind_name(DataKind kind) {
  for (const Format& f : kFormats)
    if (f.kind == kind) return f.name;
  return "unknown";
}

DataKind sniff(Bytes bytes) {
  const Format* f = find_sniffed(bytes);
  return f ? f->kind : DataKind::Unknown;
}

CoreResult<DataFile> load(Bytes bytes) {
  const Format* f = find_sniffed(bytes);
  if (!f) return std::unexpected(core::CoreError::format("data", "unknown data file format"));
  return f->load(bytes);
}

}  // namespace data
