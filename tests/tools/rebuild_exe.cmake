# Builds the exe a second time, as someone else would from their own clone:
# a copy of the sources at another path (of another length), configured with
# the windows preset and built there. The two exes must be the same bytes.
#   cmake -DSOURCE=... -DWORK=... -DEXE=... -P rebuild_exe.cmake
cmake_minimum_required(VERSION 3.21)

# The copy: every top-level entry but the build trees and git's own data.
set(copy ${WORK}/elsewhere/another-clone-of-the-review)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${copy})
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/* ${SOURCE}/.*)
foreach(entry IN LISTS entries)
  if(entry MATCHES "^(\\.git|build|build-.*)$")
    continue()
  endif()
  file(COPY ${SOURCE}/${entry} DESTINATION ${copy})
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${copy} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "in ${copy}: ${ARGN} failed:\n${out}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --preset windows)
run(${CMAKE_COMMAND} --build --preset windows --target release-review -j 2)

set(again ${copy}/build/windows/release-review.exe)
file(SHA256 ${EXE} hash)
file(SHA256 ${again} hash_again)
file(SIZE ${EXE} size)
file(SIZE ${again} size_again)
message(STATUS "${EXE}: ${size} bytes, SHA-256 ${hash}")
message(STATUS "${again}: ${size_again} bytes, SHA-256 ${hash_again}")
if(NOT hash STREQUAL hash_again)
  # The copy stays for a look at the difference (cmp -l, objdump -p).
  message(FATAL_ERROR "the exe built at another path differs from ${EXE}")
endif()
file(REMOVE_RECURSE ${WORK})
