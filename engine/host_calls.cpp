// The virtual machine's host calls as the engine thread answers them.
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "core/ascii.h"
#include "core/log.h"
#include "core/memory_reserve.h"
#include "core/short_quote.h"
#include "engine/gate.h"
#include "engine/pump.h"
#include "engine/state_json.h"
#include "translation/text_form.h"
#include "vm/engine_state.h"

namespace engine {

namespace {

// Script output beyond this many lines a second is dropped: a script that
// prints in a loop must not flood the host's log.
constexpr uint32_t kOutputPerSecond = 200;
// The last message and a message block are kept to this many bytes.
constexpr std::size_t kMaxMessageBytes = 2000;
// Messages within this many pumps of the previous one continue its block.
constexpr uint64_t kBlockPumpGap = 3;
// The look-ahead: how many following messages are scanned and kept.
constexpr std::size_t kLookAheadScan = 12;
constexpr std::size_t kLookAheadKeep = 4;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(first, last - first + 1);
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (core::ascii::lower(s[i]) != prefix[i]) return false;
  return true;
}

}  // namespace

void EnginePump::output(std::string_view text) {
  if (m_parts.console) m_parts.console->output(text);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  if (text.empty()) return;
  const auto t = now();
  if (t - m_output_window_start >= std::chrono::seconds(1)) {
    m_output_window_start = t;
    m_output_lines = 1;
  } else if (++m_output_lines > kOutputPerSecond) {
    return;
  }
  core::logging::emit(core::logging::kInfo, text);
}

void EnginePump::message_hook(int32_t number, std::string_view text) {
  if (m_parts.console) m_parts.console->message(text);
  const uint64_t gap = m_pump_count - std::min(m_pump_count, m_message_pump_count);
  bool continues = false;
  std::string block;
  {
    std::lock_guard guard(m_rt.lock);
    RuntimeState& s = m_rt.state;
    s.last_message.assign(cut_at_char_boundary(text, kMaxMessageBytes));
    if (!text.empty() && text.front() == '`') text.remove_prefix(1);
    // Whether the translation side updates its open line or starts one
    // depends only on how soon this message follows the last.
    continues = gap < kBlockPumpGap;
    if (!trim(text).empty()) {
      if (gap < kBlockPumpGap && s.message_blocks != 0) {
        if (s.message_block.size() + text.size() <= kMaxMessageBytes - 1) {
          s.message_block += '\n';
          s.message_block += text;
        }
      } else {
        ++s.message_blocks;
        s.message_block.assign(text);
      }
    }
    block = s.message_block;
  }
  m_message_pump_count = m_pump_count;
  std::vector<std::string> look_ahead;
  if (number >= 0) {
    const auto first = static_cast<std::size_t>(number) + 1;
    for (std::size_t i = first; i < m_parts.messages.size() && i < first + kLookAheadScan; ++i) {
      std::string form = translation::normalize_source(m_parts.messages[i]);
      if (!translation::has_letter(form)) continue;
      look_ahead.push_back(std::move(form));
      if (look_ahead.size() == kLookAheadKeep) break;
    }
  }
  m_rt.translation->record_message(block, continues, std::move(look_ahead));
}

void EnginePump::message_box(std::string_view text) {
  dialog_request("message", "info", "", std::string(text), "OK", "");
}

int32_t EnginePump::confirm(std::string_view text) {
  return dialog_request("confirm", "info", "", std::string(text), "OK", "Cancel");
}

bool EnginePump::error_dialog(std::string_view text) {
  // The log line quotes the game's text by its start; the dialog shows it whole.
  core::logging::error("Game error: {}", core::short_quote(text));
  return dialog_request("confirm", "error", "Game Error", std::string(text), "Stop", "Continue") == 1;
}

void EnginePump::open_url(std::string_view text) {
  const std::string_view url = trim(text);
  if (url.empty()) return;
  if (!starts_with_ci(url, "http://") && !starts_with_ci(url, "https://")) return;
  std::lock_guard guard(m_rt.lock);
  RuntimeState& s = m_rt.state;
  if (s.open_url_queue.size() < RuntimeState::kMaxUrls && url.size() < RuntimeState::kMaxUrlBytes)
    s.open_url_queue.emplace_back(url);
}

void EnginePump::peek() { pump(false); }

void EnginePump::sleep(int32_t ms) {
  if (ms < 1) {
    pump(false);
    return;
  }
  const auto deadline = now() + std::chrono::milliseconds(ms);
  pump(true);
  for (;;) {
    auto t = now();
    if (t >= deadline) return;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - t).count();
    wait_ms(static_cast<uint64_t>(remaining > 16 ? 16 : std::max<int64_t>(remaining, 1)));
    if (now() >= deadline) return;
    pump(true);
  }
}

