// The section walk of a plain script image, the simple sections (scalars,
// string lists, messages, switch tables, scenario labels, global initial
// values) and the finishing steps.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "script/ain.h"
#include "script/ain_readers.h"
#include "core/format_constants.h"
#include "core/try.h"

namespace script::ain {

namespace detail {

// Gives the readers here and in the declaration file one way to build their errors; they wrap the
// result in std::unexpected.
core::CoreError format_error(std::string message) { return core::CoreError::format("ain", std::move(message)); }

}  // namespace detail

using detail::format_error;

namespace {

// The position found serves both as the AinSectionTag value and as the index into ain.sections, so
// the tag names must keep the order of the enum. The argument must hold at least four bytes, and
// no match tells the caller to end the walk.
std::optional<std::size_t> tag_index(core::Bytes tag) {
  for (std::size_t i = 0; i < kAinSectionCount; ++i) {
    if (std::memcmp(tag.data(), section_tag_name(static_cast<AinSectionTag>(i)).data(), 4) == 0) return i;
  }
  return std::nullopt;
}

// How many entries of at least `min_size` bytes each can still follow: the
// most a list may reserve before reading, so a damaged count cannot make the
// reader allocate more than the file could hold.
std::size_t reserve_cap(const core::Buffer& r, int32_t count, std::size_t min_size) {
  return std::min<std::size_t>(static_cast<std::size_t>(count), r.remaining() / min_size);
}

// Float and String have their own forms; every other type takes four bytes as an integer. Unlike
// read_variables, this makes no exception for types without a stored value.
core::CoreResult<AinInitValue> read_init_value(core::Buffer& r, AinDataType type) {
  if (type == AinDataType::Float) return AinInitValue::of_float_bits(TRY(r.read_u32()));
  if (type == AinDataType::String) return AinInitValue::of_string(TRY(r.read_cstring()));
  return AinInitValue::of_int(TRY(r.read_i32()));
}

core::CoreResult<void> read_code(core::Buffer& r, Ain& ain) {
  int32_t size = TRY(r.read_i32());
  if (size < 0) return std::unexpected(format_error(fmt::format("negative CODE size {}", size)));
  // The bytes are borrowed until they are copied, so a file short of them
  // reports that first, and the cap is met only by an image that holds them.
  core::Bytes code = TRY(r.read_bytes(static_cast<std::size_t>(size)));
  if (code.size() > kMaxCodeBytes)
    return std::unexpected(format_error(fmt::format("CODE section too large: {} bytes (max {})", size, kMaxCodeBytes)));
  ain.code.assign(code.begin(), code.end());
  return {};
}

// The extra word sits between the count and the messages, so it has to be read before the loop.
// Messages carry a length instead of a terminator and may therefore contain zero bytes.
core::CoreResult<void> read_msg1(core::Buffer& r, Ain& ain) {
  int32_t count = TRY(r.read_i32());
  ain.msg1_extra = TRY(r.read_i32());
  if (count < 0) return std::unexpected(format_error(fmt::format("negative MSG1 string count {}", count)));
  std::vector<core::VexlonString> messages;
  messages.reserve(reserve_cap(r, count, 4));
  for (int32_t m = 0; m < count; ++m) {
    int32_t length = TRY(r.read_i32());
    if (length < 0) return std::unexpected(format_error(fmt::format("negative MSG1 string length {}", length)));
    core::Bytes stored = TRY(r.read_bytes(static_cast<std::size_t>(length)));
    std::vector<uint8_t> text(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      // Each stored byte was raised by its position and a fixed offset, and this takes both off
      // again. The cast keeps the result modulo 256, so position 300 subtracts the same as
      // position 44. Position counting restarts with each message.
      text[i] = static_cast<uint8_t>(stored[i] - i - core::format_constants::kAinMsg1Offset);
    }
    messages.push_back(core::VexlonString::from_bytes(std::move(text)));
  }
  ain.messages = std::move(messages);
  return {};
}

// Only collects the records. The global index is not resolved here but in finish(), so GSET may
// come before or after GLOB.
core::CoreResult<void> read_gset(core::Buffer& r, Ain& ain) {
  int32_t count = TRY(r.read_i32());
  if (count < 0) return std::unexpected(format_error(fmt::format("negative initval count {}", count)));
  std::vector<AinGlobalInit> inits;
  inits.reserve(reserve_cap(r, count, 12));
  for (int32_t i = 0; i < count; ++i) {
    AinGlobalInit init;
    init.global_index = TRY(r.read_i32());
    std::size_t at = r.pos();
    init.data_type = TRY(check_data_type(TRY(r.read_i32()), at));
    init.value = TRY(read_init_value(r, init.data_type));
    inits.push_back(std::move(init));
  }
  ain.global_inits = std::move(inits);
  return {};
}

core::CoreResult<void> read_swi0(core::Buffer& r, Ain& ain) {
  int32_t count = TRY(r.read_i32());
  if (count < 0) return std::unexpected(format_error(fmt::format("negative switch count {}", count)));
  std::vector<AinSwitch> switches;
  switches.reserve(reserve_cap(r, count, 12));
  for (int32_t i = 0; i < count; ++i) {
    AinSwitch sw;
    std::size_t at = r.pos();
    sw.case_type = TRY(r.read_i32());
    // The case type does not change how the cases are read: each takes 8 bytes, a value and an
    // address. It is kept in the switch so that users of the raw values can tell the two kinds
    // apart.
    if (sw.case_type != 2 && sw.case_type != 4) {
      return std::unexpected(
          format_error(fmt::format("unknown switch case_type {} at offset {:#x}", sw.case_type, at)));
    }
    sw.default_address = TRY(r.read_i32());
    int32_t cases = TRY(r.read_i32());
    if (cases < 0) return std::unexpected(format_error(fmt::format("negative switch case count {}", cases)));
    sw.cases.reserve(reserve_cap(r, cases, 8));
    for (int32_t c = 0; c < cases; ++c) {
      AinSwitchCase sc;
      sc.value = TRY(r.read_i32());
      sc.address = TRY(r.read_i32());
      sw.cases.push_back(sc);
    }
    switches.push_back(std::move(sw));
  }
  ain.switches = std::move(switches);
  return {};
}

core::CoreResult<void> read_slbl(core::Buffer& r, Ain& ain) {
  int32_t count = TRY(r.read_i32());
  if (count < 0) return std::unexpected(format_error(fmt::format("negative scenario label count {}", count)));
  std::vector<AinScenarioLabel> labels;
  labels.reserve(reserve_cap(r, count, 5));
  for (int32_t i = 0; i < count; ++i) {
    AinScenarioLabel label;
    label.name = TRY(r.read_cstring());
    label.address = TRY(r.read_i32());
    labels.push_back(std::move(label));
  }
  ain.scenario_labels = std::move(labels);
  return {};
}

// A negative count is turned down by read_strings, so no test is needed here.
core::CoreResult<std::vector<core::VexlonString>> read_string_list(core::Buffer& r) {
  int32_t count = TRY(r.read_i32());
  return read_strings(r, count);
}

// Expects the reader just past the four-byte tag and must leave it exactly at the end of the
// section, because parse_sections looks for the next tag there. VERS has to come first: the
// declaration readers choose their record layout by ain.version.
core::CoreResult<void> read_section(AinSectionTag tag, core::Buffer& r, Ain& ain) {
  switch (tag) {
    case AinSectionTag::VERS:
      ain.version = static_cast<int32_t>(TRY(r.read_u32()));
      // Version-14 images come in two layouts; the second (minor 1) is assumed
      // until a marker function in FUNC says otherwise.
      ain.minor_version = ain.version == 14 ? 1 : 0;
      return {};
    case AinSectionTag::KEYC: ain.keycode = TRY(r.read_i32()); return {};
    case AinSectionTag::CODE: return read_code(r, ain);
    case AinSectionTag::FUNC: return detail::read_func_section(r, ain);
    case AinSectionTag::GLOB: return detail::read_glob_section(r, ain);
    case AinSectionTag::GSET: return read_gset(r, ain);
    case AinSectionTag::STRT: return detail::read_strt_section(r, ain);
    // MSG0 and MSG1 fill the same list in two storage forms; if an image has both, the later
    // section replaces the earlier one's messages.
    case AinSectionTag::MSG0: ain.messages = TRY(read_string_list(r)); return {};
    case AinSectionTag::MSG1: return read_msg1(r, ain);
    case AinSectionTag::MAIN: ain.main_function = TRY(r.read_i32()); return {};
    case AinSectionTag::MSGF: ain.message_function = TRY(r.read_i32()); return {};
    case AinSectionTag::HLL0: return detail::read_hll0_section(r, ain);
    case AinSectionTag::SWI0: return read_swi0(r, ain);
    case AinSectionTag::GVER: ain.game_version = TRY(r.read_i32()); return {};
    case AinSectionTag::SLBL: return read_slbl(r, ain);
    case AinSectionTag::STR0:
      ain.strings = TRY(read_string_list(r));
      // The index describes the list just replaced, so it is rebuilt at once, before a later
      // section such as ENUM uses the strings.
      ain.rebuild_string_index();
      return {};
    case AinSectionTag::FNAM: ain.file_names = TRY(read_string_list(r)); return {};
    case AinSectionTag::OJMP: ain.onjump_function = TRY(r.read_i32()); return {};
    case AinSectionTag::FNCT:
      // TRY leaves on failure, so the index is rebuilt only from a list that was read completely.
      TRY(detail::read_functype_section(r, ain, ain.fnct_extra, ain.function_types));
      ain.rebuild_functype_index();
      return {};
    case AinSectionTag::DELG:
      TRY(detail::read_functype_section(r, ain, ain.delg_extra, ain.delegates));
      ain.rebuild_delegate_index();
      return {};
    case AinSectionTag::OBJG: ain.global_groups = TRY(read_string_list(r)); return {};
    case AinSectionTag::ENUM: return detail::read_enum_section(r, ain);
  }
  return {};
}

// Runs after the walk because each step combines several sections, whose order in the image is not
// fixed.
void finish(Ain& ain) {
  const AinSection& msg1 = ain.section(AinSectionTag::MSG1);
  if (ain.version == 6 && msg1.present && ain.minor_version < 2) ain.minor_version = 1;
  // The search is a fallback for images without MSGF. A stored negative value in MSGF is respected
  // and starts no search. Otherwise the first function named "message" with exactly three
  // arguments is taken, and -1 stays if there is none.
  if (ain.message_function < 0 && !ain.section(AinSectionTag::MSGF).present) {
    ain.message_function = -1;
    for (std::size_t i = 0; i < ain.functions.size(); ++i) {
      const AinFunction& f = ain.functions[i];
      if (f.nr_args == 3 && f.name.view() == "message") {
        ain.message_function = static_cast<int32_t>(i);
        break;
      }
    }
  }
  for (const AinGlobalInit& init : ain.global_inits) {
    // A record for a global that does not exist is skipped without an error. If two records name
    // the same global, the later one wins.
    if (init.global_index < 0 || static_cast<std::size_t>(init.global_index) >= ain.globals.size()) continue;
    AinVariable& g = ain.globals[init.global_index];
    g.has_initval = true;
    g.initval = init.value;
  }
}

}  // namespace

// An empty string still takes one byte for its terminator, hence the minimum size of 1.
core::CoreResult<std::vector<core::VexlonString>> read_strings(core::Buffer& reader, int32_t count) {
  if (count < 0) return std::unexpected(format_error(fmt::format("negative string count {}", count)));
  std::vector<core::VexlonString> out;
  out.reserve(reserve_cap(reader, count, 1));
  for (int32_t i = 0; i < count; ++i) out.push_back(TRY(reader.read_cstring()));
  return out;
}

// Walks the image tag by tag. Sections store no common length, so the end of one is known only
// from where its reader stopped; a failing reader therefore ends the whole parse.
core::CoreResult<Ain> parse_sections(core::Bytes image) {
  Ain ain;
  core::Buffer r(image);
  std::size_t offset = 0;
  std::optional<std::size_t> current;
  // At least one byte must follow the tag: in a 20-byte image a tag at offset 16 is not read.
  while (offset + 4 < image.size()) {
    std::optional<std::size_t> index = tag_index(image.subspan(offset, 4));
    // Bytes that match no known tag end the walk without an error, and the sections read so far
    // are kept.
    if (!index) break;
    // The next tag closes the previous section. The size counts the tag as well: VERS at offset 0
    // with its four-byte value ends at 8 and gets size 8.
    if (current) ain.sections[*current].size = static_cast<uint32_t>(offset - ain.sections[*current].offset);
    AinSection& s = ain.sections[*index];
    s.offset = static_cast<uint32_t>(offset);
    s.present = true;
    current = index;
    r.seek(offset + 4);
    TRY(read_section(static_cast<AinSectionTag>(*index), r, ain));
    offset = r.pos();
  }
  // No tag follows the last section, so it is closed here.
  if (current) ain.sections[*current].size = static_cast<uint32_t>(offset - ain.sections[*current].offset);
  // A version of -1 stands for "not read", so this also rejects an image whose first bytes are no
  // known tag.
  if (ain.version == -1) return std::unexpected(format_error("missing VERS section"));
  finish(ain);
  return ain;
}

}  // namespace script::ain
