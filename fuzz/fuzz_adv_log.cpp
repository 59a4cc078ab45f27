// Fuzzes loading the ADV message log from a script array's words. A log that
// loads must save to a record that loads again; words that do not form valid
// game text may change once on that trip, after which the record is stable.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hll/adv_log.h"
#include "hll/save_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<int32_t> words((size - 1) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
  hll::AdvLogList log;
  log.voice_names_mode = (data[0] & 1) != 0;
  if (!log.load(words, core::TextEncoding::ShiftJis)) return 0;
  auto trip = [&](const std::vector<int32_t>& record) {
    hll::AdvLogList next;
    next.voice_names_mode = log.voice_names_mode;
    if (!next.load(record, core::TextEncoding::ShiftJis)) __builtin_trap();
    return next.record(core::TextEncoding::ShiftJis).words();
  };
  const auto once = trip(log.record(core::TextEncoding::ShiftJis).words());
  if (trip(once) != once) __builtin_trap();
  return 0;
}
