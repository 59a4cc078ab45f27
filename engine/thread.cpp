// The engine thread's body and one game run, in order.
#include "engine/thread.h"

#include <fmt/format.h>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "core/encoding.h"
#include "core/log_scope.h"
#include "core/memory_reserve.h"
#include "core/short_quote.h"
#include "core/utf8.h"
#include "engine/boot.h"
#include "engine/gate.h"
#include "engine/machine_options.h"
#include "engine/parts_capture.h"
#include "engine/state_json.h"
#include "engine/subsystems.h"
#include "gfx/context.h"
#include "gfx/pool.h"
#include "hll/registry.h"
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
#include "translation_sync/sync.h"
#include "vm/diagnostics.h"
#include "vm/engine_state.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// The stack of the engine thread: script recursion runs through native calls
// and the run loop, which deep games need well beyond the default 8 MiB.
constexpr std::size_t kEngineStackBytes = 64u << 20;

// These short names go into the command-line options that folder_config builds and into the start
// log line; the host's state gets display_encoding_name's spelling instead.
const char* short_encoding_name(core::TextEncoding e) {
  switch (e) {
    case core::TextEncoding::ShiftJis: return "sjis";
    case core::TextEncoding::Gbk: return "gbk";
    case core::TextEncoding::Cp949: return "cp949";
    case core::TextEncoding::Cp1251: return "cp1251";
    case core::TextEncoding::Utf8: return "utf8";
  }
  // Reached only by a value outside the enumerators listed above. With no default case, a compiler
  // that checks switches can point out an encoding added later.
  return "sjis";
}

const char* display_encoding_name(core::TextEncoding e) {
  switch (e) {
    case core::TextEncoding::ShiftJis: return "Shift_JIS";
    case core::TextEncoding::Gbk: return "GBK";
    case core::TextEncoding::Cp949: return "CP949";
    case core::TextEncoding::Cp1251: return "CP1251";
    case core::TextEncoding::Utf8: return "UTF-8";
  }
  return "Shift_JIS";
}

// The message is what thread_main logs and puts in the final status, so it has to read as a whole
// sentence for the host.
RunOutcome failed(std::string message) {
  RunOutcome o;
  o.kind = RunOutcomeKind::Failed;
  o.message = std::move(message);
  return o;
}

// Puts the run's last document where the host looks for snapshots and settles the open requests
// with it. The caller must not hold the runtime lock, which is taken here.
void store_final_snapshot(Runtime& rt, const nlohmann::json& doc, bool fault) {
  {
    std::lock_guard guard(rt.lock);
    RuntimeState& s = rt.state;
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw here and lose the document.
    std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The copy comes first because the next line moves the text away.
    if (fault) s.fault_snapshot = text;
    s.snapshot = std::move(text);
    s.snapshot_requested = false;
    // Marks each request made so far as answered: with request 7 asked for and 5 delivered, the
    // delivered number becomes 7.
    s.snapshot_delivered_seq = s.snapshot_request_seq;
    rt.snapshot_wanted.store(false, std::memory_order_release);
  }
  // Waiters are woken after the lock is released, so they don't wake only to block on it.
  rt.host_wake.notify_all();
}

// Rethrows the stored exception to learn its type. Standard exceptions give what(), thrown strings
// their text, and a null character pointer or any other type "unknown panic".
std::string exception_text(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? std::string(text) : std::string("unknown panic");
  } catch (...) {
    return "unknown panic";
  }
}

// The machine's state for the host once its run is over. A run that ended
// for want of memory may leave too little for the document: the runtime's
// own picture stands in for it, and the run's outcome is told as it is.
nlohmann::json final_state(Runtime& rt, const vm::Vm& vm, const hll::StateHandle& hll) {
  // When an allocation fails, unwinding destroys the reserve and then the half-built document
  // before the handler runs, so the smaller picture is built with their memory given back. The
  // handler takes the runtime lock because state_json_base expects its caller to hold it.
  try {
    std::optional<nlohmann::json> doc;
    const core::MemoryReserve reserve;
    doc.emplace(vm::export_engine_state(vm));
    merge_hll_summary(*doc, hll);
    return std::move(*doc);
  } catch (const std::bad_alloc&) {
    std::lock_guard guard(rt.lock);
    return state_json_base(rt.state, "poll_hook", "offline", "halted");
  }
}

