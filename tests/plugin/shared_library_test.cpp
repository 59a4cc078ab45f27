// The shared library the host loads: exactly three exported symbols, the
// table export behaves, and the host header compiles as plain C11.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "plugin/android_plugin_host.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace shared_library_test {

namespace {

TEST(SharedLibrary, ExportsExactlyTheThreeEntryPoints) {
  const auto nm = testing_support::run_command(std::string("nm -D --defined-only ") + VEXLON_PLUGIN_SO);
  ASSERT_TRUE(nm.ok()) << nm.out;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"pd_android_copy_recent_line_source_v1", "pd_android_copy_text_layout_v1",
                                          "pd_android_engine_plugin_v1"}));
}

TEST(SharedLibrary, TableExportGivesOneConstantPointer) {
  void* so = dlopen(VEXLON_PLUGIN_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << dlerror();
  // Called through its own type, as a host calls it.
  auto table = reinterpret_cast<PluginTableFn>(dlsym(so, PLUGIN_TABLE_SYMBOL));
  ASSERT_NE(table, nullptr);
  const void* first = table();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(table(), first);
  EXPECT_EQ(*static_cast<const uint64_t*>(first), 2u) << "table version";
  // Internal names stay hidden.
  EXPECT_EQ(dlsym(so, "pdvexlon_create"), nullptr);
  dlclose(so);
}

TEST(SharedLibrary, HostHeaderCompilesAsPlainC11) {
  testing_support::TempDir dir;
  const std::string source = std::string(VEXLON_SOURCE_DIR) + "/tests/plugin/header_check.c";
  const std::string object = (dir.path() / "header_check.o").string();
  const auto gcc =
      testing_support::run_command("gcc -std=c11 -Wall -Wextra -Werror -pedantic -I " + std::string(VEXLON_SOURCE_DIR) +
                                   " -c " + source + " -o " + object + " 2>&1");
  EXPECT_TRUE(gcc.ok()) << gcc.out;
}

}  // namespace

}  // namespace shared_library_test
