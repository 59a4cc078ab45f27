// The engine state document: choice of source, merging and the size limit.
#include "engine/state_json.h"

#include <fmt/format.h>
#include <chrono>
#include <sstream>

#include "core/memory_reserve.h"
#include "engine/pump.h"
#include "hll/crestor_summary.h"
#include "parts/inspect.h"
#include "vm/script_paths.h"

namespace engine {
namespace {

using nlohmann::json;

// The object under `key`, or null when the document holds none there.
json* object_at(json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_object() ? &*it : nullptr;
}

int64_t wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

json parse_snapshot(const std::string& text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return json::object();
  return doc;
}

// A cached snapshot with its capture facts replaced; a snapshot that is not an
// object is handed on unchanged.
json marked(const std::string& text, std::string_view status, std::string_view phase,
            std::string_view wait_state = {}) {
  json doc = parse_snapshot(text);
  if (!doc.is_object()) return doc;
  if (json* capture = object_at(doc, "capture")) {
    (*capture)["safepoint"] = "cached";
    if (!status.empty()) (*capture)["status"] = status;
  }
  if (json* exec = object_at(doc, "execution")) {
    if (!phase.empty()) (*exec)["phase"] = phase;
    if (!wait_state.empty()) (*exec)["waitState"] = wait_state;
  }
  return doc;
}

bool failed(StatusCode c) { return c == StatusCode::BootFailed || c == StatusCode::Faulted; }

// The document while the engine does not run (step 1 of the getter).
json offline_document(const RuntimeState& s) {
  if (s.fault_snapshot) return parse_snapshot(*s.fault_snapshot);
  if (s.snapshot) return marked(*s.snapshot, failed(s.status.code) ? "fault_cached" : "offline", {});
  switch (s.status.code) {
    case StatusCode::Booting:
    case StatusCode::Running: return state_json_base(s, "cached", "offline", "booting");
    case StatusCode::Exited: return state_json_base(s, "cached", "offline", "halted");
    case StatusCode::BootFailed:
    case StatusCode::Faulted: break;
  }
  return state_json_base(s, "cached", "fault_cached", "faulted");
}

// Asks the engine thread for a fresh snapshot and waits for it a short time;
// the lock is held on entry and on return.
json fresh_document(Runtime& rt, std::unique_lock<std::mutex>& lock) {
  RuntimeState& s = rt.state;
  s.snapshot_request_seq = s.snapshot_request_seq == UINT64_MAX ? 1 : s.snapshot_request_seq + 1;
  const uint64_t wanted = s.snapshot_request_seq;
  s.snapshot_requested = true;
  rt.snapshot_wanted.store(true, std::memory_order_release);
  rt.engine_wake.notify_all();
  const bool answered = rt.host_wake.wait_for(lock, kSnapshotWait, [&] {
    return s.snapshot_delivered_seq >= wanted || s.status.code != StatusCode::Running || s.paused ||
           s.pending_dialog.has_value();
  });
  if (!answered) {
    s.snapshot_requested = false;
    rt.snapshot_wanted.store(false, std::memory_order_release);
    if (s.snapshot) return marked(*s.snapshot, "timed_out_engine_hung", {});
    return state_json_base(s, "cached", "timed_out_engine_hung", "running");
  }
  if (failed(s.status.code) && s.fault_snapshot) return parse_snapshot(*s.fault_snapshot);
  if (s.snapshot) return parse_snapshot(*s.snapshot);
  return state_json_base(s, "cached", "ok", "running");
}

json choose_document(Runtime& rt, bool started, bool shut_down) {
  std::unique_lock lock(rt.lock);
  const RuntimeState& s = rt.state;
  if (!started || shut_down || s.status.code != StatusCode::Running) return offline_document(s);
  if (s.paused) {
    if (s.snapshot) return marked(*s.snapshot, "paused", "paused");
    return state_json_base(s, "cached", "paused", "paused");
  }
  if (s.pending_dialog) {
    if (s.snapshot) return marked(*s.snapshot, {}, "waiting", "host_dialog");
    return state_json_base(s, "cached", "ok", "waiting");
  }
  return fresh_document(rt, lock);
}

// The runtime's live counters, copied under its lock.
struct LiveCounters {
  std::string failure;
  json perf;
  uint64_t frames = 0;
  uint64_t steps = 0;
  uint64_t save_changes = 0;
  std::string encoding;
  bool uses_3d = false;
  int32_t scene_entities = 0;
  std::vector<std::string> archives;
  std::string label;
};

LiveCounters live_counters(Runtime& rt) {
  std::lock_guard lock(rt.lock);
  const RuntimeState& s = rt.state;
  LiveCounters c;
  if (failed(s.status.code)) c.failure = s.status.message;
  c.perf = {{"pumpGapMaxMs", s.max_pump_gap_ms},
            {"pumpGapsOver50ms", s.gaps_over_50ms},
            {"pumpGapsOver100ms", s.gaps_over_100ms},
            {"pumpGapsOver500ms", s.gaps_over_500ms},
            {"worstPumpGaps", format_pump_gaps(s.worst_gaps)},
            {"renders", s.frames_rendered},
            {"rendersOver16ms", s.slow_frames},
            {"renderMaxMs", s.max_render_ms},
            {"renderUsTotal", s.render_us_total},
            {"renderCpuUsTotal", s.render_cpu_us_total},
            {"engineCpuUs", s.last_cpu_clock_us},
            {"engineWallUs", s.script_time_us}};
  c.frames = s.frames_published_2;
  c.steps = s.pump_count;
  c.save_changes = s.save_changes;
  c.encoding = s.encoding_name;
  c.uses_3d = s.uses_3d;
  c.scene_entities = s.scene_entities;
  c.archives = s.mounted_archives;
  c.label = s.active_label;
  return c;
}

}  // namespace

json state_json_base(const RuntimeState& s, std::string_view safepoint, std::string_view status,
                     std::string_view phase) {
  const std::string variant = fmt::format("ain_v{}", s.ain_version);
  const bool sized = s.screen_width >= 1 && s.screen_height >= 1;
  const int64_t width = sized ? int64_t{s.screen_width} : int64_t{s.frame_width};
  const int64_t height = sized ? int64_t{s.screen_height} : int64_t{s.frame_height};
  json label = s.active_label.empty() ? json(nullptr) : json(s.active_label);
  json wait = s.pending_dialog ? json("host_dialog") : json(nullptr);
  json encoding = s.encoding_name.empty() ? json(nullptr) : json(s.encoding_name);
  return {
      {"schema", kStateSchema},
      {"engineId", kEngineId},
      {"engineVariant", variant},
      {"engineVersion", kEngineVersion},
      {"abiVersion", 1},
      {"capture",
       {{"status", status}, {"timestampMs", wall_clock_ms()}, {"safepoint", safepoint}, {"truncated", false}}},
      {"execution",
       {{"phase", phase},
        {"frameCount", s.frames_published_2},
        {"stepCount", s.pump_count},
        {"activeScript", variant},
        {"activeLabel", label},
        {"programCounter", 0},
        {"lineNumber", 0},
        {"waitState", wait},
        {"callStack", json::array()},
        {"recentOps", json::array()}}},
      {"data",
       {{"redactionPolicy", "safe_primitives_only"},
        {"flagCount", 0},
        {"nonZeroFlagCount", 0},
        {"numericVarCount", 0},
        {"stringVarCount", 0},
        {"bankDigests", json::object()},
        {"sampleSwitches", json::object()},
        {"sampleNumbers", json::object()}}},
      {"media",
       {{"logicalWidth", width},
        {"logicalHeight", height},
        {"renderer", s.gl_renderer ? "gl" : "software"},
        {"activeLayers", s.scene_entities < 0 ? 0 : s.scene_entities},
        {"loadedTextures", 0},
        {"audioVoicesLoaded", 0},
        {"audioVoicesPlaying", 0},
        {"choiceCount", 0},
        {"moviePlaying", false}}},
      {"io",
       {{"mountedArchives", s.mounted_archives},
        {"encoding", encoding},
        {"compatibilityProfile", nullptr},
        {"missingResources", json::array()}}},
      {"faultContext",
       {{"lastErrorCode", nullptr},
        {"lastErrorMessage", nullptr},
        {"unimplementedOps", json::object()},
        {"recentLogs", json::array()}}},
      {"engineSpecific", {{"ainVersion", s.ain_version}, {"sceneEntities", s.scene_entities}, {"uses3d", s.uses_3d}}},
  };
}

void merge_hll_summary(json& doc, const hll::StateHandle& hll) {
  if (!hll) return;
  // The engine thread may ask from inside a library call that holds the
  // state: it reads what it already holds (a try-lock of a mutex the thread
  // holds is undefined). Others only try. A poisoned state is not read.
  std::unique_lock lock(hll->mutex(), std::defer_lock);
  if (!hll->mutex().held_by_this_thread() && !lock.try_lock()) return;
  if (hll->mutex().poisoned()) return;
  const hll::HllState& st = hll->unlocked();
  // The values are built in place with a reserve beside them, and the texts
  // read into them in place, so that an allocation that fails on the way on
  // the engine thread unwinds as the out-of-memory error it is (see
  // core/memory_reserve.h).
  json media;
  parts::JsonValue parts_summary;
  json parts_json;
  const core::MemoryReserve reserve;
  // The library state's own picture of the screen: its size and what is on it.
  media["moviePlaying"] = st.movie.has_value();
  if (st.screen_width > 0) media["logicalWidth"] = st.screen_width;
  if (st.screen_height > 0) media["logicalHeight"] = st.screen_height;
  // The scene draw list's entries as they stand now, fresher than the count
  // the pump left in the runtime; none without a screen.
  const std::size_t scene_entries = st.gfx ? st.gfx->scene.entries.size() : 0;
  // The summary of the screen's parts engine.
  parts_summary = parts::inspection_stats(st.parts.parts, st.parts.draw_order);
  // The 3-D plugins: their locks are only tried.
  const std::string crestor_summary = hll::state::crestor_summary(st);
  if (lock.owns_lock()) lock.unlock();
  std::istringstream(parts_summary.dump()) >> parts_json;
  // A parts screen draws its parts through few scene entries: the layers in
  // use are the scene's entries or the parts shown, whichever is more.
  const int64_t visible = parts_json.value("visibleCount", int64_t{0});
  media["activeLayers"] = std::max<int64_t>(static_cast<int64_t>(scene_entries), visible);
  if (auto it = doc.find("media"); it != doc.end() && it->is_object()) {
    for (auto& [key, value] : media.items()) (*it)[key] = value;
  }
  if (auto it = doc.find("engineSpecific"); it != doc.end() && it->is_object()) {
    (*it)["sceneEntities"] = scene_entries;
    (*it)["parts"] = std::move(parts_json);
    std::istringstream(crestor_summary) >> (*it)["crestor3d"];
  }
}

json state_json(Runtime& rt, bool started, bool shut_down) {
  json doc = choose_document(rt, started, shut_down);
  if (!doc.is_object()) return doc;

  const auto specific = doc.find("engineSpecific");
  const bool has_parts = specific != doc.end() && specific->is_object() && specific->contains("parts");
  if (!has_parts) {
    std::unique_lock slot(rt.hll_lock, std::try_to_lock);
    if (slot.owns_lock() && !rt.hll_lock.poisoned() && rt.hll) merge_hll_summary(doc, rt.hll);
  }

  const LiveCounters live = live_counters(rt);
  const std::vector<LogLine> lines = rt.log.recent();
  std::string error = rt.log.last_error();
  if (error.empty()) error = live.failure;

  if (json* exec = object_at(doc, "execution")) {
    (*exec)["frameCount"] = live.frames;
    (*exec)["stepCount"] = live.steps;
    const auto label = exec->find("activeLabel");
    if ((label == exec->end() || label->is_null()) && !live.label.empty()) (*exec)["activeLabel"] = live.label;
  }
  if (json* io = object_at(doc, "io")) {
    if (!live.encoding.empty()) (*io)["encoding"] = live.encoding;
    if (!live.archives.empty()) (*io)["mountedArchives"] = live.archives;
  }
  if (json* fault = object_at(doc, "faultContext")) {
    (*fault)["recentLogs"] = json::parse(log_lines_json(lines));
    const auto message = fault->find("lastErrorMessage");
    if ((message == fault->end() || message->is_null()) && !error.empty())
      (*fault)["lastErrorMessage"] = vm::scrub_host_paths(error);
  }
  if (json* eng = object_at(doc, "engineSpecific")) {
    (*eng)["warningCount"] = rt.log.warnings();
    (*eng)["errorCount"] = rt.log.errors();
    (*eng)["audioFrames"] = rt.audio_frames_pulled.load(std::memory_order_relaxed);
    (*eng)["saveGeneration"] = live.save_changes;
    (*eng)["uses3d"] = live.uses_3d;
    (*eng)["perf"] = live.perf;
    if (!eng->contains("sceneEntities")) (*eng)["sceneEntities"] = live.scene_entities;
  }
  return doc;
}

std::string serialize_state_json(const json& full) {
  std::string out = full.dump(-1, ' ', false, json::error_handler_t::replace);
  if (out.size() <= kStateJsonLimit || !full.is_object()) return out;

  // Only a document that is too long is copied to be cut down.
  json doc = full;
  const auto text = [&] { return doc.dump(-1, ' ', false, json::error_handler_t::replace); };

  if (json* capture = object_at(doc, "capture")) (*capture)["truncated"] = true;
  if (json* data = object_at(doc, "data")) {
    (*data)["sampleNumbers"] = json::object();
    (*data)["sampleSwitches"] = json::object();
  }
  out = text();
  if (out.size() <= kStateJsonLimit) return out;

  // The oldest entries stay: they say how the run got where it is.
  const auto keep_first = [](json* parent, const char* key) {
    if (parent == nullptr) return;
    auto it = parent->find(key);
    if (it != parent->end() && it->is_array() && it->size() > 16) it->erase(it->begin() + 16, it->end());
  };
  keep_first(object_at(doc, "execution"), "recentOps");
  keep_first(object_at(doc, "faultContext"), "recentLogs");
  out = text();
  if (out.size() <= kStateJsonLimit) return out;

  doc["engineSpecific"] = {{"truncated", true}};
  return text();
}

}  // namespace engine
