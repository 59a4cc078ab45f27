# Helpers shared by every area's CMakeLists.

# vexlon_area(NAME area DEPS ... [STANDALONE files...]): one static library from
# every .cpp below the area's folder, with include paths rooted at the source
# root. The files compile in batches of eight, so each batch parses the shared
# headers once; the STANDALONE ones (paths below the area's folder) compile on
# their own. A batch puts its files' anonymous namespaces together: a file whose
# file-local names repeat a neighbour's, or that defines macros or
# using-directives at file scope, is listed STANDALONE.
function(vexlon_area)
  cmake_parse_arguments(A "" "NAME" "DEPS;STANDALONE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(vexlon_${A_NAME} STATIC ${sources})
  target_include_directories(vexlon_${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vexlon_${A_NAME} PUBLIC ${A_DEPS})
  if(VEXLON_UNITY_LIBRARIES)
    set_target_properties(vexlon_${A_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    foreach(file IN LISTS A_STANDALONE)
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        message(FATAL_ERROR "vexlon_area(${A_NAME}): no file ${file} to compile on its own")
      endif()
      set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
  # A precompiled header is only valid at the level it was made with, so each
  # mix of level and headers has its own, shared by the areas that use it.
  set(pch_kind plain)
  set(pch_headers ${VEXLON_LIBRARY_PCH})
  if(A_NAME IN_LIST VEXLON_SCRIPT_LIBRARY_AREAS)
    set(pch_kind script)
    list(APPEND pch_headers ${VEXLON_SCRIPT_LIBRARY_PCH})
  endif()
  if(VEXLON_SANITIZE AND A_NAME IN_LIST VEXLON_UNOPTIMISED_AREAS)
    target_compile_options(vexlon_${A_NAME} PRIVATE -O0)
    string(APPEND pch_kind _unoptimised)
  endif()
  vexlon_share_pch(vexlon_${A_NAME} VEXLON_PCH_OWNER_${pch_kind} ${pch_headers})
endfunction()

# In the sanitized build these areas compile without optimisation. They are the
# glue between the script and the engine, the game families' libraries, the
# save formats and the translation layer: at -O1 they cost close to half as
# much again to compile, while the tests spend their time in the VM, the codecs
# and the drawing, which stay optimised. The tests' fixture writers stay at -O1:
# the VM's tests build large scripts with them.
set(VEXLON_UNOPTIMISED_AREAS libs_core libs_data libs_sprite libs_media libs_parts libs_graph libs_legacy libs_crestor
  libs_dungeon hll save translation translation_sync debugger engine plugin config)

# The script libraries and what joins them to the engine all include the
# shared engine state, whose headers reach most of the engine: parsed once
# for these areas instead of once per file.
set(VEXLON_SCRIPT_LIBRARY_AREAS libs_core libs_data libs_sprite libs_media libs_parts libs_graph libs_crestor
  libs_dungeon libs_legacy engine plugin)
set(VEXLON_SCRIPT_LIBRARY_PCH <hll/state.h> <hll/args.h> <hll/registry.h> <vm/vm.h> <vm/heap.h>)

# The standard and outside headers most of the engine's files include, parsed
# once per build instead of once per file. Every area compiles with the same
# flags, so the first one precompiles them and the rest reuse its result.
set(VEXLON_LIBRARY_PCH
  <algorithm> <array> <atomic> <bit> <chrono> <cmath> <cstdint> <cstring> <expected>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <span> <string>
  <string_view> <system_error> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

# vexlon_share_pch(target owner-property headers...): the first target to ask
# precompiles the headers; later ones reuse it.
function(vexlon_share_pch target owner_property)
  if(NOT VEXLON_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY ${owner_property})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY ${owner_property} ${target})
  endif()
endfunction()

# vexlon_fixed_address_executables(): every program below the source root links
# at a fixed address. Only the libraries go into the plug-in's shared library
# and need position independence; a position-independent program pays for it
# at every start, when the loader fixes up each pointer in its data. The
# sanitized test programs are large and start thousands of times a run.
function(vexlon_fixed_address_executables)
  include(CheckPIESupported)
  check_pie_supported(OUTPUT_VARIABLE pie_check_output LANGUAGES C CXX)
  if(NOT CMAKE_CXX_LINK_NO_PIE_SUPPORTED)
    message(STATUS "The linker cannot link programs at a fixed address; they stay position-independent")
    return()
  endif()
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
endfunction()
