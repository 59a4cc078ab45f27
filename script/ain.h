// Ain: the parsed script image (.ain) with its declarations and name maps.
//
// A game's compiled script is read once at boot. ain::unwrap_container turns
// the file (plain, zlib-compressed or scrambled) into the plain image, a flat
// run of tagged sections; ain::parse_sections walks them and fills an Ain.
// Every list keeps file order, and an index into a list is the number by which
// code and other records refer to the entry. Names stay in the game encoding;
// the maps go from their exact bytes to indices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/ain_type.h"
#include "core/buffer.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/vexlon_string.h"

namespace script {

// An initial value: of a GSET entry or a variable record.
struct AinInitValue {
  enum class Kind : uint8_t { None, Int, Float, String };
  Kind kind = Kind::None;
  int32_t int_value = 0;    // Int
  uint32_t float_bits = 0;  // Float: the 32-bit pattern as stored
  core::VexlonString string;      // String

  static AinInitValue none() { return {}; }
  static AinInitValue of_int(int32_t v) {
    AinInitValue r;
    r.kind = Kind::Int;
    r.int_value = v;
    return r;
  }
  static AinInitValue of_float_bits(uint32_t bits) {
    AinInitValue r;
    r.kind = Kind::Float;
    r.float_bits = bits;
    return r;
  }
  static AinInitValue of_string(core::VexlonString s) {
    AinInitValue r;
    r.kind = Kind::String;
    r.string = std::move(s);
    return r;
  }
  bool operator==(const AinInitValue& other) const {
    return kind == other.kind && int_value == other.int_value && float_bits == other.float_bits &&
           string.view() == other.string.view();
  }
};

enum class AinVariableKind : uint8_t { Local, Member, Global };

struct AinVariable {
  core::VexlonString name;
  std::optional<core::VexlonString> name2;  // version 12 and later
  AinType type;
  bool has_initval = false;
  AinInitValue initval;
  int32_t group_index = 0;  // globals of version 5 and later
  AinVariableKind kind = AinVariableKind::Local;
};

struct AinFunction {
  std::vector<AinVariable> vars;
  AinType return_type;
  core::VexlonString name;
  uint32_t address = 0;
  int32_t nr_args = 0;
  int32_t nr_vars = 0;  // as read; a negative count reads no variables
  int32_t is_lambda = 0;
  int32_t crc = 0;
  int32_t struct_type = -1;  // set by Ain::resolve_method_owners
  int32_t enum_type = -1;
  bool is_label = false;
};

struct AinInterface {
  int32_t struct_type = 0;
  int32_t vtable_offset = 0;
};

struct AinStruct {
  std::vector<AinInterface> interfaces;
  std::vector<AinVariable> members;
  std::vector<int32_t> vmethods;
  core::VexlonString name;
  int32_t constructor = -1;
  int32_t destructor = -1;
  bool is_interface = false;
};

// A record of FNCT (function types) or DELG (delegate types).
struct AinFunctionType {
  std::vector<AinVariable> vars;
  AinType return_type;
  core::VexlonString name;
  int32_t nr_args = 0;
};

struct AinLibraryArgument {
  core::VexlonString name;
  AinType type;
};

struct AinLibraryFunction {
  core::VexlonString name;
  AinType return_type;
  std::vector<AinLibraryArgument> arguments;
};

struct AinLibrary {
  core::VexlonString name;
  std::vector<AinLibraryFunction> functions;
};

struct AinEnum {
  core::VexlonString name;
  std::vector<std::pair<core::VexlonString, int32_t>> values;
};

struct AinSwitchCase {
  int32_t value = 0;
  int32_t address = 0;
};

struct AinSwitch {
  int32_t case_type = 2;  // 2 int cases, 4 string cases
  int32_t default_address = -1;
  std::vector<AinSwitchCase> cases;
};

struct AinScenarioLabel {
  core::VexlonString name;
  int32_t address = 0;
};

struct AinGlobalInit {
  int32_t global_index = 0;
  AinDataType data_type = AinDataType::Void;
  AinInitValue value;
};

// The 22 section tags, in the order of the section table.
enum class AinSectionTag : uint8_t {
  VERS,
  KEYC,
  CODE,
  FUNC,
  GLOB,
  GSET,
  STRT,
  MSG0,
  MSG1,
  MAIN,
  MSGF,
  HLL0,
  SWI0,
  GVER,
  SLBL,
  STR0,
  FNAM,
  OJMP,
  FNCT,
  DELG,
  OBJG,
  ENUM,
};
constexpr std::size_t kAinSectionCount = 22;

struct AinSection {
  uint32_t offset = 0;  // of the 4-byte tag in the plain image
  uint32_t size = 0;    // from the tag up to the next tag (or where the walk stopped)
  bool present = false;
};

namespace ain {
// The four ASCII characters of a tag.
std::string_view section_tag_name(AinSectionTag tag);

// The largest image a compressed container may inflate to (256 MiB) and the
// largest code section (as large). The largest games hold code of some tens of
// megabytes; every instruction takes at least two bytes, so this cap also
// bounds the machine's pre-decoded instructions (at most 2^27 of them).
constexpr std::size_t kMaxImageBytes = std::size_t{1} << 28;
constexpr std::size_t kMaxCodeBytes = std::size_t{1} << 28;
}  // namespace ain

class Ain {
 public:
  // Maps from the exact bytes of a game-encoded name.
  using NameMap = std::unordered_map<std::string, int32_t>;
  using MultiNameMap = std::unordered_map<std::string, std::vector<int32_t>>;

