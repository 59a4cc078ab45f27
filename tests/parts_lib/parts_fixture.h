// A game run to call the PartsEngine library on: the shared state without a
// host, the family's records, and helpers that call a name the way a script
// call reaches it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/cg/cg_image.h"
#include "libs/parts/parts_lib.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"

namespace parts_lib_test {

using namespace vm;
using testing_support::RecordingHost;

inline cell::Int I(int32_t v) { return cell::Int{v}; }
inline cell::Bool B(bool v) { return cell::Bool{v}; }
inline cell::Float F(float v) { return cell::Float{v}; }

inline cell::String S(std::string_view s) { return cell::String{1, core::VexlonString::from_raw(s)}; }

// A picture of the given RGBA bytes, rows top first.
inline std::shared_ptr<const cg::CgImage> cg_of_pixels(int32_t w, int32_t h, std::vector<uint8_t> px) {
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(image);
}

// A picture of one colour (RGBA bytes in a little-endian word).
inline std::shared_ptr<const cg::CgImage> solid_cg(int32_t w, int32_t h, uint32_t rgba) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &rgba, 4);
  return cg_of_pixels(w, h, std::move(px));
}

struct PartsFixture {
  hll::StateHandle state = testing_support::headless_shared(64, 48);
  libs::parts_lib::Frame frame{state, std::make_shared<libs::parts_lib::PartsLibState>()};
  vm::HllLibrary lib = libs::parts_lib::register_parts_engine(frame);
  std::unique_ptr<vm::Vm> machine = std::move(*testing_support::make_empty_vm());
  RecordingHost host;

  vm::VmResult<vm::HllRet> call(std::string_view name, std::vector<vm::HllValue> args = {}) {
    return testing_support::call_library(*machine, host, lib, name, args);
  }
  // The same over the caller's cells, so that by-reference results stay there.
  vm::VmResult<vm::HllRet> call_with(std::string_view name, std::vector<vm::HllValue>& args) {
    return testing_support::call_library(*machine, host, lib, name, args);
  }
  std::string show(std::string_view name, std::vector<vm::HllValue> args = {}) {
    return testing_support::show(call(name, std::move(args)), machine->options.encoding());
  }
  // A CG the engine finds by name in its own table.
  void add_cg(std::string_view name, std::shared_ptr<const cg::CgImage> image) {
    state->with([&](hll::HllState& hs) {
      hs.parts.cg_name_table[std::vector<uint8_t>(name.begin(), name.end())] = std::move(image);
    });
  }
  template <typename Fn>
  auto with(Fn&& fn) {
    return state->with([&](hll::HllState& hs) { return fn(hs); });
  }
};

}  // namespace parts_lib_test
