// The game boot: locating the ini file and script image, settling encoding,
// title and screen size, listing archives and libraries, and the support probe.
#include "engine/boot.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "config/config_paths.h"
#include "config/encoding_detect.h"
#include "config/engine_exe.h"
#include "config/game_config.h"
#include "config/ini.h"
#include "core/ascii.h"
#include "core/file.h"
#include "core/hostpath.h"
#include "core/short_quote.h"
#include "hll/registry.h"
#include "hll/state.h"
#include "libs/core/core_lib.h"
#include "libs/crestor/crestor_lib.h"
#include "libs/data/data_lib.h"
#include "libs/dungeon/dungeon_lib.h"
#include "libs/graph/graph_lib.h"
#include "libs/legacy/legacy_lib.h"
#include "libs/media/media_lib.h"
#include "libs/parts/parts_lib.h"
#include "libs/sprite/sprite_lib.h"
#include "script/ain.h"
#include "script/instructions.h"
#include "vm/bytecode.h"
#include "vm/vm.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a failed lookup from throwing; a missing or unreadable path simply
// counts as not regular. Links are followed, so a link to a regular file passes here, and
// resolve_in_folder must check separately where it leads.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string decode(std::span<const uint8_t> bytes, core::TextEncoding enc) {
  return core::encoding::decode(bytes, enc);
}

