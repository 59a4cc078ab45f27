// The engine state snapshot of a running machine.
#include "vm/engine_state.h"

#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "vm/diagnostics.h"
#include "vm/vm.h"

namespace vm {

namespace {

// Bounds that keep the object small whatever the game's size.
constexpr std::size_t kMaxFrames = 32;
constexpr std::size_t kMaxRecentOps = 64;
constexpr std::size_t kMaxSamples = 64;
constexpr std::size_t kWindow = 8;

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

nlohmann::json export_engine_state(const Vm& vm) {
  using nlohmann::json;
  const script::Ain& a = vm.image;
  const std::string variant = fmt::format("ain_v{}", a.version);

  // Execution point.
  json call_stack = json::array();
  json active_label = nullptr;
  const auto& frames = vm.frames;
  for (std::size_t k = frames.size(), taken = 0; k-- > 0 && taken < kMaxFrames; ++taken) {
    const uint32_t pc = k + 1 == frames.size() ? vm.ip : static_cast<uint32_t>(frames[k + 1].call_address);
    call_stack.push_back({{"label", function_label(vm, frames[k].fno)}, {"line", 0}, {"pc", pc}, {"script", variant}});
  }
  if (!frames.empty()) {
    const int32_t f = frames.back().fno;
    if (f >= 0 && static_cast<std::size_t>(f) < a.functions.size())
      active_label = a.functions[static_cast<std::size_t>(f)].name.to_utf8_in(a.text_encoding);
  }
  json recent = json::array();
  for (const auto& c : recent_calls(vm, kMaxRecentOps))
    recent.push_back({{"line", 0}, {"op", describe_call(vm, c)}, {"pc", c.address}, {"script", variant}});

  json execution = {{"activeLabel", active_label},
                    {"activeScript", variant},
                    {"callStack", call_stack},
                    {"frameCount", 0},
                    {"lineNumber", 0},
                    {"phase", "running"},
                    {"programCounter", vm.ip},
                    {"recentOps", recent},
                    {"stepCount", 0},
                    {"waitState", nullptr}};

  // Heap.
  int64_t live_pages = 0, live_strings = 0;
  for (const auto& s : vm.heap.slots()) {
    if (s.ref_count < 1) continue;
    if (s.string()) ++live_strings;
    else if (s.page() || s.is_null_page()) ++live_pages;
  }
  const std::size_t total = vm.heap.size();
  const std::size_t free_slots = vm.heap.free_count();

  // Globals: counts, one digest and a few non-zero samples; never a text.
  const Page* globals = nullptr;
  if (!vm.heap.slots().empty() && !vm.heap.slot(0).is_string) globals = vm.heap.slot(0).page();
  Fnv1a64 digest;
  json switches = json::object(), numbers = json::object();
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
    if (!globals || i >= globals->values.size()) continue;
    const int32_t v = globals->values[i];
    std::string name = a.globals[i].name.to_utf8_in(a.text_encoding);
    if (name.empty()) name = fmt::format("G{}", i);
    auto feed_word = [&] {
      for (int b = 0; b < 4; ++b) digest.feed(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
    };
    if (is_int) {
      feed_word();
      if (v != 0 && numbers.size() < kMaxSamples) numbers[name] = v;
    } else if (is_float) {
      feed_word();
      const float f = std::bit_cast<float>(v);
      if (f != 0.0f && std::isfinite(f) && numbers.size() < kMaxSamples) numbers[name] = static_cast<double>(f);
    } else if (is_bool) {
      digest.feed(v != 0 ? 1 : 0);
      if (v != 0) {
        ++non_zero_flags;
        if (switches.size() < kMaxSamples) switches[name] = true;
      }
    }
  }

  json data = {{"bankDigests", {{"globalScalarsFnv1a64", fmt::format("{:016x}", digest.value)}}},
               {"flagCount", bools},
               {"nonZeroFlagCount", non_zero_flags},
               {"numericVarCount", ints + floats},
               {"redactionPolicy", "safe_primitives_only"},
               {"sampleNumbers", numbers},
               {"sampleSwitches", switches},
               {"stringVarCount", live_strings}};

  json top = json::array();
  for (const auto& item : describe_stack_top(vm, kWindow)) top.push_back(json::parse(item.json()));
  json window = json::array();
  for (const auto& l : disassembly_window(vm, kWindow))
    window.push_back({{"addr", fmt::format("0x{:08x}", l.address)}, {"current", l.current}, {"op", l.text}});

  json engine_specific = {
      {"ainCounts",
       {{"functions", a.functions.size()},
        {"globals", a.globals.size()},
        {"libraries", a.libraries.size()},
        {"messages", a.messages.size()},
        {"strings", a.strings.size()},
        {"structures", a.structs.size()}}},
      {"ainVersion", a.version},
      {"callStackDepth", frames.size()},
      {"dasmWindow", window},
      {"globals",
       {{"boolCount", bools},
        {"floatCount", floats},
        {"intCount", ints},
        {"otherCount", others},
        {"stringCount", strings},
        {"total", a.globals.size()}}},
      {"heap",
       {{"freeSlots", free_slots},
        {"livePages", live_pages},
        {"liveStrings", live_strings},
        {"nextSeq", vm.heap.next_seq()},
        {"totalSlots", total}}},
      {"instrPtrHex", fmt::format("0x{:08x}", vm.ip)},
      {"stackDepth", vm.stack.size()},
      {"topStack", top}};

  json media = {{"activeLayers", 0},
                {"audioVoicesLoaded", 0},
                {"audioVoicesPlaying", 0},
                {"choiceCount", 0},
                {"loadedTextures", 0},
                {"logicalHeight", static_cast<int32_t>(vm.options.screen_height)},
                {"logicalWidth", static_cast<int32_t>(vm.options.screen_width)},
                {"moviePlaying", false},
                {"renderer", "software"}};

  return json{{"abiVersion", 1},
              {"capture",
               {{"safepoint", "poll_hook"}, {"status", "ok"}, {"timestampMs", wall_clock_ms()}, {"truncated", false}}},
              {"data", data},
              {"engineId", "vexlon"},
              {"engineSpecific", engine_specific},
              {"engineVariant", variant},
              {"engineVersion", "0.1.0"},
              {"execution", execution},
              {"faultContext",
               {{"lastErrorCode", nullptr},
                {"lastErrorMessage", nullptr},
                {"recentLogs", json::array()},
                {"unimplementedOps", json::object()}}},
              {"io",
               {{"compatibilityProfile", nullptr},
                {"encoding", nullptr},
                {"missingResources", json::array()},
                {"mountedArchives", json::array()}}},
              {"media", media},
              {"schema", kStateSchema}};
}

std::string engine_state_text(const Vm& vm) {
  return export_engine_state(vm).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vm