// The failure's diagnostics dump, or its message alone when the dump cannot
// be had for want of memory.
std::string diagnostics_of(const vm::Vm& vm, const vm::VmError& error) {
  try {
    return vm::dump_diagnostics(vm, error);
  } catch (const std::bad_alloc&) {
    return error.message_text();
  }
}

// The game's configuration as the plug-in settles it: the folder's ini and
// option files under the host's save folder, encoding and fonts.
std::expected<config::GameConfig, std::string> folder_config(const EngineConfig& c, const GameInfo& info) {
  config::CommandLineOptions o;
  o.args = {info.ini_path.string()};
  o.encoding = short_encoding_name(info.encoding);
  o.save_folder = c.save_root.string();
  o.font_gothic = c.gothic_font;
  o.font_mincho = c.mincho_font;
  o.font_proportional = c.proportional_text;
  o.nodebug = true;
  // The home folder given to the configuration lies under the host's cache folder, so the user's
  // real home is not consulted through this argument.
  const fs::path home = c.cache_root / "vexlon-home";
  auto r = config::game_from_args(o, c.game_root, home.string());
  if (!r) return std::unexpected(r.error().display());
  // The host draws the screen and keeps no debugger; every message the script
  // shows reaches it through the message hook (its text capture and
  // translations start there).
  r->headless = false;
  // Set after game_from_args, so these values hold whatever the ini or option files say.
  r->debugger_enabled = false;
  r->start.echo_messages = true;
  return std::move(*r);
}

}  // namespace

// Gives the path of a launcher's target below the game root, or none when it is not strictly
// inside. With root /g/a, target /g/a/disc/one gives disc/one, while /g/b and /g/a itself give
// none. thread_main appends the result to both the game and the save root, so it must not climb
// out of either.
std::optional<fs::path> switch_relative_path(const fs::path& game_root, const fs::path& target) {
  std::error_code ec;
  // Both paths are made canonical first, so a symbolic link or ".." in the target is judged by
  // where it leads. The weak form also accepts a target whose last parts do not exist.
  const fs::path root = fs::weakly_canonical(game_root, ec);
  if (ec) return std::nullopt;
  const fs::path dest = fs::weakly_canonical(target, ec);
  if (ec) return std::nullopt;
  auto r = root.begin();
  auto d = dest.begin();
  // Compares whole components, not text: /g/ab does not pass as lying inside /g/a, though its text
  // starts the same way.
  for (; r != root.end(); ++r, ++d)
    if (d == dest.end() || *r != *d) return std::nullopt;
  fs::path rel;
  for (; d != dest.end(); ++d) {
    // A trailing separator shows up as an empty last component, which would otherwise add a slash
    // to the result.
    if (d->empty()) continue;
    if (*d == ".." || *d == ".") return std::nullopt;
    rel /= *d;
  }
  if (rel.empty()) return std::nullopt;
  // Folders travel on as UTF-8 text: a name that is not valid text is refused.
  const std::string text = rel.string();
  if (!core::utf8::is_valid(text)) return std::nullopt;
  return rel;
}

