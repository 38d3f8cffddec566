# Shared compile settings and the two helpers every folder uses: one static
# library per source folder, one GoogleTest executable per library.

# Compiling a folder's sources a few at a time through one generated file
# parses the shared headers (the standard library, GoogleTest, Eigen) once per
# group instead of once per file: about half the compile time of a clean
# build. The presets turn it on; a hand-made build for editing leaves it off,
# so that a change recompiles one file.
option(QUORVEX_UNITY_BUILD "Compile each target's sources in groups" OFF)
set(QUORVEX_UNITY_BUILD_BATCH 6 CACHE STRING "Sources per group when QUORVEX_UNITY_BUILD is on (0: the whole target)")

function(quorvex_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    # The engine's floating-point evaluation order is fixed; no fused multiply-adds.
    -ffp-contract=off)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports impossible memcpy overlaps inside std::string at -O3 (GCC bug 105651).
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QUORVEX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  if(QUORVEX_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVEX_UNITY_BUILD_BATCH})
  endif()
endfunction()

# quorvex_library(<target> [DEPS <libs>...])
# Builds every .cpp of the calling folder into one static library.
function(quorvex_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT sources)
    # A folder whose first sources have not landed yet.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  quorvex_compile_options(${target})
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# quorvex_test(<target> [DEPS <libs>...])
# Builds every .cpp of the calling test folder into one GoogleTest executable.
function(quorvex_test target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  quorvex_compile_options(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # gtest_discover_tests hands every property value on as list elements, so a
  # value that is itself a list ("A=1;B=2") would be split and its second
  # variable lost: each property here carries one variable.
  # A parameterised case is named by its suite's name generator; the printed
  # parameter CMake would add to the name ("# GetParam() = ...") may be a
  # pointer's bytes, which change from build to build.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QUORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "QUORVEX_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
endfunction()
