// The family builder and the libraries that answer fixed values.
#include "libs/media/media_lib.h"

#include "core/hostpath.h"
#include "core/log.h"
#include "hll/registry.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::media_lib {

namespace reg = hll::registry;

// Builds the family's library list from one state handle and holds the helpers its native
// functions share. Libraries with real behaviour come from their own register functions, which
// keep the handle for later calls, while the stubs are filled in here with fixed answers. In a
// script call, the argument count is checked first, then a file name is turned into a host path or
// the audio handle is fetched.
vm::VmResult<void> need_args(std::span<const vm::HllValue> args, std::size_t n) {
  if (args.size() >= n) return {};
  if (n == 1) return std::unexpected(vm::VmError::message("missing HLL argument 0"));
  return std::unexpected(vm::VmError::message("expected at least " + std::to_string(n) + " HLL arguments"));
}

// The lock is released on return, so callers such as the sound-file player's Play work on their
// copy without holding the state.
audio::AudioSystem audio_of(const hll::StateHandle& state) {
  return state->with([](hll::HllState& s) { return s.audio; });
}

std::string host_path_of(vm::HllContext& ctx, const core::VexlonString& name) {
  std::string path = vm::find_game_file(ctx.vm.options, name);
  // An empty path means the name was not resolved; read_whole and load_movie both treat it as a
  // missing file.
  if (path.empty()) return path;
  if (auto found = core::hostpath::find_existing_ci(path)) return *found;
  // With no match on disk the path goes back unchanged, so the caller's open fails and its warning
  // can still name the file.
  return path;
}

vm::HllLibrary logo_stub_library(std::string_view name) {
  auto lib = vm::HllLibrary::create(std::string(name));
  reg::add_warn_const_int(lib, "Init", 1);
  reg::add_warn_noop(lib, "SetWaveNum");
  reg::add_warn_noop(lib, "Run");
  return lib;
}

namespace {

// `kind` 0 registers a function without an answer and ignores `value`; any other kind answers
// `value`, as PlayDemo's Init does with 0.
vm::HllLibrary one_name(std::string_view lib_name, std::string_view fn, int kind, int32_t value = 0) {
  auto lib = vm::HllLibrary::create(std::string(lib_name));
  if (kind == 0) reg::add_warn_noop(lib, fn);
  else reg::add_warn_const_int(lib, fn, value);
  return lib;
}

}  // namespace

std::vector<vm::HllLibrary> register_media_libraries(const hll::StateHandle& state) {
  std::vector<vm::HllLibrary> out;
  out.reserve(24);

  auto advsys = vm::HllLibrary::create("ADVSYS");
  reg::add_const_int(advsys, "Init", 1);
  // The input functions must be added before the move below, which gives the record away.
  add_advsys_input(advsys, state);
  out.push_back(std::move(advsys));

  out.push_back(register_yelt_misc(state));

  out.push_back(register_cursor(state));
  out.push_back(register_kelpra_input_engine(state));
  out.push_back(register_input_device(state, std::make_shared<std::atomic<int32_t>>(0)));
  out.push_back(register_input_string(state));

  out.push_back(register_daskel_sound_engine(state, parse_sound_info));
  out.push_back(one_name("MusicSystem", "SetErrorOutput", 0));
  out.push_back(one_name("Sound2ex", "PreloadSound", 0));
  // Starting at -1 makes Play answer false and GetDuration 0 until a Load succeeds.
  out.push_back(register_sound_file_player(state, std::make_shared<std::atomic<int32_t>>(-1)));
  out.push_back(one_name("PlayDemo", "Init", 1, 0));

  out.push_back(register_play_movie(state));
  out.push_back(register_movie_library("DrawMovie", 0, state));
  // Variant 1 gets both SetVolume and SetInnerVolume; variant 0 lacks the second and variant 2 the
  // first.
  out.push_back(register_movie_library("DrawMovie2", 1, state));
  out.push_back(register_movie_library("DrawMovie3", 2, state));

  for (const char* n : {"TovanaLogo", "TovanaLogo2", "TovanaLogo3", "TovanaLogo4"}) out.push_back(logo_stub_library(n));
  // Built by hand because it has no SetWaveNum, which logo_stub_library would add.
  auto logo5 = vm::HllLibrary::create("TovanaLogo5");
  reg::add_warn_const_int(logo5, "Init", 1);
  reg::add_warn_noop(logo5, "Run");
  out.push_back(std::move(logo5));

  out.push_back(register_fendry_demo(state));

  auto fendry_e = vm::HllLibrary::create("FENDRYEDemo");
  reg::add_warn_const_int(fendry_e, "Init", 0);
  fendry_e.add_unimplemented("SetKeyCancelFlag");
  fendry_e.add_unimplemented("Run");
  out.push_back(std::move(fendry_e));

  auto hoskiri = vm::HllLibrary::create("HoskiriDemo");
  reg::add_warn_const_int(hoskiri, "Init", 1);
  reg::add_warn_const_int(hoskiri, "Run", 0);
  out.push_back(std::move(hoskiri));

  auto hoskiri_s = vm::HllLibrary::create("HoskiriSDemo");
  reg::add_warn_const_int(hoskiri_s, "Init", 0);
  hoskiri_s.add_unimplemented("Run");
  hoskiri_s.add_unimplemented("AddChara");
  out.push_back(std::move(hoskiri_s));
  return out;
}

}  // namespace libs::media_lib
