// The engine state document's size limit: detail dropped step by step, in a
// fixed order, until the text fits.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/state_json.h"
#include "gfx/context.h"
#include "parts/compose.h"
#include "plugin/android_plugin.h"
#include "testing/headless_state.h"

namespace state_json_test {

namespace {

using nlohmann::json;

// A base document with `samples` data samples, `ops` recent operations and
// `logs` recent log lines, each about `size` bytes, and a large
// engine-specific block of `specific` bytes.
json big_document(int samples, int ops, int logs, std::size_t size, std::size_t specific) {
  // Each pass of the sample loop fills two maps and the other two loops fill one list each, so the
  // weight is about 2 * samples * size + (ops + logs) * size + specific. With 64, 64, 64, 2000 and
  // 1000 that gives 256,000 bytes of samples, 256,000 of list entries and 1,000 of engine-specific
  // text. The tests below pick their arguments from this sum to stop the shrinking at a chosen
  // step.
  engine::RuntimeState state;
  json doc = engine::state_json_base(state, "cached", "ok", "running");
  const std::string filler(size, 'x');
  for (int i = 0; i < samples; ++i) {
    doc["data"]["sampleNumbers"]["n" + std::to_string(i)] = filler;
    doc["data"]["sampleSwitches"]["s" + std::to_string(i)] = filler;
  }
  // The running index goes into the entry beside the filler, so a test can tell which entries
  // survived a cut and not just how many.
  for (int i = 0; i < ops; ++i) doc["execution"]["recentOps"].push_back({{"op", filler}, {"pc", i}});
  for (int i = 0; i < logs; ++i) doc["faultContext"]["recentLogs"].push_back({{"message", filler}, {"n", i}});
  // The block is one long string under a key of its own. It cannot shrink by entries, so a
  // document that is heavy here must lose the whole block.
  doc["engineSpecific"]["dasmWindow"] = std::string(specific, 'd');
  return doc;
}

TEST(EngineStateText, SmallDocumentIsUnchanged) {
  // The arguments add up to well under a thousand bytes of filler, so no step of the shrinking is
  // needed.
  const json doc = big_document(2, 20, 20, 10, 10);
  const std::string text = engine::serialize_state_json(doc);
  // The text must equal a plain dump() byte for byte, which also pins the compact form: a document
  // that fits passes through without a mark or a reordered key.
  EXPECT_EQ(text, doc.dump());
  EXPECT_FALSE(json::parse(text)["capture"]["truncated"].get<bool>());
}

TEST(EngineStateText, DropsDetailInOrderUntilItFits) {
  struct Row {
    const char* what;
    // The document is built when the table is initialised and handed over as const, so
    // serialize_state_json has to work on a copy of what it drops.
    json doc;
    bool samples_emptied;
    // One number serves both lists, recentOps and recentLogs, because they are cut in the same
    // step to the same length: 64 when untouched, 16 after the cut.
    std::size_t ops_left;
    bool specific_replaced;
  };
  // The rows bracket the limit. The first has 512,000 bytes of samples and lists and fits once the
  // samples are gone, at about 256,000. The second still holds 384,000 after that step, so its
  // lists fall to 16 entries, about 96,000 bytes. The third has small lists, yet 300,000 bytes of
  // engine-specific text keep it too long until that block goes as well. A changed limit or step
  // needs these sizes worked out again.
  const Row rows[] = {
      {"samples are enough", big_document(64, 64, 64, 2000, 1000), true, 64, false},
      {"the lists must shrink too", big_document(64, 64, 64, 3000, 1000), true, 16, false},
      {"the engine-specific block goes", big_document(64, 64, 64, 100, 300000), true, 16, true},
  };
  for (const Row& r : rows) {
    const std::string text = engine::serialize_state_json(r.doc);
    const json out = json::parse(text);
    // The base document says false here, so the mark must be set by the serializer as soon as the
    // first step is taken.
    EXPECT_TRUE(out["capture"]["truncated"].get<bool>()) << r.what;
    EXPECT_EQ(out["data"]["sampleNumbers"].empty(), r.samples_emptied) << r.what;
    EXPECT_EQ(out["data"]["sampleSwitches"].empty(), r.samples_emptied) << r.what;
    EXPECT_EQ(out["execution"]["recentOps"].size(), r.ops_left) << r.what;
    EXPECT_EQ(out["faultContext"]["recentLogs"].size(), r.ops_left) << r.what;
    // Entry 15 carrying pc 15 shows that the cut removes the tail. Had the last 16 of 64 entries
    // been kept, index 15 would hold pc 63.
    if (r.ops_left == 16) {
      EXPECT_EQ(out["execution"]["recentOps"][15]["pc"], 15) << "the first entries stay";
    }
    // The braces build an object with the one key truncated, since nlohmann reads a list of
    // string-and-value pairs as an object. Equality therefore fails if any old key of the block is
    // left beside the mark.
    EXPECT_EQ(out["engineSpecific"] == json({{"truncated", true}}), r.specific_replaced) << r.what;
    // The length is checked where an earlier step was enough. Replacing the block is the last
    // step, and its result is returned without a promise about the length, as the next test shows.
    if (!r.specific_replaced) {
      EXPECT_LE(text.size(), engine::kStateJsonLimit) << r.what;
    }
  }
}

TEST(EngineStateText, LastStepReturnsTheTextWhateverItsLength) {
  json doc = big_document(0, 0, 0, 0, 0);
  // The archive list is not among the details that are dropped. Its 300 names of 1000 bytes come
  // to over 300,000 bytes, which no step can reduce, so every step runs and the text is still too
  // long.
  doc["io"]["mountedArchives"] = json::array();
  for (int i = 0; i < 300; ++i) doc["io"]["mountedArchives"].push_back(std::string(1000, 'a'));
  const std::string text = engine::serialize_state_json(doc);
  EXPECT_GT(text.size(), engine::kStateJsonLimit);
  // The mark proves that the last step was really reached, although this document had almost
  // nothing to gain from it.
  EXPECT_EQ(json::parse(text)["engineSpecific"], json({{"truncated", true}}));
}

TEST(EngineStateText, BaseDocumentFollowsTheRuntime) {
  engine::RuntimeState s;
  // Values that differ from each other and from the defaults, so a key filled from the wrong field
  // shows up. The negative entity count also has to come through with its sign.
  s.ain_version = 11;
  s.frame_width = 32;
  s.frame_height = 24;
  s.scene_entities = -3;
  s.active_label = "main";
  // An empty request is enough: the wait state follows from a dialog being present, not from its
  // contents.
  s.pending_dialog = engine::DialogRequest{};
  const json doc = engine::state_json_base(s, "cached", "paused", "paused");
  EXPECT_EQ(doc["engineVariant"], "ain_v11");
  EXPECT_EQ(doc["media"]["logicalWidth"], 32);  // no screen size yet: the frame's
  EXPECT_EQ(doc["media"]["activeLayers"], 0);
  EXPECT_EQ(doc["engineSpecific"]["sceneEntities"], -3);
  EXPECT_EQ(doc["execution"]["activeLabel"], "main");
  EXPECT_EQ(doc["execution"]["waitState"], "host_dialog");
  // No encoding name was set, and the document then says null rather than an empty string, so a
  // host can tell an unknown encoding from a named one.
  EXPECT_TRUE(doc["io"]["encoding"].is_null());
  EXPECT_EQ(doc["capture"]["status"], "paused");
}

// A snapshot text as the engine thread leaves it, told apart from a base
// document by its instruction pointer.
std::string snapshot_text(std::string_view safepoint, std::string_view pointer) {
  // The caller's word for the safepoint is stored in the snapshot, so a test sees whether the
  // getter left it alone or wrote cached over it.
  json doc = engine::state_json_base(engine::RuntimeState{}, safepoint, "ok", "running");
  doc["engineSpecific"]["instrPtrHex"] = pointer;
  return doc.dump();
}

// The rows fix which source wins and what is rewritten. A fault snapshot on a faulted run beats
// the ordinary one and keeps its own status and safepoint. In the other rows with a snapshot, its
// body is used but status and safepoint are overwritten. Its phase stays running after an exit, a
// fault or a shutdown, while a pause or a dialog replaces it. Without a snapshot the phase comes
// from the status code: booting, halted or faulted.
TEST(EngineStateSource, ChosenByTheRunsStateAndMarkedCached) {
  using enum engine::StatusCode;
  // What the run holds: its snapshots, a pause and a pending dialog.
  enum Holds : unsigned { kNothing = 0, kSnapshot = 1, kFaultSnapshot = 2, kPaused = 4, kDialog = 8 };
  struct Row {
    const char* what;
    bool started;
    bool shut_down;
    engine::StatusCode code;
    unsigned holds;
    const char* status;
    const char* safepoint;
    const char* phase;
    const char* source;  // "snapshot", "fault" or "" for the base document
    // A row that leaves this out expects JSON null for the wait state, not a missing key.
    const char* wait_state = nullptr;
  };
  const Row rows[] = {
      {"before the start", false, false, Booting, kNothing, "offline", "cached", "booting", ""},
      {"a clean exit", true, false, Exited, kNothing, "offline", "cached", "halted", ""},
      {"a failed boot", true, false, BootFailed, kNothing, "fault_cached", "cached", "faulted", ""},
      {"a fault", true, false, Faulted, kNothing, "fault_cached", "cached", "faulted", ""},
      {"the fault snapshot unchanged", true, false, Faulted, kSnapshot | kFaultSnapshot, "ok", "fault_handler",
       "running", "fault"},
      {"the exit snapshot", true, false, Exited, kSnapshot, "offline", "cached", "running", "snapshot"},
      {"a snapshot after a fault", true, false, Faulted, kSnapshot, "fault_cached", "cached", "running", "snapshot"},
      {"a shut-down handle", true, true, Running, kSnapshot, "offline", "cached", "running", "snapshot"},
      {"paused with a snapshot", true, false, Running, kSnapshot | kPaused, "paused", "cached", "paused", "snapshot"},
      {"paused", true, false, Running, kPaused, "paused", "cached", "paused", ""},
      {"a dialog with a snapshot", true, false, Running, kSnapshot | kDialog, "ok", "cached", "waiting", "snapshot",
       "host_dialog"},
      {"a dialog", true, false, Running, kDialog, "ok", "cached", "waiting", "", "host_dialog"},
      // No engine thread answers: the request gives up after its wait.
      {"a hung engine", true, false, Running, kNothing, "timed_out_engine_hung", "cached", "running", ""},
      {"a hung engine with a snapshot", true, false, Running, kSnapshot, "timed_out_engine_hung", "cached", "running",
       "snapshot"},
  };
  for (const Row& r : rows) {
    // A fresh runtime for each row: the snapshots, the pause and the dialog of one row would
    // otherwise decide the answer of the next.
    const auto rt = engine::Runtime::create(false, true);
    engine::RuntimeState& s = rt->state;
    s.status.code = r.code;
    // The stored safepoint is frame_boundary while the rows expect cached, so a getter that passed
    // the snapshot on untouched would fail here.
    if (r.holds & kSnapshot) s.snapshot = snapshot_text("frame_boundary", "snapshot");
    if (r.holds & kFaultSnapshot) s.fault_snapshot = snapshot_text("fault_handler", "fault");
    s.paused = (r.holds & kPaused) != 0;
    if (r.holds & kDialog) s.pending_dialog = engine::DialogRequest{};
    // No engine thread was started, so a running row with neither a pause nor a dialog has to sit
    // out the request's wait. Paused, waiting and ended runs are answered from what the state
    // already holds.
    const json doc = engine::state_json(*rt, r.started, r.shut_down);
    EXPECT_EQ(doc["capture"]["status"], r.status) << r.what;
    EXPECT_EQ(doc["capture"]["safepoint"], r.safepoint) << r.what;
    EXPECT_EQ(doc["execution"]["phase"], r.phase) << r.what;
    // value() returns the empty string when the key is absent, which is how a base document is
    // recognised: only snapshot_text writes this key.
    EXPECT_EQ(doc["engineSpecific"].value("instrPtrHex", ""), r.source) << r.what;
    // Both branches are wrapped in json because a string and nullptr would otherwise give a C
    // string, and a null one cannot become a JSON null.
    EXPECT_EQ(doc["execution"]["waitState"], r.wait_state ? json(r.wait_state) : json(nullptr)) << r.what;
    // A request that timed out is withdrawn.
    EXPECT_FALSE(s.snapshot_requested) << r.what;
    // This second flag is atomic, unlike the one before it. A request left standing in either
    // would make a later engine thread produce a snapshot nobody waits for.
    EXPECT_FALSE(rt->snapshot_wanted.load()) << r.what;
  }
}

// The keys a host reads, object by object, as the getter completes a base
// document and the slot adds its flat keys: no key missing and none more.
TEST(EngineStateSource, EveryKeyOfTheDocument) {
  using Keys = std::set<std::string>;
  // The names are collected into a set, so comparing two objects ignores order and fails on a
  // missing key as well as on an extra one.
  const auto keys = [](const json& o) {
    Keys k;
    for (const auto& [name, value] : o.items()) k.insert(name);
    return k;
  };
  const auto rt = engine::Runtime::create(false, true);
  json doc = engine::state_json(*rt, false, false);
  android_plugin::add_flat_keys(doc, CDiagnosticsRecord{});
  Keys want = {"schema", "engineId", "engineVariant", "engineVersion", "abiVersion", "capture", "execution", "data",
               "media",  "io",       "faultContext",  "engineSpecific"};
  const Keys flat = {"engine",
                     "warning_count",
                     "error_count",
                     "audio_frames",
                     "save_generation",
                     "engine_steps",
                     "ain_version",
                     "scene_entities",
                     "view_width",
                     "view_height",
                     "uses_3d",
                     "encoding",
                     "current_function",
                     "last_error",
                     "pump_gap_max_ms",
                     "pump_gaps_over_50ms",
                     "pump_gaps_over_100ms",
                     "pump_gaps_over_500ms",
                     "worst_pump_gaps",
                     "renders",
                     "renders_over_16ms",
                     "render_max_ms",
                     "render_avg_ms",
                     "render_cpu_avg_ms",
                     "engine_cpu_ms_per_frame",
                     "engine_cpu_percent"};
  // A set swallows repeated names. The count makes sure that the list above holds 26 different
  // names, the same number the flat-key test expects from an idle record.
  ASSERT_EQ(flat.size(), 26u);
  want.insert(flat.begin(), flat.end());
  EXPECT_EQ(keys(doc), want);
  EXPECT_EQ(keys(doc["capture"]), (Keys{"status", "timestampMs", "safepoint", "truncated"}));
  EXPECT_EQ(keys(doc["execution"]), (Keys{"phase", "frameCount", "stepCount", "activeScript", "activeLabel",
                                          "programCounter", "lineNumber", "waitState", "callStack", "recentOps"}));
  EXPECT_EQ(keys(doc["data"]), (Keys{"redactionPolicy", "flagCount", "nonZeroFlagCount", "numericVarCount",
                                     "stringVarCount", "bankDigests", "sampleSwitches", "sampleNumbers"}));
  EXPECT_EQ(keys(doc["media"]), (Keys{"logicalWidth", "logicalHeight", "renderer", "activeLayers", "loadedTextures",
                                      "audioVoicesLoaded", "audioVoicesPlaying", "choiceCount", "moviePlaying"}));
  EXPECT_EQ(keys(doc["io"]), (Keys{"mountedArchives", "encoding", "compatibilityProfile", "missingResources"}));
  EXPECT_EQ(keys(doc["faultContext"]), (Keys{"lastErrorCode", "lastErrorMessage", "unimplementedOps", "recentLogs"}));
  // No game state is attached to this runtime, so parts and crestor3d, which merge_hll_summary
  // adds, are rightly absent. A running game's document has more keys here.
  EXPECT_EQ(keys(doc["engineSpecific"]), (Keys{"ainVersion", "sceneEntities", "uses3d", "warningCount", "errorCount",
                                               "audioFrames", "saveGeneration", "perf"}));
  EXPECT_EQ(
      keys(doc["engineSpecific"]["perf"]),
      (Keys{"pumpGapMaxMs", "pumpGapsOver50ms", "pumpGapsOver100ms", "pumpGapsOver500ms", "worstPumpGaps", "renders",
            "rendersOver16ms", "renderMaxMs", "renderUsTotal", "renderCpuUsTotal", "engineCpuUs", "engineWallUs"}));
  EXPECT_EQ(doc["engineVersion"], "0.1.0");
  EXPECT_EQ(doc["abiVersion"], 1);
  EXPECT_EQ(doc["media"]["renderer"], "software");
  EXPECT_EQ(doc["data"]["redactionPolicy"], "safe_primitives_only");
  EXPECT_EQ(doc["capture"]["truncated"], false);
  // The clock's value changes from call to call, so its type is what can be checked.
  EXPECT_TRUE(doc["capture"]["timestampMs"].is_number_integer());
}

TEST(EngineStateSource, LiveCountersAndTheScrubbedErrorJoinTheDocument) {
  const auto rt = engine::Runtime::create(false, true);
  engine::RuntimeState& s = rt->state;
  // The failure's text holds an absolute path on purpose, to see that the getter removes it before
  // the text reaches the host.
  s.status = {engine::StatusCode::BootFailed, "Cannot open /data/user/0/game/game.ain"};
  s.frames_published_2 = 7;
  s.pump_count = 9;
  s.active_label = "main";
  s.encoding_name = "sjis";
  s.mounted_archives = {"cg.afa"};
  s.save_changes = 3;
  s.scene_entities = 5;
  // Level 1 counts as a warning and level 2, used further down, as an error. With just a warning
  // in the ring, the error message must still come from the status.
  rt->log.log(1, "slow read");
  json doc = engine::state_json(*rt, true, false);
  EXPECT_EQ(doc["execution"]["frameCount"], 7);
  EXPECT_EQ(doc["execution"]["stepCount"], 9);
  EXPECT_EQ(doc["execution"]["activeLabel"], "main");
  EXPECT_EQ(doc["io"]["encoding"], "sjis");
  EXPECT_EQ(doc["io"]["mountedArchives"], json::array({"cg.afa"}));
  EXPECT_EQ(doc["faultContext"]["recentLogs"].size(), 1u);
  // Without an error line the failure of the status is the message, without its host path.
  const std::string message = doc["faultContext"]["lastErrorMessage"].get<std::string>();
  EXPECT_EQ(message.find("/data/"), std::string::npos) << message;
  // rfind with position 0 can match at the very start alone, so this is a prefix test: the words
  // before the path must survive the scrubbing.
  EXPECT_EQ(message.rfind("Cannot open ", 0), 0u) << message;
  EXPECT_EQ(doc["engineSpecific"]["warningCount"], 1);
  EXPECT_EQ(doc["engineSpecific"]["errorCount"], 0);
  EXPECT_EQ(doc["engineSpecific"]["saveGeneration"], 3);
  EXPECT_EQ(doc["engineSpecific"]["sceneEntities"], 5);
  EXPECT_TRUE(doc["engineSpecific"]["perf"].is_object());

  // The ring's last error wins over the status's message; a message the
  // document already holds stays.
  rt->log.log(2, "script error in /storage/emulated/0/x.ain");
  doc = engine::state_json(*rt, true, false);
  const std::string logged = doc["faultContext"]["lastErrorMessage"].get<std::string>();
  EXPECT_EQ(logged.rfind("script error in ", 0), 0u) << logged;
  EXPECT_EQ(logged.find("/storage/"), std::string::npos) << logged;
  // The run has failed, so this text becomes the source of the document. It lacks most objects,
  // and the getter must fill in what is missing, such as the two log lines, without replacing the
  // message already there.
  s.fault_snapshot = R"({"faultContext":{"lastErrorMessage":"kept"},"engineSpecific":{}})";
  doc = engine::state_json(*rt, true, false);
  EXPECT_EQ(doc["faultContext"]["lastErrorMessage"], "kept");
  EXPECT_EQ(doc["faultContext"]["recentLogs"].size(), 2u);
}

TEST(EngineStateFlatKeys, EveryDiagnosticsFieldUnderItsFlatName) {
  CDiagnosticsRecord d{};
  d.warning_count = 1;
  d.error_count = 2;
  d.audio_frames = 3;
  d.save_generation = 4;
  d.engine_steps = 5;
  d.ain_version = 11;
  d.scene_entities = -1;
  d.view_width = 800;
  d.view_height = 600;
  // The record's number is 2 and the document must say true: any value other than zero has to
  // become a boolean, not be copied as a number.
  d.uses_3d = 2;
  std::memcpy(d.encoding, "0123456789abcdef", 16);  // the whole field, no NUL
  // The byte 0xff is not valid UTF-8, and dumping such a string with nlohmann's default settings
  // throws. The slot must therefore swap it for U+FFFD before the text is written.
  std::memcpy(d.current_function, "main\xff", 5);
  std::strcpy(d.last_error, "cannot read /sdcard/game/a.afa");
  d.max_pump_gap_ms = 70;
  d.pump_gaps_over_50ms = 6;
  d.pump_gaps_over_100ms = 7;
  d.pump_gaps_over_500ms = 8;
  std::strcpy(d.worst_pump_gaps, "70@12");
  d.renders = 4;
  d.renders_over_16ms = 9;
  d.max_render_ms = 20;
  // The averages expected below follow from these four totals and the 4 renders: 10000 / 4 = 2500
  // us is 2.5 ms, 6000 / 4 is 1.5 ms and 2000 / 4 is 0.5 ms of engine time. The percentage is 2000
  // / 8000 = 25.
  d.render_us_total = 10000;
  d.render_cpu_us_total = 6000;
  d.engine_cpu_us = 2000;
  d.script_time_us = 8000;
  // The comparison below covers the whole object, so a game_name key leaking into the flat keys
  // would fail it.
  std::strcpy(d.game_name, "not copied");
  json doc = json::object();
  android_plugin::add_flat_keys(doc, d);
  const std::string last_error = doc["last_error"].get<std::string>();
  EXPECT_EQ(last_error.find("/sdcard/"), std::string::npos) << last_error;
  // The scrubbed text was tested on its own above; taking it out lets the rest be compared in one
  // piece.
  doc.erase("last_error");
  EXPECT_EQ(doc, json::parse(R"({"engine":"vexlon","warning_count":1,"error_count":2,"audio_frames":3,
    "save_generation":4,"engine_steps":5,"ain_version":11,"scene_entities":-1,"view_width":800,"view_height":600,
    "uses_3d":true,"encoding":"0123456789abcdef","current_function":"main\ufffd","pump_gap_max_ms":70,
    "pump_gaps_over_50ms":6,"pump_gaps_over_100ms":7,"pump_gaps_over_500ms":8,"worst_pump_gaps":"70@12",
    "renders":4,"renders_over_16ms":9,"render_max_ms":20,"render_avg_ms":2.5,"render_cpu_avg_ms":1.5,
    "engine_cpu_ms_per_frame":0.5,"engine_cpu_percent":25.0})"));

  // Without renders or script time the averages are 0.0, written as floats.
  CDiagnosticsRecord idle{};
  json quiet = json::object();
  android_plugin::add_flat_keys(quiet, idle);
  EXPECT_EQ(quiet.size(), 26u);
  // Comparing values would not tell 0 from 0.0, as nlohmann treats them as equal. Only the written
  // text shows that the averages stay floats and the count stays an integer.
  EXPECT_EQ(engine::serialize_state_json(
                {{"a", quiet["render_avg_ms"]}, {"b", quiet["engine_cpu_percent"]}, {"c", quiet["renders"]}}),
            R"({"a":0.0,"b":0.0,"c":0})");
}

TEST(EngineStateSummary, MergesScreenMovieAndSceneUnlessPoisoned) {
  // Declared before the state handle, so it is destroyed after it: the context built below works
  // with this pool.
  gfx::WorkerPool pool{1};
  hll::StateHandle state = testing_support::headless_shared(320, 240);
  state->with([&](hll::HllState& s) {
    s.gfx.emplace(std::move(*gfx::new_context(320, 240, pool)));
    s.gfx->scene.entries.resize(3);
    // Naming a part that does not exist yet creates it. Parts 7 and 8 give the count of 2 below,
    // and as 8 is hidden, 7 alone appears in the visible sample.
    parts::set_pos(s.parts, 7, 10, 20);
    parts::set_show(s.parts, 8, false);
  });
  engine::RuntimeState runtime;
  // Frame size and entity count differ from the state's 320 by 240 and 3, so each check below
  // shows which side the value came from.
  runtime.frame_width = 8;
  runtime.frame_height = 6;
  runtime.scene_entities = 1;  // what the last pump counted
  json doc = engine::state_json_base(runtime, "cached", "ok", "running");
  engine::merge_hll_summary(doc, state);
  EXPECT_EQ(doc["media"]["logicalWidth"], 320);
  EXPECT_EQ(doc["media"]["logicalHeight"], 240);
  EXPECT_EQ(doc["media"]["moviePlaying"], false);
  EXPECT_EQ(doc["engineSpecific"]["sceneEntities"], 3);
  // The screen's parts engine, summarised.
  const json& parts = doc["engineSpecific"]["parts"];
  EXPECT_EQ(parts["partCount"], 2);
  EXPECT_EQ(parts["visibleCount"], 1);
  EXPECT_EQ(parts["zRange"], json::array({1, 1}));
  EXPECT_EQ(parts["countsByType"]["uninitialized"], 2);
  EXPECT_EQ(parts["visibleSample"], json::parse(R"([{"no":7,"type":"uninitialized","z":1,"x":10,"y":20}])"));
  // The 3-D plugins, summarised: none yet.
  EXPECT_EQ(doc["engineSpecific"]["crestor3d"],
            json::parse(R"({"activePluginCount":0,"drawnInstances":0,"plugins":[]})"));

  // A state left by an unwinding library call is not read.
  try {
    state->with([](hll::HllState& s) -> int {
      // The change is made before the throw, so a merge that still read the state would report 9
      // entities instead of the runtime's 1.
      s.gfx->scene.entries.resize(9);
      throw std::runtime_error("a library call failed half way");
    });
  } catch (const std::runtime_error&) {
  }
  json poisoned = engine::state_json_base(runtime, "cached", "ok", "running");
  engine::merge_hll_summary(poisoned, state);
  EXPECT_EQ(poisoned["media"]["logicalWidth"], 8);
  EXPECT_EQ(poisoned["engineSpecific"]["sceneEntities"], 1);
}

}  // namespace

}  // namespace state_json_test
