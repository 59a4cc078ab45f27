// Keys, seeds and rules of game formats that the engine cannot derive from the
// files themselves: each is one named constant here, shared by the readers and by
// the fixture writers of the tests. Values not yet known for real game files are
// placeholders and are named as such.
#pragma once

#include <cstdint>

namespace core::format_constants {

// Script images. The scrambled container XORs the whole file with an MT19937
// keystream from this seed; the seed real game files use is not known here, so
// this is a placeholder shared by the reader and the test writer.
constexpr uint32_t AIN_SCRAMBLE_SEED = 0x5D3E0F21u;  // placeholder
// Byte i of every MSG1 message is stored as the text byte plus i plus this
// constant (modulo 256); the value of real game files is a placeholder here.
constexpr uint8_t AIN_MSG1_OFFSET = 0x60;  // placeholder

}  // namespace core::format_constants
