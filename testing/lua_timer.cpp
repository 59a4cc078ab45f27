// Lua chunk timing through lua5.4 -e.
#include "testing/lua_timer.h"
#include "testing/command.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {

// Times a chunk by wrapping it in os.clock calls on a shell command line and parsing what it
// prints. The chunk sits inside single quotes, so it must contain none, and it must print nothing
// itself.
double lua_chunk_ms(const std::string& chunk) {
  const std::string cmd = "lua5.4 -e 'local t0=os.clock() " + chunk + " print((os.clock()-t0)*1000)' 2>/dev/null";
  const CommandResult lua = run_command(cmd);
  return lua.out.empty() ? -1 : std::atof(lua.out.c_str());
}

void pin_to_one_cpu() {
  // The static's initialiser runs once per process, so a failed attempt is not repeated.
  static const bool pinned = [] {
    const int cpu = ::sched_getcpu();
    if (cpu < 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
  }();
  (void)pinned;
}

double lua_chunk_best_ms(const std::string& chunk, int runs) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const double t = lua_chunk_ms(chunk);
    // Failed runs are passed over: 5, -1 and 4 give 4.
    if (t >= 0 && (best < 0 || t < best)) best = t;
  }
  return best;
}

}  // namespace testing_support
