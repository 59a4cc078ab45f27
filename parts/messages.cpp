// The bounded message queue and the conversions of message variables.
#include "parts/messages.h"

#include <cmath>
#include <string>

#include "core/float_text.h"
#include "core/log.h"
#include "core/numeric.h"

namespace parts {

namespace {

// Forgets the front message's cursor-rest entry when it is the one recorded.
void drop_front(MessageQueue& q) {
  // Message i of the queue has the number front_sequence + i. The entry is looked up before the
  // pop because m refers into the queue, and the number then moves on so that numbers recorded for
  // later messages stay right.
  const PartsMessage& m = q.messages.front();
  if (m.type == kCursorRestMessage) {
    const auto it = q.resting.find(m.part);
    if (it != q.resting.end() && it->second == q.front_sequence) q.resting.erase(it);
  }
  q.messages.pop_front();
  ++q.front_sequence;
}

// Returns null without a current message or for an index outside its variables, which the getters
// turn into their defaults. The pointer refers into the queue, so it must not be kept across a pop
// or push.
const MessageVariable* variable(const PartsEngineState& e, int32_t index) {
  const PartsMessage* m = current_message(e);
  if (!m || index < 0 || static_cast<std::size_t>(index) >= m->variables.size()) return nullptr;
  return &m->variables[static_cast<std::size_t>(index)];
}

core::VexlonString ascii(const std::string& s) { return core::VexlonString::from_raw(s); }

}  // namespace

void push_message(PartsEngineState& e, PartsMessage message) {
  MessageQueue& q = e.messages;
  if (message.type == kCursorRestMessage) {
    if (const auto it = q.resting.find(message.part); it != q.resting.end()) {
      // With front_sequence 10 and a recorded 12, the waiting message is messages[2]. It keeps its
      // place and only its variables change; returning here also means a refresh never drops a
      // message.
      q.messages[static_cast<std::size_t>(it->second - q.front_sequence)].variables = std::move(message.variables);
      return;
    }
  }
  if (q.messages.size() >= kMaxMessages) {
    if (!q.overflow_warned) {
      core::logging::warn("parts message queue is full ({} messages): the oldest messages are dropped", kMaxMessages);
      q.overflow_warned = true;
    }
    drop_front(q);
  }
  // The number is taken before the push, while size() is still the new message's index, and before
  // message is moved from.
  if (message.type == kCursorRestMessage) q.resting[message.part] = q.front_sequence + q.messages.size();
  q.messages.push_back(std::move(message));
}

bool pop_message(PartsEngineState& e) {
  if (e.messages.messages.empty()) return false;
  drop_front(e.messages);
  return true;
}

void clear_messages(PartsEngineState& e) {
  MessageQueue& q = e.messages;
  // Numbering continues as if the messages had been popped one by one, so numbers are not reused.
  q.front_sequence += q.messages.size();
  q.messages.clear();
  q.resting.clear();
}

const PartsMessage* current_message(const PartsEngineState& e) {
  return e.messages.messages.empty() ? nullptr : &e.messages.messages.front();
}

int32_t message_variable_type(const PartsEngineState& e, int32_t index) {
  const MessageVariable* v = variable(e, index);
  // Tags are shifted up by one so that 0 is left to mean that there is no such variable.
  return v ? static_cast<int32_t>(v->tag) + 1 : 0;
}

int32_t message_variable_int(const PartsEngineState& e, int32_t index) {
  const MessageVariable* v = variable(e, index);
  if (!v) return 0;
  switch (v->tag) {
    case MessageVariable::Tag::Int: return v->i;
    case MessageVariable::Tag::Float: return core::saturating_i32(static_cast<double>(v->f));
    case MessageVariable::Tag::Bool: return v->b ? 1 : 0;
    // Text is not parsed: a string "12" reads as 0 here and as 0.0 through the float getter.
    case MessageVariable::Tag::String: return 0;
  }
  return 0;
}

float message_variable_float(const PartsEngineState& e, int32_t index) {
  const MessageVariable* v = variable(e, index);
  if (!v) return 0.0f;
  switch (v->tag) {
    case MessageVariable::Tag::Int: return static_cast<float>(v->i);
    case MessageVariable::Tag::Float: return v->f;
    case MessageVariable::Tag::Bool: return v->b ? 1.0f : 0.0f;
    case MessageVariable::Tag::String: return 0.0f;
  }
  return 0.0f;
}

bool message_variable_bool(const PartsEngineState& e, int32_t index) {
  const MessageVariable* v = variable(e, index);
  if (!v) return false;
  switch (v->tag) {
    case MessageVariable::Tag::Int: return v->i != 0;
    case MessageVariable::Tag::Float: return v->f != 0.0f;  // NaN counts as true
    case MessageVariable::Tag::Bool: return v->b;
    // Any non-empty string is true, including "0" and "false".
    case MessageVariable::Tag::String: return !v->s.is_empty();
  }
  return false;
}

core::VexlonString message_variable_string(const PartsEngineState& e, int32_t index) {
  const MessageVariable* v = variable(e, index);
  if (!v) return core::VexlonString();
  switch (v->tag) {
    case MessageVariable::Tag::Int: return ascii(std::to_string(v->i));
    case MessageVariable::Tag::Float: return ascii(core::plain_float_text(v->f));
    case MessageVariable::Tag::Bool: return ascii(v->b ? "true" : "false");
    case MessageVariable::Tag::String: return v->s;
  }
  return core::VexlonString();
}

}  // namespace parts
