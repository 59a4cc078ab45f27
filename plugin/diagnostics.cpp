// The diagnostics record: the engine's counters, timings and short texts
// copied under two short locks.
#include <cstring>

#include "engine/pump.h"
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

namespace {

// The log is read before the state lock is taken, so its counts and last error can come from a
// slightly earlier moment than the state fields.
void get_diagnostics(RuntimeHandle& h, CDiagnosticsRecord& r) {
  using pdvexlon::fit_text;
  engine::Runtime& rt = *h.runtime;
  const std::string last_error = rt.log.last_error();
  r.warning_count = rt.log.warnings();
  r.error_count = rt.log.errors();
  r.audio_frames = rt.audio_frames_pulled.load(std::memory_order_relaxed);
  fit_text(last_error, r.last_error, sizeof r.last_error);
  // One hold of rt.lock covers the remaining fields, so they describe the same moment. The texts
  // are copied into the record's own arrays while it is held; the record keeps no pointer into the
  // state.
  std::lock_guard guard(rt.lock);
  const engine::RuntimeState& s = rt.state;
  r.save_generation = s.save_changes;
  r.engine_steps = s.pump_count;
  r.ain_version = static_cast<int32_t>(s.ain_version);
  r.scene_entities = s.scene_entities;
  r.view_width = static_cast<int32_t>(s.screen_width);
  r.view_height = static_cast<int32_t>(s.screen_height);
  r.uses_3d = s.uses_3d;
  fit_text(s.encoding_name, r.encoding, sizeof r.encoding);
  fit_text(s.game_name, r.game_name, sizeof r.game_name);
  fit_text(s.active_label, r.current_function, sizeof r.current_function);
  fit_text(s.last_message, r.last_message, sizeof r.last_message);
  r.max_pump_gap_ms = s.max_pump_gap_ms;
  r.max_render_ms = s.max_render_ms;
  r.pump_gaps_over_50ms = s.gaps_over_50ms;
  r.pump_gaps_over_100ms = s.gaps_over_100ms;
  r.pump_gaps_over_500ms = s.gaps_over_500ms;
  r.renders = s.frames_rendered;
  r.renders_over_16ms = s.slow_frames;
  r.render_us_total = s.render_us_total;
  fit_text(engine::format_pump_gaps(s.worst_gaps), r.worst_pump_gaps, sizeof r.worst_pump_gaps);
  r.render_cpu_us_total = s.render_cpu_us_total;
  r.engine_cpu_us = s.last_cpu_clock_us;
  r.script_time_us = s.script_time_us;
}

}  // namespace

// A null handle still yields a record, with every byte zero.
extern "C" void pdvexlon_get_diagnostics(RuntimeHandle* handle, CDiagnosticsRecord* record) {
  if (record == nullptr) return;
  // Clearing comes before the handle check and before the fill, so the caller never reads its own
  // old bytes. The caller's memory must hold the whole struct, since sizeof *record bytes are
  // written.
  std::memset(record, 0, sizeof *record);
  if (handle == nullptr) return;
  pdvexlon::guarded_void([&] { get_diagnostics(*handle, *record); });
}