uint32_t EnginePump::time_ms() {
  const auto elapsed = now() - m_clock_start;
  if (m_paused_total > elapsed) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed - m_paused_total).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

bool EnginePump::key_state(int32_t key) {
  if (key < 0 || key > 255) return false;
  const uint8_t state = m_key_snapshot[static_cast<std::size_t>(key)];
  m_key_seen_down[static_cast<std::size_t>(key)] |= state;
  if (key == 1 || key == 2 || key == 4) m_mouse_queried = true;
  return state != 0;
}

void EnginePump::with_state(const std::function<void(hll::HllState&)>& step) {
  // The machine's own calls (system.Reset, the resume saves) come with the
  // state free; a library function that reached here holds it already.
  core::OwnerMutex& mutex = m_parts.hll->mutex();
  if (mutex.held_by_this_thread()) {
    step(m_parts.hll->unlocked());
    return;
  }
  std::lock_guard guard(mutex);
  step(m_parts.hll->unlocked());
}

void EnginePump::reset() {
  with_state([this](hll::HllState& s) {
    s.reset_engine();
    // The keys the reset released read as released to key_state before the
    // next pump takes a new picture of the table.
    std::copy(s.input.keys.begin(), s.input.keys.end(), m_key_snapshot.begin());
  });
  m_force_render = true;
}

void EnginePump::exit(int32_t) { on_game_exit(); }

void EnginePump::on_game_exit() {
  m_parts.hll->with([](hll::HllState& s) { s.msg_skip.save(hll::MsgSkipState::Clock::now()); });
  check_save_folder();
}

void EnginePump::after_resume_save(std::string_view, std::string_view host_path) {
  with_state([host_path](hll::HllState& s) { s.save_resume_side_file(host_path); });
  std::lock_guard guard(m_rt.lock);
  ++m_rt.state.save_changes;
}

void EnginePump::after_resume_load(std::string_view, std::string_view host_path) {
  with_state([host_path](hll::HllState& s) { s.load_resume_side_file(host_path); });
  m_force_render = true;
}

// One atomic read while nothing is requested, the gate (which may unwind)
// when something is.
void EnginePump::check_stop() {
  if (m_rt.control_pending.load(std::memory_order_acquire)) {
    std::unique_lock guard(m_rt.lock);
    gate(m_rt, guard, m_paused_total);
  }
}

// The machine asks this every 4096 instructions, so it is also where a stop,
// restart or pause reaches a script that never waits.
bool EnginePump::wants_snapshot() {
  check_stop();
  return m_rt.snapshot_wanted.load(std::memory_order_acquire);
}

void EnginePump::store_snapshot(std::string text) {
  {
    std::lock_guard guard(m_rt.lock);
    RuntimeState& s = m_rt.state;
    s.snapshot = std::move(text);
    s.snapshot_requested = false;
    s.snapshot_delivered_seq = s.snapshot_request_seq;
    m_rt.snapshot_wanted.store(false, std::memory_order_release);
  }
  m_rt.host_wake.notify_all();
}

// The documents here are read and written with a memory reserve declared
// after them: an allocation that fails on the way unwinds the run as the
// machine's out-of-memory error, and the reserve's block serves to take the
// half-built document apart (see core/memory_reserve.h). The text is read
// into the document in place, so no half-read copy is taken apart before it.
void EnginePump::deliver_snapshot(std::string snapshot) {
  nlohmann::json doc;
  const core::MemoryReserve reserve;
  std::istringstream in(std::move(snapshot));
  try {
    in >> doc;
  } catch (const nlohmann::json::parse_error&) {
  }
  if (!doc.is_object()) doc = nlohmann::json::object();
  merge_hll_summary(doc, m_parts.hll);
  doc["capture"]["safepoint"] = "frame_boundary";
  store_snapshot(doc.dump());
}

// A game idling in waits runs few instructions, so the machine's own check
// may not come for minutes, and the host's request would time out as if the
// engine hung: peeks and sleeps answer it here. It is a snapshot delivered
// during the run like the machine's, and says so in the same words.
void EnginePump::deliver_boundary_snapshot() {
  if (!m_parts.machine) return;
  std::optional<nlohmann::json> doc;
  const core::MemoryReserve reserve;
  doc.emplace(vm::export_engine_state(*m_parts.machine));
  merge_hll_summary(*doc, m_parts.hll);
  (*doc)["capture"]["safepoint"] = "frame_boundary";
  store_snapshot(doc->dump());
}

}  // namespace engine
