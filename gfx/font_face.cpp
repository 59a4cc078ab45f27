// Outline fonts read by FreeType, and loading faces from bytes and files.
#include "gfx/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <fmt/core.h>

#include "core/file.h"

namespace gfx::font {

namespace {

// SharedFont keeps its FreeType handles as void pointers, so its methods come through this cast
// before each FreeType call.
FT_Face face_of(void* p) { return static_cast<FT_Face>(p); }

// FT_Error_String gives null when FreeType was built without its message table; error 2 then reads
// "error 2".
std::string ft_error_text(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text ? std::string(text) : fmt::format("error {}", error);
}

// Callbacks for FT_Outline_Decompose, which hands back the user pointer given to it, here a
// Decomposer whose out must outlive the walk. Each callback returns 0 because any other value
// stops the walk with an error.
struct Decomposer {
  std::vector<Segment>* out;
  static Segment seg(Segment::Kind k, std::initializer_list<const FT_Vector*> pts) {
    Segment s;
    s.kind = k;
    std::size_t i = 0;
    // Points fill p in call order, controls before the end point, and p has room for the three of
    // a cubic. A conic from c to t gives p[0]=c and p[1]=t, with p[2] left at zero.
    for (const FT_Vector* v : pts) s.p[i++] = {static_cast<float>(v->x), static_cast<float>(v->y)};
    return s;
  }
  static int move_to(const FT_Vector* to, void* user) {
    static_cast<Decomposer*>(user)->out->push_back(seg(Segment::Kind::Move, {to}));
    return 0;
  }
  static int line_to(const FT_Vector* to, void* user) {
    static_cast<Decomposer*>(user)->out->push_back(seg(Segment::Kind::Line, {to}));
    return 0;
  }
  static int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<Decomposer*>(user)->out->push_back(seg(Segment::Kind::Quad, {c, to}));
    return 0;
  }
  static int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<Decomposer*>(user)->out->push_back(seg(Segment::Kind::Cubic, {c1, c2, to}));
    return 0;
  }
};

// The script flags from a glyph-id lookup; the later Cyrillic letters are not
// asked once one is missing.
template <typename GlyphId>
ScriptCoverage script_coverage(GlyphId glyph_id) {
  // Glyph id 0 is the missing glyph, so a nonzero id means the font maps the character. A font
  // with U+042F and U+044F but not U+0451 does not count as Cyrillic.
  return {glyph_id(0xAC00) != 0, glyph_id(0x042F) != 0 && glyph_id(0x044F) != 0 && glyph_id(0x0451) != 0};
}

// FreeType's reads of a file stream, from the descriptor (which the caller's
// ReadFile owns). A count of 0 is a seek: 0 when the offset is in the file.
unsigned long read_stream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  // The end itself is a valid position: with a size of 100, a seek to 100 gives 0 and one to 101
  // gives 1.
  if (count == 0) return offset > stream->size ? 1 : 0;
  const int fd = static_cast<int>(stream->descriptor.value);
  unsigned long done = 0;
  // pread may return fewer bytes than asked, so the loop goes on from offset + done. An
  // interrupted call is retried; end of file or another error ends the loop, and the short count
  // returned tells FreeType that the read failed.
  while (done < count) {
    const ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<unsigned long>(n);
  }
  return done;
}

}  // namespace

// Surrogates are code points but not characters: 0xD7FF and 0xE000 pass, while 0xD800 to 0xDFFF
// and 0x110000 upwards do not.
bool is_scalar_value(uint32_t code) { return code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF); }

