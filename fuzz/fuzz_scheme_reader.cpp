// Fuzzes the debugger's Scheme reader and printer: whatever reads prints, and
// data read back from its write form is equal, except for floats (an integral
// float prints without a decimal point) and the write form's \u{...} and \0
// escapes, which the reader does not take.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "debugger/scheme.h"

using namespace debugger::scm;

namespace {

bool holds_float(const ScmValue& root) {
  std::vector<const ScmValue*> work{&root};
  while (!work.empty()) {
    const ScmValue* v = work.back();
    work.pop_back();
    if (v->is(Kind::Float)) return true;
    if (v->is(Kind::Pair)) {
      work.push_back(&std::get<PairRef>(v->data)->car);
      work.push_back(&std::get<PairRef>(v->data)->cdr);
    } else if (v->is(Kind::Vector)) {
      for (const ScmValue& item : std::get<VectorRef>(v->data)->items) work.push_back(&item);
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto program = parse_program(text);
  if (!program) return 0;
  for (const ScmValue& d : *program) {
    const std::string written = format_value(d, true);
    (void)format_value(d, false);
    if (holds_float(d) || written.find("\\u{") != std::string::npos || written.find("\\0") != std::string::npos)
      continue;
    auto again = parse_program(written);
    if (!again || again->size() != 1 || !equal((*again)[0], d)) __builtin_trap();
  }
  return 0;
}
