# Google Benchmark for the Windows build. Debian ships it built for Linux only, so the
# Windows build makes its own: Debian's source package, unpacked into the build tree
# by debian-source.sh at the first configure, built with the same MinGW toolchain as
# an external project, and linked statically as benchmark::benchmark. Nothing of it is
# installed or packaged. VARNOCK_BENCHMARK_SOURCE names an unpacked Google Benchmark
# source to use instead (a machine with no Debian source package at hand).
include(ExternalProject)

set(VARNOCK_BENCHMARK_SOURCE "" CACHE PATH "Google Benchmark's source for the Windows build (empty: Debian's)")
set(deps ${CMAKE_BINARY_DIR}/_deps)
if(VARNOCK_BENCHMARK_SOURCE)
  set(source ${VARNOCK_BENCHMARK_SOURCE})
else()
  file(GLOB source LIST_DIRECTORIES true ${deps}/benchmark-source/benchmark-*)
  if(NOT source)
    message(STATUS "Google Benchmark for Windows: unpacking Debian's source package")
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian-source.sh benchmark ${deps}/benchmark-source
                    RESULT_VARIABLE failed)
    file(GLOB source LIST_DIRECTORIES true ${deps}/benchmark-source/benchmark-*)
    if(failed OR NOT source)
      message(FATAL_ERROR "Google Benchmark's source could not be had (see above); set VARNOCK_BENCHMARK_SOURCE "
                          "to an unpacked source, or VARNOCK_BENCHMARKS=OFF")
    endif()
  endif()
endif()

# Debian's build tells the version, which its patches no longer read from git, from
# the package's; so does this one, from the folder's name.
string(REGEX MATCH "[0-9]+(\\.[0-9]+)+$" version "${source}")
if(NOT version)
  set(version 0.0.0)
endif()

set(prefix ${deps}/benchmark)
# The feature checks would try to run their probes, which a cross build cannot; MinGW
# has both of these.
ExternalProject_Add(
  google_benchmark
  SOURCE_DIR ${source}
  BINARY_DIR ${deps}/benchmark-build
  INSTALL_DIR ${prefix}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR> -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF
             -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF -DHAVE_STD_REGEX=1 -DHAVE_STEADY_CLOCK=1
             -DGIT_VERSION=${version}
  BUILD_BYPRODUCTS ${prefix}/lib/libbenchmark.a
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON)

# The include folder exists only once the project is installed; CMake wants it now.
file(MAKE_DIRECTORY ${prefix}/include)
add_library(benchmark::benchmark STATIC IMPORTED GLOBAL)
set_target_properties(
  benchmark::benchmark
  PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libbenchmark.a INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
             INTERFACE_COMPILE_DEFINITIONS BENCHMARK_STATIC_DEFINE INTERFACE_LINK_LIBRARIES shlwapi)
add_dependencies(benchmark::benchmark google_benchmark)
