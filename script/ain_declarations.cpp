// The declaration sections of a script image: functions, globals, structs,
// function and delegate types, native libraries and enums (with the recovery
// of enum value names from the enum's to-string function).
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "script/ain.h"
#include "script/ain_readers.h"
#include "script/instructions.h"
#include "core/try.h"

namespace script::ain {

using detail::format_error;

namespace {

// Marker functions of version-14 images built with the older layout (minor 0).
constexpr std::string_view kV14Markers[] = {"_TOVANTOOLS_AINV14_00", "CQuerrenHexScene@0", "C_PellanMenu@0"};

// The enum scan starts from a recognisable made-up value, so a string without
// a PUSH before it shows up as such instead of as a plausible number.
constexpr int32_t kEnumNoValue = 0x0BADC0DE;

// Codes whose variable records store no initial value even when they say they
// have one (structs, references, delegates and containers of them).
bool initval_is_absent(AinDataType t) {
  // A code missing from this list would make read_variables take bytes for a value that is not
  // there, and the next record would then start at the wrong place.
  switch (static_cast<int32_t>(t)) {
    case 13:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 31:
    case 32:
    case 51:
    case 52:
    case 59:
    case 60:
    case 63:
    case 67:
    case 69:
    case 79:
    case 80: return true;
    default: return false;
  }
}

// Bounds a reservation by what the rest of the buffer can hold: a count of 1,000,000 with 1,300
// bytes left and 13-byte records reserves 100 entries. Only the reservation is limited; the
// reading loops still run to the stated count and fail when the data ends.
std::size_t reserve_cap(const core::Buffer& r, int32_t count, std::size_t min_size) {
  return std::min<std::size_t>(static_cast<std::size_t>(count), r.remaining() / min_size);
}

// A type of a native-library declaration: a full type record from version 14
// on, a bare validated code before.
core::CoreResult<AinType> read_hll_type(core::Buffer& r, int32_t version) {
  if (version >= 14) return read_type(r, true);
  // The position is taken before the read, so that an error names the offset of the code itself. A
  // bare code carries no index or rank, hence the -1 and 0 below.
  std::size_t at = r.pos();
  AinDataType data = TRY(check_data_type(TRY(r.read_i32()), at));
  return AinType(data, -1, 0);
}

void recover_enum_values(const Ain& ain, AinEnum& e) {
  std::string fname(e.name.view());
  fname += ain.version < 14 ? "@String" : "::ToString";
  auto it = ain.function_map.find(fname);
  // A name shared by several functions is ambiguous, so the enum then gets no values, just as when
  // no such function exists.
  if (it == ain.function_map.end() || it->second.size() != 1) return;
  const std::vector<uint8_t>& code = ain.code;
  uint64_t pc = ain.functions[it->second[0]].address;
  if (pc + 2 > code.size()) return;
  int32_t value = kEnumNoValue;
  for (;;) {
    uint16_t op = core::u16_at(code, pc);
    // The length of an instruction follows from its opcode. With an unknown one the start of the
    // next instruction cannot be found, so the walk ends.
    if (op >= kOpcodeCount) return;
    uint32_t count = instructions::operand_count(op, ain.version);
    // An instruction is a two-byte opcode plus four bytes per operand: with two operands at pc 100
    // it ends at 110. Testing the whole length first keeps the operand reads below inside the
    // code.
    if (pc + 2 + 4 * count > code.size()) return;
    if (op == static_cast<uint16_t>(Opcode::PUSH)) {
      value = static_cast<int32_t>(core::u32_at(code, pc + 2));
    } else if (op == static_cast<uint16_t>(Opcode::S_PUSH)) {
      auto s = static_cast<int32_t>(core::u32_at(code, pc + 2));
      if (s >= 0 && static_cast<std::size_t>(s) < ain.strings.size() && !ain.strings[s].is_empty()) {
        e.values.emplace_back(ain.strings[s], value);
        // Resetting gives a second string without its own PUSH the marker value instead of the
        // previous number. An empty or out-of-range string makes no pair and leaves the value
        // waiting for the next one.
        value = kEnumNoValue;
      }
    } else if (op == static_cast<uint16_t>(Opcode::ENDFUNC)) {
      return;
    }
    pc += 2 + 4 * count;
    if (pc + 2 > code.size()) return;
  }
}

}  // namespace

// Reads the record form shared by function locals, struct members and function-type variables.
// Globals have their own loop in read_glob_section, because they carry a group index and no inline
// value. A zero or negative count gives an empty list.
core::CoreResult<std::vector<AinVariable>> read_variables(core::Buffer& r, int32_t count, int32_t version,
                                                    int32_t /*minor_version*/, AinVariableKind kind) {
  std::vector<AinVariable> vars;
  if (count <= 0) return vars;
  // The smallest record is 13 bytes: one for the terminator of an empty name and 12 for a single
  // type record.
  vars.reserve(reserve_cap(r, count, 13));
  for (int32_t i = 0; i < count; ++i) {
    AinVariable v;
    v.kind = kind;
    v.name = TRY(r.read_cstring());
    if (version >= 12) v.name2 = TRY(r.read_cstring());
    v.type = TRY(read_type(r, version >= 11));
    if (version >= 8) {
      v.has_initval = TRY(r.read_u32()) != 0;
      // For the types without a stored value has_initval stays true while initval keeps its
      // default, so the flag alone does not prove that a value was read.
      if (v.has_initval && !initval_is_absent(v.type.data)) {
        if (v.type.data == AinDataType::Float) {
          v.initval = AinInitValue::of_float_bits(TRY(r.read_u32()));
        } else if (v.type.data == AinDataType::String) {
          v.initval = AinInitValue::of_string(TRY(r.read_cstring()));
        } else {
          v.initval = AinInitValue::of_int(TRY(r.read_i32()));
        }
      }
    }
    vars.push_back(std::move(v));
  }
  return vars;
}

core::CoreResult<std::vector<AinFunctionType>> read_function_types(core::Buffer& r, int32_t version, int32_t minor_version,
                                                             int32_t count) {
  std::vector<AinFunctionType> out;
  // std::max stops a negative count from becoming a huge unsigned number in reserve_cap; the loop
  // then does not run and the list stays empty. The 17 bytes are name 1, return type 8 and two
  // counts of 4.
  out.reserve(reserve_cap(r, std::max(count, 0), 17));
  for (int32_t i = 0; i < count; ++i) {
    AinFunctionType ft;
    ft.name = TRY(r.read_cstring());
    ft.return_type = TRY(read_return_type(r, version >= 11));
    // nr_args and the variable count are separate words; only the second decides how many variable
    // records follow.
    ft.nr_args = TRY(r.read_i32());
    int32_t nvars = TRY(r.read_i32());
    if (nvars < 0) return std::unexpected(format_error(fmt::format("negative variable count {}", nvars)));
    ft.vars = TRY(read_variables(r, nvars, version, minor_version, AinVariableKind::Local));
    out.push_back(std::move(ft));
  }
  return out;
}

namespace detail {

// Must run before the STRT reader, whose record layout depends on the minor version that a marker
// function can lower here. The list is built aside and moved into ain only once the whole section
// has been read.
core::CoreResult<void> read_func_section(core::Buffer& r, Ain& ain) {
  int32_t count = TRY(r.read_i32());
  if (count < 0) return std::unexpected(format_error(fmt::format("negative function count {}", count)));
  const int32_t v = ain.version;
  bool check_markers = v == 14 && ain.minor_version == 1;
  std::vector<AinFunction> functions;
  functions.reserve(reserve_cap(r, count, 25));
  ain.zero_function = -1;
  for (int32_t i = 0; i < count; ++i) {
    AinFunction f;
    f.address = TRY(r.read_u32());
    // A record may pad its name with 0xFF bytes, which carry nothing.
    for (;;) {
      uint8_t b = TRY(r.read_u8());
      if (b != 0xFF) {
        // Steps back over the first byte that is not padding, since it already belongs to the name
        // or is its terminator.
        r.seek(r.pos() - 1);
        break;
      }
    }
    f.name = TRY(r.read_cstring());
    if (check_markers &&
        std::find(std::begin(kV14Markers), std::end(kV14Markers), f.name.view()) != std::end(kV14Markers)) {
      // One marker settles the layout, so the search stops. Functions read before it need no
      // second pass, because nothing in a function record depends on the minor version.
      ain.minor_version = 0;
      check_markers = false;
    }
    if (v >= 2 && v <= 6) f.is_label = TRY(r.read_u32()) != 0;
    f.return_type = TRY(read_return_type(r, v >= 11));
    f.nr_args = TRY(r.read_i32());
    f.nr_vars = TRY(r.read_i32());
    if (v >= 11) f.is_lambda = TRY(r.read_i32());
    if (v >= 2) f.crc = TRY(r.read_i32());
    // A negative nr_vars is kept as stored and treated like zero: no variable records are read for
    // it.
    if (f.nr_vars > 0) f.vars = TRY(read_variables(r, f.nr_vars, v, ain.minor_version, AinVariableKind::Local));
    // If several functions are named "0", the last one wins; with none the index stays -1.
    if (f.name.view() == "0") ain.zero_function = i;
    functions.push_back(std::move(f));
  }
  ain.functions = std::move(functions);
  ain.rebuild_function_index();
  return {};
}

// Globals get no initial value here. GSET holds the values separately, and finish() attaches them
// after the section walk.
core::CoreResult<void> read_glob_section(core::Buffer& r, Ain& ain) {
  int32_t count = TRY(r.read_i32());
  if (count < 0) return std::unexpected(format_error(fmt::format("negative global count {}", count)));
  const int32_t v = ain.version;
  std::vector<AinVariable> globals;
  globals.reserve(reserve_cap(r, count, 13));
  for (int32_t i = 0; i < count; ++i) {
    AinVariable g;
    g.kind = AinVariableKind::Global;
    g.name = TRY(r.read_cstring());
    if (v >= 12) g.name2 = TRY(r.read_cstring());
    g.type = TRY(read_type(r, v >= 11));
    if (v >= 5) g.group_index = TRY(r.read_i32());
    globals.push_back(std::move(g));
  }
  ain.globals = std::move(globals);
  ain.rebuild_global_index();
  return {};
}

core::CoreResult<void> read_strt_section(core::Buffer& r, Ain& ain) {
  int32_t count = TRY(r.read_i32());
  if (count < 0) return std::unexpected(format_error(fmt::format("negative struct count {}", count)));
  const int32_t v = ain.version;
  // In version 14 the vmethod list exists only in the newer layout. Reading it for an older image
  // would take the start of the next struct for a count.
  const bool has_vmethods = v >= 15 || (v == 14 && ain.minor_version > 0);
  std::vector<AinStruct> structs;
  structs.reserve(reserve_cap(r, count, 13));
  for (int32_t i = 0; i < count; ++i) {
    AinStruct s;
    s.name = TRY(r.read_cstring());
    if (v >= 11) {
      int32_t n = TRY(r.read_i32());
      if (n < 0) return std::unexpected(format_error(fmt::format("negative interface count {}", n)));
      s.interfaces.reserve(reserve_cap(r, n, 8));
      for (int32_t k = 0; k < n; ++k) {
        AinInterface iface;
        iface.struct_type = TRY(r.read_i32());
        iface.vtable_offset = TRY(r.read_i32());
        s.interfaces.push_back(iface);
      }
    }
    s.constructor = TRY(r.read_i32());
    s.destructor = TRY(r.read_i32());
    int32_t members = TRY(r.read_i32());
    if (members < 0) return std::unexpected(format_error(fmt::format("negative variable count {}", members)));
    s.members = TRY(read_variables(r, members, v, ain.minor_version, AinVariableKind::Member));
    if (has_vmethods) {
      int32_t n = TRY(r.read_i32());
      if (n < 0) return std::unexpected(format_error(fmt::format("negative vmethod count {}", n)));
      s.vmethods.reserve(reserve_cap(r, n, 4));
      for (int32_t k = 0; k < n; ++k) s.vmethods.push_back(TRY(r.read_i32()));
    }
    structs.push_back(std::move(s));
  }
  if (v >= 11) {
    // An interface may name a struct that comes later in the list, so the check waits until all
    // are read. Every index is tested before any is used as a subscript: with 5 structs, 0 to 4
    // pass and 5 is an error.
    const auto n = static_cast<int32_t>(structs.size());
    for (const AinStruct& s : structs) {
      for (const AinInterface& iface : s.interfaces) {
        if (iface.struct_type < 0 || iface.struct_type >= n) {
          return std::unexpected(
              format_error(fmt::format("interface struct_type {} out of range 0..{}", iface.struct_type, n)));
        }
      }
    }
    for (std::size_t i = 0; i < structs.size(); ++i) {
      for (const AinInterface& iface : structs[i].interfaces) structs[iface.struct_type].is_interface = true;
    }
  }
  ain.structs = std::move(structs);
  ain.rebuild_struct_index();
  return {};
}

// Serves two sections: out is either ain.function_types or ain.delegates, and the caller rebuilds
// the matching index afterwards.
core::CoreResult<void> read_functype_section(core::Buffer& r, Ain& ain, int32_t& extra, std::vector<AinFunctionType>& out) {
  extra = TRY(r.read_i32());
  int32_t count = TRY(r.read_i32());
  if (count < 0) return std::unexpected(format_error(fmt::format("negative function type count {}", count)));
  out = TRY(read_function_types(r, ain.version, ain.minor_version, count));
  return {};
}

core::CoreResult<void> read_hll0_section(core::Buffer& r, Ain& ain) {
  int32_t count = TRY(r.read_i32());
  if (count < 0) return std::unexpected(format_error(fmt::format("negative HLL library count {}", count)));
  const int32_t v = ain.version;
  std::vector<AinLibrary> libraries;
  libraries.reserve(reserve_cap(r, count, 5));
  for (int32_t i = 0; i < count; ++i) {
    AinLibrary lib;
    lib.name = TRY(r.read_cstring());
    int32_t nfuncs = TRY(r.read_i32());
    if (nfuncs < 0) return std::unexpected(format_error(fmt::format("negative HLL function count {}", nfuncs)));
    // Nine bytes is the smallest function: an empty name 1, a bare type code 4 and the argument
    // count 4. An argument needs at least 5, a name and a code.
    lib.functions.reserve(reserve_cap(r, nfuncs, 9));
    for (int32_t k = 0; k < nfuncs; ++k) {
      AinLibraryFunction fn;
      fn.name = TRY(r.read_cstring());
      fn.return_type = TRY(read_hll_type(r, v));
      int32_t nargs = TRY(r.read_i32());
      // A declaration takes at most 100 arguments; more means a damaged file.
      if (nargs < 0 || nargs > 100) {
        return std::unexpected(
            format_error(fmt::format("invalid HLL argument count {} at offset {:#x}", nargs, r.pos())));
      }
      fn.arguments.reserve(reserve_cap(r, nargs, 5));
      for (int32_t a = 0; a < nargs; ++a) {
        AinLibraryArgument arg;
        arg.name = TRY(r.read_cstring());
        arg.type = TRY(read_hll_type(r, v));
        fn.arguments.push_back(std::move(arg));
      }
      lib.functions.push_back(std::move(fn));
    }
    libraries.push_back(std::move(lib));
  }
  ain.libraries = std::move(libraries);
  ain.rebuild_library_index();
  return {};
}

// Value recovery draws on the version, functions, code and strings, so VERS, FUNC, CODE and STR0
// must have been read before this section. Otherwise the enum names still load, but with empty
// value lists.
core::CoreResult<void> read_enum_section(core::Buffer& r, Ain& ain) {
  int32_t count = TRY(r.read_i32());
  std::vector<core::VexlonString> names = TRY(read_strings(r, count));
  std::vector<AinEnum> enums;
  enums.reserve(names.size());
  for (core::VexlonString& name : names) {
    AinEnum e;
    e.name = std::move(name);
    // The name has to be in place first, because the to-string function is looked up by it.
    recover_enum_values(ain, e);
    enums.push_back(std::move(e));
  }
  ain.enums = std::move(enums);
  ain.rebuild_enum_index();
  return {};
}

}  // namespace detail
}  // namespace script::ain
