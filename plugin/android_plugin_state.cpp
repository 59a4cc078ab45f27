// The engine state slot: the engine's state document with the flat
// diagnostics keys a host reads without walking the nested objects.
#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/state_json.h"
#include "plugin/android_plugin.h"
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"
#include "vm/script_paths.h"

namespace android_plugin {
namespace {

using nlohmann::json;

std::string field(const char* bytes, std::size_t size) { return lossy_utf8(field_text(bytes, size)); }

// Turns a microsecond total into average milliseconds per render: 32000 us over 4 renders gives
// 8.0. Zero renders gives 0.0 rather than a division by zero.
double per_render_ms(uint64_t total_us, uint64_t renders) {
  return renders == 0 ? 0.0 : static_cast<double>(total_us) / static_cast<double>(renders) / 1000.0;
}

}  // namespace

// Writes into the top level of doc and replaces any key of the same name. The caller makes sure
// that doc is an object, since indexing another non-null JSON value by key throws.
void add_flat_keys(json& doc, const CDiagnosticsRecord& d) {
  doc["engine"] = engine::kEngineId;
  doc["warning_count"] = d.warning_count;
  doc["error_count"] = d.error_count;
  doc["audio_frames"] = d.audio_frames;
  doc["save_generation"] = d.save_generation;
  doc["engine_steps"] = d.engine_steps;
  doc["ain_version"] = d.ain_version;
  doc["scene_entities"] = d.scene_entities;
  doc["view_width"] = d.view_width;
  doc["view_height"] = d.view_height;
  doc["uses_3d"] = d.uses_3d != 0;
  doc["encoding"] = field(d.encoding, sizeof d.encoding);
  doc["current_function"] = field(d.current_function, sizeof d.current_function);
  // This text alone goes through the path scrubber before it reaches the host; the other text
  // fields are only made valid UTF-8.
  doc["last_error"] = vm::scrub_host_paths(field(d.last_error, sizeof d.last_error));
  doc["pump_gap_max_ms"] = d.max_pump_gap_ms;
  doc["pump_gaps_over_50ms"] = d.pump_gaps_over_50ms;
  doc["pump_gaps_over_100ms"] = d.pump_gaps_over_100ms;
  doc["pump_gaps_over_500ms"] = d.pump_gaps_over_500ms;
  doc["worst_pump_gaps"] = field(d.worst_pump_gaps, sizeof d.worst_pump_gaps);
  doc["renders"] = d.renders;
  doc["renders_over_16ms"] = d.renders_over_16ms;
  doc["render_max_ms"] = d.max_render_ms;
  doc["render_avg_ms"] = per_render_ms(d.render_us_total, d.renders);
  doc["render_cpu_avg_ms"] = per_render_ms(d.render_cpu_us_total, d.renders);
  doc["engine_cpu_ms_per_frame"] = per_render_ms(d.engine_cpu_us, d.renders);
  // CPU time as a share of script time: 250000 us of 1000000 us gives 25.0. No script time yet
  // gives 0.0.
  doc["engine_cpu_percent"] =
      d.script_time_us == 0 ? 0.0
                            : static_cast<double>(d.engine_cpu_us) * 100.0 / static_cast<double>(d.script_time_us);
}

// Returns 1 for a written document, 0 for a NULL handle and -2 when the buffer is NULL or too
// small; -2 is also the fallback handed to guarded.
int32_t engine_state_json(PluginHandle* h, char* out, size_t cap) noexcept {
  if (h == nullptr) return 0;
  return pdvexlon::guarded(int32_t{-2}, [&] {
    CDiagnosticsRecord diag{};
    pdvexlon_get_diagnostics(h->runtime, &diag);
    json doc;
    if (h->runtime != nullptr) {
      bool started, shut_down;
      {
        // The lock covers just the reading of the two flags, so both come from the same moment; it
        // is released before the document is built.
        std::lock_guard lock(h->runtime->lock);
        started = h->runtime->started;
        shut_down = h->runtime->shut_down;
      }
      doc = engine::state_json(*h->runtime->runtime, started, shut_down);
    } else {
      doc = {{"schema", engine::kStateSchema}, {"engineId", engine::kEngineId}};
    }
    if (doc.is_object()) add_flat_keys(doc, diag);
    const std::string text = engine::serialize_state_json(doc);
    // The extra byte is for the closing NUL: 100 bytes of text need a cap of 101. Nothing is
    // written when it does not fit.
    if (out == nullptr || text.size() + 1 > cap) return int32_t{-2};
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return int32_t{1};
  });
}

}  // namespace android_plugin
