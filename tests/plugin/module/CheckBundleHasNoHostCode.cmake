# Fails when the plug-in module carries or loads host-side code: the host
# half of our VST3 layer (platform/vst3host) or the render tool's audio-file
# library. Cairo is not host code: the editor draws with it.
# -DNM=<nm> -DLDD=<ldd> -DMODULE=<QuorvexFree.so>

set(host_classes "Steinberg::(Vst::)?(HostApplication|HostAttributeList|HostMessage|HostProcessData|MemoryStream|ParameterChanges|ParameterValueQueue)[^A-Za-z]")
set(host_code "${host_classes}|[^A-Za-z_]sf_[a-z_]+")

# Runs a tool on the module; <listing> receives its output.
function(inspect listing)
  execute_process(COMMAND ${ARGN} "${MODULE}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed on ${MODULE}: ${errors}")
  endif()
  set(${listing} "${output}" PARENT_SCOPE)
endfunction()

# Fails with <message> and the first line of <listing> that <pattern> finds.
# The bare search runs first: a line-wide pattern makes CMake's matcher try
# every position of the listing, which takes half a minute on the sanitizer
# build's symbol table.
function(refuse listing pattern message)
  if(listing MATCHES "${pattern}")
    string(REGEX MATCH "[^\n]*(${pattern})[^\n]*" line "${listing}")
    message(FATAL_ERROR "${message}: ${line}")
  endif()
endfunction()

# Dynamic symbols, defined and imported.
inspect(dynamic "${NM}" -D -C)
refuse("${dynamic}" "${host_code}" "The module's dynamic symbols name host code")

# Every symbol the linker kept, local ones included.
inspect(all "${NM}" -C)
refuse("${all}" "${host_classes}" "The module contains host code")

# The shared libraries it loads. libsndfile may arrive with STK, which the
# impulse-response reader builds on; the module itself calls none of it (the
# dynamic symbols above show that).
inspect(libraries "${LDD}")
if(libraries MATCHES "[^\n]*(quorvex|not found)[^\n]*")
  message(FATAL_ERROR "The module loads what a host uses: ${CMAKE_MATCH_0}\n${libraries}")
endif()
message("Loads:\n${libraries}")
