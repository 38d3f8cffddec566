# The leak check of a sanitizer build still sees what a plug-in loses, once
# the renderer has unloaded it: memory it dropped while rendering and memory
# it took at ModuleEntry and kept past ModuleExit. What it dropped while
# rendering is reported with its own function and source file, not only as an
# unknown module. What a library the plug-in links takes when loaded and never
# frees (as JACK's client library does) is not the plug-in's and fails no
# render, nor do the caches of fontconfig, which the plot's lettering loads.
# -DRENDER=<quorvex-render> -DTESTSIGNAL=<quorvex-testsignal>
# -DBUNDLES=<folder of the fake bundles> -DWORK_DIR=<scratch folder>

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND "${TESTSIGNAL}" --seconds 0.05 "${WORK_DIR}/in.wav"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "quorvex-testsignal failed (${status}):\n${output}")
endif()

# Renders through the fake bundle `name`, with the further arguments given;
# its exit status and output go to `status` and `output` in the caller.
function(render name)
  execute_process(COMMAND "${RENDER}" --plugin "${BUNDLES}/${name}.vst3" ${ARGN} "${WORK_DIR}/in.wav" "${WORK_DIR}/${name}.wav"
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(status "${result}" PARENT_SCOPE)
  set(output "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(clean FakeGain LinksALibrary)
  render(${clean} --plot "${WORK_DIR}/${clean}.png")
  if(NOT status EQUAL 0 OR output MATCHES "LeakSanitizer")
    string(APPEND failures "\n${clean}: expected exit status 0 and no leak report; status ${status}:\n${output}")
  endif()
endforeach()

render(LeaksMemory)
if(status EQUAL 0)
  string(APPEND failures "\nLeaksMemory: the render succeeded; its leaks went unreported:\n${output}")
endif()
foreach(bytes 4242 4243)
  string(FIND "${output}" "Direct leak of ${bytes} byte(s)" at)
  if(at EQUAL -1)
    string(APPEND failures "\nLeaksMemory: no report of its ${bytes} bytes:\n${output}")
  endif()
endforeach()
# The report's frames of the allocation lost in setActive: one names that
# function and the plug-in's source.
string(REGEX MATCHALL "Direct leak of 4242 byte\\(s\\)[^\n]*\n( +#[^\n]*\n)*" reports "${output}")
if(NOT reports MATCHES "#[0-9]+ 0x[0-9a-f]+ in [^\n]*setActive[^\n]*FakePlugin\\.cpp:[0-9]+")
  string(APPEND failures "\nLeaksMemory: no report of its 4242 bytes names setActive in FakePlugin.cpp:\n${output}")
endif()
string(FIND "${output}" "4111 byte(s)" at)
if(NOT at EQUAL -1)
  string(APPEND failures "\nLeaksMemory: the library's start-up allocation was reported:\n${output}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message("leaks of the plug-in reported; the library's start-up memory not")
