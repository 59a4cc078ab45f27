// PeBuilder: writes minimal 32-bit Windows executables for the tests of the
// executable scanner, with helpers that plant each pattern the scanner knows:
// classes with constant getters and their type descriptors, constructor stores,
// and screen setup calls.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace testing_support {

class PeBuilder {
 public:
  static constexpr uint32_t kImageBase = 0x400000;
  static constexpr uint32_t kCodeRva = 0x1000;
  static constexpr uint32_t kDataRva = 0x100000;

  // Appends bytes to the code or the data section; answers their address.
  uint32_t code(std::span<const uint8_t> bytes);
  uint32_t data(std::span<const uint8_t> bytes);
  uint32_t next_code_address() const { return kImageBase + kCodeRva + static_cast<uint32_t>(m_code.size()); }
  uint32_t next_data_address() const { return kImageBase + kDataRva + static_cast<uint32_t>(m_data.size()); }

  // A function that returns a constant: mov eax, value; ret.
  uint32_t add_getter(uint32_t value);
  // A virtual-function table of nine slots whose slots 6 and 7 return the
  // width and the height; answers the table's address. With type info, the
  // settings class's type descriptor and locator come before it, as the
  // compiler lays them out.
  uint32_t add_getter_class(uint32_t width, uint32_t height, bool with_type_info = true);
  // The constructor's four stores through one base register (ModRM byte m).
  void add_constructor_stores(uint8_t modrm, uint32_t table, uint32_t width, uint32_t height);
  // push height; push width; then, after gap bytes, a call to a routine that
  // pushes 4, 15, 32 and 33 (the last left out when complete is false).
  void add_setup_call(uint32_t width, uint32_t height, uint32_t gap = 0, bool complete = true);

  // The file. magic 0x20B writes a 64-bit optional header magic.
  std::vector<uint8_t> build(uint16_t magic = 0x10B) const;

 private:
  std::vector<uint8_t> m_code;
  std::vector<uint8_t> m_data;
};

}  // namespace testing_support
