# Helpers shared by every area's CMakeLists.txt.
#
#   kq_add_library(name [DIR dir] [PUBLIC ...] DEPS ...)
#                                                 library of every *.cpp in the folder: static, or
#                                                 shared with --no-undefined under KQ_SHARED_LIBS
#   kq_add_test(name SOURCES ... DEPS ... [LABELS ...] [COST seconds])
#                                                 GoogleTest program, one CTest entry; COST, about
#                                                 its seconds in the plain suite, for the longest:
#                                                 CTest starts them first
#   kq_add_bench(name SOURCES ... DEPS ...)       Google Benchmark program
#   kq_add_fuzzer(name SOURCES ... DEPS ...)      libFuzzer target (only with KQ_FUZZ)
#   kq_fuzz_coverage(library [SOURCES glob...])   the library, or only its sources matching the
#                                                 globs, instrumented for the fuzz targets' coverage
#   kq_optimise_folder(dir flag)                  every target made in dir and below compiled with
#                                                 flag after the build type's own
#   kq_glob(var [RECURSE] [LIST_DIRECTORIES] globs...)
#                                                 the files matching the globs; adding or removing
#                                                 one re-runs CMake at the next build

# A glob's folders (and, with RECURSE, every folder below them) are made configure dependencies:
# a file added or removed changes its folder's time, and ninja, which checks every configure
# dependency's time anyway, re-runs CMake. Cheaper than CONFIGURE_DEPENDS, which starts CMake on
# every build to glob again (a quarter of a second for a build with nothing to do).
function(kq_glob var)
  cmake_parse_arguments(A "RECURSE;LIST_DIRECTORIES" "" "" ${ARGN})
  set(found)
  foreach(glob IN LISTS A_UNPARSED_ARGUMENTS)
    get_filename_component(dir ${glob} DIRECTORY)
    set(dirs ${dir})
    if(A_RECURSE)
      file(GLOB_RECURSE files ${glob})
      file(GLOB_RECURSE below LIST_DIRECTORIES true ${dir}/*)
      foreach(entry IN LISTS below)
        if(IS_DIRECTORY ${entry})
          list(APPEND dirs ${entry})
        endif()
      endforeach()
    elseif(A_LIST_DIRECTORIES)
      file(GLOB files LIST_DIRECTORIES true ${glob})
    else()
      file(GLOB files ${glob})
    endif()
    list(APPEND found ${files})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dirs})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# A library links its DEPS privately: its own link names only them, so under KQ_SHARED_LIBS a
# library that calls into one it does not name fails its link, even when a library it names links
# that one. The programs linking it (tests, tools, the game) call into the lower libraries
# themselves and get the DEPS of the whole chain. PUBLIC names those of the DEPS that the library's
# headers need at their users' compile or link (an outside header included, inline code calling
# them): every user gets them.
function(kq_add_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS;SOURCES;PUBLIC" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    kq_glob(srcs ${A_DIR}/*.cpp)
  endif()
  if(KQ_SHARED_LIBS)
    add_library(${name} SHARED ${srcs})
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES KQ_LIBRARY ON)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE kq_warnings)
  foreach(dep IN LISTS A_DEPS)
    if(NOT dep IN_LIST A_PUBLIC)
      target_link_libraries(${name} PRIVATE ${dep}
                            INTERFACE "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KQ_LIBRARY>>>:${dep}>")
    endif()
  endforeach()
endfunction()

# The headers nearly every test or benchmark source includes, compiled once per build folder into
# a precompiled header that every test (or benchmark) program uses: their sources are mostly
# small, and parsing the test framework and the standard library was most of each compile. The
# header is made by a program of its own with the same compile options as the programs that use it
# (REUSE_FROM needs that), which depends on nothing of ours, so it is ready early in a cold build.
# Under ccache, scripts/build sets the sloppiness this needs.
function(kq_shared_pch pch framework)
  if(TARGET ${pch})
    return()
  endif()
  set(main ${CMAKE_BINARY_DIR}/${pch}_main.cpp)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main() { return 0; }\n")
  endif()
  add_executable(${pch} EXCLUDE_FROM_ALL ${main})
  # Out of the programs' folder: it is no program of ours (the tools' help test runs them all).
  set_target_properties(${pch} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
  target_link_libraries(${pch} PRIVATE ${framework} kq_warnings)
  target_compile_definitions(${pch} PRIVATE ${ARGN})
  if(framework MATCHES "GTest")
    set(headers <gtest/gtest.h>)
  else()
    set(headers <benchmark/benchmark.h>)
  endif()
  target_precompile_headers(${pch} PRIVATE ${headers} <algorithm> <atomic> <chrono> <cmath>
                            <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
                            <functional> <map> <memory> <string> <thread> <vector>)
  kq_pch_options(${pch})
endfunction()

function(kq_pch_options target)
  # A precompiled header is used only where the macros it saw are defined alike: -pthread defines
  # _REENTRANT, and some programs get it from their libraries, so every one compiles with it.
  target_compile_options(${target} PRIVATE -pthread)
  if(CMAKE_CXX_COMPILER_LAUNCHER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # ccache caches a GCC compile that uses a precompiled header only when it was preprocessed
    # with this.
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

function(kq_add_test name)
  cmake_parse_arguments(A "" "COST" "SOURCES;DEPS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  set(folders KQ_DEFAULT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KQ_DEFAULT_BIN_DIR="${KQ_BIN_DIR}")
  kq_shared_pch(kq_test_pch GTest::gtest ${folders})
  add_executable(${name} ${A_SOURCES})
  target_precompile_headers(${name} REUSE_FROM kq_test_pch)
  kq_pch_options(${name})
  # All of a test program's sources in one batch: each batch maps the precompiled header again and
  # instantiates the same test framework and library templates again.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           UNITY_BUILD_BATCH_SIZE 0)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock kq_warnings)
  # The folders CTest names in the environment, for a program started by hand
  # (tests/support/test_folders.h).
  target_compile_definitions(${name} PRIVATE ${folders})
  if("display" IN_LIST A_LABELS)
    # On an X server of its own when ./test asks for it (KQ_OWN_XVFB=1), so that the display
    # tests run side by side.
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/own-xvfb $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KQ_SOURCE_DIR=${PROJECT_SOURCE_DIR};KQ_BIN_DIR=${CMAKE_BINARY_DIR}/bin;LSAN_OPTIONS=suppressions=\"${PROJECT_SOURCE_DIR}/tests/lsan.supp\""
    TIMEOUT 600)
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(A_COST)
    # Without the times of an earlier run (a fresh build folder), CTest starts the tests by COST
    # and then in order: a long test started last would run alone at the end.
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
endfunction()

# A second run of the test program `name` as the test `second`: the first run gets the
# environment setting `first_env` (NAME=VALUE), the second `second_env`, beside what both share.
function(kq_add_test_run name second first_env second_env)
  get_test_property(${name} ENVIRONMENT env)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} LABELS labels)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "${first_env}")
  add_test(NAME ${second} COMMAND ${name})
  set_tests_properties(${second} PROPERTIES ENVIRONMENT "${env};${second_env}" TIMEOUT ${timeout})
  if(labels)
    set_tests_properties(${second} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

function(kq_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  kq_shared_pch(kq_bench_pch benchmark::benchmark)
  add_executable(${name} ${A_SOURCES})
  target_precompile_headers(${name} REUSE_FROM kq_bench_pch)
  kq_pch_options(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # (tests/: the temporary folders of tests/support/temp_path.h)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench
                             ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark kq_warnings)
endfunction()

function(kq_add_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KQ_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz
                             ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} kq_warnings)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  if(KQ_SHARED_LIBS)
    # -fsanitize=fuzzer would name the C++ library before the shared sanitizer runtime, which must
    # come first: the libFuzzer archive is linked as an input of its own instead.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.fuzzer-x86_64.a
                    OUTPUT_VARIABLE fuzzer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_libraries(${name} PRIVATE ${fuzzer_runtime})
  else()
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  set_property(GLOBAL APPEND PROPERTY KQ_FUZZERS ${name})
endfunction()

# Coverage instrumentation (edge counters and comparison tracing) for the code a fuzz target feeds
# its bytes to. The sanitizer suite's test programs run the same libraries, and instrumented code
# runs them about a third slower: fuzz/CMakeLists.txt names the readers only, not the rasteriser,
# compositing or the screens' per-frame work. Code left out still runs under the fuzz targets,
# only without feedback from inside it. SOURCES: globs in the library's folder; each must match.
function(kq_fuzz_coverage name)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  if(NOT KQ_FUZZ)
    return()
  endif()
  if(NOT A_SOURCES)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    return()
  endif()
  get_target_property(dir ${name} SOURCE_DIR)
  foreach(glob IN LISTS A_SOURCES)
    file(GLOB files ${dir}/${glob})
    if(NOT files)
      message(FATAL_ERROR "kq_fuzz_coverage(${name}): no source matches ${glob}")
    endif()
    # A source with options of its own is compiled outside the unity batches.
    set_source_files_properties(${files} TARGET_DIRECTORY ${name} PROPERTIES
                                COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
  endforeach()
endfunction()

# The test, benchmark and tool programs' own sources at another optimisation than the product's
# libraries (KQ_TEST_OPTIMIZE in the top CMakeLists.txt): the flag comes after the build type's, so
# it wins; the libraries they link keep the build type's.
function(kq_optimise_folder dir flag)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${flag})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kq_optimise_folder(${sub} ${flag})
  endforeach()
endfunction()