// Plays one game from boot to exit on the calling thread. Problems found on the way come back as a
// Failed outcome, while exceptions, among them the gate's stop and restart unwinds, pass through
// to thread_main. It takes the prepared configuration out of `c`, so `c` is changed by the call.
RunOutcome run_game(const std::shared_ptr<Runtime>& runtime, EngineConfig& c, gfx::WorkerPool& pool) {
  Runtime& rt = *runtime;
  const bool prepared = c.prepared.has_value();
  const fs::path game_dir = prepared ? c.prepared->start.game_dir : c.game_root;
  const uint8_t encoding = prepared ? static_cast<uint8_t>(c.prepared->start.encoding) : c.encoding;
  auto boot = game_boot(game_dir, encoding, false);
  // A prepared run that names its script image directly may start from a folder that does not look
  // like a game. The empty GameInfo has no title, so the display name then comes from the
  // configuration.
  if (!boot && boot.error().kind() == BootErrorKind::NotAGame && prepared && c.prepared->image_argument)
    boot = GameInfo{};
  if (!boot)
    return failed(boot.error().kind() == BootErrorKind::NotAGame ? std::string(kNotAGameText) : boot.error().text());
  GameInfo info = std::move(*boot);

  config::GameConfig gc;
  if (prepared) {
    gc = std::move(*c.prepared);
    c.prepared.reset();
  } else {
    auto settled = folder_config(c, info);
    if (!settled) return failed(std::move(settled).error());
    gc = std::move(*settled);
    for (const std::string& w : gc.warnings) core::logging::warn("{}", w);
  }
  for (const std::string& w : info.warnings) core::logging::warn("{}", w);

  // The host's fonts replace the configured ones only when set, and must be in place before
  // engine_subsystems_new loads the faces.
  if (c.fallback_font) gc.font_extra = c.fallback_font;
  if (c.custom_font) gc.font_custom = c.custom_font;
  // Either side can turn the policy on and neither can turn it off: a game that asks for it keeps
  // it when the host does not force it.
  gc.custom_face_policy = gc.custom_face_policy || c.force_custom_font;
  if (!prepared) gc.text_scale = c.text_scale;

  if (!prepared) {
    std::error_code ec;
    fs::create_directories(c.save_root, ec);
    if (ec) return failed(fmt::format("Cannot create the save folder: {}", ec.message()));
  }

  auto image = script::Ain::create_from_file(gc.script_image.string());
  if (!image)
    return failed(fmt::format(
        "Cannot load the game code: {}",
        BootError::unloadable_image(inspect::file_name_string(gc.script_image), image.error().message()).text()));
  // A negative version is raised to 0 before the cast; -1 would otherwise show as 4294967295. It
  // is read now because the image is moved into the machine further down.
  const uint32_t ain_version = static_cast<uint32_t>(std::max(image->version, 0));

  vm::VmOptions options = machine_options(gc.start, gc.debug_start);
  apply_newer_default_screen(options, image->version, gc.view_size_from_ini);
  if (c.adjust_options) c.adjust_options(options);
  // Taken after adjust_options, which may change the options, so the switch reset here and read at
  // the end belongs to the context the machine runs with.
  const std::shared_ptr<const core::GameContext> context = options.context;
  context->game_switch().reset(true);

  // The state is built before the machine (its libraries capture it), with
  // the quirk bytes the machine derives from the same image.
  auto built = engine_subsystems_new(gc, options, vm::hacks::compute_quirks(*image),
                                     SubsystemOptions{c.sample_rate, c.with_screen, &rt.fonts_root, c.use_gl}, pool);
  if (!built) return failed(std::move(built).error());
  hll::StateHandle hll = std::move(*built);
  // True only when a GL backend was really made: a run that asked for GL and fell back to the CPU
  // reports false.
  const bool gl_renderer = hll->with([](hll::HllState& s) { return s.gfx && s.gfx->gl != nullptr; });
  const audio::AudioSystem audio_system = hll->with([](hll::HllState& s) { return s.audio; });
  auto machine =
      vm::Vm::create(std::move(*image), options,
                     hll::registry::new_registry(
                         hll, libs::core_lib::register_core_libraries, libs::media_lib::register_media_libraries,
                         libs::data_lib::register_data_libraries, libs::sprite::register_qlim_libraries,
                         libs::graph_lib::register_graph_libraries, register_parts_libraries_with_capture,
                         libs::legacy::build_legacy_vm_libraries, libs::crestor::build_crestor_libraries,
                         libs::dungeon::build_dungeon_libraries));
  if (!machine)
    return failed(
        BootError::unloadable_image(inspect::file_name_string(gc.script_image), machine.error().message_text()).text());
  // From here the image is read through the machine, since the local one has been moved from.
  vm::Vm& vm = **machine;
  vm.debugger.enabled = false;
  // The machine's workarounds may have set a title's horizontal text scale.
  hll::state::apply_engine_options(hll, vm.options, vm.quirks);
  // Called after the debugger is switched off, so whatever the hook enables stays enabled.
  if (c.attach_debugger) c.attach_debugger(vm);

  const core::TextEncoding enc = options.encoding();
  const std::string display_name = info.title_from_metadata && !info.title.empty()
                                       ? info.title
                                       : core::encoding::decode(gc.start.game_name.bytes(), enc);
  {
    std::lock_guard guard(rt.audio_lock);
    // The audio system is offered to the host only when the host pulls sound at a rate of its own;
    // otherwise the pump advances the sound and the host's slot stays empty.
    if (c.sample_rate)
      rt.audio = audio_system;
    else
      rt.audio.reset();
  }
  {
    std::lock_guard guard(rt.hll_lock);
    rt.hll = hll;
  }
  // The scripts' window title starts as the game's name, so a title the game
  // puts aside (the wait message) is given back as that name.
  hll->with([&](hll::HllState& s) {
    s.window_title = display_name;
    // One translation state: the host's, which the frame pass reads.
    s.translation = rt.translation->shared();
    s.translation_pass = translation_sync::sync_frame;
  });
  {
    // All facts of the new game are published under one lock, so a reader never sees one game's
    // title beside another's screen size. The runtime outlives a switch or restart, hence the
    // clearing of the label, message and entity count.
    std::lock_guard guard(rt.lock);
    RuntimeState& s = rt.state;
    s.encoding_name = display_encoding_name(enc);
    s.game_name = s.title = display_name;
    s.active_label.clear();
    s.last_message.clear();
    s.ain_version = ain_version;
    s.scene_entities = 0;
    s.screen_width = options.screen_width;
    s.screen_height = options.screen_height;
    s.uses_3d = info.uses_3d;
    s.gl_renderer = gl_renderer;
    // Lists at most 32 archives: 40 give the first 32, and 3 give all 3, with the end iterator
    // kept inside the list.
    s.mounted_archives.assign(
        info.archives.begin(),
        info.archives.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(info.archives.size(), 32)));
    // Frame sizes are at least 1, so a configured width of 0 gives a frame width of 1 while
    // screen_width still reports 0.
    s.frame_width = static_cast<int32_t>(std::max<uint32_t>(1, options.screen_width));
    s.frame_height = static_cast<int32_t>(std::max<uint32_t>(1, options.screen_height));
    // Running also marks that the boot is over: thread_main reads it back to tell a fault during
    // play from a failed boot.
    s.status = EngineStatus{StatusCode::Running, {}, 0};
  }
  rt.host_wake.notify_all();
  core::logging::info("Vexlon game \"{}\" started: AIN v{}, {}x{}, {}", core::short_quote(display_name), ain_version,
                      options.screen_width, options.screen_height, short_encoding_name(enc));

  EnginePump::Parts parts;
  parts.runtime = runtime;
  parts.hll = hll;
  parts.call_trace = vm.call_context;
  // Names and messages are decoded once, in image order, so an index into the image's tables fits
  // these lists too.
  for (const auto& f : vm.image.functions) parts.function_names.push_back(f.name.to_utf8_in(enc));
  for (const auto& m : vm.image.messages) parts.messages.push_back(m.to_utf8_in(enc));
  parts.save_root = gc.start.save_folder ? *gc.start.save_folder : c.save_root;
  parts.host_pulls_audio = c.sample_rate.has_value();
  parts.console = c.console;
  // A plain pointer: the machine is declared before the pump and so outlives it.
  parts.machine = &vm;
  EnginePump pump(std::move(parts));

  // An exception leaving this call skips everything below, so a stop or restart stores no final
  // document here.
  auto result = vm::run_until_exit(vm, pump);
  pump.on_game_exit();
  // The document is written to with its reserve beside it (see final_state).
  std::optional<nlohmann::json> final_doc;
  const core::MemoryReserve reserve;
  nlohmann::json& doc = final_doc.emplace(final_state(rt, vm, hll));
  if (result) {
    doc["capture"]["status"] = "offline";
    doc["capture"]["safepoint"] = "poll_hook";
    doc["execution"]["phase"] = "halted";
    store_final_snapshot(rt, doc, false);
    RunOutcome o;
    // The exit code is kept unsigned, so a script exit of -1 is reported as 4294967295.
    o.exit_code = static_cast<uint32_t>(*result);
    o.switch_to = context->game_switch().take();
    context->game_switch().reset(false);
    return o;
  }
  const std::string diagnostics = diagnostics_of(vm, result.error());
  doc["capture"]["status"] = "fault_cached";
  doc["capture"]["safepoint"] = "fault_handler";
  doc["execution"]["phase"] = "faulted";
  doc["faultContext"]["lastErrorCode"] = "VM_ERROR";
  // Only the document's copy has host paths scrubbed; the returned message keeps the full text.
  doc["faultContext"]["lastErrorMessage"] = vm::scrub_host_paths(diagnostics);
  store_final_snapshot(rt, doc, true);
  return failed(diagnostics);
}

