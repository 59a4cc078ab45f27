// Fuzzes loading the ADV message log from a script array's words. The log
// holds a backlog first: a record that is refused must leave it exactly as it
// was. A log that loads must save to a record that loads again; words that do
// not form valid game text may change once on that trip, after which the
// record is stable.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hll/adv_log.h"
#include "hll/save_record.h"

namespace {

constexpr auto kEncoding = core::TextEncoding::ShiftJis;

core::VexlonString text(const char* t) { return core::VexlonString::from_raw(t); }

// Two pages with lines and voices of both kinds, loaded from their record.
hll::AdvLogList backlog(bool voice_names) {
  hll::AdvLogList source;
  source.voice_names_mode = voice_names;
  source.add_text(text("earlier"));
  source.add_voice_number(12);
  source.add_voice(text("voice"));
  source.add_new_page();
  source.add_text(text("line one"));
  source.add_new_line();
  source.add_text(text("line two"));
  hll::AdvLogList log;
  log.voice_names_mode = voice_names;
  if (!log.load(source.record(kEncoding).words(), kEncoding)) __builtin_trap();
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<int32_t> words((size - 1) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
  hll::AdvLogList log = backlog((data[0] & 1) != 0);
  log.log_enabled = (data[0] & 2) != 0;
  const bool enabled = log.log_enabled;
  const std::vector<int32_t> before = log.record(kEncoding).words();
  if (!log.load(words, kEncoding)) {
    if (log.record(kEncoding).words() != before || log.log_enabled != enabled) __builtin_trap();
    return 0;
  }
  if (log.log_enabled != enabled) __builtin_trap();
  auto trip = [&](const std::vector<int32_t>& record) {
    hll::AdvLogList next;
    next.voice_names_mode = log.voice_names_mode;
    if (!next.load(record, kEncoding)) __builtin_trap();
    return next.record(kEncoding).words();
  };
  const auto once = trip(log.record(kEncoding).words());
  if (trip(once) != once) __builtin_trap();
  return 0;
}
