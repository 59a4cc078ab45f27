// Minimal PE32 images for the executable scanner's tests.
#include "testing/pe_writer.h"

#include <cstring>

namespace testing_support {

namespace {

void put_u16(std::vector<uint8_t>& out, std::size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void push_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void align(std::vector<uint8_t>& out, std::size_t to, uint8_t fill) {
  while (out.size() % to) out.push_back(fill);
}

constexpr std::size_t kFileAlign = 0x200;
constexpr uint32_t kExecutable = 0x60000020;  // code, execute, read
constexpr uint32_t kReadOnlyData = 0x40000040;

}  // namespace

uint32_t PeBuilder::code(std::span<const uint8_t> bytes) {
  uint32_t at = next_code_address();
  m_code.insert(m_code.end(), bytes.begin(), bytes.end());
  return at;
}

uint32_t PeBuilder::data(std::span<const uint8_t> bytes) {
  uint32_t at = next_data_address();
  m_data.insert(m_data.end(), bytes.begin(), bytes.end());
  return at;
}

uint32_t PeBuilder::add_getter(uint32_t value) {
  std::vector<uint8_t> f = {0xB8};
  push_u32(f, value);
  f.push_back(0xC3);
  f.push_back(0xCC);  // padding between functions, as compilers leave it
  return code(f);
}

uint32_t PeBuilder::add_getter_class(uint32_t width, uint32_t height, bool with_type_info) {
  std::vector<uint32_t> slots;
  for (int i = 0; i < 6; ++i) slots.push_back(add_getter(static_cast<uint32_t>(i)));
  slots.push_back(add_getter(width));
  slots.push_back(add_getter(height));
  slots.push_back(add_getter(0));
  align(m_data, 4, 0);
  uint32_t locator = 0;
  if (with_type_info) {
    std::vector<uint8_t> td(8, 0);
    const char name[] = ".?AVCIniFile@startup@@";
    td.insert(td.end(), name, name + sizeof name);  // with its zero byte
    align(td, 4, 0);
    uint32_t td_address = data(td);
    std::vector<uint8_t> col;
    push_u32(col, 0);
    push_u32(col, 0);
    push_u32(col, 0);
    push_u32(col, td_address);
    push_u32(col, 0);
    locator = data(col);
  }
  std::vector<uint8_t> table;
  push_u32(table, locator);
  for (uint32_t s : slots) push_u32(table, s);
  return data(table) + 4;
}

void PeBuilder::add_constructor_stores(uint8_t modrm, uint32_t table, uint32_t width, uint32_t height) {
  const uint8_t n = static_cast<uint8_t>(modrm + 0x40);
  std::vector<uint8_t> f = {0xC7, modrm};
  push_u32(f, table);
  f.insert(f.end(), {0xC7, n, 0x04});
  push_u32(f, 1);
  f.insert(f.end(), {0xC7, n, 0x08});
  push_u32(f, width);
  f.insert(f.end(), {0xC7, n, 0x0C});
  push_u32(f, height);
  f.insert(f.end(), {0x8B, 0xC1, 0xC3, 0xCC, 0xCC, 0xCC});  // mov eax, ecx; ret; padding
  code(f);
}

void PeBuilder::add_setup_call(uint32_t width, uint32_t height, uint32_t gap, bool complete) {
  std::vector<uint8_t> f = {0x68};
  push_u32(f, height);
  f.push_back(0x68);
  push_u32(f, width);
  f.insert(f.end(), gap, 0x90);
  f.push_back(0xE8);
  push_u32(f, 1);  // skips the ret below to the routine
  f.push_back(0xC3);
  f.insert(f.end(), {0x6A, 0x04, 0x6A, 0x0F, 0x6A, 0x20});
  if (complete) f.insert(f.end(), {0x6A, 0x21});
  f.insert(f.end(), {0xC3, 0xCC, 0xCC});
  code(f);
}

std::vector<uint8_t> PeBuilder::build(uint16_t magic) const {
  std::vector<uint8_t> out(kFileAlign, 0);
  out[0] = 'M';
  out[1] = 'Z';
  const std::size_t pe = 0x40;
  put_u32(out, 0x3C, pe);
  std::memcpy(&out[pe], "PE\0\0", 4);
  put_u16(out, pe + 4, 0x14C);  // i386
  put_u16(out, pe + 6, 2);      // sections
  const uint16_t optional_size = 0xE0;
  put_u16(out, pe + 20, optional_size);
  put_u16(out, pe + 22, 0x0102);
  put_u16(out, pe + 24, magic);
  put_u32(out, pe + 24 + 16, kCodeRva);  // entry point
  put_u32(out, pe + 52, kImageBase);

  std::vector<uint8_t> code_bytes = m_code, data_bytes = m_data;
  align(code_bytes, kFileAlign, 0xCC);
  align(data_bytes, kFileAlign, 0);
  struct Header {
    const char* name;
    uint32_t rva;
    const std::vector<uint8_t>& bytes;
    uint32_t characteristics;
  };
  const Header headers[] = {{".text", kCodeRva, code_bytes, kExecutable},
                            {".rdata", kDataRva, data_bytes, kReadOnlyData}};
  std::size_t raw = kFileAlign;
  for (int i = 0; i < 2; ++i) {
    std::size_t h = pe + 24 + optional_size + 40 * static_cast<std::size_t>(i);
    std::memcpy(&out[h], headers[i].name, std::strlen(headers[i].name));
    put_u32(out, h + 8, static_cast<uint32_t>(headers[i].bytes.size()));
    put_u32(out, h + 12, headers[i].rva);
    put_u32(out, h + 16, static_cast<uint32_t>(headers[i].bytes.size()));
    put_u32(out, h + 20, static_cast<uint32_t>(raw));
    put_u32(out, h + 36, headers[i].characteristics);
    raw += headers[i].bytes.size();
  }
  out.insert(out.end(), code_bytes.begin(), code_bytes.end());
  out.insert(out.end(), data_bytes.begin(), data_bytes.end());
  return out;
}

}  // namespace testing_support
