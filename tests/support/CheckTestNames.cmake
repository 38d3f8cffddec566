# Fails when a test the build lists has a name that is not the same on every
# build or does not say what it tests: a printed parameter ("# GetParam() =
# ...", "N-byte object <...>", a pointer's bytes) or a parameterised case
# named by its index only ("/3"), which every suite's name generator avoids.
# -DCTEST=<ctest> -DBUILD_DIR=<the build folder> -DWORK_DIR=<a scratch folder>

# CTest writes the log of every run, a listing too, over the build folder's
# Testing/Temporary/LastTest.log: run in the build folder, the listing would
# replace the log of the suite this test is part of. Run from a scratch
# folder that takes in the build folder's tests, it lists the same tests
# and writes its own log there.
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/CTestTestfile.cmake" "subdirs(\"${BUILD_DIR}\")\n")
execute_process(COMMAND "${CTEST}" -N WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}: ${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(count 0)
set(unstable "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  if(name MATCHES "#|GetParam|TypeParam|object <|/[0-9]+(\\.|$)")
    string(APPEND unstable "\n  ${name}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N lists no test in ${BUILD_DIR}:\n${listing}")
endif()
if(NOT unstable STREQUAL "")
  message(FATAL_ERROR "Test names that change from build to build or say nothing of their case (give the "
                      "suite a name generator that names each case):${unstable}")
endif()
message("${count} test names, each readable and the same on every build")
