// The test-side script image writer: records, sections and containers.
#include "testing/ain_writer.h"

#include <string_view>

#include "core/format_constants.h"
#include "core/mt19937.h"
#include "core/zlib.h"

namespace testing_support {

using script::AinDataType;
using script::AinSectionTag;
using core::BufferWriter;

namespace ain_records {
namespace {

// Serialises a script::Ain into an image for tests. write_ain calls write_plain_image, which
// settles the section order and has write_section emit each tag and body through the record
// writers, and wrap_container then packs the bytes. The writers append to one BufferWriter passed
// down by reference, so the order of calls is the file layout. The version and, for structs, the
// minor version decide which fields a record has, so a change to one version test alters the
// layout for a whole range of versions.
void cstr(BufferWriter& w, const core::VexlonString& s) { w.write_cstring(s.bytes()); }

void i32(BufferWriter& w, int32_t v) { w.write_i32(v); }

// The codes whose records carry no stored initial value (the writer's own
// list, so a slip in the reader's is caught by the round trip).
bool stores_no_initval(AinDataType t) {
  constexpr int32_t none[] = {13, 18, 19, 20, 21, 22, 23, 24, 25, 31, 32, 51, 52, 59, 60, 63, 67, 69, 79, 80};
  for (int32_t c : none) {
    if (static_cast<int32_t>(t) == c) return true;
  }
  return false;
}

// The type alone selects which member of the value is written, so it has to match the member that
// was filled in.
void write_init_value(BufferWriter& w, AinDataType type, const script::AinInitValue& v) {
  if (type == AinDataType::Float) {
    // Writes the stored bit pattern and not a converted float, so values such as negative zero or
    // a NaN keep their exact bits.
    w.write_u32(v.float_bits);
  } else if (type == AinDataType::String) {
    cstr(w, v.string);
  } else {
    i32(w, v.int_value);
  }
}

// Writes a 32-bit count and then calls each for every item in order. The callback does the writing
// itself, and an empty list is just the word 0.
template <typename T, typename F>
void write_list(BufferWriter& w, const std::vector<T>& list, F each) {
  i32(w, static_cast<int32_t>(list.size()));
  for (const T& item : list) each(item);
}

void write_strings(BufferWriter& w, const std::vector<core::VexlonString>& list) {
  write_list(w, list, [&](const core::VexlonString& s) { cstr(w, s); });
}

}  // namespace

// Writes a type as data code, struct index and rank. In the nested form an array is followed by
// the record of its element type, and so on down the array_type chain until a rank of 0.
void write_type(BufferWriter& w, const script::AinType& type, bool nested) {
  for (const script::AinType* t = &type; t; t = t->array_type.get()) {
    i32(w, static_cast<int32_t>(t->data));
    i32(w, t->struc);
    i32(w, t->rank);
    // The flat form stops after one record whatever the rank is; the nested form stops at the
    // first rank of 0.
    if (!nested || t->rank == 0) break;
    // A non-zero rank without a nested type still needs one for the reader.
    if (!t->array_type) {
      // Closes the chain with a plain Int of struct -1 and rank 0. An array of rank 1 without an
      // element type thus becomes two records, its own and this one.
      i32(w, static_cast<int32_t>(AinDataType::Int));
      i32(w, -1);
      i32(w, 0);
      break;
    }
  }
}

// The flat form has only two words, because a return type stores no rank there. Calling write_type
// instead would add a third word and shift the rest of the record.
void write_return_type(BufferWriter& w, const script::AinType& type, bool nested) {
  if (nested) return write_type(w, type, true);
  i32(w, static_cast<int32_t>(type.data));
  i32(w, type.struc);
}

void write_variable(BufferWriter& w, const script::AinVariable& var, int32_t version) {
  cstr(w, var.name);
  // A missing second name is written as an empty string, because from version 12 on the field is
  // present in each record.
  if (version >= 12) cstr(w, var.name2.value_or(core::VexlonString()));
  write_type(w, var.type, version >= 11);
  if (version >= 8) {
    w.write_u32(var.has_initval ? 1 : 0);
    // The flag is written even when no value follows. A variable of type 18 with has_initval set
    // gives the flag 1 and then nothing, while an Int gives 1 and its value.
    if (var.has_initval && !stores_no_initval(var.type.data)) write_init_value(w, var.type.data, var.initval);
  }
}

// Unlike write_variable, this stores no initial value; those of globals go into the GSET section.
// The group index is added from version 5 on.
void write_global(BufferWriter& w, const script::AinVariable& var, int32_t version) {
  cstr(w, var.name);
  if (version >= 12) cstr(w, var.name2.value_or(core::VexlonString()));
  write_type(w, var.type, version >= 11);
  if (version >= 5) i32(w, var.group_index);
}

void write_function(BufferWriter& w, const script::AinFunction& fn, int32_t version) {
  w.write_u32(fn.address);
  cstr(w, fn.name);
  // The label flag exists only in versions 2 to 6, so this test needs both bounds.
  if (version >= 2 && version <= 6) w.write_u32(fn.is_label ? 1 : 0);
  write_return_type(w, fn.return_type, version >= 11);
  i32(w, fn.nr_args);
  // A negative count is kept as it is, so a function can carry such a marker through. Otherwise
  // the real number of variables wins: a stored nr_vars of 5 with three entries in vars writes 3.
  i32(w, fn.nr_vars < 0 ? fn.nr_vars : static_cast<int32_t>(fn.vars.size()));
  if (version >= 11) i32(w, fn.is_lambda);
  if (version >= 2) i32(w, fn.crc);
  for (const script::AinVariable& v : fn.vars) write_variable(w, v, version);
}

void write_struct(BufferWriter& w, const script::AinStruct& st, int32_t version, int32_t minor_version) {
  cstr(w, st.name);
  // Interfaces come between the name and the constructor, and before version 11 not even an empty
  // list is written for them.
  if (version >= 11) {
    write_list(w, st.interfaces, [&](const script::AinInterface& i) {
      i32(w, i.struct_type);
      i32(w, i.vtable_offset);
    });
  }
  i32(w, st.constructor);
  i32(w, st.destructor);
  write_list(w, st.members, [&](const script::AinVariable& v) { write_variable(w, v, version); });
  // Version 14 has two layouts: minor version 0 has no virtual method list and minor version 1 has
  // one. From 15 on the minor version no longer matters.
  if (version >= 15 || (version == 14 && minor_version > 0)) {
    write_list(w, st.vmethods, [&](int32_t m) { i32(w, m); });
  }
}

void write_function_type(BufferWriter& w, const script::AinFunctionType& ft, int32_t version) {
  cstr(w, ft.name);
  write_return_type(w, ft.return_type, version >= 11);
  // The argument count comes from its own field, while the variable count is taken from the length
  // of the list.
  i32(w, ft.nr_args);
  write_list(w, ft.vars, [&](const script::AinVariable& v) { write_variable(w, v, version); });
}

void write_library(BufferWriter& w, const script::AinLibrary& lib, int32_t version) {
  // Below version 14 a library type is the data code alone, in one word. From 14 on it is the full
  // nested chain, for return types and arguments alike.
  auto hll_type = [&](const script::AinType& t) {
    if (version >= 14) {
      write_type(w, t, true);
    } else {
      i32(w, static_cast<int32_t>(t.data));
    }
  };
  cstr(w, lib.name);
  write_list(w, lib.functions, [&](const script::AinLibraryFunction& f) {
    cstr(w, f.name);
    hll_type(f.return_type);
    write_list(w, f.arguments, [&](const script::AinLibraryArgument& a) {
      cstr(w, a.name);
      hll_type(a.type);
    });
  });
}

void write_msg1_section(BufferWriter& w, const script::Ain& ain) {
  // This section writes its own tag, because write_section hands over to it before writing one.
  w.write_bytes_at("MSG1", 4);
  i32(w, static_cast<int32_t>(ain.messages.size()));
  i32(w, ain.msg1_extra);
  for (const core::VexlonString& m : ain.messages) {
    auto bytes = m.bytes();
    // Messages here have a length in front, whereas MSG0 writes them as C strings.
    i32(w, static_cast<int32_t>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Each byte is shifted by its index plus a constant and cut to 8 bits, so sums above 255
      // wrap round. The index restarts with each message: in "AAA" the three bytes are raised by
      // 0, 1 and 2 on top of the constant.
      w.write_u8(static_cast<uint8_t>(bytes[i] + i + core::format_constants::kAinMsg1Offset));
    }
  }
}

void write_section(BufferWriter& w, const script::Ain& ain, AinSectionTag tag) {
  if (tag == AinSectionTag::MSG1) return write_msg1_section(w, ain);
  const int32_t v = ain.version;
  // No section size follows the four tag bytes, so a section's end is known only from its
  // contents. A field too many or too few also misplaces the sections after it.
  w.write_bytes_at(script::ain::section_tag_name(tag).data(), 4);
  switch (tag) {
    case AinSectionTag::VERS: w.write_u32(static_cast<uint32_t>(ain.version)); break;
    case AinSectionTag::KEYC: i32(w, ain.keycode); break;
    case AinSectionTag::CODE:
      i32(w, static_cast<int32_t>(ain.code.size()));
      w.write_bytes_at(ain.code.data(), ain.code.size());
      break;
    case AinSectionTag::FUNC:
      write_list(w, ain.functions, [&](const script::AinFunction& f) { write_function(w, f, v); });
      break;
    case AinSectionTag::GLOB:
      write_list(w, ain.globals, [&](const script::AinVariable& g) { write_global(w, g, v); });
      break;
    case AinSectionTag::GSET:
      write_list(w, ain.global_inits, [&](const script::AinGlobalInit& g) {
        i32(w, g.global_index);
        i32(w, static_cast<int32_t>(g.data_type));
        write_init_value(w, g.data_type, g.value);
      });
      break;
    case AinSectionTag::STRT:
      write_list(w, ain.structs, [&](const script::AinStruct& s) { write_struct(w, s, v, ain.minor_version); });
      break;
    case AinSectionTag::MSG0: write_strings(w, ain.messages); break;
    // Handled by the early return above; the case only keeps the switch complete.
    case AinSectionTag::MSG1: break;
    case AinSectionTag::MAIN: i32(w, ain.main_function); break;
    case AinSectionTag::MSGF: i32(w, ain.message_function); break;
    case AinSectionTag::HLL0:
      write_list(w, ain.libraries, [&](const script::AinLibrary& l) { write_library(w, l, v); });
      break;
    case AinSectionTag::SWI0:
      write_list(w, ain.switches, [&](const script::AinSwitch& s) {
        i32(w, s.case_type);
        i32(w, s.default_address);
        write_list(w, s.cases, [&](const script::AinSwitchCase& c) {
          i32(w, c.value);
          i32(w, c.address);
        });
      });
      break;
    case AinSectionTag::GVER: i32(w, ain.game_version); break;
    case AinSectionTag::SLBL:
      write_list(w, ain.scenario_labels, [&](const script::AinScenarioLabel& l) {
        cstr(w, l.name);
        i32(w, l.address);
      });
      break;
    case AinSectionTag::STR0: write_strings(w, ain.strings); break;
    case AinSectionTag::FNAM: write_strings(w, ain.file_names); break;
    case AinSectionTag::OJMP: i32(w, ain.onjump_function); break;
    case AinSectionTag::FNCT:
      // The extra word stands before the list count, here as in DELG below.
      i32(w, ain.fnct_extra);
      write_list(w, ain.function_types, [&](const script::AinFunctionType& f) { write_function_type(w, f, v); });
      break;
    case AinSectionTag::DELG:
      i32(w, ain.delg_extra);
      write_list(w, ain.delegates, [&](const script::AinFunctionType& f) { write_function_type(w, f, v); });
      break;
    case AinSectionTag::OBJG: write_strings(w, ain.global_groups); break;
    // Only the names of the enums are stored in this section.
    case AinSectionTag::ENUM: write_list(w, ain.enums, [&](const script::AinEnum& e) { cstr(w, e.name); }); break;
  }
}

}  // namespace ain_records

namespace {

// Lists the sections to write when the caller gives no order. Optional ones appear only when they
// hold something, while CODE, MAIN, STR0 and others are present even when empty.
std::vector<AinSectionTag> default_order(const script::Ain& ain, bool msg1) {
  using T = AinSectionTag;
  std::vector<T> order = {T::VERS};
  if (ain.keycode != 0) order.push_back(T::KEYC);
  order.insert(order.end(), {T::CODE, T::FUNC, T::GLOB});
  if (!ain.global_inits.empty()) order.push_back(T::GSET);
  order.push_back(T::STRT);
  order.push_back(msg1 ? T::MSG1 : T::MSG0);
  order.push_back(T::MAIN);
  // Function indices start at 0, so 0 counts as set and a negative index leaves the section out.
  // OJMP below follows the same rule, while KEYC and GVER treat 0 as unset.
  if (ain.message_function >= 0) order.push_back(T::MSGF);
  order.insert(order.end(), {T::HLL0, T::SWI0});
  if (ain.game_version != 0) order.push_back(T::GVER);
  if (!ain.scenario_labels.empty()) order.push_back(T::SLBL);
  order.push_back(T::STR0);
  if (!ain.file_names.empty()) order.push_back(T::FNAM);
  if (ain.onjump_function >= 0) order.push_back(T::OJMP);
  if (!ain.function_types.empty()) order.push_back(T::FNCT);
  if (!ain.delegates.empty()) order.push_back(T::DELG);
  if (!ain.global_groups.empty()) order.push_back(T::OBJG);
  if (!ain.enums.empty()) order.push_back(T::ENUM);
  return order;
}

}  // namespace

std::vector<uint8_t> write_plain_image(const script::Ain& ain, const AinWriteOptions& options) {
  BufferWriter w;
  // An order given by the caller is used exactly as it stands: msg1 then has no effect, sections
  // not named are left out, and a tag named twice is written twice.
  std::vector<AinSectionTag> order = options.order.empty() ? default_order(ain, options.msg1) : options.order;
  for (AinSectionTag tag : order) ain_records::write_section(w, ain, tag);
  return w.take();
}

// Returns a new buffer in each case, so the result does not refer to the plain bytes passed in.
std::vector<uint8_t> wrap_container(std::span<const uint8_t> plain, Container container) {
  switch (container) {
    case Container::Plain: return std::vector<uint8_t>(plain.begin(), plain.end());
    case Container::Compressed: {
      auto packed = core::zlib::compress(plain, 6);
      BufferWriter w;
      // The length 4 takes in the NUL after "AI2". With the zero word and the two sizes, plain
      // first and packed second, the header is 16 bytes.
      w.write_bytes_at("AI2\0", 4);
      w.write_u32(0);
      w.write_u32(static_cast<uint32_t>(plain.size()));
      // If compression gives no result, the packed size is 0 and the header stands alone.
      w.write_u32(static_cast<uint32_t>(packed ? packed->size() : 0));
      if (packed) w.write_bytes_at(packed->data(), packed->size());
      return w.take();
    }
    case Container::Scrambled: {
      std::vector<uint8_t> out(plain.begin(), plain.end());
      // XOR with a fixed seed is its own inverse, so the same call restores the plain bytes. The
      // length is unchanged and no header is added.
      core::mt19937::xor_keystream(out, core::format_constants::kAinScrambleSeed);
      return out;
    }
  }
  // Reached only by a value outside the three enumerators.
  return {};
}

std::vector<uint8_t> write_ain(const script::Ain& ain, Container container, const AinWriteOptions& options) {
  return wrap_container(write_plain_image(ain, options), container);
}

}  // namespace testing_support
