// make_limit_games: writes the game folders that measure the machine's memory
// limits with the desktop runner, one folder per case, each an engine ini and
// a script image:
//
//   make_limit_games OUT_DIR [cut|deep N [AT]]
//
// (with a case and a size, only that case of that size; a cut at index AT)
// cut-N       N string elements set to one shared 1 MiB text and then each
//             cut to its first byte (C_ASSIGN with code 0), N = 3000, 20000
// deep-N      a global array of N structs whose one member is an array of a
//             type 2,000 levels deep, N = 200000
// tiny        empty strings pushed onto an array without end, each in a
//             slot of its own
// game-4x     4,000,000 short texts beside 1,000,000 structs of ten ints and
//             a short text, saved with system.GlobalSave and loaded back with
//             system.GlobalLoad; the answers are printed
// state-4x    the same state, neither saved nor loaded
// code-huge   a compressed image of 256 MiB of two-byte instructions
// code-12m    12,000,000 instructions (48 MB of code) that run and return
//
// Each game prints "done" through system.Output when it gets to its end.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/file.h"
#include "testing/assembler.h"

namespace {

using script::AinDataType;
using testing_support::AinBuilder;
using testing_support::Container;
using testing_support::FunctionBuilder;
using testing_support::label;
using testing_support::nested;
using testing_support::type;

bool write_game(const std::filesystem::path& dir, AinBuilder& b, Container container) {
  auto image = b.build(container);
  if (!image) {
    std::fprintf(stderr, "make_limit_games: %s: %s\n", dir.c_str(), image.error().c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string ini =
      fmt::format("GameName = \"{}\"\nCodeName = \"game.ain\"\nTextEncoding = \"utf8\"\n", dir.filename().string());
  return core::file::write_atomic((dir / "game.ain").string(), *image).has_value() &&
         core::file::write_atomic((dir / "Vexlon0.ini").string(),
                                  {reinterpret_cast<const uint8_t*>(ini.data()), ini.size()})
             .has_value();
}

// Pushes the global array g's element i (a local) word.
void element(FunctionBuilder& f, int32_t g, int32_t i) {
  f.emit("PUSHGLOBALPAGE").emit("PUSH", g).emit("REF").emit("SH_LOCALREF", i).emit("REF");
}

// A loop over local i from 0 to n: `body` between.
template <typename Body>
void loop(FunctionBuilder& f, const std::string& name, int32_t i, int32_t n, Body body) {
  f.emit("PUSHLOCALPAGE").emit("PUSH", i).emit("PUSH", 0).emit("ASSIGN").emit("POP");
  f.label(name + "_top");
  f.emit("SH_LOCALREF", i).emit("PUSH", n).emit("LT").jump("IFZ", name + "_end");
  body();
  f.emit("SH_LOCALINC", i).jump("JUMP", name + "_top");
  f.label(name + "_end");
}

void alloc(FunctionBuilder& f, int32_t g, int32_t n) {
  f.emit("PUSHGLOBALPAGE").emit("PUSH", g).emit("PUSH", n).emit("PUSH", 1).emit("A_ALLOC");
}

void output(AinBuilder& b, FunctionBuilder& f, const std::string& text) {
  f.emit("S_PUSH", b.string(text)).emit("CALLSYS", 6).emit("S_POP");
}

bool cut(const std::filesystem::path& out, int32_t n, int32_t at = 1) {
  AinBuilder b(11);
  const int32_t texts = b.global("texts", type(AinDataType::ArrayString, -1, 1));
  const int32_t big = b.string(std::string(std::size_t{1} << 20, 'x'));
  auto f = b.function("main").returns(AinDataType::Int).local("i", AinDataType::Int);
  alloc(f, texts, n);
  loop(f, "set", 0, n, [&] {
    element(f, texts, 0);
    f.emit("S_PUSH", big).emit("S_ASSIGN").emit("S_POP");
  });
  loop(f, "cut", 0, n, [&] {
    element(f, texts, 0);
    f.emit("PUSH", at).emit("PUSH", 0).emit("C_ASSIGN").emit("POP");
  });
  output(b, f, "done");
  f.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  return write_game(out / (at == 1 ? fmt::format("cut-{}", n) : fmt::format("cut-{}-at-{}", n, at)), b,
                    Container::Plain);
}

bool deep(const std::filesystem::path& out, int32_t n) {
  AinBuilder b(11);
  script::AinType t = type(AinDataType::Int);
  for (int level = 1; level < 2000; ++level) t = nested(AinDataType::Array, std::move(t));
  b.structure("Deep").member("a", nested(AinDataType::Array, std::move(t)));
  const int32_t items = b.global("items", type(AinDataType::ArrayStruct, 0, 1));
  auto f = b.function("main").returns(AinDataType::Int);
  alloc(f, items, n);
  output(b, f, "done");
  f.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  return write_game(out / fmt::format("deep-{}", n), b, Container::Plain);
}

bool tiny(const std::filesystem::path& out) {
  AinBuilder b(11);
  const int32_t texts = b.global("texts", type(AinDataType::ArrayString, -1, 1));
  const int32_t empty = b.string("");
  auto f = b.function("main").returns(AinDataType::Int);
  f.label("again");
  f.emit("PUSHGLOBALPAGE").emit("PUSH", texts).emit("S_PUSH", empty).emit("A_PUSHBACK").jump("JUMP", "again");
  b.set_main("main");
  return write_game(out / "tiny", b, Container::Plain);
}

bool game_4x(const std::filesystem::path& out, bool saves) {
  constexpr int32_t kTexts = 4000000;
  constexpr int32_t kStructs = 1000000;
  AinBuilder b(11);
  auto item = b.structure("Item");
  for (int j = 0; j < 10; ++j) item.member(fmt::format("m{}", j), AinDataType::Int);
  item.member("name", AinDataType::String);
  const int32_t texts = b.global("texts", type(AinDataType::ArrayString, -1, 1));
  const int32_t items = b.global("items", type(AinDataType::ArrayStruct, 0, 1));
  const int32_t system = b.library("system");
  const std::vector<std::pair<std::string, script::AinType>> args = {{"key", type(AinDataType::String)},
                                                                     {"file", type(AinDataType::String)}};
  const int32_t save = b.library_function(system, "GlobalSave", type(AinDataType::Int), args);
  const int32_t load = b.library_function(system, "GlobalLoad", type(AinDataType::Int), args);
  const int32_t key = b.string("vexlon");
  const int32_t file = b.string("global.sav");
  auto f = b.function("main").returns(AinDataType::Int).local("i", AinDataType::Int);
  alloc(f, texts, kTexts);
  loop(f, "texts", 0, kTexts, [&] {
    element(f, texts, 0);
    f.emit("SH_LOCALREF", 0).emit("PUSH", 1000000).emit("ADD").emit("I_STRING").emit("S_ASSIGN").emit("S_POP");
  });
  output(b, f, "texts made");
  alloc(f, items, kStructs);
  loop(f, "items", 0, kStructs, [&] {
    element(f, items, 0);
    f.emit("DUP").emit("PUSH", 0).emit("SH_LOCALREF", 0).emit("ASSIGN").emit("POP");
    f.emit("PUSH", 10).emit("REF").emit("SH_LOCALREF", 0).emit("I_STRING").emit("S_ASSIGN").emit("S_POP");
  });
  output(b, f, "structs made");
  for (const auto& [name, call] : {std::pair{"save", save}, std::pair{"load", load}}) {
    if (!saves) break;
    f.emit("S_PUSH", b.string(std::string(name) + " answered ")).emit("S_PUSH", key).emit("S_PUSH", file);
    f.emit("CALLHLL", system, call, -1).emit("I_STRING").emit("S_ADD").emit("CALLSYS", 6).emit("S_POP");
  }
  output(b, f, "done");
  f.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  return write_game(out / (saves ? "game-4x" : "state-4x"), b, Container::Plain);
}

// Main runs `pairs` times the two instructions of `pair`, then answers 0.
bool code(const std::filesystem::path& out, const std::string& name, std::size_t pairs,
          const std::vector<uint8_t>& pair) {
  AinBuilder b(11);
  auto f = b.function("main").returns(AinDataType::Int);
  auto& c = b.ain().code;
  c.reserve(c.size() + pairs * pair.size() + 64);
  for (std::size_t k = 0; k < pairs; ++k) c.insert(c.end(), pair.begin(), pair.end());
  output(b, f, "done");
  f.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  return write_game(out / name, b, Container::Compressed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_limit_games OUT_DIR [cut|deep N [AT]]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  if (argc >= 4) {
    // One case of another size; a cut at another index.
    const std::string kind = argv[2];
    const int32_t n = std::stoi(argv[3]);
    const int32_t at = argc == 5 ? std::stoi(argv[4]) : 1;
    return (kind == "cut" ? cut(out, n, at) : kind == "deep" ? deep(out, n) : false) ? 0 : 1;
  }
  // PUSHGLOBALPAGE, POP: four bytes of code, two instructions.
  const std::vector<uint8_t> short_pair = {0x04, 0x00, 0x01, 0x00};
  // PUSH 1, POP: eight bytes of code, two instructions.
  const std::vector<uint8_t> push_pop = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
  const bool ok = cut(out, 3000) && cut(out, 20000) && deep(out, 200000) && tiny(out) && game_4x(out, true) &&
                  game_4x(out, false) &&
                  code(out, "code-huge", ((std::size_t{1} << 28) - (std::size_t{1} << 16)) / 4, short_pair) &&
                  code(out, "code-12m", 6000000, push_pop);
  return ok ? 0 : 1;
}
