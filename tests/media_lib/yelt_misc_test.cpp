// YeltMisc's channel functions over the real mixer: each forwards to one
// channel operation; the queries and the loaders answer its result, the others
// answer nothing.
#include "media_fixture.h"

#include "core/buffer.h"
#include "core/format_constants.h"
#include "core/mt19937.h"
#include "core/zlib.h"
#include "testing/assembler.h"
#include "testing/shared_structs.h"
#include "testing/vm_snapshot.h"

namespace media_lib_test {
namespace yelt_misc_test {

constexpr const char* kLib = "YeltMisc";

HllValue i(int32_t v) { return cell::Int{v}; }

TEST(YeltMisc, ChannelFunctionsInSequence) {
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    const char* result;
    const char* log;
  };
  const Step steps[] = {
      {"IsPlay", {i(2)}, "Int(0)", ""},
      {"Stop", {i(2)}, "Void", ""},  // an empty channel: the stop's false is dropped
      {"FadePlay", {i(2), i(1), i(2000), i(0), i(0)}, "Void", ""},
      {"IsPlay", {i(2)}, "Int(1)", ""},
      {"Fade", {i(2), i(500), i(30), i(0)}, "Void", ""},
      {"IsPlay", {i(2)}, "Int(1)", ""},
      {"Stop", {i(2)}, "Void", ""},
      {"IsPlay", {i(2)}, "Int(0)", ""},
      {"SoundLoad", {i(4), i(1)}, "Int(1)", ""},
      {"SoundLoad", {i(5), i(99)}, "Int(0)", ""},
      {"SoundPlay", {i(4), i(0)}, "Void", "[HLL:YeltMisc] WARNING: sound loop is not supported"},
      {"SoundIsPlay", {i(4)}, "Int(1)", ""},
      {"SoundReverseLR", {i(4)}, "Void", ""},
      {"SoundFade", {i(4), i(100), i(0), i(1)}, "Void", ""},
      {"SoundStop", {i(4)}, "Void", ""},
      {"SoundIsPlay", {i(4)}, "Int(0)", ""},
      {"SoundPlay", {i(4), i(1)}, "Void", ""},
      {"SoundIsPlay", {i(4)}, "Int(1)", ""},
      {"SoundRelease", {i(4)}, "Int(1)", ""},
      {"SoundRelease", {i(4)}, "Int(0)", ""},
      {"SoundLoad", {i(4)}, "expected at least 2 HLL arguments", ""},
      {"Fade", {i(2), i(500), i(30)}, "expected at least 4 HLL arguments", ""},
      {"SoundStop", {}, "missing HLL argument 0", ""},
      {"FadePlay", {i(2), i(1), i(0)}, "missing HLL argument 3", ""},
      {"IsPlay", {}, "missing HLL argument 0", ""},
      {"Stop", {}, "missing HLL argument 0", ""},
      {"SoundIsPlay", {}, "missing HLL argument 0", ""},
      {"SoundRelease", {}, "missing HLL argument 0", ""},
      {"SoundReverseLR", {}, "missing HLL argument 0", ""},
      {"SoundPlay", {i(1)}, "expected at least 2 HLL arguments", ""},
      {"SoundFade", {i(1), i(2), i(3)}, "expected at least 4 HLL arguments", ""},
      // FadePlay reads all five before it touches the channel.
      {"FadePlay", {i(1), i(1), i(1), i(1)}, "missing HLL argument 4", ""},
      {"FadePlay",
       {i(1), i(1), i(1), i(1), cell::String{-1, str("x")}},
       "expected int HLL arg, got String { slot: -1, value: \"x\" }",
       ""},
      {"IsPlay", {i(1)}, "Int(0)", ""},
      {"Init", {}, "Void", "WARNING: Unimplemented HLL function: YeltMisc.Init"},
  };
  MediaFixture f;
  for (const Step& st : steps) {
    LogCapture log;
    EXPECT_EQ(show(f.call(kLib, st.fn, st.args)), st.result) << st.fn;
    const std::vector<std::string> want = *st.log ? std::vector<std::string>{st.log} : std::vector<std::string>{};
    EXPECT_EQ(log.lines(), want) << st.fn;
  }
  // FadePlay starts at full volume at once, whatever its fade arguments say.
  MediaFixture g;
  g.call(kLib, "FadePlay", {i(0), i(1), i(2000), i(0), i(0)});
  {
    auto channels = g.audio().channels->lock();
    auto mixer = g.audio().mixer->lock();
    const audio::MixerVoice* v = mixer->voice(**channels->music.entry(0));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->playing);
    EXPECT_FALSE(v->fading);
  }
  // The functions that answer nothing still act on their channel.
  g.call(kLib, "Fade", {i(0), i(500), i(30), i(0)});
  g.call(kLib, "SoundLoad", {i(3), i(1)});
  g.call(kLib, "SoundPlay", {i(3), i(1)});
  g.call(kLib, "SoundReverseLR", {i(3)});
  auto channels = g.audio().channels->lock();
  auto mixer = g.audio().mixer->lock();
  EXPECT_TRUE(mixer->voice(**channels->music.entry(0))->fading);
  const audio::MixerVoice* sv = mixer->voice(**channels->sound.entry(3));
  ASSERT_NE(sv, nullptr);
  EXPECT_TRUE(sv->reverse);
}

}  // namespace yelt_misc_test
}  // namespace media_lib_test

