// Lua chunk timing through lua5.4 -e.
#include "testing/lua_timer.h"

#include <cstdio>
#include <cstdlib>

namespace testing_support {

double lua_chunk_ms(const std::string& chunk) {
  const std::string cmd = "lua5.4 -e 'local t0=os.clock() " + chunk + " print((os.clock()-t0)*1000)' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[128] = {};
  const bool ok = std::fgets(buf, sizeof buf, p) != nullptr;
  ::pclose(p);
  return ok ? std::atof(buf) : -1;
}

}  // namespace testing_support
