// The data-file entry layer: sniffing a file's format and reading it into its
// model.
//
// Every format is one reader pair in this folder (ex with its value handles in
// ex_index, flat, swf, fna, acx) registered on one line of the table in
// data.cpp; callers that know the format call its reader directly, callers
// that hold unknown bytes use the functions below. Every reader is a pure
// function of its input: it keeps no state, logs nothing and may run on any
// thread, and it answers untrusted bytes with its model or a CoreError.
#pragma once

#include <cstdint>
#include <variant>

#include "formats/data/acx.h"
#include "formats/data/ex.h"
#include "formats/data/flat.h"
#include "formats/data/fna.h"
#include "formats/data/swf.h"

namespace data {

using core::Bytes;
using core::CoreResult;

enum class DataKind : uint8_t { Unknown, Ex, Flat, Aff, Swf, Fna, Acx };

using DataFile = std::variant<ex::ExFile, flat::FlatFile, swf::SwfFile, fna::FnaLibrary, acx::Acx>;

const char* kind_name(DataKind kind);
DataKind sniff(Bytes bytes);
// The file read by the reader its first bytes select. A font library keeps a
// copy of the bytes, since the caller's may not outlive it.
CoreResult<DataFile> load(Bytes bytes);

}  // namespace data