namespace media_lib_test {
namespace yelt_misc_test {

// Struct files: S { n Int, s String, a int[] } and T { f Float }.
struct StructFixture {
  testing_support::TempDir dir;
  MediaFixture f;
  StructFixture() {
    VmOptions options;
    options.game_dir = dir.path().string();
    f.machine = std::move(*testing_support::make_empty_vm(14, options, [](testing_support::AinBuilder& b) {
      b.structure("S")
          .member("n", script::AinDataType::Int)
          .member("s", script::AinDataType::String)
          .member("a", testing_support::type(script::AinDataType::ArrayInt, -1, 1));
      b.structure("T").member("f", script::AinDataType::Float);
      b.structure("I").member("x", script::AinDataType::Int).member("y", script::AinDataType::Bool);
      b.structure("O")
          .member("f", script::AinDataType::Float)
          .member("in", testing_support::type(script::AinDataType::Struct, 2))
          .member("t", script::AinDataType::String)
          .member("l", script::AinDataType::LongInt);
      b.structure("D").member("d", script::AinDataType::Delegate);
    }));
  }
  // The payload words of a struct file, read back by hand.
  std::vector<int32_t> words(std::string_view name) {
    auto bytes = file(name);
    EXPECT_GE(bytes.size(), 8u);
    if (bytes.size() < 8) return {};
    std::vector<uint8_t> body(bytes.begin() + 8, bytes.end());
    core::mt19937::xor_keystream(body, core::format_constants::kMdStructScrambleSeedPlaceholder);
    EXPECT_EQ(body.size() >= 2 ? body[0] << 8 | body[1] : 0, 0x789C) << "a zlib stream of level 6";
    auto raw = core::zlib::inflate_exact(body, core::u32_at(bytes, 4));
    EXPECT_TRUE(raw.has_value());
    std::vector<int32_t> w;
    if (raw)
      for (std::size_t k = 0; k + 4 <= raw->size(); k += 4) w.push_back(static_cast<int32_t>(core::u32_at(*raw, k)));
    return w;
  }
  void set_string(int32_t page, int32_t var, const char* text) {
    heap::unref(heap(), heap().live_page(page)->values[var]);
    ASSERT_TRUE(heap::write_var(heap(), page, var, heap::alloc_string(heap(), str(text))).has_value());
  }
  Heap& heap() { return f.machine->heap; }
  int32_t make(int32_t index) { return heap::new_struct(heap(), index).value(); }
  std::vector<uint8_t> file(std::string_view name) { return testing_support::read_file(dir.path() / name); }
};

TEST(YeltMisc, StructFilesRoundTripAndRefuseBadFiles) {
  StructFixture x;
  auto& f = x.f;
  const int32_t s = x.make(0);
  ASSERT_TRUE(heap::write_var(x.heap(), s, 0, 7).has_value());
  heap::unref(x.heap(), x.heap().live_page(s)->values[1]);
  ASSERT_TRUE(heap::write_var(x.heap(), s, 1, heap::alloc_string(x.heap(), str("abc"))).has_value());
  auto arr = heap::new_array(x.heap(), 1, std::vector<int32_t>{2}, 14, -1, -1).value();
  arr->values = {4, 5};
  heap::unref(x.heap(), x.heap().live_page(s)->values[2]);
  ASSERT_TRUE(heap::write_var(x.heap(), s, 2, heap::alloc_page(x.heap(), std::move(arr))).has_value());
  EXPECT_EQ(show(f.call(kLib, "SaveStruct", {cell::Struct{s}, cell::String{-1, str("st.dat")}})), "Int(1)");
  const auto bytes = x.file("st.dat");
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("MD\x01\x01", 4));
  // 10, 7, 12, 'a', 'b', 'c', 0, 14, 2, 4, 5: eleven words.
  EXPECT_EQ(core::u32_at(bytes, 4), 44u);

