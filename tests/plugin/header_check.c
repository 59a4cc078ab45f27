/* Compiled as plain C11 by the shared-library test: the host header must
 * need nothing of C++, and its records must have the layout hosts read. */
#include <stddef.h>

#include "plugin/pdvexlon.h"

_Static_assert(offsetof(CStatusRecord, frames_published) == 16, "status: frames_published");
_Static_assert(offsetof(CStatusRecord, pointer_warp_seq) == 56, "status: pointer_warp_seq");
_Static_assert(offsetof(CStatusRecord, text_input_rect) == 88, "status: text_input_rect");
_Static_assert(offsetof(CStatusRecord, dialog_token) == 104, "status: dialog_token");
_Static_assert(offsetof(CStatusRecord, title) == 128, "status: title");
_Static_assert(offsetof(CDiagnosticsRecord, encoding) == 60, "diagnostics: encoding");
_Static_assert(offsetof(CDiagnosticsRecord, last_error) == 2636, "diagnostics: last_error");
_Static_assert(offsetof(CDiagnosticsRecord, pump_gaps_over_50ms) == 3672, "diagnostics: gaps");
_Static_assert(offsetof(CDiagnosticsRecord, worst_pump_gaps) == 3720, "diagnostics: worst_pump_gaps");
_Static_assert(offsetof(CDiagnosticsRecord, script_time_us) == 3992, "diagnostics: script_time_us");

/* A host's use of the interface, compiled but never run. */
int32_t host_frame(RuntimeHandle* handle) {
  CStatusRecord status;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  char text[64];
  if (pdvexlon_poll(handle) < 0) return -1;
  pdvexlon_get_status(handle, &status);
  if (pdvexlon_frame_pixels(handle, &width, &height, &stride) == NULL) return 0;
  if (pdvexlon_copy_dialog_request(handle, text, sizeof text) == 1)
    pdvexlon_answer_dialog(handle, status.dialog_token, 1, 0);
  return pdvexlon_key(handle, 13, 1);
}

RuntimeHandle* host_create(const char* game, const char* save, const char* cache) {
  RuntimeConfig config = {game, save, cache, 0, 0, 0, 0, NULL};
  return pdvexlon_create(&config, NULL, NULL);
}

const PluginTable* host_table(void) { return pd_android_engine_plugin_v1(); }
