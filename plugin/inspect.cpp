// Inspection without a handle: what a folder holds, and what one file of a
// save folder is. Both report through the calling thread's error slot.
#include "engine/inspect.h"
#include "engine/boot.h"
#include "plugin/c_layer.h"

namespace pdvexlon {

namespace {

int32_t inspect_game(const char* folder, char* destination, size_t capacity) {
  auto path = c_string_arg(folder);
  if (!path) {
    set_last_error(path.error());
    return -1;
  }
  if (!*path) return 0;
  auto info = engine::game_boot(std::filesystem::path(**path), 255, true);
  if (!info) {
    if (info.error().kind() == engine::BootErrorKind::NotAGame) return 0;
    set_last_error(info.error().text());
    return -1;
  }
  return copy_out_string(engine::game_title_json(*info), destination, capacity);
}

// The save-file description copied out; a file it does not describe, and any
// failure inside the classification, leave the buffer untouched.
int32_t inspect_full_copy_out(std::string_view name, std::span<const uint8_t> bytes, char* destination,
                              size_t capacity) {
  std::string text;
  try {
    auto record = engine::inspect::inspect_save_file(name, bytes);
    if (!record) return 0;
    text = record->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    return 0;
  }
  return copy_out_string(text, destination, capacity);
}

int32_t inspect_file(const uint8_t* data, size_t length, const char* file_name, char* destination, size_t capacity) {
  if (data == nullptr && length != 0) return 0;
  auto name = c_string_arg(file_name);
  const std::string n = name && *name ? **name : std::string();
  const std::span<const uint8_t> bytes = data ? std::span<const uint8_t>(data, length) : std::span<const uint8_t>();
  return inspect_full_copy_out(n, bytes, destination, capacity);
}

}  // namespace
}  // namespace pdvexlon

using namespace pdvexlon;

extern "C" int32_t pdvexlon_inspect_game(const char* folder, char* destination, size_t capacity) {
  try {
    clear_last_error();
    return inspect_game(folder, destination, capacity);
  } catch (...) {
    guarded_void([] { set_last_error("The game inspection failed unexpectedly."); });
    return -1;
  }
}

extern "C" int32_t pdvexlon_inspect_file(const uint8_t* data, size_t length, const char* file_name, char* destination,
                                         size_t capacity) {
  return guarded(0, [&] {
    clear_last_error();
    return inspect_file(data, length, file_name, destination, capacity);
  });
}