// Runs games one after another until one ends without a successor. A launcher switch or a host
// restart goes round the loop again with the same runtime and worker pool; every other ending sets
// final_status and breaks to the shutdown below, which publishes it.
void thread_main(std::shared_ptr<Runtime> runtime, EngineConfig config) {
  Runtime& rt = *runtime;
  const std::weak_ptr<Runtime> weak = runtime;
  // The sink holds the runtime weakly, so a copy of it kept elsewhere neither keeps the runtime
  // alive nor logs into a destroyed one.
  auto sink = std::make_shared<const core::logging::LogSink>([weak](uint8_t level, std::string_view text) {
    if (auto r = weak.lock()) r->log.log(level, text);
  });
  std::optional<core::logging::ThreadSinkScope> sink_scope(std::in_place, sink);
  const core::file::WriteGateScope write_scope(rt.writes);
  // Row work of this runtime's frames; one pool for all its runs.
  auto pool = std::make_unique<gfx::WorkerPool>(2);

  EngineStatus final_status;
  for (;;) {
    // Exceptions are only stored here and sorted out below, so that the library state is withdrawn
    // from the host on every path first.
    RunOutcome outcome;
    try {
      outcome = run_game(runtime, config, *pool);
    } catch (const StopUnwind&) {
      outcome.kind = RunOutcomeKind::Panicked;
      outcome.payload = std::current_exception();
    } catch (const RestartUnwind&) {
      outcome.kind = RunOutcomeKind::Panicked;
      outcome.payload = std::current_exception();
    } catch (...) {
      outcome.kind = RunOutcomeKind::Panicked;
      outcome.payload = std::current_exception();
    }
    {
      std::lock_guard guard(rt.hll_lock);
      rt.hll.reset();
    }
    StatusCode status_at_end;
    {
      std::lock_guard guard(rt.lock);
      status_at_end = rt.state.status.code;
    }
    // A run that had reached Running is reported as Faulted, one that ended earlier as BootFailed.
    const auto failure = [&](std::string message) {
      return EngineStatus{status_at_end == StatusCode::Running ? StatusCode::Faulted : StatusCode::BootFailed,
                          std::move(message), 0};
    };

    if (outcome.kind == RunOutcomeKind::Exited) {
      // Set before the switch is looked at: with no target, or one that switch_relative_path
      // refuses, the thread ends as a normal exit with this code.
      final_status = EngineStatus{StatusCode::Exited, {}, outcome.exit_code};
      if (!outcome.switch_to) break;
      const auto rel = switch_relative_path(config.game_root, *outcome.switch_to);
      if (!rel) break;
      // Both roots descend by the same path: a target disc/one under /g/a saves under disc/one of
      // the save root. A later switch is measured from this new root, so it can only go deeper.
      const fs::path game = config.game_root / *rel;
      const fs::path save = config.save_root / *rel;
      std::error_code ec;
      fs::create_directories(save, ec);
      if (ec) {
        const std::string text = fmt::format("Cannot create the save folder of {}: {}", rel->string(), ec.message());
        core::logging::error("{}", text);
        final_status = failure(text);
        break;
      }
      config.game_root = game;
      config.save_root = save;
      // The prepared configuration described the launcher, so the next run settles its own from
      // the new folder.
      config.prepared.reset();
      rt.reset_requests();
      core::logging::info("The launcher started {}.", rel->string());
      continue;
    }
    if (outcome.kind == RunOutcomeKind::Failed) {
      core::logging::error("{}", outcome.message);
      final_status = failure(outcome.message);
      break;
    }
    // Panicked: the two unwinds of the gate, an allocation that failed outside
    // the machine's run (which ends the run with the machine's out-of-memory
    // error, as one inside it does), or anything else.
    bool stop = false;
    bool restart = false;
    bool out_of_memory = false;
    // The payload carries no type of its own, so it is rethrown to be told apart. The last handler
    // leaves all three flags false, which means a panic.
    try {
      std::rethrow_exception(outcome.payload);
    } catch (const StopUnwind&) {
      stop = true;
    } catch (const RestartUnwind&) {
      restart = true;
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    } catch (...) {
    }
    if (stop) {
      final_status = EngineStatus{StatusCode::Exited, {}, 0};
      break;
    }
    if (restart) {
      rt.reset_requests();
      core::logging::info("Vexlon game restarted by the host.");
      continue;
    }
    const std::string text = out_of_memory ? vm::VmError::out_of_memory().message_text()
                                           : fmt::format("Engine thread panicked: {}", exception_text(outcome.payload));
    {
      std::lock_guard guard(rt.lock);
      RuntimeState& s = rt.state;
      // The last snapshot when there is one, else the runtime's own picture,
      // so the host always gets a whole document.
      nlohmann::json doc;
      // Parsing without exceptions yields a discarded value for broken text. Text that is valid
      // but no object is refused as well, since setting keys on an array or string would throw.
      if (s.snapshot) doc = nlohmann::json::parse(*s.snapshot, nullptr, false);
      if (!s.snapshot || doc.is_discarded() || !doc.is_object())
        doc = state_json_base(s, "fault_handler", "fault_cached", "faulted");
      doc["capture"]["status"] = "fault_cached";
      doc["capture"]["safepoint"] = "fault_handler";
      doc["execution"]["phase"] = "faulted";
      doc["faultContext"]["lastErrorCode"] = out_of_memory ? "VM_ERROR" : "PANIC";
      doc["faultContext"]["lastErrorMessage"] = vm::scrub_host_paths(text);
      std::string dumped = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      s.fault_snapshot = dumped;
      s.snapshot = std::move(dumped);
      s.snapshot_requested = false;
      s.snapshot_delivered_seq = s.snapshot_request_seq;
      rt.snapshot_wanted.store(false, std::memory_order_release);
    }
    core::logging::error("{}", text);
    final_status = failure(text);
    break;
  }

  {
    // Shutdown order matters: the host's audio slot is emptied and the pool and log sink are gone
    // before `stopped` is set, so whoever sees it finds none of them in use by this thread.
    std::lock_guard guard(rt.audio_lock);
    rt.audio.reset();
  }
  pool.reset();
  sink_scope.reset();
  {
    std::lock_guard guard(rt.lock);
    // Status and `stopped` change under one lock, so a host that sees the thread stopped under it
    // also sees how it ended. A dialog still pending is dropped, as no script is left to take its
    // answer.
    rt.state.status = std::move(final_status);
    rt.state.pending_dialog.reset();
    rt.stopped.store(true, std::memory_order_release);
  }
  rt.host_wake.notify_all();
}

