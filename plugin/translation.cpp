// The host's side of translation: options, documents, fonts, and reading the
// pending request and the recent line. Everything acts on the runtime's
// translation port, which takes the translation state's lock; none needs the
// engine to run. The engine thread is woken only after that lock is released.
#include "core/log.h"
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

namespace pdvexlon {

namespace {

void wake_engine(engine::Runtime& rt) { rt.engine_wake.notify_all(); }

int32_t submit(RuntimeHandle& h, const char* json) {
  auto text = c_string_arg(json);
  if (!text || !*text) return -1;
  auto accepted = h.runtime->translation->submit_json(**text);
  if (!accepted) return -1;
  if (accepted->changed) wake_engine(*h.runtime);
  // A prepared overlay that failed to load is the host's to know: the rest
  // of the document applied, the old overlay stays, and the answer is -1.
  if (accepted->overlay_error) {
    h.runtime->log.log(core::logging::kError, *accepted->overlay_error);
    return -1;
  }
  return 0;
}

int32_t set_font(RuntimeHandle& h, const char* path_text, int32_t face_index) {
  auto path = c_string_arg(path_text);
  if (!path) return -1;
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["face_index"] = face_index < 1 ? 0 : face_index;
  doc["font_path"] = *path ? nlohmann::ordered_json(**path) : nlohmann::ordered_json(nullptr);
  doc["kind"] = "config";
  // Its outcome is not the host's concern: a font the state cannot use is
  // reported when it draws.
  (void)h.runtime->translation->submit_json(doc.dump());
  wake_engine(*h.runtime);
  return 0;
}

int32_t set_fonts_dir(RuntimeHandle& h, const char* folder) {
  auto dir = c_string_arg(folder);
  if (!dir || !*dir) return -1;
  h.runtime->translation->add_fonts_dir(**dir);
  wake_engine(*h.runtime);
  return 0;
}

int32_t copy_pending_text(RuntimeHandle& h, char* destination, size_t capacity) {
  const std::string text = h.runtime->translation->pending_text();
  if (text.empty()) {
    if (destination && capacity) destination[0] = '\0';
    return 0;
  }
  return copy_out_string(text, destination, capacity);
}

int32_t copy_line_pair(RuntimeHandle& h, uint64_t* serial, char* speaker, size_t speaker_capacity, char* line,
                       size_t line_capacity) {
  const engine::TranslationLine current = h.runtime->translation->recent_line();
  if (current.serial != 0 && !current.text.empty()) {
    if (serial) *serial = current.serial;
    if (speaker && copy_out_string(current.speaker, speaker, speaker_capacity) == -2) return -2;
    return copy_out_string(current.text, line, line_capacity);
  }
  std::string block;
  uint64_t blocks = 0;
  {
    std::lock_guard guard(h.runtime->lock);
    block = h.runtime->state.message_block;
    blocks = h.runtime->state.message_blocks;
  }
  if (blocks != 0 && !block.empty()) {
    if (serial) *serial = blocks;
    if (speaker && speaker_capacity) speaker[0] = '\0';
    return copy_out_string(block, line, line_capacity);
  }
  if (serial) *serial = 0;
  if (speaker && speaker_capacity) speaker[0] = '\0';
  if (line && line_capacity) line[0] = '\0';
  return 0;
}

}  // namespace

uint64_t pending_request_serial(RuntimeHandle* handle) {
  if (handle == nullptr) return 0;
  return guarded<uint64_t>(0, [&] { return handle->runtime->translation->pending_request_serial(); });
}

}  // namespace pdvexlon

using namespace pdvexlon;

extern "C" int32_t pdvexlon_set_translation_options(RuntimeHandle* handle, int32_t enabled, int32_t mode_flag,
                                                    uint64_t generation) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] {
    if (handle->runtime->translation->set_options(enabled != 0, mode_flag != 0, generation))
      handle->runtime->engine_wake.notify_all();
    return 0;
  });
}

extern "C" int32_t pdvexlon_submit_translation(RuntimeHandle* handle, const char* json) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return submit(*handle, json); });
}

extern "C" int32_t pdvexlon_set_translation_font(RuntimeHandle* handle, const char* path, int32_t face_index) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return set_font(*handle, path, face_index); });
}

extern "C" int32_t pdvexlon_set_translation_fonts_dir(RuntimeHandle* handle, const char* folder) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return set_fonts_dir(*handle, folder); });
}

extern "C" int32_t pdvexlon_copy_pending_text(RuntimeHandle* handle, char* destination, size_t capacity) {
  if (handle == nullptr) return 0;
  return guarded(0, [&] { return copy_pending_text(*handle, destination, capacity); });
}

extern "C" int32_t pdvexlon_copy_line_pair(RuntimeHandle* handle, uint64_t* serial, char* speaker,
                                           size_t speaker_capacity, char* line, size_t line_capacity) {
  if (handle == nullptr) return 0;
  return guarded(0, [&] { return copy_line_pair(*handle, serial, speaker, speaker_capacity, line, line_capacity); });
}