  std::string path;
  // The encoding of the image's names and texts: the game's encoding, which the
  // file does not record. Whoever runs the image sets it (the machine copies it
  // from its game context); name lookups by UTF-8 text and the disassembly use it.
  core::TextEncoding text_encoding = core::TextEncoding::ShiftJis;
  int32_t version = -1;
  int32_t minor_version = 0;
  int32_t keycode = 0;
  std::vector<uint8_t> code;
  std::vector<AinFunction> functions;
  int32_t zero_function = -1;
  std::vector<AinVariable> globals;
  std::vector<AinGlobalInit> global_inits;
  std::vector<AinStruct> structs;
  std::vector<core::VexlonString> messages;
  int32_t msg1_extra = 0;
  int32_t main_function = -1;
  int32_t message_function = -1;
  std::vector<AinLibrary> libraries;
  std::vector<AinSwitch> switches;
  int32_t game_version = 0;
  std::vector<AinScenarioLabel> scenario_labels;
  std::vector<core::VexlonString> strings;
  std::vector<core::VexlonString> file_names;
  int32_t onjump_function = -1;
  std::vector<AinFunctionType> function_types;
  int32_t fnct_extra = 0;
  std::vector<AinFunctionType> delegates;
  int32_t delg_extra = 0;
  std::vector<core::VexlonString> global_groups;
  std::vector<AinEnum> enums;
  std::array<AinSection, kAinSectionCount> sections{};

  NameMap struct_map;
  MultiNameMap function_map;
  NameMap global_map;
  NameMap string_map;
  NameMap library_map;
  NameMap functype_map;
  NameMap delegate_map;
  NameMap enum_map;

  // Reads the file at the host path and parses it; sets `path` on success.
  static core::CoreResult<Ain> create_from_file(const std::string& path);
  // Unwraps the container and parses the plain image.
  static core::CoreResult<Ain> create(core::Bytes bytes);

  const AinSection& section(AinSectionTag tag) const { return sections[static_cast<std::size_t>(tag)]; }

  // Lookups by game-encoded bytes (used up to the first NUL).
  std::optional<int32_t> struct_index(core::Bytes name) const;
  std::optional<int32_t> global_index(core::Bytes name) const;
  std::optional<int32_t> string_index(core::Bytes name) const;
  std::optional<int32_t> library_index(core::Bytes name) const;
  std::optional<int32_t> functype_index(core::Bytes name) const;
  std::optional<int32_t> delegate_index(core::Bytes name) const;
  std::optional<int32_t> enum_index(core::Bytes name) const;
  // Every function index with exactly this name, in list order (empty if none).
  const std::vector<int32_t>& function_indices(core::Bytes name) const;
  // Function lookup with a "#n" suffix choosing the n-th same-name function.
  std::optional<int32_t> function_index(core::Bytes name) const;

  // Lookups by UTF-8 text: ASCII text is used as it is, other text is encoded
  // in the current game encoding first.
  std::optional<int32_t> struct_index_str(std::string_view name) const;
  std::optional<int32_t> library_index_str(std::string_view name) const;
  std::optional<int32_t> function_index_str(std::string_view name) const;

  void rebuild_struct_index();
  void rebuild_function_index();
  void rebuild_global_index();
  void rebuild_string_index();
  void rebuild_library_index();
  void rebuild_functype_index();
  void rebuild_delegate_index();
  void rebuild_enum_index();

  // Sets struct_type / enum_type of every "Owner@method" function.
  void resolve_method_owners(core::TextEncoding encoding);
  // A deep copy of a function record, or none when the index is out of range.
  std::optional<AinFunction> clone_function(int32_t index) const;
};

namespace ain {

// The plain image of a file in any of the three container forms.
core::CoreResult<std::vector<uint8_t>> unwrap_container(core::Bytes bytes);
// Walks the sections of a plain image.
core::CoreResult<Ain> parse_sections(core::Bytes image);
// `count` cstrings as game strings.
core::CoreResult<std::vector<core::VexlonString>> read_strings(core::Buffer& reader, int32_t count);
core::CoreResult<std::vector<AinVariable>> read_variables(core::Buffer& reader, int32_t count, int32_t version,
                                                    int32_t minor_version, AinVariableKind kind);
core::CoreResult<std::vector<AinFunctionType>> read_function_types(core::Buffer& reader, int32_t version, int32_t minor_version,
                                                             int32_t count);

// "Foo#12" -> ("Foo", 12); without a valid "#digits" suffix the number is 0.
std::pair<std::string, uint64_t> split_name_suffix(std::string_view name);

}  // namespace ain
}  // namespace script
