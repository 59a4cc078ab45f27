// Names of the reasons a 3-D file was refused.
#include "formats/model3d/read_error.h"

namespace model3d {

// Returns string literals, so the pointer stays valid for the whole run and must not be freed. A
// new Kind needs its own case here, or it is reported as "?".
const char* kind_name(ReadError::Kind kind) {
  using Kind = ReadError::Kind;
  switch (kind) {
    case Kind::BadMagic: return "BadMagic";
    case Kind::BadVersion: return "BadVersion";
    case Kind::Truncated: return "Truncated";
    case Kind::Unterminated: return "Unterminated";
    case Kind::TopBitSet: return "TopBitSet";
    case Kind::NegativeCount: return "NegativeCount";
    case Kind::CountTooLarge: return "CountTooLarge";
    case Kind::BadWord: return "BadWord";
    case Kind::GroupTooDeep: return "GroupTooDeep";
    case Kind::BadGroupSize: return "BadGroupSize";
    case Kind::BadHeader: return "BadHeader";
    case Kind::ImageTooLarge: return "ImageTooLarge";
  }
  // Reached only by a value that matches no case, such as an integer cast to Kind.
  return "?";
}

}  // namespace model3d
