# Runs a session script in Ardour's headless Lua interpreter (dummy audio back
# end) with the plug-in on a track. The bundle is found through VST3_PATH in a
# folder of its own, after Ardour's scanner has listed it in the cache, as
# Ardour does; the user folders (cache, configuration with the script's Lua
# processors, presets) all lie in WORK_DIR.
# The script's arguments: the session's folder, PARAMETER_IDS (a Lua file
# that returns the plug-in's parameter ids by name) and the checks every
# session script shares (ardour/session_checks.lua).
# -DLUA_SESSION= -DSCANNER= -DSCANNER_LIBRARY_DIR= -DBUNDLE= -DSCRIPT= -DPARAMETER_IDS= -DDSP_SCRIPTS= -DWORK_DIR=
# [-DSKIP_REASON=]
# Prints "Skipped: ..." (which CTest reports as a skipped test) when it cannot run.

if(SKIP_REASON)
  message("Skipped: ${SKIP_REASON}")
  return()
endif()
foreach(program IN ITEMS "${LUA_SESSION}" "${SCANNER}")
  if(NOT EXISTS "${program}")
    message("Skipped: ${program} is not installed (Debian package ardour)")
    return()
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/vst3" "${WORK_DIR}/config/ardour7/scripts")
file(CREATE_LINK "${BUNDLE}" "${WORK_DIR}/vst3/QuorvexFree.vst3" SYMBOLIC)
file(COPY ${DSP_SCRIPTS} DESTINATION "${WORK_DIR}/config/ardour7/scripts")

set(environment
  "HOME=${WORK_DIR}"
  "XDG_CACHE_HOME=${WORK_DIR}/cache"
  "XDG_CONFIG_HOME=${WORK_DIR}/config"
  "XDG_DATA_HOME=${WORK_DIR}/data"
  "VST3_PATH=${WORK_DIR}/vst3")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${environment} "LD_LIBRARY_PATH=${SCANNER_LIBRARY_DIR}"
          "${SCANNER}" --force "${WORK_DIR}/vst3/QuorvexFree.vst3"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output
  TIMEOUT 100)
if(NOT result EQUAL 0)
  message("${output}")
  message(FATAL_ERROR "The scanner rejected ${BUNDLE} (exit ${result})")
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${environment} "${LUA_SESSION}" "${SCRIPT}" "${WORK_DIR}/session" "${PARAMETER_IDS}"
          "${CMAKE_CURRENT_LIST_DIR}/ardour/session_checks.lua"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output
  TIMEOUT 100)
message("${output}")
if(NOT result EQUAL 0 OR NOT output MATCHES "all checks passed")
  message(FATAL_ERROR "The session script failed (exit ${result})")
endif()
