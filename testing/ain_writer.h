// The test-side script image writer: turns a script::Ain description into the
// bytes of a .ain file in any supported format version and container.
//
// Tests describe an image as a script::Ain (usually through AinBuilder in
// testing/assembler.h) and write it with write_ain. The layout of every record
// follows the image's `version` (and `minor_version` for version 14); the
// section order and the choice between MSG0 and MSG1 are options. For images
// that must be malformed on purpose, the per-record writers below let a test
// write single sections into a BufferWriter and splice bytes by hand.
//
// Nothing here uses the engine's opcode table: code bytes are taken as given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "script/ain.h"
#include "core/buffer.h"

namespace testing_support {

enum class Container { Plain, Compressed, Scrambled };

struct AinWriteOptions {
  // The sections to write, in this order. Empty: every section that holds
  // something, in table order (VERS, CODE, FUNC, GLOB, STRT, MSG0 or MSG1,
  // MAIN, HLL0, SWI0 and STR0 always; the others when not at their defaults).
  std::vector<script::AinSectionTag> order;
  // Messages go into MSG1 (scrambled per byte) instead of MSG0.
  bool msg1 = false;
};

// The plain image: the tagged sections only.
std::vector<uint8_t> write_plain_image(const script::Ain& ain, const AinWriteOptions& options = {});
// The plain image wrapped as the container says.
std::vector<uint8_t> write_ain(const script::Ain& ain, Container container, const AinWriteOptions& options = {});
// Wraps a plain image: "AI2\0" + lengths + zlib stream, or the MT19937 XOR.
std::vector<uint8_t> wrap_container(std::span<const uint8_t> plain, Container container);

// Record writers, by the layout of `version` (and `minor_version`).
namespace ain_records {
void write_type(core::BufferWriter& w, const script::AinType& type, bool nested);
void write_return_type(core::BufferWriter& w, const script::AinType& type, bool nested);
void write_variable(core::BufferWriter& w, const script::AinVariable& var, int32_t version);
void write_global(core::BufferWriter& w, const script::AinVariable& var, int32_t version);
void write_function(core::BufferWriter& w, const script::AinFunction& fn, int32_t version);
void write_struct(core::BufferWriter& w, const script::AinStruct& st, int32_t version, int32_t minor_version);
void write_function_type(core::BufferWriter& w, const script::AinFunctionType& ft, int32_t version);
void write_library(core::BufferWriter& w, const script::AinLibrary& lib, int32_t version);
// One whole section: the 4-byte tag and its data.
void write_section(core::BufferWriter& w, const script::Ain& ain, script::AinSectionTag tag);
void write_msg1_section(core::BufferWriter& w, const script::Ain& ain);
}  // namespace ain_records

}  // namespace testing_support