  const int32_t t = x.make(0);
  EXPECT_EQ(show(f.call(kLib, "LoadStruct", {cell::Struct{t}, cell::String{-1, str("st.dat")}})), "Int(1)");
  const auto& tv = x.heap().live_page(t)->values;
  EXPECT_EQ(tv[0], 7);
  EXPECT_EQ(testing_support::string_at(*f.machine, tv[1]), "abc");
  EXPECT_EQ(x.heap().live_page(tv[2])->values, (std::vector<int32_t>{4, 5}));
  // The name is matched against the folder without regard to case.
  const int32_t u = x.make(0);
  EXPECT_EQ(show(f.call(kLib, "LoadStruct", {cell::Struct{u}, cell::String{-1, str("ST.DAT")}})), "Int(1)");
  EXPECT_EQ(x.heap().live_page(u)->values[0], 7);

  // Files that do not load leave everything as it was.
  auto with_size = [&](uint32_t n) {
    auto b = bytes;
    for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(n >> (8 * k));
    return b;
  };
  auto corrupt = bytes;
  corrupt[10] ^= 0xFF;
  struct Case {
    const char* what;
    int32_t into;
    std::vector<uint8_t> file;
    const char* log;
  };
  // A valid stream of two words, 10 and 3: the words run out before the
  // struct is complete.
  std::vector<uint8_t> two_words = {'M', 'D', 1, 1, 8, 0, 0, 0};
  {
    auto z = core::zlib::compress(std::vector<uint8_t>{10, 0, 0, 0, 3, 0, 0, 0}, 6);
    ASSERT_TRUE(z.has_value());
    core::mt19937::xor_keystream(*z, core::format_constants::kMdStructScrambleSeedPlaceholder);
    two_words.insert(two_words.end(), z->begin(), z->end());
  }
  const std::string json = R"([9,"json",[1,2,3]])";
  const Case cases[] = {
      {"another struct type", x.make(1), bytes, ""},
      {"only the magic", t, {'M', 'D', 1, 1}, "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct file too short"},
      {"a size of 10", t, with_size(10), "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct invalid file format"},
      {"a size too large", t, with_size(48), "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct uncompress failed"},
      {"a corrupted body", t, corrupt, "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct uncompress failed"},
      {"text that is no list", t, {'{', '}'}, "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct invalid file format"},
      {"seven bytes", t, {'M', 'D', 1, 1, 0, 0, 0}, "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct file too short"},
      // Shorter than the magic: read as text, which it is not.
      {"three bytes of the magic", t, {'M', 'D', 1}, "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct invalid file format"},
      {"an empty file", t, {}, "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct invalid file format"},
      {"words that run out", t, two_words, ""},
  };
  for (const Case& c : cases) {
    x.dir.write("bad.dat", c.file);
    const std::string before = testing_support::machine_snapshot(*f.machine);
    LogCapture log;
    EXPECT_EQ(show(f.call(kLib, "LoadStruct", {cell::Struct{c.into}, cell::String{-1, str("bad.dat")}})), "Int(0)")
        << c.what;
    EXPECT_EQ(testing_support::machine_snapshot(*f.machine), before) << c.what;
    const std::vector<std::string> want = *c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{};
    EXPECT_EQ(log.lines(), want) << c.what;
  }
  {
    LogCapture log;
    EXPECT_EQ(show(f.call(kLib, "LoadStruct", {cell::Struct{t}, cell::String{-1, str("none.dat")}})), "Int(0)");
    EXPECT_TRUE(log.lines().empty());
  }

