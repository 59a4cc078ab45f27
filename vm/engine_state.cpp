// The engine state snapshot of a running machine.
#include "vm/engine_state.h"

#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/memory_reserve.h"
#include "vm/diagnostics.h"
#include "vm/vm.h"

namespace vm {

namespace {

// Bounds that keep the object small whatever the game's size.
constexpr std::size_t kMaxFrames = 32;
// The recent calls are capped here; kMaxSamples applies separately to the sampled numbers and the
// sampled switches.
constexpr std::size_t kMaxRecentOps = 64;
constexpr std::size_t kMaxSamples = 64;
// Serves two views: the instructions on either side of ip, so at most 17 lines, and the 8 topmost
// stack words.
constexpr std::size_t kWindow = 8;

// A clock set before 1970 gives 0, so the timestamp is never negative.
int64_t wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

std::string function_label(const Vm& vm, int32_t f) {
  if (f >= 0 && static_cast<std::size_t>(f) < vm.image.functions.size())
    return vm.image.functions[static_cast<std::size_t>(f)].name.to_utf8_in(vm.image.text_encoding);
  return fmt::format("func#{}", f);
}

}  // namespace

// The document is built one value at a time into its place, never as a
// temporary object or array of values: if an allocation fails on the way,
// what is taken apart as the stack unwinds is this one document, and the
// reserve declared after it has given its memory back for that first.
nlohmann::json export_engine_state(const Vm& vm) {
  using nlohmann::json;
  // A default json value is null and owns no memory, so nothing is allocated for the document
  // until the reserve is in place.
  json doc;
  const core::MemoryReserve reserve;
  doc = json::object();
  const script::Ain& a = vm.image;
  const std::string variant = fmt::format("ain_v{}", a.version);

  doc["abiVersion"] = 1;
  // References such as this one stay valid while more keys are added to the parent, because the
  // library's default object is a std::map.
  json& capture = doc["capture"] = json::object();
  capture["safepoint"] = "poll_hook";
  capture["status"] = "ok";
  capture["timestampMs"] = wall_clock_ms();
  capture["truncated"] = false;
  doc["engineId"] = "vexlon";
  doc["engineVariant"] = variant;
  doc["engineVersion"] = "0.1.0";
  json& fault = doc["faultContext"] = json::object();
  fault["lastErrorCode"] = nullptr;
  fault["lastErrorMessage"] = nullptr;
  fault["recentLogs"] = json::array();
  fault["unimplementedOps"] = json::object();
  json& io = doc["io"] = json::object();
  io["compatibilityProfile"] = nullptr;
  io["encoding"] = nullptr;
  io["missingResources"] = json::array();
  io["mountedArchives"] = json::array();
  doc["schema"] = kStateSchema;

  // Execution point.
  json& execution = doc["execution"] = json::object();
  json& call_stack = execution["callStack"] = json::array();
  const auto& frames = vm.frames;
  // Takes the innermost frames first and stops after kMaxFrames, so a deep recursion loses its
  // outermost callers. The true depth is still given as callStackDepth: 40 frames yield 32 entries
  // and a depth of 40.
  for (std::size_t k = frames.size(), taken = 0; k-- > 0 && taken < kMaxFrames; ++taken) {
    // As in backtrace_text, the position within an outer frame is the call address stored in the
    // frame above it.
    const uint32_t pc = k + 1 == frames.size() ? vm.ip : static_cast<uint32_t>(frames[k + 1].call_address);
    // This reference points into an array, so it holds only until the next emplace_back; it must
    // not be kept across iterations.
    json& frame = call_stack.emplace_back(json::object());
    frame["label"] = function_label(vm, frames[k].fno);
    frame["line"] = 0;
    frame["pc"] = pc;
    frame["script"] = variant;
  }
  // Remains null when there is no frame or the function number is outside the table, whereas
  // callStack shows such a number as func#N.
  execution["activeLabel"] = nullptr;
  if (!frames.empty()) {
    const int32_t f = frames.back().fno;
    if (f >= 0 && static_cast<std::size_t>(f) < a.functions.size())
      execution["activeLabel"] = a.functions[static_cast<std::size_t>(f)].name.to_utf8_in(a.text_encoding);
  }
  json& recent = execution["recentOps"] = json::array();
  for (const auto& c : recent_calls(vm, kMaxRecentOps)) {
    json& op = recent.emplace_back(json::object());
    op["line"] = 0;
    op["op"] = describe_call(vm, c);
    op["pc"] = c.address;
    op["script"] = variant;
  }
  execution["activeScript"] = variant;
  execution["frameCount"] = 0;
  execution["lineNumber"] = 0;
  execution["phase"] = "running";
  execution["programCounter"] = vm.ip;
  execution["stepCount"] = 0;
  execution["waitState"] = nullptr;

  // Heap.
  int64_t live_pages = 0, live_strings = 0;
  for (const auto& s : vm.heap.slots()) {
    if (s.ref_count < 1) continue;
    if (s.string()) ++live_strings;
    else if (s.page() || s.is_null_page()) ++live_pages;
  }

  // Globals: counts, one digest and a few non-zero samples; never a text.
  const Page* globals = nullptr;
  // The globals are read from the page in heap slot 0. Without such a page the pointer stays null:
  // the declared globals are still counted, but the samples stay empty and the digest keeps its
  // starting value.
  if (!vm.heap.slots().empty() && !vm.heap.slot(0).is_string) globals = vm.heap.slot(0).page();
  json& data = doc["data"] = json::object();
  json& numbers = data["sampleNumbers"] = json::object();
  json& switches = data["sampleSwitches"] = json::object();
  Fnv1a64 digest;
  int64_t bools = 0, ints = 0, floats = 0, strings = 0, others = 0, non_zero_flags = 0;
  for (std::size_t i = 0; i < a.globals.size(); ++i) {
    const auto code = static_cast<int32_t>(a.globals[i].type.data);
    const bool is_int = code == code_of(AinDataType::Int) || code == code_of(AinDataType::LongInt), is_float = code == code_of(AinDataType::Float), is_string = code == code_of(AinDataType::String) || code == code_of(AinDataType::RefString),
               is_bool = code == code_of(AinDataType::Bool);
    if (is_int) ++ints;
    else if (is_float) ++floats;
    else if (is_string) ++strings;
    else if (is_bool) ++bools;
    else ++others;
    // The type counts above come before this test on purpose: they describe what the image
    // declares, while samples and digest need a stored value.
    if (!globals || i >= globals->values.size()) continue;
    const int32_t v = globals->values[i];
    std::string name = a.globals[i].name.to_utf8_in(a.text_encoding);
    // A nameless global is listed by its index, for example G12.
    if (name.empty()) name = fmt::format("G{}", i);
    auto feed_word = [&] {
      // Feeds the lowest byte first by shifting, so the digest does not depend on the host's byte
      // order: 0x01020304 is fed as 04, 03, 02, 01.
      for (int b = 0; b < 4; ++b) digest.feed(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
    };
    if (is_int) {
      feed_word();
      // Integers and floats share this one limit. The digest is fed before the check, so values
      // beyond the limit still change it.
      if (v != 0 && numbers.size() < kMaxSamples) numbers[name] = v;
    } else if (is_float) {
      feed_word();
      const float f = std::bit_cast<float>(v);
      // Infinities and NaN have no JSON number form and are left out of the samples, though their
      // bits are in the digest.
      if (f != 0.0f && std::isfinite(f) && numbers.size() < kMaxSamples) numbers[name] = static_cast<double>(f);
    } else if (is_bool) {
      // One byte per flag, reduced to 0 or 1, so any two non-zero values give the same digest.
      // Strings and other types reach none of these branches and never enter the digest.
      digest.feed(v != 0 ? 1 : 0);
      if (v != 0) {
        ++non_zero_flags;
        if (switches.size() < kMaxSamples) switches[name] = true;
      }
    }
  }
  json& digests = data["bankDigests"] = json::object();
  digests["globalScalarsFnv1a64"] = fmt::format("{:016x}", digest.value);
  data["flagCount"] = bools;
  data["nonZeroFlagCount"] = non_zero_flags;
  data["numericVarCount"] = ints + floats;
  data["redactionPolicy"] = "safe_primitives_only";
  data["stringVarCount"] = live_strings;

  json& engine = doc["engineSpecific"] = json::object();
  json& counts = engine["ainCounts"] = json::object();
  counts["functions"] = a.functions.size();
  counts["globals"] = a.globals.size();
  counts["libraries"] = a.libraries.size();
  counts["messages"] = a.messages.size();
  counts["strings"] = a.strings.size();
  counts["structures"] = a.structs.size();
  engine["ainVersion"] = a.version;
  engine["callStackDepth"] = frames.size();
  json& window = engine["dasmWindow"] = json::array();
  for (const auto& l : disassembly_window(vm, kWindow)) {
    json& line = window.emplace_back(json::object());
    line["addr"] = fmt::format("0x{:08x}", l.address);
    line["current"] = l.current;
    line["op"] = l.text;
  }
  json& kinds = engine["globals"] = json::object();
  kinds["boolCount"] = bools;
  kinds["floatCount"] = floats;
  kinds["intCount"] = ints;
  kinds["otherCount"] = others;
  kinds["stringCount"] = strings;
  kinds["total"] = a.globals.size();
  json& slots = engine["heap"] = json::object();
  slots["freeSlots"] = vm.heap.free_count();
  slots["livePages"] = live_pages;
  slots["liveStrings"] = live_strings;
  slots["nextSeq"] = vm.heap.next_seq();
  slots["totalSlots"] = vm.heap.size();
  engine["instrPtrHex"] = fmt::format("0x{:08x}", vm.ip);
  engine["stackDepth"] = vm.stack.size();
  json& top = engine["topStack"] = json::array();
  // Each item is written straight into its place in the array, which keeps to the rule of building
  // no temporary objects.
  for (const auto& item : describe_stack_top(vm, kWindow)) item.put(top.emplace_back(json::object()));

  json& media = doc["media"] = json::object();
  media["activeLayers"] = 0;
  media["audioVoicesLoaded"] = 0;
  media["audioVoicesPlaying"] = 0;
  media["choiceCount"] = 0;
  media["loadedTextures"] = 0;
  // The logical size is the only part of this section read from the machine; the other members are
  // fixed neutral values.
  media["logicalHeight"] = static_cast<int32_t>(vm.options.screen_height);
  media["logicalWidth"] = static_cast<int32_t>(vm.options.screen_width);
  media["moviePlaying"] = false;
  media["renderer"] = "software";
  return doc;
}

std::string engine_state_text(const Vm& vm) {
  // Declared empty before the reserve so that it is destroyed after it: if dump runs out of
  // memory, the reserve is released first and the finished document is taken apart afterwards.
  std::optional<nlohmann::json> doc;
  const core::MemoryReserve reserve;
  doc.emplace(export_engine_state(vm));
  // Names that are not valid UTF-8 get replacement characters here instead of making dump throw.
  return doc->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vm
