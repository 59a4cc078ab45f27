// Dialogs the game asks the host to show, their answers, and the web
// addresses the game asks the host to open.
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

namespace pdvexlon {

namespace {

// An indent of -1 puts the text on one line. Bytes that are not valid UTF-8 become the replacement
// character; the default handler would throw on them.
std::string compact(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Keys in ascending byte order (the object's own order), no white space.
std::string dialog_request_json(const engine::DialogRequest& d) {
  nlohmann::json j = nlohmann::json::object();
  j["cancel_label"] = d.cancel_label;
  j["confirm_label"] = d.confirm_label;
  j["kind"] = d.kind;
  j["message"] = d.text;
  j["severity"] = d.level;
  j["title"] = d.title;
  j["token"] = d.token;
  return compact(j);
}

// The pointer leads into the object itself and lives only as long as that value. A missing key and
// a value of another type both give null.
const std::string* string_value(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The JSON is built under the lock and copied out after it. The request stays pending, so a second
// call can return the same dialog.
int32_t copy_dialog_request(RuntimeHandle& h, char* destination, size_t capacity) {
  std::string text;
  {
    std::lock_guard guard(h.runtime->lock);
    if (!h.runtime->state.pending_dialog) return 0;
    text = dialog_request_json(*h.runtime->state.pending_dialog);
  }
  return copy_out_string(text, destination, capacity);
}

int32_t pop_open_url(RuntimeHandle& h, char* destination, size_t capacity) {
  std::lock_guard guard(h.runtime->lock);
  auto& queue = h.runtime->state.open_url_queue;
  if (queue.empty()) return 0;
  const int32_t result = copy_out_string(queue.front(), destination, capacity);
  // The address leaves the queue only after a complete copy; after any other result the next call
  // offers it again.
  if (result == 1) queue.pop_front();
  return result;
}

}  // namespace

// Turns a request into an event, keeping its other keys. With fallback 7, a token of 12 gives
// request_id 12, while -3 or "12" gives 7.
std::optional<std::string> dialog_event_json(uint64_t fallback_token, const nlohmann::json& request) {
  if (!request.is_object()) return std::nullopt;
  nlohmann::json event = request;
  uint64_t token = fallback_token;
  if (auto it = event.find("token"); it != event.end()) {
    // Unsigned is tested first because is_number_integer is true for it too, and a token above the
    // int64 range would turn negative there.
    if (it->is_number_unsigned())
      token = it->get<uint64_t>();
    else if (it->is_number_integer() && it->get<int64_t>() >= 0)
      token = static_cast<uint64_t>(it->get<int64_t>());
  }
  event["request_id"] = token;
  // Buttons already in the request stay as they are. Otherwise kind "confirm" with only the label
  // "Yes" gives ["Yes","Cancel"]; another kind gets its confirm label alone, or no buttons key
  // without one.
  if (!event.contains("buttons")) {
    const std::string* confirm = string_value(event, "confirm_label");
    const std::string* cancel = string_value(event, "cancel_label");
    const std::string* kind = string_value(event, "kind");
    if (kind && *kind == "confirm")
      event["buttons"] =
          nlohmann::json::array({confirm ? *confirm : std::string("OK"), cancel ? *cancel : std::string("Cancel")});
    else if (confirm)
      event["buttons"] = nlohmann::json::array({*confirm});
  }
  return compact(event);
}

}  // namespace pdvexlon

using namespace pdvexlon;

extern "C" int32_t pdvexlon_copy_dialog_request(RuntimeHandle* handle, char* destination, size_t capacity) {
  if (handle == nullptr) return 0;
  return guarded(0, [&] { return copy_dialog_request(*handle, destination, capacity); });
}

// Returns 0 when the runtime accepts the answer, otherwise -1.
extern "C" int32_t pdvexlon_answer_dialog(RuntimeHandle* handle, uint64_t token, int32_t confirmed, int32_t cancelled) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return handle->runtime->answer_dialog(token, confirmed != 0, cancelled != 0) ? 0 : -1; });
}

extern "C" int32_t pdvexlon_pop_open_url(RuntimeHandle* handle, char* destination, size_t capacity) {
  if (handle == nullptr) return 0;
  return guarded(0, [&] { return pop_open_url(*handle, destination, capacity); });
}