  // A JSON list of member values loads as a struct save's values do.
  x.dir.write("st.json", json);
  EXPECT_EQ(show(f.call(kLib, "LoadStruct", {cell::Struct{t}, cell::String{-1, str("st.json")}})), "Int(1)");
  EXPECT_EQ(x.heap().live_page(t)->values[0], 9);
  EXPECT_EQ(testing_support::string_at(*f.machine, x.heap().live_page(t)->values[1]), "json");
  // A text where the int member is loads that member as 0, as a struct save
  // does; the members past the list keep their values.
  x.dir.write("kind.json", std::string_view(R"(["x"])"));
  EXPECT_EQ(show(f.call(kLib, "LoadStruct", {cell::Struct{t}, cell::String{-1, str("kind.json")}})), "Int(1)");
  EXPECT_EQ(x.heap().live_page(t)->values[0], 0);
  EXPECT_EQ(testing_support::string_at(*f.machine, x.heap().live_page(t)->values[1]), "json");

  const int32_t array =
      heap::alloc_page(x.heap(), heap::new_array(x.heap(), 1, std::vector<int32_t>{1}, 14, -1, -1).value());
  EXPECT_EQ(show(f.call(kLib, "SaveStruct", {cell::Array{array}, cell::String{-1, str("a.dat")}})),
            "iarray_write_struct: not a STRUCT_PAGE");
  EXPECT_EQ(show(f.call(kLib, "LoadStruct", {cell::Array{array}, cell::String{-1, str("st.dat")}})),
            "YeltMisc.LoadStruct of non-struct");
  EXPECT_EQ(show(f.call(kLib, "SaveStruct", {cell::Raw{999999}, cell::String{-1, str("a.dat")}})),
            "not a VM error: invalid page index: 999999");
  const int32_t text = heap::alloc_string(x.heap(), str("q"));
  EXPECT_EQ(show(f.call(kLib, "SaveStruct", {cell::String{text, str("q")}, cell::String{-1, str("a.dat")}})),
            "not a VM error: invalid page index: " + std::to_string(text));
  EXPECT_EQ(show(f.call(kLib, "SaveStruct", {cell::Struct{s}})), "missing HLL argument 1");
  EXPECT_TRUE(show(f.call(kLib, "SaveStruct", {cell::Int{5}, cell::String{-1, str("a.dat")}}))
                  .starts_with("expected heap-slot HLL arg, got "));
  // A name outside the game's folders writes nothing.
  EXPECT_EQ(show(f.call(kLib, "SaveStruct", {cell::Struct{s}, cell::String{-1, str("../escape.dat")}})), "Int(0)");
  EXPECT_FALSE(std::filesystem::exists(x.dir.path().parent_path() / "escape.dat"));
  // Both arguments are checked before the slot's page is looked at.
  for (const char* fn : {"SaveStruct", "LoadStruct"})
    EXPECT_TRUE(show(f.call(kLib, fn, {cell::Raw{999999}, cell::Int{5}})).starts_with("expected string HLL arg, got "))
        << fn;
}

// The payload words member by member: type words only at the top level,
// strings a character a word (two bytes in one, a single high byte
// sign-extended) with a closing 0, nested structs by their values.
// A struct file is read whole before anything is made: its words cut after
// any one of them (the file's size and stream made for the cut) load
// nothing and leave every slot, sequence number and free entry as they
// were; the whole words load.
TEST(YeltMisc, StructFilesCutAfterAnyWordLeaveTheMachineAsItWas) {
  StructFixture x;
  auto& f = x.f;
  const int32_t s = x.make(0);
  ASSERT_TRUE(heap::write_var(x.heap(), s, 0, 7).has_value());
  x.set_string(s, 1, "abc");
  auto arr = heap::new_array(x.heap(), 1, std::vector<int32_t>{2}, 14, -1, -1).value();
  arr->values = {4, 5};
  heap::unref(x.heap(), x.heap().live_page(s)->values[2]);
  ASSERT_TRUE(heap::write_var(x.heap(), s, 2, heap::alloc_page(x.heap(), std::move(arr))).has_value());
  ASSERT_EQ(show(f.call(kLib, "SaveStruct", {cell::Struct{s}, cell::String{-1, str("st.dat")}})), "Int(1)");
  const std::vector<int32_t> words = x.words("st.dat");
  ASSERT_EQ(words.size(), 11u);
  auto file_of = [](std::span<const int32_t> w) {
    std::vector<uint8_t> raw;
    for (int32_t v : w)
      for (int k = 0; k < 4; ++k) raw.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    auto z = core::zlib::compress(raw, 6).value();
    core::mt19937::xor_keystream(z, core::format_constants::kMdStructScrambleSeedPlaceholder);
    std::vector<uint8_t> out = {'M', 'D', 1, 1};
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(raw.size() >> (8 * k)));
    out.insert(out.end(), z.begin(), z.end());
    return out;
  };
  const int32_t t = x.make(0);
  for (std::size_t n = 0; n < words.size(); ++n) {
    x.dir.write("cut.dat", file_of(std::span(words).first(n)));
    const std::string before = testing_support::machine_snapshot(*f.machine);
    EXPECT_EQ(show(f.call(kLib, "LoadStruct", {cell::Struct{t}, cell::String{-1, str("cut.dat")}})), "Int(0)") << n;
    EXPECT_EQ(testing_support::machine_snapshot(*f.machine), before) << n;
  }
  x.dir.write("cut.dat", file_of(words));
  EXPECT_EQ(show(f.call(kLib, "LoadStruct", {cell::Struct{t}, cell::String{-1, str("cut.dat")}})), "Int(1)");
  EXPECT_EQ(testing_support::string_at(*f.machine, x.heap().live_page(t)->values[1]), "abc");
}

