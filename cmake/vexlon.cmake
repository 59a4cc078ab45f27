# Helpers shared by every area's CMakeLists.

# vexlon_area(NAME area DEPS ...): one static library from every .cpp below the
# area's folder, with include paths rooted at the source root.
function(vexlon_area)
  cmake_parse_arguments(A "" "NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(vexlon_${A_NAME} STATIC ${sources})
  target_include_directories(vexlon_${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vexlon_${A_NAME} PUBLIC ${A_DEPS})
endfunction()
