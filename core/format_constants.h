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
constexpr uint32_t kAinScrambleSeed = 0x5D3E0F21u;  // placeholder
// Byte i of every MSG1 message is stored as the text byte plus i plus this
// constant (modulo 256); the value of real game files is a placeholder here.
constexpr uint8_t kAinMsg1Offset = 0x60;  // placeholder

// CG images. PLACEHOLDER values: the real games' values are not known here, so
// files written by the games will not read correctly until these are replaced.
//
// The 16-byte key combined by exclusive-or with the first bytes of both sections
// of an AJP image (the JPEG stream and the alpha mask).
inline constexpr uint8_t kAjpSectionKeyPlaceholder[16] = {0x5D, 0x91, 0xAE, 0x87, 0x4A, 0x56, 0x41, 0xCD,
                                                          0x83, 0xEC, 0x4C, 0x92, 0xB5, 0xCB, 0x16, 0x34};
// The base-name scramble of DCF images: every stored byte is the plain byte
// rotated left by this many bit positions, a function of the name length only.
constexpr unsigned dcf_base_name_rotation_placeholder(uint32_t name_length) { return name_length % 7 + 1; }

// Archives. The values of the real game files are not known to this engine yet;
// these placeholders are shared by the readers and the fixture writers so the
// two always agree.
// AFA version 3 packed index: skip bits at the start of each stream and of each
// record, the one-byte mask of name characters, and the lagged xor-shift
// generator whose output decides the 1-4 skip bits before each dictionary byte
// and name character (seeded from the dictionary size or the name length).
constexpr uint32_t kAfa3OuterSkipBits = 3;
constexpr uint32_t kAfa3InnerSkipBits = 5;
constexpr uint32_t kAfa3RecordSkipBits = 2;
constexpr uint8_t kAfa3NameMask = 0x5A;
constexpr uint32_t kAfa3SeedMultiplier = 1812433253u;
constexpr uint32_t kAfa3SkipShift = 11;
// AAR version 2: every stored name byte is the real byte plus this amount.
constexpr uint8_t kAarV2NameShift = 0x60;
// ALD volume A with a non-zero high byte in its size field: the pointer walk
// that infers the true table size starts at this field; the inferred size is
// the number of sectors that hold the walk's stopping field.
constexpr uint32_t kAldDetectFirstField = 1;

// Character files. Everything after the magic is XORed with an MT19937
// keystream from this seed; the seed of real game files is not known here, so
// this is a placeholder shared by the reader and the test writer.
constexpr uint32_t kChrKeystreamSeed = 0x43485200u;  // placeholder

// Music tables (.bgi). The files are stored scrambled byte by byte with a fixed
// transformation and no key; the transformation of real game files is not
// known here. PLACEHOLDER: a stored byte is the plain byte exclusive-or this
// value, shared by the reader and the test writer.
constexpr uint8_t kBgiByteScramblePlaceholder = 0x5F;

// Data files. PLACEHOLDER values: the real games' values are not known here, so
// `.ex` files, scrambled FLAT files and AFF animations written by the games will
// not read correctly until these are replaced; the readers and the fixture
// writers share them.
//
// The `.ex` payload substitution: every stored payload byte b stands for the
// zlib byte kExPayloadByteTablePlaceholder[b]. Any permutation of the 256 byte
// values works the same way; this one is an affine map (167 is odd, so every
// byte value appears once).
inline constexpr auto kExPayloadByteTablePlaceholder = [] {
  struct Table {
    uint8_t v[256];
    constexpr uint8_t operator[](unsigned i) const { return v[i]; }
  } t{};
  for (unsigned i = 0; i < 256; ++i) t.v[i] = static_cast<uint8_t>(i * 167u + 0x5Bu);
  return t;
}();
// FLAT files with an "ELNA" section store library names and the payloads of
// image-sequence and emitter items with every byte XORed with this value.
constexpr uint8_t kFlatScrambleBytePlaceholder = 0x5C;
// AFF animations XOR the first 64 bytes of their SWF payload with this key,
// byte i with key byte i % 16.
inline constexpr uint8_t kAffPayloadKeyPlaceholder[16] = {0xC3, 0x1E, 0x77, 0x4A, 0x90, 0x2D, 0xB8, 0x65,
                                                           0x0F, 0xE1, 0x52, 0x9C, 0x3B, 0xD4, 0x86, 0x29};

// Packed data tables ("DD" 1 1). Everything after the 8-byte header is XORed
// with an MT19937 keystream from this seed before it is inflated; the seed of
// real game files is not known here. PLACEHOLDER shared by the reader and the
// test writer.
constexpr uint32_t kGdatScrambleSeedPlaceholder = 0x47444154u;  // placeholder

// GD save containers may XOR their zlib stream with an MT19937 keystream from
// this seed; a reader tells a scrambled stream by its first byte. The seed of
// real game files is not known here. PLACEHOLDER shared by the save writer,
// the save reader and the test fixtures.
constexpr uint32_t kGdSaveScrambleSeedPlaceholder = 0x53415645u;  // placeholder

// Struct files of one media library ("MD" 01 01, size, zlib stream) XOR the
// compressed stream with an MT19937 keystream from this seed; the seed real
// game files use is not known here, so their struct files will not read.
constexpr uint32_t kMdStructScrambleSeedPlaceholder = 0x4D445354u;  // placeholder

// Map files of the map-loader libraries ("MAP\0" and "Map\0"). Everything after
// the four-byte magic is XORed with an MT19937 keystream from this seed, the
// same for both kinds; the seed of real game files is not known here, so they
// will not read until it is. PLACEHOLDER shared by the loader and the test writer.
constexpr uint32_t kMapKeystreamSeedPlaceholder = 0x4D415030u;  // placeholder

// vmFile's scrambled images. Key B XORed with one of two masks (by its lowest
// bit) is the seed word and the first rolling key; after each word i the
// rolling key is the word's plain value, on every kVmFileKeyMixPeriodPlaceholder-th
// index mixed with i times a multiplier and a mask, and on indices one past a
// multiple of kVmFileKeyShiftPeriodPlaceholder rotated left. The values real games use
// are not known here, so their scrambled files will not read until they are.
// PLACEHOLDERS shared by Encode and Decode.
constexpr uint32_t kVmFileSeedMaskEvenPlaceholder = 0x6A09E667u;  // placeholder
constexpr uint32_t kVmFileSeedMaskOddPlaceholder = 0xBB67AE85u;   // placeholder
constexpr uint32_t kVmFileKeyMaskPlaceholder = 0x3C6EF372u;       // placeholder
constexpr uint32_t kVmFileKeyIndexMultiplierPlaceholder = 0x9E3779B1u;  // placeholder
constexpr uint32_t kVmFileKeyMixPeriodPlaceholder = 3;                  // placeholder
constexpr uint32_t kVmFileKeyShiftPeriodPlaceholder = 2;                // placeholder
constexpr uint32_t kVmFileKeyShiftLeftPlaceholder = 7;                  // placeholder

}  // namespace core::format_constants
