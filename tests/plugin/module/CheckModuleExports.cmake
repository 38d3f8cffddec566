# Fails unless the module's dynamic symbol table defines exactly
# GetPluginFactory, ModuleEntry and ModuleExit.
# -DNM=<nm> -DMODULE=<QuorvexFree.so>

execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}: ${errors}")
endif()

set(exported "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "GetPluginFactory;ModuleEntry;ModuleExit")
  message(FATAL_ERROR "The module exports [${exported}], expected exactly [GetPluginFactory;ModuleEntry;ModuleExit]:\n${listing}")
endif()
message("Exported: ${exported}")