// Cuts at the last dot, so "game.v2.ain" gives "game.v2", and a name without a dot comes back
// whole. game_boot falls back on this for the title.
std::string stem_of(const fs::path& p) {
  const std::string name = inspect::file_name_string(p);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Instructions the report never names: the script compiler emits them only
// in shapes the run loop handles another way.
bool never_reported(std::string_view name) {
  static constexpr std::string_view kNames[] = {"CMP",        "S_REFREF",  "SR_REFREF", "S_LENGTHBYTE2",  "SP_DEC",
                                                "S_PUSHBACK", "S_POPBACK", "S_ERASE",   "SH_A_FIND_SREF", "A_SORT_MEM",
                                                "DG_ERASE",   "X_GETENV",  "X_SET",     "X_ICAST",        "X_OP_SET",
                                                "X_DUP",      "X_MOV",     "X_REF",     "X_ASSIGN",       "X_A_INIT",
                                                "X_A_SIZE",   "X_TO_STR"};
  // The match is exact and case-sensitive, so a name in the table must be spelled as the
  // instruction table spells it.
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Whether the registry knows the name without a body: a call of it may be
// linked to one that does nothing, but the engine still lacks the function.
bool known_without_body(const vm::HllRegistry& registry, const std::string& library, const std::string& function) {
  const vm::HllLibrary* record = registry.get(library);
  if (!record) return false;
  const auto it = record->functions.find(function);
  // True needs both halves: the name is in the record and its body is empty. An unregistered
  // library or an unknown function gives false here and has to be caught by the link checks in
  // scan_code.
  return it != record->functions.end() && !it->second;
}

// The report lines of the scan, or none when the scan met an opcode or a
// system-call number it cannot step over.
std::optional<std::vector<std::string>> scan_code(const vm::Vm& machine, core::TextEncoding enc) {
  const script::Ain& image = machine.image;
  const std::vector<uint8_t>& code = image.code;
  const auto& links = machine.libraries.link_table;
  std::vector<std::string> lines;
  auto cursor = script::InstructionCursor::new_at(image, 0);
  // Leaving this loop with nullopt discards the lines gathered so far, so the caller gets a whole
  // report or none. The opcode test masks off the top two bits first: 0x4005 is checked as 5.
  for (auto ins = cursor.current(); ins; cursor.step(), ins = cursor.current()) {
    // The cursor reads an unknown opcode as PUSH; the scan cannot step over one.
    if ((ins->raw_opcode & 0x3FFF) >= script::kOpcodeCount) return std::nullopt;
    const std::size_t pos = ins->address;
    const script::InstructionInfo& info = ins->info;
    const std::string_view name = info.name;
    if (!info.implemented && !never_reported(name))
      lines.push_back(fmt::format("0x{:08x}: {} (unimplemented instruction)\n", pos, name));
    // Two bytes of opcode and two four-byte arguments must lie inside the code before they are
    // trusted as a call. With 100 bytes of code, a call at 90 is examined and one at 91 is not.
    if (info.opcode == script::op(script::Opcode::CALLHLL) && pos + 2 + 8 <= code.size()) {
      const int32_t lib = ins->args[0];
      const int32_t fn = ins->args[1];
      const bool lib_ok = lib >= 0 && static_cast<std::size_t>(lib) < image.libraries.size();
      const std::string lib_name = lib_ok ? decode(image.libraries[static_cast<std::size_t>(lib)].name.bytes(), enc)
                                          : fmt::format("<lib#{}>", lib);
      // lib_ok comes first because the size test indexes image.libraries with lib. A bad index
      // still yields a printable placeholder such as <fn#7>, so the call can be reported.
      const bool fn_ok = lib_ok && fn >= 0 &&
                         static_cast<std::size_t>(fn) < image.libraries[static_cast<std::size_t>(lib)].functions.size();
      const std::string fn_name =
          fn_ok
              ? decode(
                    image.libraries[static_cast<std::size_t>(lib)].functions[static_cast<std::size_t>(fn)].name.bytes(),
                    enc)
              : fmt::format("<fn#{}>", fn);
      // The decoder turns the "system" functions that are system calls into
      // CALLSYS; the report asks the same question, so it names what runs.
      const int32_t syscall = vm::bytecode::system_syscall_of(image, lib, fn);
      // A non-negative number means the call runs as a system call, so the library's link state is
      // not consulted. A number beyond the table adds no line here.
      if (syscall >= 0) {
        const auto number = static_cast<std::size_t>(syscall);
        if (number < script::instructions::SYSCALLS.size() && !script::instructions::SYSCALLS[number].implemented)
          lines.push_back(fmt::format("0x{:08x}: CALLSYS {} (unimplemented system call)\n", pos,
                                      script::instructions::SYSCALLS[number].name));
      } else {
        // The link table is indexed by the image's library number, like image.libraries, but its
        // length is checked on its own. An empty slot means the whole library is missing, which
        // gets a different text from a single missing function.
        const bool linked =
            lib_ok && static_cast<std::size_t>(lib) < links.size() && links[static_cast<std::size_t>(lib)].has_value();
        if (!linked) {
          lines.push_back(fmt::format("0x{:08x}: CALLHLL {}.{} (unimplemented library)\n", pos,
                                      core::short_quote(lib_name), core::short_quote(fn_name)));
        } else {
          const auto& entry = *links[static_cast<std::size_t>(lib)];
          const bool has = fn >= 0 && static_cast<std::size_t>(fn) < entry.size() &&
                           entry[static_cast<std::size_t>(fn)] &&
                           !known_without_body(machine.libraries.registry, lib_name, fn_name);
          if (!has)
            lines.push_back(fmt::format("0x{:08x}: CALLHLL {}.{} (unimplemented function)\n", pos,
                                        core::short_quote(lib_name), core::short_quote(fn_name)));
        }
      }
    }
    if (info.opcode == script::op(script::Opcode::CALLSYS) && pos + 2 + 4 <= code.size()) {
      // The unsigned cast turns negative arguments into large numbers, so a single size test
      // covers both ends. Of the numbers outside the table, 0x80000000 is passed over without a
      // line; another such as -1 (0xFFFFFFFF) ends the scan with no report.
      const auto number = static_cast<uint32_t>(ins->args[0]);
      if (number < script::instructions::SYSCALLS.size()) {
        const script::SyscallInfo& sys = script::instructions::SYSCALLS[number];
        if (!sys.implemented)
          lines.push_back(fmt::format("0x{:08x}: CALLSYS {} (unimplemented system call)\n", pos, sys.name));
      } else if (number != 0x80000000u) {
        return std::nullopt;
      }
    }
  }
  return lines;
}

// The boot texts, one per kind: {0} is the file, {1} what went wrong with it.
constexpr std::string_view kBootTexts[] = {
    "The folder is not a Vexlon game (Vexlon0.ini or TovanaStart.ini is missing).",
    "Cannot read {0}: {1}",
    "The game code file {0} is missing from the game folder.",
    "Cannot load {0}: {1}",
    "{1}",
};

}  // namespace

std::string BootError::text() const {
  // The kind is used directly as an index into kBootTexts, so the table and BootErrorKind must
  // keep the same order: UnloadableImage is 3 and picks the fourth text. A text may leave out {0}
  // or {1}, since fmt ignores unused arguments. The format is chosen at run time, hence
  // fmt::runtime.
  return fmt::format(fmt::runtime(kBootTexts[static_cast<std::size_t>(m_kind)]), m_subject, m_reason);
}

// Takes the image by value because the machine built here becomes its owner. An empty result can
// mean that nothing is unsupported or that the probe could not be carried out; the caller cannot
// tell the two apart.
std::vector<std::string> probe_unsupported(script::Ain image, int32_t view_width, int32_t view_height,
                                           core::TextEncoding enc) {
  // A screen the probe's state cannot make tells nothing of the script: the
  // probe then finds nothing, as when the libraries do not link.
  auto made = hll::state::new_headless_shared(std::max(view_width, 1), std::max(view_height, 1));
  if (!made) return {};
  hll::StateHandle state = std::move(*made);
  vm::VmOptions options = vm::VmOptions::defaults();
  options.context = core::GameContext::make(enc);
  // The scan judges library calls against the registry built here, so a library left out of this
  // list has no body for the scan to find.
  auto created =
      vm::Vm::create(std::move(image), std::move(options),
                     hll::registry::new_registry(
                         state, libs::core_lib::register_core_libraries, libs::media_lib::register_media_libraries,
                         libs::data_lib::register_data_libraries, libs::sprite::register_qlim_libraries,
                         libs::graph_lib::register_graph_libraries, libs::parts_lib::register_parts_libraries,
                         libs::legacy::build_legacy_vm_libraries, libs::crestor::build_crestor_libraries,
                         libs::dungeon::build_dungeon_libraries));
  if (!created) return {};
  auto& machine = *created;
  // Linking has to come before scan_code, which reads the link table to decide which calls have a
  // function behind them.
  if (!vm::native::link_libraries(*machine)) return {};
  auto lines = scan_code(*machine, enc);
  if (!lines) return {};
  std::set<std::string> texts;
  for (const std::string& line : *lines) {
    // Drops the address so that repeats collapse in the set: "0x00000010: X_SET (...)" and the
    // same text at 0x00000200 become one entry. The first ": " is the one after the address,
    // because the hexadecimal digits hold no colon.
    const auto sep = line.find(": ");
    std::string t(core::ascii::trim(sep == std::string::npos ? std::string_view(line) : std::string_view(line).substr(sep + 2)));
    if (!t.empty()) texts.insert(std::move(t));
  }
  return {texts.begin(), texts.end()};
}

// Failures are returned as errors up to the point where the script image loads; after that,
// problems become warnings or defaults and the boot succeeds.
std::expected<GameInfo, BootError> game_boot(const fs::path& game_dir, uint8_t encoding_override, bool probe) {
  std::error_code ec;
  if (!fs::is_directory(game_dir, ec)) return std::unexpected(BootError::not_a_game());

  const auto ini_path = config::find_game_ini(game_dir);
  if (!ini_path) return std::unexpected(BootError::not_a_game());
  // Checked before the file is opened, so an ini that leads out of the game folder is never read.
  if (!config::paths::is_within(game_dir, *ini_path))
    return std::unexpected(BootError::ini_outside_folder(config::ini_outside_error(*ini_path).text()));
  const std::string ini_name = inspect::file_name_string(*ini_path);

  auto ini_bytes = core::file::read_all(*ini_path, config::ini::kMaxFileBytes);
  if (!ini_bytes) return std::unexpected(BootError::unreadable_ini(ini_name, ini_bytes.error().text));
  auto entries = config::ini::parse(std::span<const uint8_t>(*ini_bytes));
  if (!entries) return std::unexpected(BootError::unreadable_ini(ini_name, entries.error().message()));

  const auto code_name_bytes = inspect::ini_string(*entries, "CodeName");
  const auto code_file = inspect::resolve_code_file(game_dir, code_name_bytes);
  if (!code_file) {
    // A CodeName that led to no file is reported under that name. Without a CodeName, a folder
    // with no script image is not a game at all, while one with, say, two images is a game whose
    // code file cannot be chosen.
    if (code_name_bytes)
      return std::unexpected(BootError::missing_code_file(
          core::short_quote(*code_name_bytes, core::TextEncoding::ShiftJis, core::kQuotedPathBytes)));
    if (inspect::list_ain_files(game_dir).empty()) return std::unexpected(BootError::not_a_game());
    return std::unexpected(BootError::missing_code_file(inspect::missing_code_name()));
  }
  const std::string ain_file_name = inspect::file_name_string(code_file->path);

  auto image = script::Ain::create_from_file(code_file->path.string());
  if (!image) return std::unexpected(BootError::unloadable_image(ain_file_name, image.error().message()));

  GameInfo info;
  info.ini_path = *ini_path;
  info.ain_path = code_file->path;
  info.ain_version = image->version;

  // The text encoding: the caller's choice, the ini's, the script image's own
  // text, the encoding that named the file, Shift-JIS.
  std::optional<core::TextEncoding> ini_encoding;
  // The setting is read as Shift-JIS because the game's own encoding is not settled yet. An
  // unknown name leaves ini_encoding empty, so the choice falls through to the later sources.
  if (auto te = inspect::ini_string(*entries, "TextEncoding")) {
    const std::string name = decode(*te, core::TextEncoding::ShiftJis);
    ini_encoding = core::encoding::parse_name(name);
    if (!ini_encoding)
      info.warnings.push_back(fmt::format("Unknown TextEncoding \"{}\" in {}.", core::short_quote(name), ini_name));
  }
  // Values 0 to 4 are the encodings the cast accepts; anything above, such as 255, passes the
  // decision on. The guess from the image below follows the same convention.
  if (encoding_override <= 4) {
    info.encoding = static_cast<core::TextEncoding>(encoding_override);
  } else if (ini_encoding) {
    info.encoding = *ini_encoding;
  } else if (const uint8_t guessed = config::detect::guess_image_encoding(image->messages, image->strings);
             guessed <= 4) {
    info.encoding = static_cast<core::TextEncoding>(guessed);
  } else if (code_file->match_kind >= 1 && code_file->match_kind <= 4) {
    // Kinds 0 and 5 are not taken as evidence and end in the Shift-JIS default below.
    info.encoding = static_cast<core::TextEncoding>(code_file->match_kind);
  } else {
    info.encoding = core::TextEncoding::ShiftJis;
  }
  const core::TextEncoding enc = info.encoding;

  if (code_file->match_kind == 5)
    info.warnings.push_back(fmt::format("The ini code name does not match a file; using {}.", ain_file_name));

  if (auto game_name = inspect::ini_string(*entries, "GameName")) {
    // The name gets its own guess, with enc as input, so the title may be decoded differently from
    // the rest of the game.
    const core::TextEncoding guess = config::detect::guess_name_encoding(*game_name, enc);
    info.title = std::string(core::ascii::trim(decode(*game_name, guess)));
    // Tested after trimming: a GameName of nothing but blanks leaves the flag false, and the title
    // then comes from the script file's stem.
    info.title_from_metadata = !info.title.empty();
  }
  if (info.title.empty()) info.title = stem_of(code_file->path);

  // Stays empty when the ini has no CodeName. An empty optional never equals a value, so the
  // Shift-JIS comparison below is then false.
  std::optional<core::TextEncoding> code_name_guess;
  if (code_name_bytes) {
    code_name_guess = config::detect::guess_name_encoding(*code_name_bytes, enc);
    info.code_name = decode(*code_name_bytes, *code_name_guess);
  } else {
    info.code_name = ain_file_name;
  }

  if ((code_file->match_kind == 1 || code_file->match_kind == 2) && code_name_guess == core::TextEncoding::ShiftJis) {
    // Both separators are looked for because the decoded CodeName may still hold backslashes:
    // "data\main.ain" is shown as "main.ain".
    const auto cut = info.code_name.find_last_of("/\\");
    info.ain_display_name = cut == std::string::npos ? info.code_name : info.code_name.substr(cut + 1);
  } else {
    info.ain_display_name = ain_file_name;
  }

  // Screen size: both ini values, else the executable's, else 800 x 600.
  std::optional<int32_t> width = config::ini::find_int(*entries, "ViewWidth");
  std::optional<int32_t> height = config::ini::find_int(*entries, "ViewHeight");
  // A zero or negative size is treated as absent, so it falls through to the next source instead
  // of reaching the screen setup.
  if (width && *width <= 0) width.reset();
  if (height && *height <= 0) height.reset();
  if (width && height) {
    info.view_width = *width;
    info.view_height = *height;
  } else {
    std::optional<std::string> boot_name;
    if (auto b = inspect::ini_string(*entries, "BootName")) boot_name = decode(*b, enc);
    std::optional<config::engine_exe::ScreenSize> scanned = config::engine_exe::read_settings(
        game_dir, boot_name ? std::optional<std::string_view>(*boot_name) : std::nullopt);
    // Each side is settled on its own. An ini with just ViewWidth 1024 and an executable that says
    // 800 x 600 give 1024 x 600.
    info.view_width = width ? *width : scanned ? static_cast<int32_t>(scanned->width) : 800;
    info.view_height = height ? *height : scanned ? static_cast<int32_t>(scanned->height) : 600;
    // From version 11 on, 800 x 600 reached on this path becomes 1280 x 720, even when the
    // executable supplied it. An ini that states both values never gets here, so an explicit 800 x
    // 600 is kept.
    if (image->version >= 11 && info.view_width == 800 && info.view_height == 600) {
      info.view_width = 1280;
      info.view_height = 720;
    }
  }

  // Only archives the asset manager will open: a link leading out of the
  // game folder is skipped there, so it is not listed here either.
  const std::string canonical_game = core::hostpath::canonicalize_lenient(game_dir.string()).value_or(game_dir.string());
  // Stepping with increment(ec) avoids the exception a range-for could throw. A listing error ends
  // the loop and keeps the names found so far.
  for (fs::directory_iterator it(game_dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code per entry: one unreadable entry is skipped, whereas writing to ec
    // would end the whole listing.
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    std::string name = inspect::file_name_string(it->path());
    if (!inspect::is_archive_file_name(name)) continue;
    if (!core::hostpath::resolves_under(it->path().string(), canonical_game)) continue;
    info.archives.push_back(std::move(name));
  }
  // Directory order is unspecified, so sorting makes the list the same on each run.
  std::sort(info.archives.begin(), info.archives.end());
  if (info.archives.empty()) info.warnings.push_back("No .afa/.ald archives were found next to the game code.");

  static constexpr std::string_view k3d[] = {"crestorengine", "gulvaneengine", "orvickengine", "drawdungeon",
                                             "drawdungeon14", "drawfield",     "dungeonmap"};
  for (const script::AinLibrary& lib : image->libraries) {
    // Library names are read as Shift-JIS whatever enc is, and compared in lower case, so entries
    // added to k3d must be lower case too.
    std::string name = decode(lib.name.bytes(), core::TextEncoding::ShiftJis);
    if (std::find(std::begin(k3d), std::end(k3d), core::ascii::lower(name)) != std::end(k3d)) info.uses_3d = true;
    info.hll_libraries.push_back(std::move(name));
  }

  // Kept last because it moves the image away; nothing after this may use image. It also needs the
  // settled screen size and encoding.
  if (probe) info.unsupported = probe_unsupported(std::move(*image), info.view_width, info.view_height, enc);
  return info;
}

namespace inspect {

// Returns a copy of the raw bytes rather than text, since callers try several encodings on them. A
// missing key gives nullopt, which callers treat differently from a value that is present.
std::optional<std::vector<uint8_t>> ini_string(std::span<const config::IniEntry> entries, std::string_view key) {
  const core::VexlonString* s = config::ini::find_text(entries, key);
  if (!s) return std::nullopt;
  return std::vector<uint8_t>(s->bytes().begin(), s->bytes().end());
}

std::optional<fs::path> resolve_in_folder(const fs::path& folder, const fs::path& canonical,
                                          std::string_view relative) {
  // A NUL would end the path early in the system calls, so the file opened would not be the one
  // named.
  if (relative.find('\0') != std::string_view::npos) return std::nullopt;
  // relative_path() strips a leading root; without it, joining an absolute name would replace the
  // folder altogether. It does not remove "..", which is left to the resolves_under check below,
  // as are links.
  auto found = core::hostpath::find_existing_ci((folder / fs::path(relative).relative_path()).string());
  if (!found || !is_regular(*found)) return std::nullopt;
  if (!core::hostpath::resolves_under(*found, canonical.string())) return std::nullopt;
  return fs::path(*found);
}

std::vector<fs::path> list_ain_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    const std::string name = file_name_string(it->path());
    const auto dot = name.rfind('.');
    // Just the last extension counts, in any case: "main.AIN" is listed and "main.ain.bak" is not.
    if (dot != std::string::npos && core::ascii::lower(name.substr(dot + 1)) == "ain") out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<CodeFile> resolve_code_file(const fs::path& folder,
                                          const std::optional<std::vector<uint8_t>>& code_name) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  if (code_name) {
    // The order decides: the first encoding whose decoded name finds a file wins, and its number
    // is kept as match_kind, which game_boot may later use as the text encoding.
    for (int32_t kind = 0; kind <= 4; ++kind) {
      std::string name = decode(*code_name, static_cast<core::TextEncoding>(kind));
      // Done after decoding because in Shift-JIS the byte 0x5C can be the second half of a
      // character, as in 0x95 0x5C. Replacing it in the raw bytes would damage such names.
      std::replace(name.begin(), name.end(), '\\', '/');
      if (auto found = resolve_in_folder(folder, canonical, name)) return CodeFile{*found, kind};
    }
  }
  const auto ains = list_ain_files(folder);
  // The fallback applies to exactly one image; with two or more there is no ground for choosing.
  // The image must also resolve inside the folder, since the listing follows links.
  if (ains.size() == 1 && core::hostpath::resolves_under(ains[0].string(), canonical.string())) return CodeFile{ains[0], 5};
  return std::nullopt;
}

bool is_archive_file_name(std::string_view name) {
  // The length test comes first because size() is unsigned and size() - 4 would wrap for a shorter
  // name. In "x.afa" the dot is looked for at index 1.
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  const std::string ext = core::ascii::lower(name.substr(name.size() - 3));
  return ext == "afa" || ext == "ald" || ext == "alk" || ext == "aar" || ext == "dlf";
}

// The conversion may lose bytes that are not valid UTF-8, so use the result for messages and name
// matching and keep the path itself for opening the file.
std::string file_name_string(const fs::path& path) { return core::hostpath::utf8_lossy(path.filename().string()); }

}  // namespace inspect
}  // namespace engine
