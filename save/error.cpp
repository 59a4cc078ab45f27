// SaveFileError texts.
#include "save/error.h"

namespace save {

// The compression case returns a fixed text, so the zlib detail carried by the core error is
// dropped here.
SaveFileError SaveFileError::from_core(const core::CoreError& e) {
  switch (e.kind) {
    case core::CoreError::Kind::Io: return io(e.message());
    case core::CoreError::Kind::ZlibCompress: return internal("zlib compression failed");
    default: return invalid();
  }
}

std::string SaveFileError::message() const {
  switch (kind) {
    // Returned as it stands, even when empty; the fallback text belongs to Internal alone.
    case Kind::Io: return text;
    case Kind::NotSaveFile: return "Not a Vexlon save file";
    case Kind::UnsupportedFormat: return "Unsupported save format";
    case Kind::InvalidSaveFile: return "Invalid save file";
    case Kind::Internal: return text.empty() ? "Internal error" : text;
  }
  // Reached only by a kind outside the enumerators.
  return "Internal error";
}

}  // namespace save
