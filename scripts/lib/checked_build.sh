# Sourced by scripts/test and scripts/fuzz: the one instrumented build that the
# unit tests and the fuzz targets share, and the ThreadSanitizer build.
#
# Both use clang 16 with line tables only. In the first the code under test is
# at -O1 (the test programs themselves compile at -O0, see tests/CMakeLists.txt):
# the sanitized tests run several times faster than unoptimised code while the
# whole build costs less than a debug build with full debug information.

# A clean clone in another folder hits the same compiler cache: paths below the
# source root are cached relative to it and the build folder is left out of
# the key.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Files that use a precompiled header are cached too.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

checked_build=${VEXLON_BUILD_DIR:-build/check}
tsan_build=${VEXLON_TSAN_BUILD_DIR:-build/tsan}
build_jobs=${VEXLON_JOBS:-$(nproc)}

# lld links the many sanitized programs several times faster than the default linker.
linker_flags=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)

checked_flags=(-G Ninja -DCMAKE_BUILD_TYPE=Debug
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only")

# configure_checked: AddressSanitizer, UndefinedBehaviorSanitizer, the tests and the fuzz targets.
configure_checked() {
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$checked_build" "${checked_flags[@]}" "${linker_flags[@]}" \
    -DVEXLON_SANITIZE=ON -DVEXLON_FUZZ=ON -DVEXLON_TESTS=ON >/dev/null
}

# configure_tsan: ThreadSanitizer over the test files whose tests start threads.
# Few tests run there, so the whole build compiles at -O0: half the compile
# time of -O1 for a slower run of those few.
configure_tsan() {
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -gline-tables-only" "-DCMAKE_C_FLAGS_DEBUG=-O0 -gline-tables-only" \
    "${linker_flags[@]}" -DVEXLON_TSAN=ON -DVEXLON_TESTS=ON >/dev/null
}
