# Runs Ardour's VST3 scanner on the bundle and requires the processor class in
# what it found. The scanner writes its cache below the user's cache folder,
# which points into WORK_DIR here, and the cache is read back.
# -DSCANNER= -DSCANNER_LIBRARY_DIR= -DBUNDLE= -DWORK_DIR= -DEXPECTED_UID= [-DSKIP_REASON=]
# Prints "Skipped: ..." (which CTest reports as a skipped test) when it cannot run.

if(SKIP_REASON)
  message("Skipped: ${SKIP_REASON}")
  return()
endif()
if(NOT EXISTS "${SCANNER}")
  message("Skipped: ardour-vst3-scanner is not installed at ${SCANNER} (Debian package ardour)")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(environment
  "LD_LIBRARY_PATH=${SCANNER_LIBRARY_DIR}"
  "HOME=${WORK_DIR}"
  "XDG_CACHE_HOME=${WORK_DIR}/cache"
  "XDG_CONFIG_HOME=${WORK_DIR}/config"
  "XDG_DATA_HOME=${WORK_DIR}/data")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${environment} "${SCANNER}" --force --verbose "${BUNDLE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output
  TIMEOUT 100)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The scanner rejected ${BUNDLE} (exit ${result})")
endif()

file(GLOB_RECURSE caches "${WORK_DIR}/cache/*.v3i")
list(LENGTH caches count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "Expected one scanner cache file below ${WORK_DIR}/cache, found ${count}")
endif()
file(READ "${caches}" cache)
message("${cache}")

if(NOT cache MATCHES "<VST3Info [^>]*uid=\"${EXPECTED_UID}\"[^>]*>")
  message(FATAL_ERROR "The scanner did not list the processor class ${EXPECTED_UID}")
endif()
set(info "${CMAKE_MATCH_0}")
foreach(attribute IN ITEMS
    "name=\"QuorvexFree\"" "vendor=\"Vellmoor\"" "category=\"Fx\"" "version=\"1.0.5.0\""
    "n_inputs=\"2\"" "n_outputs=\"2\"")
  string(FIND "${info}" "${attribute}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "The scanner's entry lacks ${attribute}: ${info}")
  endif()
endforeach()
# The controller is a class of the module too, but no plug-in of its own.
string(REGEX MATCHALL "<VST3Info " entries "${cache}")
list(LENGTH entries listed)
if(NOT listed EQUAL 1)
  message(FATAL_ERROR "The scanner listed ${listed} plug-ins, expected 1")
endif()
