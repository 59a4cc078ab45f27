// Decode tables of the double-byte and single-byte game text encodings.
//
// Generated from the published code pages by core/tools/gen_encoding_tables.py.
// The reverse (encoding) tables are built from these at first use.
#pragma once

#include <cstdint>

namespace core::encoding::tables {

// Shift-JIS: one row per lead byte 0x80-0xFF, 192 entries per row for second
// bytes 0x40-0xFF. Positions without a character hold U+30FB.
extern const uint16_t* const sjis_decode[128];
// GBK: lead bytes 0x81-0xFE, second bytes 0x40-0xFE; 0 marks no character.
extern const uint16_t gbk_decode[126][191];
// CP949: lead bytes 0x81-0xFE, second bytes 0x41-0xFE; 0 marks no character.
extern const uint16_t cp949_decode[126][190];
// windows-1251 bytes 0x80-0xFF; 0 marks no character.
extern const uint16_t cp1251_decode[128];

}  // namespace core::encoding::tables
