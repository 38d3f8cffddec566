# Debian packages, installed by scripts/setup.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(PkgConfig REQUIRED)

# Single-threaded OpenBLAS: the engine starts no threads.
set(BLA_VENDOR OpenBLAS)
find_package(BLAS REQUIRED)
find_path(CBLAS_INCLUDE_DIR cblas.h
  PATHS /usr/include/x86_64-linux-gnu/openblas-serial /usr/include/x86_64-linux-gnu/openblas-pthread
        /usr/include/openblas /usr/include)
add_library(quorvex_blas INTERFACE)
target_include_directories(quorvex_blas INTERFACE "${CBLAS_INCLUDE_DIR}")
target_link_libraries(quorvex_blas INTERFACE ${BLAS_LIBRARIES})

pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# The code includes <stk/Stk.h>: the include path takes the folder that holds
# stk/, not STK's own folder. A pkg-config file, where an STK built by hand
# installed one, tells where to look.
pkg_check_modules(STK_PC QUIET stk)
set(stk_hints "")
foreach(dir IN LISTS STK_PC_INCLUDE_DIRS)
  get_filename_component(parent "${dir}" DIRECTORY)
  list(APPEND stk_hints "${dir}" "${parent}")
endforeach()
find_path(QUORVEX_STK_INCLUDE_DIR stk/Stk.h HINTS ${stk_hints}
  DOC "The folder that holds stk/Stk.h")
find_library(STK_LIBRARY NAMES stk HINTS ${STK_PC_LIBRARY_DIRS})
if(NOT QUORVEX_STK_INCLUDE_DIR OR NOT STK_LIBRARY)
  message(FATAL_ERROR "STK not found: install libstk-dev, or name where it is with "
                      "-DQUORVEX_STK_INCLUDE_DIR=<the folder that holds stk/Stk.h> -DSTK_LIBRARY=<libstk>")
endif()
add_library(quorvex_stk INTERFACE)
target_include_directories(quorvex_stk INTERFACE "${QUORVEX_STK_INCLUDE_DIR}")
target_link_libraries(quorvex_stk INTERFACE "${STK_LIBRARY}")