TEST(YeltMisc, StructFileWordsByMemberType) {
  StructFixture x;
  auto& f = x.f;
  const int32_t s = x.make(0);
  ASSERT_TRUE(heap::write_var(x.heap(), s, 0, -5).has_value());
  x.set_string(s, 1, "abc");
  auto arr = heap::new_array(x.heap(), 1, std::vector<int32_t>{2}, 14, -1, -1).value();
  arr->values = {4, 5};
  heap::unref(x.heap(), x.heap().live_page(s)->values[2]);
  ASSERT_TRUE(heap::write_var(x.heap(), s, 2, heap::alloc_page(x.heap(), std::move(arr))).has_value());
  ASSERT_EQ(show(f.call(kLib, "SaveStruct", {cell::Struct{s}, cell::String{-1, str("a.dat")}})), "Int(1)");
  EXPECT_EQ(x.words("a.dat"), (std::vector<int32_t>{10, -5, 12, 97, 98, 99, 0, 14, 2, 4, 5}));

  const int32_t o = x.make(3);
  const float half = 1.5f;
  int32_t bits;
  std::memcpy(&bits, &half, 4);
  ASSERT_TRUE(heap::write_var(x.heap(), o, 0, bits).has_value());
  int32_t inner = x.heap().live_page(o)->values[1];
  if (inner <= 0) {
    inner = x.make(2);
    ASSERT_TRUE(heap::write_var(x.heap(), o, 1, inner).has_value());
  }
  ASSERT_TRUE(heap::write_var(x.heap(), inner, 0, 9).has_value());
  ASSERT_TRUE(heap::write_var(x.heap(), inner, 1, 1).has_value());
  x.set_string(o, 2, "\x82\xA0\xB1z");  // a two-byte character, then a single high byte
  ASSERT_TRUE(heap::write_var(x.heap(), o, 3, 77).has_value());
  ASSERT_EQ(show(f.call(kLib, "SaveStruct", {cell::Struct{o}, cell::String{-1, str("o.dat")}})), "Int(1)");
  EXPECT_EQ(x.words("o.dat"), (std::vector<int32_t>{11, bits, 13, 9, 1, 12, 0xA082, -79, 'z', 0, 55, 77}));
  const int32_t back = x.make(3);
  ASSERT_EQ(show(f.call(kLib, "LoadStruct", {cell::Struct{back}, cell::String{-1, str("o.dat")}})), "Int(1)");
  const auto& bv = x.heap().live_page(back)->values;
  EXPECT_EQ(bv[0], bits);
  EXPECT_EQ(x.heap().live_page(bv[1])->values, (std::vector<int32_t>{9, 1}));
  EXPECT_EQ(testing_support::string_at(*f.machine, bv[2]), "\x82\xA0\xB1z");
  EXPECT_EQ(bv[3], 77);

  // A delegate member cannot be saved: the call fails and writes nothing.
  const int32_t d = x.make(4);
  const std::string err = show(f.call(kLib, "SaveStruct", {cell::Struct{d}, cell::String{-1, str("d.dat")}}));
  EXPECT_TRUE(err.starts_with("unsupported data type for iarray serialization: ")) << err;
  EXPECT_FALSE(std::filesystem::exists(x.dir.path() / "d.dat"));
}