GfxResult<std::shared_ptr<SharedFont>> SharedFont::create(core::file::HeldBytes bytes, uint32_t face_index) {
  // The object exists before FreeType is set up, so that each early return below releases through
  // the destructor whatever was already stored. The private constructor rules out make_shared.
  std::shared_ptr<SharedFont> font(new SharedFont());
  // The bytes move in before the face is opened because FT_New_Memory_Face copies nothing and
  // keeps pointing into them.
  font->m_bytes = std::move(bytes);
  FT_Library lib = nullptr;
  if (FT_Error e = FT_Init_FreeType(&lib))
    return std::unexpected(GfxError::of(GfxError::Kind::Font, "freetype: " + ft_error_text(e)));
  font->m_library = lib;
  FT_Face face = nullptr;
  // FreeType reads the bits above the low 16 of a face index as a named instance of a variable
  // font, so 65536 would not mean face 65536. Such an index is refused instead.
  if (face_index > 0xFFFF)
    return std::unexpected(GfxError::of(GfxError::Kind::Font, "freetype: face index out of range"));
  if (font->m_bytes.size() > kMaxFontFileBytes)
    return std::unexpected(GfxError::of(GfxError::Kind::Font, "font file too large"));
  if (FT_Error e = FT_New_Memory_Face(lib, font->m_bytes.data(), static_cast<FT_Long>(font->m_bytes.size()),
                                      static_cast<FT_Long>(face_index), &face))
    return std::unexpected(GfxError::of(GfxError::Kind::Font, "freetype: " + ft_error_text(e)));
  font->m_face = face;
  // Later FT_Get_Char_Index calls look codes up in the selected map, so a font without a Unicode
  // one is refused here.
  if (face->num_charmaps <= 0 || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
    return std::unexpected(GfxError::of(GfxError::Kind::Font, "font lacks Unicode cmap table"));
  if (face->units_per_EM > 0) font->m_units_per_em = face->units_per_EM;
  font->m_has_kerning = FT_HAS_KERNING(face);
  return font;
}

SharedFont::~SharedFont() {
  // The face goes before its library, since FT_Done_FreeType also destroys the faces still open in
  // it. The bytes, being a member, are released only after this body. Either handle is null when
  // create stopped early.
  if (m_face) FT_Done_Face(face_of(m_face));
  if (m_library) FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

uint32_t SharedFont::glyph_id(uint32_t code) const {
  std::lock_guard lock(m_mutex);
  return FT_Get_Char_Index(face_of(m_face), code);
}

int32_t SharedFont::advance(uint32_t glyph) const {
  std::lock_guard lock(m_mutex);
  FT_Fixed adv = 0;
  // With FT_LOAD_NO_SCALE the advance comes in font units and not as 16.16 fixed point, so it
  // needs no shift: 1000 units come back as 1000.
  if (FT_Get_Advance(face_of(m_face), glyph, FT_LOAD_NO_SCALE, &adv) != 0) return 0;
  return static_cast<int32_t>(adv);
}

int32_t SharedFont::kerning(uint32_t left, uint32_t right) const {
  // The flag is set once in create and never changes, so it can be read before taking the lock.
  if (!m_has_kerning) return 0;
  std::lock_guard lock(m_mutex);
  FT_Vector k{0, 0};
  if (FT_Get_Kerning(face_of(m_face), left, right, FT_KERNING_UNSCALED, &k) != 0) return 0;
  return static_cast<int32_t>(k.x);
}

namespace {

// The glyph's outline in font units: its box, and with `segments` its
// contours too. The face's lock is held by the caller.
std::optional<GlyphOutline> load_outline(FT_Face face, uint32_t glyph, bool segments) {
  // Without scaling, the points stay in font units and no pixel size has to be set on the face.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) return std::nullopt;
  GlyphOutline out;
  FT_BBox box;
  // This is the box of all points, control points included, so it encloses the curves but can be
  // larger than their exact extent.
  FT_Outline_Get_CBox(&face->glyph->outline, &box);
  out.x_min = static_cast<int32_t>(box.xMin);
  out.y_min = static_cast<int32_t>(box.yMin);
  out.x_max = static_cast<int32_t>(box.xMax);
  out.y_max = static_cast<int32_t>(box.yMax);
  if (!segments) return out;
  Decomposer d{&out.segments};
  // Zeroed funcs leave shift and delta at 0, so the points reach the callbacks unchanged.
  FT_Outline_Funcs funcs{};
  funcs.move_to = &Decomposer::move_to;
  funcs.line_to = &Decomposer::line_to;
  funcs.conic_to = &Decomposer::conic_to;
  funcs.cubic_to = &Decomposer::cubic_to;
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<GlyphOutline> SharedFont::outline(uint32_t glyph) const {
  // The lock covers the whole load and walk, because another query could replace the face's single
  // glyph slot in between.
  std::lock_guard lock(m_mutex);
  return load_outline(face_of(m_face), glyph, true);
}

std::optional<GlyphOutline> SharedFont::outline_box(uint32_t glyph) const {
  std::lock_guard lock(m_mutex);
  return load_outline(face_of(m_face), glyph, false);
}

// The order matters: an empty face answers false before the pointer is used, and a surrogate or
// out-of-range code never reaches FreeType.
bool FontFace::has_glyph(uint32_t code) const { return font && is_scalar_value(code) && font->glyph_id(code) != 0; }

std::pair<std::string, uint32_t> split_face_index(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  // A colon at either end leaves no path or no number, so ":2" and "a.ttc:" stay whole. With
  // "a:1:2" the last colon decides, giving path "a:1" and face 2.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= name.size()) return {std::string(name), 0};
  const std::string_view digits = name.substr(colon + 1);
  for (char c : digits)
    if (c < '0' || c > '9') return {std::string(name), 0};
  uint32_t index = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // Digits that overflow 32 bits, as in "a.ttc:4294967296", make the entire string the path with
  // face 0.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return {std::string(name), 0};
  return {std::string(name.substr(0, colon)), index};
}

GfxResult<FontFace> load_face(std::vector<uint8_t> bytes, uint32_t face_index) {
  return load_face(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), face_index);
}

GfxResult<FontFace> load_face(core::file::HeldBytes bytes, uint32_t face_index) {
  auto font = SharedFont::create(std::move(bytes), face_index);
  if (!font) return std::unexpected(font.error());
  FontFace face;
  face.font = std::move(*font);
  // The flags are worked out once at load and stored, so later script checks need neither the lock
  // nor a lookup.
  const ScriptCoverage scripts = script_coverage([&](uint32_t code) { return face.font->glyph_id(code); });
  face.has_hangul = scripts.hangul;
  face.has_cyrillic = scripts.cyrillic;
  return face;
}

GfxResult<FontFace> load_face_file(std::string_view spec) {
  const auto [path, index] = split_face_index(spec);
  // Only a regular file opens, without waiting on a named pipe.
  auto file = core::file::ReadFile::open(path);
  if (!file) return std::unexpected(GfxError::of(GfxError::Kind::Io, file.error().text));
  // Checked before hold, so an oversized file is refused without reading its contents; create
  // repeats the check for bytes that arrive by another way.
  if (file->size() > kMaxFontFileBytes)
    return std::unexpected(GfxError::of(GfxError::Kind::Font, "font file too large"));
  auto bytes = file->hold(kReadWholeFontBytes, kMaxFontFileBytes);
  if (!bytes) return std::unexpected(GfxError::of(GfxError::Kind::Io, bytes.error().text + ": " + path));
  return load_face(std::move(*bytes), index);
}

std::optional<ScriptCoverage> file_script_coverage(const std::filesystem::path& path, uint32_t face_index) {
  // Only a regular file opens, without waiting on a named pipe.
  auto file = core::file::ReadFile::open(path);
  if (!file || face_index > 0xFFFF) return std::nullopt;
  // Each call has its own library and face, shared with no other thread, so no lock is taken.
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return std::nullopt;
  // The stream record and the open file stay in this scope until the face is closed, as FreeType
  // reads through both on demand.
  FT_StreamRec stream{};
  stream.size = static_cast<unsigned long>(file->size());
  stream.descriptor.value = file->fd();
  stream.read = &read_stream;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &stream;
  // Stays empty when the file is no font or has no Unicode map; a font that has the map but
  // neither script gives a value with both flags false.
  std::optional<ScriptCoverage> out;
  FT_Face face = nullptr;
  if (FT_Open_Face(lib, &args, static_cast<FT_Long>(face_index), &face) == 0) {
    if (face->num_charmaps > 0 && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0)
      out = script_coverage([&](uint32_t code) { return FT_Get_Char_Index(face, code); });
    FT_Done_Face(face);
  }
  // Reached whether or not the face opened, so the library is released on both paths.
  FT_Done_FreeType(lib);
  return out;
}

}  // namespace gfx::font
