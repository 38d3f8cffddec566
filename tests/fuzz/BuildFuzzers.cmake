# Builds the clang fuzz targets (cmake -P, run by the main build): with the
# parallel jobs CMAKE_BUILD_PARALLEL_LEVEL asks for, as the main build takes
# them, else with DEFAULT_JOBS.
#   -DBINARY_DIR=<the fuzz build folder> -DDEFAULT_JOBS=<jobs>
set(jobs "${DEFAULT_JOBS}")
if(NOT "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" STREQUAL "")
  set(jobs "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" -j "${jobs}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The fuzz targets' build failed (${result})")
endif()