// Struct files of structs that share their members, held to the machine's
// save budget: a chain of n structs, each holding the next in two members, is
// written once for each of its 2^(n-1) paths.
TEST(YeltMisc, StructFilesOfSharedStructsKeepToTheSaveBudget) {
  testing_support::TempDir dir;
  MediaFixture f;
  VmOptions options;
  options.game_dir = dir.path().string();
  int32_t first = 0;
  f.machine = std::move(*testing_support::make_empty_vm(
      14, options, [&](testing_support::AinBuilder& b) { first = testing_support::declare_shared_structs(b, 14); }));
  Heap& h = f.machine->heap;
  auto call = [&](const char* fn, int32_t slot, const char* file) {
    return show(f.call(kLib, fn, {cell::Struct{slot}, cell::String{-1, str(file)}}));
  };
  const std::string before_bytes("old\0file", 8);
  dir.write("chain.dat", before_bytes);
  // 8192 paths of a chain of 14 pass a budget of 64 KiB (8192 words, each
  // counted again as the payload's bytes): the call fails and the old file
  // stays.
  f.machine->save_budget = 64 << 10;
  const int32_t fourteen = testing_support::make_chain(h, first, 14);
  EXPECT_EQ(call("SaveStruct", fourteen, "chain.dat"),
            "iarray: values too large: the buffer would pass its limit of 8192 words");
  EXPECT_EQ(testing_support::read_file(dir.path() / "chain.dat"),
            std::vector<uint8_t>(before_bytes.begin(), before_bytes.end()));
  // A ring fails at its depth limit at once, leaving the file as well.
  const int32_t ring = testing_support::make_ring(h, first + 14, 3);
  EXPECT_EQ(call("SaveStruct", ring, "chain.dat"), "iarray: values nested too deeply");
  EXPECT_EQ(testing_support::read_file(dir.path() / "chain.dat"),
            std::vector<uint8_t>(before_bytes.begin(), before_bytes.end()));

  // A chain of 13 saves within the saves' own limit and loads back, each path
  // a struct of its own.
  f.machine->save_budget.reset();
  const int32_t thirteen = testing_support::make_chain(h, first + 1, 13);
  EXPECT_EQ(call("SaveStruct", thirteen, "chain.dat"), "Int(1)");
  const int32_t back = heap::new_struct(h, first + 1).value();
  EXPECT_EQ(call("LoadStruct", back, "chain.dat"), "Int(1)");
  EXPECT_EQ(testing_support::chain_leaves(h, back, 13), 4096);

  // Files past the budget are not read: a payload larger than a save may
  // write is not unpacked, and a text past it is not parsed.
  std::string json = "[";
  for (int i = 0; i < 200; ++i) json += "[1],";
  json += "[1]]";
  dir.write("chain.json", json);
  f.machine->save_budget = 4 << 10;
  const int32_t into = heap::new_struct(h, first + 1).value();
  const std::pair<const char*, const char*> refused[] = {
      {"chain.dat", "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct uncompress failed"},
      {"chain.json", "[HLL:YeltMisc] WARNING: YeltMisc.LoadStruct invalid file format"},
  };
  for (const auto& [file, warning] : refused) {
    const std::string before = testing_support::machine_snapshot(*f.machine);
    LogCapture log;
    EXPECT_EQ(call("LoadStruct", into, file), "Int(0)") << file;
    EXPECT_EQ(log.lines(), std::vector<std::string>{warning}) << file;
    EXPECT_TRUE(testing_support::machine_snapshot(*f.machine) == before) << file;
  }

  // A file can name more structs than the heap may hold, one for each path: the
  // read stops once the heap is past its limit and the call answers 0 with the
  // heap as it was, not 1 with a heap the game cannot go on with. (The heap is
  // put past its limit here; a real file takes millions of structs.)
  f.machine->save_budget.reset();
  const std::string before = testing_support::machine_snapshot(*f.machine);
  h.count(Heap::kMaxBytes);
  ASSERT_TRUE(h.over_limit());
  EXPECT_EQ(call("LoadStruct", into, "chain.dat"), "Int(0)");
  EXPECT_FALSE(h.over_limit());
  EXPECT_TRUE(testing_support::machine_snapshot(*f.machine) == before);
}

}  // namespace yelt_misc_test
}  // namespace media_lib_test
