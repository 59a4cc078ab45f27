// The message queue: what input processing and the per-frame update report,
// read by the script one message at a time through typed getters.
//
// The queue is bounded. Input queues a cursor-rest message for every hovered
// part on every pass, so a script that never pops would otherwise grow it
// without end: a cursor-rest message for a part that already has one waiting
// refreshes the waiting one's variables instead (one per part is pending),
// and past kMaxMessages the oldest message is dropped, with one warning per
// engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vexlon_string.h"
#include "parts/engine.h"

namespace parts {

// The message type input processing uses for "the cursor rests on a part".
inline constexpr int32_t kCursorRestMessage = 6;
// The most messages the queue holds: far more than one frame of events can
// produce, so only a script that stopped reading ever reaches it.
inline constexpr std::size_t kMaxMessages = 65536;

void push_message(PartsEngineState& e, PartsMessage message);
bool pop_message(PartsEngineState& e);
void clear_messages(PartsEngineState& e);
// The current message (the front), or none.
const PartsMessage* current_message(const PartsEngineState& e);

// Variable `index` of the current message, converted; the defaults (0, 0.0,
// false, the empty string) when there is no such variable.
int32_t message_variable_type(const PartsEngineState& e, int32_t index);
int32_t message_variable_int(const PartsEngineState& e, int32_t index);
float message_variable_float(const PartsEngineState& e, int32_t index);
bool message_variable_bool(const PartsEngineState& e, int32_t index);
core::VexlonString message_variable_string(const PartsEngineState& e, int32_t index);

}  // namespace parts