namespace {
// pthread_create passes a single pointer, so both arguments travel in one heap object that the new
// thread comes to own.
struct ThreadStart {
  std::shared_ptr<Runtime> runtime;
  EngineConfig config;
};

void* thread_entry(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  pthread_setname_np(pthread_self(), "vexlon-engine");
  thread_main(std::move(start->runtime), std::move(start->config));
  return nullptr;
}
}  // namespace

// Returns false when already started, leaving m_start_error as it was, or when a pthread call
// fails, with its code in m_start_error.
bool EngineThread::start(std::shared_ptr<Runtime> runtime, EngineConfig config) {
  if (m_started) return false;
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(runtime), std::move(config)});
  pthread_attr_t attr;
  m_start_error = pthread_attr_init(&attr);
  if (m_start_error != 0) return false;
  pthread_attr_setstacksize(&attr, kEngineStackBytes);
  m_start_error = pthread_create(&m_thread, &attr, thread_entry, start.get());
  pthread_attr_destroy(&attr);
  if (m_start_error != 0) return false;
  // Ownership is given up only once the thread exists; on the failure paths above the unique_ptr
  // still frees the arguments.
  start.release();
  m_started = true;
  return true;
}

// Harmless when nothing runs or when called twice, as m_started is cleared; start may then be used
// again.
void EngineThread::join() {
  if (!m_started) return;
  pthread_join(m_thread, nullptr);
  m_started = false;
}

// Lets the thread run on by itself. Its own shared_ptr keeps the runtime alive, and the destructor
// no longer waits for it.
void EngineThread::detach() {
  if (!m_started) return;
  pthread_detach(m_thread);
  m_started = false;
}

// Blocks until the thread ends but asks for no stop, so the owner should request one first or
// detach.
EngineThread::~EngineThread() { join(); }

// The request must come first: joining alone would wait until the game ends by itself.
void stop_and_join(Runtime& runtime, EngineThread& thread) {
  runtime.request_stop();
  thread.join();
}

}  // namespace engine
