// Fuzzes the reader of SystemService's state record (the words of a script
// int array that comes back from save data): whatever it accepts must write
// out and read back to the same flag and names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/core/system_libs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  const auto record = libs::core_lib::decode_state_record(words);
  if (!record) return 0;
  const auto again = libs::core_lib::decode_state_record(libs::core_lib::encode_state_record(*record));
  if (!again || again->hook_close_app != record->hook_close_app ||
      again->backup_names.size() != record->backup_names.size())
    __builtin_trap();
  for (std::size_t i = 0; i < record->backup_names.size(); ++i)
    if (again->backup_names[i].view() != record->backup_names[i].view()) __builtin_trap();
  return 0;
}
