# Warning flags and the flags of the shipped code; the test helpers.
include(GoogleTest)

function(vesk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VESK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The shipped code uses neither exceptions nor RTTI.
function(vesk_product_flags target)
  vesk_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

# A Windows exe as it is handed out: stripped of its symbol table, with a
# time stamp of 0 in its header (so that the same sources give the same bytes
# wherever they are built), and with the DllCharacteristics that Windows'
# own linker sets for every exe (ASLR with high entropy, DEP, terminal
# server aware). The link itself keeps its symbols; a copy of it is left in
# unstripped/ beside the exe, for nm and the debugger. strip writes a new
# time stamp of its own, the current time unless SOURCE_DATE_EPOCH is set.
function(vesk_release_exe target)
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp -Wl,--tsaware
                      -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/unstripped
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> $<TARGET_FILE_DIR:${target}>/unstripped/
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# GoogleTest: the host's package natively, Debian's shipped source in the
# Windows cross build; neither without the tests.
if(NOT VESK_TESTS)
elseif(CMAKE_CROSSCOMPILING)
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  endif()
  set(VESK_GTEST gtest)
  set(VESK_GTEST_MAIN gtest_main)
  # Private Wine prefixes, one per DPI, made here by vesk_start_wine
  # (scripts/wine-env.sh): scripts/wine-ctest.sh makes them for the tests,
  # the bench/ scripts and scripts/plant-faults.sh for builds of their own.
  set(VESK_WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
elseif(WIN32)
  # Built on Windows itself: the exe alone, no tests (see CMakeLists.txt).
else()
  find_package(GTest REQUIRED)
  set(VESK_GTEST GTest::gtest)
  set(VESK_GTEST_MAIN GTest::gtest_main)
endif()

# Registers every test of a GoogleTest program as a CTest test of its own, so
# that each runs in a fresh process. Under Wine a test runs in the prefix of
# the DPI given (96 unless DPI is passed). TEST_PREFIX and TEST_SUFFIX go into
# the test names, so that one program can be registered once per DPI.
function(vesk_add_gtests target)
  cmake_parse_arguments(A "" "DPI;TEST_PREFIX;TEST_SUFFIX" "PROPERTIES" ${ARGN})
  vesk_warnings(${target})
  set(env "")
  if(CMAKE_CROSSCOMPILING)
    set(dpi 96)
    if(A_DPI)
      set(dpi ${A_DPI})
    endif()
    # VESK_TEST_DPI: the DPI the test is meant to run at, for it to check.
    set(env ENVIRONMENT "WINEPREFIX=${VESK_WINE_ROOT}/prefix-${dpi}"
            ENVIRONMENT_MODIFICATION "VESK_TEST_DPI=set:${dpi}")
  endif()
  set(names "")
  if(A_TEST_PREFIX)
    list(APPEND names TEST_PREFIX ${A_TEST_PREFIX})
  endif()
  if(A_TEST_SUFFIX)
    list(APPEND names TEST_SUFFIX ${A_TEST_SUFFIX})
  endif()
  gtest_discover_tests(${target} ${names} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${env} ${A_PROPERTIES})
endfunction()
