// A stand-in for a game executable: a settings class whose seventh and eighth
// virtual functions return the screen size, built for 32-bit Windows so the
// executable scanner sees the compiler's own type descriptors and tables.
// getter_game.exe was built from this file with:
//   clang --target=i686-pc-windows-msvc -O2 -fno-exceptions -c getter_game.cpp -o getter_game.obj
//   lld-link /nodefaultlib /entry:entry /subsystem:console /out:getter_game.exe getter_game.obj
inline void* operator new(decltype(sizeof 0), void* p) noexcept { return p; }
void operator delete(void*) noexcept {}

namespace startup {
class CIniFile {
 public:
  virtual ~CIniFile() {}
  virtual int frame_rate() { return 60; }
  virtual int colour_depth() { return 32; }
  virtual int flags() { return 0; }
  virtual int sound_rate() { return 44100; }
  virtual int sound_bits() { return 16; }
  virtual int width() { return 1024; }
  virtual int height() { return 768; }
  virtual int fullscreen() { return 0; }
};
}  // namespace startup

// type_info's table has no definition without the runtime library; the type
// descriptors only store its address.
extern "C" const void* type_info_vftable[2] __asm__("??_7type_info@@6B@") = {nullptr, nullptr};

startup::CIniFile* volatile g_settings;
static startup::CIniFile* make_settings() {
  static char storage[sizeof(startup::CIniFile)];
  return new (storage) startup::CIniFile();
}

extern "C" int entry() {
  g_settings = make_settings();
  return g_settings->width() + g_settings->height();
}
