# A test program copied out of its build, run by hand from / without CTest's
# QUORVEX_BINARY_DIR and QUORVEX_SOURCE_DIR: its tests that need the build's
# files fail with the sentence that says why, and the program exits with
# status 1, never by a signal. Twice: copied out of every build (no build
# folder found above it), and into a build folder of these sources that holds
# no bundle (the missing file named).
# -DPROGRAM=<test program> -DFILTER=<gtest filter> -DSOURCE_DIR=<the sources>
# -DMISSING=<the start of the sentence that names the missing file, before a space and its path>
# -DMISSING_PATH=<that file's path inside the build folder>

unset(ENV{QUORVEX_BINARY_DIR})
unset(ENV{QUORVEX_SOURCE_DIR})

set(temp "$ENV{TMPDIR}")
if(temp STREQUAL "")
  set(temp "/tmp")
endif()
string(RANDOM LENGTH 10 suffix)
set(root "${temp}/quorvex-copied-out-${suffix}")
get_filename_component(name "${PROGRAM}" NAME)

# Runs the copy at `copy`; fails unless it exits with status 1 and its output holds `expected`.
function(run_copy copy expected)
  file(MAKE_DIRECTORY "${root}")
  get_filename_component(folder "${copy}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${PROGRAM}" "${copy}")
  file(CHMOD "${copy}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND "${copy}" "--gtest_filter=${FILTER}" WORKING_DIRECTORY /
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(REMOVE_RECURSE "${root}")
  string(FIND "${output}" "${expected}" at)
  if(NOT status STREQUAL "1" OR at EQUAL -1)
    message(FATAL_ERROR "${copy} --gtest_filter=${FILTER}, run from /: expected exit status 1 and "
                        "\"${expected}\"; it ended with \"${status}\":\n${output}")
  endif()
  message("${copy}: exit status 1 and \"${expected}\"")
endfunction()

run_copy("${root}/elsewhere/${name}" "no build folder found above this test program (${root}/elsewhere/${name})")

# A build folder whose cache names these sources, as CMake writes it, and no bundle.
file(MAKE_DIRECTORY "${root}/build")
file(WRITE "${root}/build/CMakeCache.txt" "CMAKE_HOME_DIRECTORY:INTERNAL=${SOURCE_DIR}\n")
run_copy("${root}/build/tests/${name}" "${MISSING} ${root}/build/${MISSING_PATH}")
