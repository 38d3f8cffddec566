# Unpacks the JUCE module sources of Debian's juce-modules-source packages into
# the build folder and sets JUCE_MODULES_DIR. The packages are downloaded, not
# installed: their dependencies would pull in GTK and WebKit development
# packages the test host never uses.
set(juce_root "${PROJECT_BINARY_DIR}/_deps/juce")
set(JUCE_MODULES_DIR "${juce_root}/tree/usr/share/juce/modules")
set(juce_packages juce-modules-source juce-modules-source-data)
list(JOIN juce_packages " and " juce_package_names)

if(NOT EXISTS "${juce_root}/unpacked")
  find_program(QUORVEX_APT_GET apt-get)
  find_program(QUORVEX_DPKG dpkg)
  if(NOT QUORVEX_APT_GET OR NOT QUORVEX_DPKG)
    message(FATAL_ERROR "The JUCE host tests need apt-get and dpkg to fetch ${juce_package_names}; "
                        "configure with -DQUORVEX_JUCE_HOST_TESTS=OFF to leave them out")
  endif()
  file(REMOVE_RECURSE "${juce_root}")
  file(MAKE_DIRECTORY "${juce_root}/debs")
  message(STATUS "Downloading ${juce_package_names}")
  execute_process(COMMAND "${QUORVEX_APT_GET}" download -qq ${juce_packages}
    WORKING_DIRECTORY "${juce_root}/debs" RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    # A fresh machine may not have read its package lists yet.
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
      execute_process(COMMAND "${QUORVEX_APT_GET}" update -qq OUTPUT_QUIET ERROR_QUIET)
      execute_process(COMMAND "${QUORVEX_APT_GET}" download -qq ${juce_packages}
        WORKING_DIRECTORY "${juce_root}/debs" RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    endif()
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot download ${juce_package_names} (${error}); run apt-get update, "
                        "or configure with -DQUORVEX_JUCE_HOST_TESTS=OFF to leave the JUCE host tests out")
  endif()
  file(GLOB debs "${juce_root}/debs/*.deb")
  foreach(deb IN LISTS debs)
    execute_process(COMMAND "${QUORVEX_DPKG}" -x "${deb}" "${juce_root}/tree" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Cannot unpack ${deb}")
    endif()
  endforeach()
  if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3PluginFormat.cpp")
    message(FATAL_ERROR "${juce_package_names} carry no VST3 hosting in ${JUCE_MODULES_DIR}")
  endif()
  file(TOUCH "${juce_root}/unpacked")
endif()
