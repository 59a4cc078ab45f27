// The EGL display and GLES 3 context, the function table's loading, and GL names.
#include "gl/context.h"

#include "gl/functions.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace gl {

namespace {

// Reading the error also resets it, and a later EGL call replaces it, so this must run before any
// other EGL call once something has failed.
std::string egl_error_text() { return fmt::format("EGL error 0x{:04X}", static_cast<unsigned>(eglGetError())); }

// Matches whole words of a space-separated list. A plain substring search would find
// "EGL_EXT_platform" inside "EGL_EXT_platform_base"; here the character after the match is '_', so
// the search moves on by one character. A null list holds nothing.
bool has_extension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const std::size_t n = std::strlen(name);
  for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
    // The start of the list is tested first, so p[-1] is not read in front of the text.
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// The surfaceless platform's display, initialised; EGL_NO_DISPLAY when the
// implementation lacks that platform or cannot open it.
EGLDisplay surfaceless_display() {
  // Asking without a display gives the client extensions, which are known before any display is
  // opened. The answer is null on implementations that lack such a list, and has_extension takes
  // that as "no".
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  EGLDisplay display = EGL_NO_DISPLAY;
  // The core entry point is preferred, with the EXT one as the fallback. If neither is found,
  // display stays EGL_NO_DISPLAY and the caller turns to the default display.
  if (auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(eglGetProcAddress("eglGetPlatformDisplay"))) {
    display = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  } else if (auto get_ext =
                 reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"))) {
    display = get_ext(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
  if (!eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return display;
}

// The major and minor version of a GL_VERSION text "OpenGL ES M.m ...".
std::pair<int, int> es_version(const char* text) {
  int major = 0, minor = 0;
  // A null or differently worded text gives 0.0, which fails the version test in create(). "OpenGL
  // ES 3.2 Mesa" gives {3, 2}.
  if (text == nullptr || std::strncmp(text, "OpenGL ES ", 10) != 0) return {0, 0};
  const char* p = text + 10;
  while (*p >= '0' && *p <= '9') major = major * 10 + (*p++ - '0');
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') minor = minor * 10 + (*p++ - '0');
  }
  return {major, minor};
}

}  // namespace

// Builds the context in stages and returns an error text at the first one that fails. Until
// m_alive is set, release() does nothing, so the earlier stages have to clean up after themselves;
// after that, dropping ctx on an early return undoes the work.
GlResult<ContextHandle> Context::create() {
  ContextHandle ctx(new Context());
  EGLDisplay display = surfaceless_display();
  ctx->m_surfaceless = display != EGL_NO_DISPLAY;
  if (display == EGL_NO_DISPLAY) {
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
      return std::unexpected(GlError{fmt::format("no EGL display: {}", egl_error_text())});
  }
  ctx->m_display = display;
  if (!eglBindAPI(EGL_OPENGL_ES_API))
    return std::unexpected(GlError{fmt::format("no OpenGL ES on the EGL display: {}", egl_error_text())});

  // Zero asks for no kind of surface at all. It has to be given explicitly, since EGL otherwise
  // assumes a window surface and could reject configurations that serve a surfaceless context.
  const EGLint surface_type = ctx->m_surfaceless ? 0 : EGL_PBUFFER_BIT;
  const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_ES3_BIT,
                                   EGL_SURFACE_TYPE,
                                   surface_type,
                                   EGL_RED_SIZE,
                                   8,
                                   EGL_GREEN_SIZE,
                                   8,
                                   EGL_BLUE_SIZE,
                                   8,
                                   EGL_ALPHA_SIZE,
                                   8,
                                   EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // The call also succeeds when nothing matches, so the count has to be tested as well.
  if (!eglChooseConfig(display, config_attribs, &config, 1, &count) || count < 1)
    return std::unexpected(GlError{fmt::format("no EGL configuration for OpenGL ES 3: {}", egl_error_text())});
  ctx->m_config = config;

  if (!ctx->m_surfaceless) {
    // Without the surfaceless platform the context is made current with a surface, and a single
    // pixel is enough for that.
    const EGLint pbuffer_attribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, pbuffer_attribs);
    if (surface == EGL_NO_SURFACE) return std::unexpected(GlError{fmt::format("no EGL pbuffer: {}", egl_error_text())});
    ctx->m_surface = surface;
  }

  const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
  if (context == EGL_NO_CONTEXT) {
    // The error is read before eglDestroySurface, which would overwrite it. The surface is
    // destroyed by hand because m_alive is not yet set and the destructor would leave it.
    const std::string why = egl_error_text();
    if (ctx->m_surface != nullptr) eglDestroySurface(display, ctx->m_surface);
    ctx->m_surface = nullptr;
    return std::unexpected(GlError{fmt::format("no OpenGL ES 3 context: {}", why)});
  }
  ctx->m_context = context;
  ctx->m_alive.store(true, std::memory_order_release);
  // From here on the destructor (through release) undoes what was made.
  if (!eglMakeCurrent(display, ctx->m_surface, ctx->m_surface, context))
    return std::unexpected(
        GlError{fmt::format("the OpenGL ES 3 context cannot be made current: {}", egl_error_text())});

// For each listed name this looks up the function with "gl" in front, so GetString is loaded from
// "glGetString". The first one missing ends create(), so a context that is handed out has the
// whole table filled.
#define X(name)                                                                                 \
  ctx->m_fn->name = reinterpret_cast<decltype(ctx->m_fn->name)>(eglGetProcAddress("gl" #name)); \
  if (ctx->m_fn->name == nullptr) return std::unexpected(GlError{"missing GL function gl" #name});
  VEXLON_GL_FUNCTIONS(X)
#undef X

  const char* version = reinterpret_cast<const char*>(ctx->m_fn->GetString(GL_VERSION));
  const char* renderer = reinterpret_cast<const char*>(ctx->m_fn->GetString(GL_RENDERER));
  // GL may return null for these texts, and a std::string must not be built from null.
  ctx->m_version = version != nullptr ? version : "";
  ctx->m_renderer = renderer != nullptr ? renderer : "";
  // The request for 3.0 can be met by a later version, so the version actually obtained is read
  // and only its major part is compared.
  if (es_version(version).first < 3)
    return std::unexpected(
        GlError{fmt::format("OpenGL ES 3.0 or later is needed, the context offers \"{}\"", ctx->m_version)});
  GLint max_size = 0;
  ctx->m_fn->GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  ctx->m_max_texture_size = max_size;
  return ctx;
}

// The table is only allocated here; create() fills it once a context is current.
Context::Context() : m_fn(std::make_unique<Functions>()) {}

Context::~Context() { release(); }

// The current context belongs to the calling thread, so this must precede GL calls on whichever
// thread makes them. The first test avoids a needless switch when the context is already current.
bool Context::make_current() {
  if (!alive()) return false;
  if (eglGetCurrentContext() == m_context) return true;
  return eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE;
}

void Context::release() {
  // The exchange lets exactly one caller through, so an explicit release followed by the
  // destructor tears down once. It also covers a context whose creation stopped before m_alive was
  // set.
  if (!m_alive.exchange(false, std::memory_order_acq_rel)) return;
  // EGL puts off destroying a context while it is current, so it is unbound from this thread
  // first.
  if (eglGetCurrentContext() == m_context) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(m_display, m_context);
  if (m_surface != nullptr) eglDestroySurface(m_display, m_surface);
  m_context = nullptr;
  m_surface = nullptr;
  // The objects went with the context: nothing made in it is alive now.
  for (auto& n : m_live) n.store(0);
}

// The counters are read one after the other, so the sum is exact only while no names are being
// made or dropped on another thread.
int64_t Context::live_names() const {
  int64_t total = 0;
  for (const auto& n : m_live) total += n.load();
  return total;
}

// Takes ownership of the id and counts it under its kind. An empty name, with id 0 or no context,
// is not counted, and reset() skips it likewise.
Name::Name(ContextHandle context, NameKind kind, uint32_t id) : m_context(std::move(context)), m_kind(kind), m_id(id) {
  if (m_id != 0 && m_context) m_context->m_live[static_cast<int>(m_kind)].fetch_add(1);
}

// The object only changes hands, so the live count stays the same. The source is left with id 0
// and deletes nothing.
Name::Name(Name&& other) noexcept
    : m_context(std::move(other.m_context)), m_kind(other.m_kind), m_id(std::exchange(other.m_id, 0)) {}

Name& Name::operator=(Name&& other) noexcept {
  // Without this test a self-assignment would delete the object in reset() and then take over an
  // empty name.
  if (this != &other) {
    reset();
    m_context = std::move(other.m_context);
    m_kind = other.m_kind;
    m_id = std::exchange(other.m_id, 0);
  }
  return *this;
}

void Name::reset() {
  // The members are emptied before anything else, so a second reset finds nothing to do. The local
  // handle keeps the context alive until the object is deleted, even if this name held the last
  // reference.
  const uint32_t id = std::exchange(m_id, 0);
  ContextHandle ctx = std::move(m_context);
  m_context.reset();
  if (id == 0 || !ctx) return;
  // A released context took its objects with it: no GL call.
  if (!ctx->alive()) return;
  // This comes after the alive test because release() has already set the counters to zero, and a
  // late name would push them below it.
  ctx->m_live[static_cast<int>(m_kind)].fetch_sub(1);
  if (!ctx->make_current()) return;
  const Functions& f = ctx->fn();
  switch (m_kind) {
    case NameKind::Texture: f.DeleteTextures(1, &id); break;
    case NameKind::Framebuffer: f.DeleteFramebuffers(1, &id); break;
    case NameKind::Renderbuffer: f.DeleteRenderbuffers(1, &id); break;
    case NameKind::Buffer: f.DeleteBuffers(1, &id); break;
    case NameKind::VertexArray: f.DeleteVertexArrays(1, &id); break;
    case NameKind::Program: f.DeleteProgram(id); break;
    case NameKind::Shader: f.DeleteShader(id); break;
  }
}

// The object is created in the given context, which is made current first because GL acts on the
// thread's current one. The returned Name owns the object and deletes it when dropped.
GlResult<Name> make_name(const ContextHandle& context, NameKind kind) {
  if (!context || !context->make_current()) return std::unexpected(GlError{"the GL context is not available"});
  const Functions& f = context->fn();
  GLuint id = 0;
  switch (kind) {
    case NameKind::Texture: f.GenTextures(1, &id); break;
    case NameKind::Framebuffer: f.GenFramebuffers(1, &id); break;
    case NameKind::Renderbuffer: f.GenRenderbuffers(1, &id); break;
    case NameKind::Buffer: f.GenBuffers(1, &id); break;
    case NameKind::VertexArray: f.GenVertexArrays(1, &id); break;
    case NameKind::Program: id = f.CreateProgram(); break;
    case NameKind::Shader: return std::unexpected(GlError{"a shader needs its type: make_shader"});
  }
  // GL uses 0 for "no object", so a zero id is the sign of failure, and the reason has to be
  // fetched separately.
  if (id == 0) return std::unexpected(GlError{fmt::format("GL made no object (GL error 0x{:04X})", f.GetError())});
  return Name(context, kind, id);
}

GlResult<Name> make_shader(const ContextHandle& context, uint32_t type) {
  if (!context || !context->make_current()) return std::unexpected(GlError{"the GL context is not available"});
  const GLuint id = context->fn().CreateShader(type);
  if (id == 0)
    return std::unexpected(GlError{fmt::format("GL made no shader (GL error 0x{:04X})", context->fn().GetError())});
  return Name(context, NameKind::Shader, id);
}

namespace {

// Reads a log in two steps, first its length and then its text. GL counts the closing NUL in the
// length but not in the number written: "bad" reports 4, writes 3, and the string is cut to 3. The
// minimum of 1 gives GL room for the NUL when there is no log.
template <typename GetLength, typename GetLog>
std::string info_log(GetLength get_length, GetLog get_log) {
  GLint length = 0;
  get_length(&length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  GLsizei written = 0;
  get_log(static_cast<GLsizei>(log.size()), &written, log.data());
  log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, static_cast<GLsizei>(log.size()))));
  return log;
}

}  // namespace

std::expected<Name, std::string> compile_shader(const ContextHandle& context, uint32_t type, const std::string& source) {
  auto shader = make_shader(context, type);
  if (!shader) return std::unexpected(shader.error().message);
  const Functions& f = context->fn();
  const char* text = source.c_str();
  // A null length array tells GL that the text ends at its NUL, which c_str() provides.
  f.ShaderSource(shader->id(), 1, &text, nullptr);
  f.CompileShader(shader->id());
  GLint ok = 0;
  f.GetShaderiv(shader->id(), GL_COMPILE_STATUS, &ok);
  // On success ownership moves to the caller. On failure the shader is deleted when the local Name
  // goes out of scope, after its log has been read.
  if (ok) return std::move(*shader);
  std::string log = shader_log(f, shader->id());
  while (!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
  return std::unexpected(std::move(log));
}

// Links both shaders into the program and uses them up: the two names are empty afterwards,
// whether or not the link worked. The program stays with the caller in both cases.
std::optional<std::string> link_shaders(const Functions& f, uint32_t program, Name& vertex, Name& fragment,
                                        std::span<const std::string_view> attribute_names) {
  f.AttachShader(program, vertex.id());
  f.AttachShader(program, fragment.id());
  // A name's position in the span becomes its attribute location. The binding takes effect only at
  // the next link, so it must come before LinkProgram. The copy into a std::string supplies the
  // closing NUL that a string_view may lack.
  for (std::size_t i = 0; i < attribute_names.size(); ++i)
    f.BindAttribLocation(program, static_cast<GLuint>(i), std::string(attribute_names[i]).c_str());
  f.LinkProgram(program);
  // A shader that is still attached is only marked for deletion, so detaching first lets the
  // resets below free it at once.
  f.DetachShader(program, vertex.id());
  f.DetachShader(program, fragment.id());
  vertex.reset();
  fragment.reset();
  GLint ok = GL_FALSE;
  f.GetProgramiv(program, GL_LINK_STATUS, &ok);
  // No value means success. A failed link with an empty log still returns a string, so callers
  // must test for a value and not for text.
  if (ok == GL_TRUE) return std::nullopt;
  return program_log(f, program);
}

std::string shader_log(const Functions& f, uint32_t shader) {
  return info_log([&](GLint* length) { f.GetShaderiv(shader, GL_INFO_LOG_LENGTH, length); },
                  [&](GLsizei size, GLsizei* written, char* out) { f.GetShaderInfoLog(shader, size, written, out); });
}

// This still works after link_shaders has dropped the shaders, because the link log belongs to the
// program.
std::string program_log(const Functions& f, uint32_t program) {
  return info_log([&](GLint* length) { f.GetProgramiv(program, GL_INFO_LOG_LENGTH, length); },
                  [&](GLsizei size, GLsizei* written, char* out) { f.GetProgramInfoLog(program, size, written, out); });
}

}  // namespace gl
