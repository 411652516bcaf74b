# cmake -DNM=nm -DSHIPPED="lib;exe" -DINJECTED=lib -P no_injection.cmake
# Fails when a shipped file names one of the injection wrappers, or when the
# injected library does not (the pattern would then prove nothing).
set(wrapper "inject_[a-z_]+")
execute_process(COMMAND ${NM} ${INJECTED} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT symbols MATCHES "${wrapper}")
  message(FATAL_ERROR "no wrapper symbol found in the injected build ${INJECTED}")
endif()
foreach(file IN LISTS SHIPPED)
  execute_process(COMMAND ${NM} ${file} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT symbols MATCHES "ui_open")
    message(FATAL_ERROR "cannot read the symbols of ${file}")
  endif()
  if(symbols MATCHES "${wrapper}")
    message(FATAL_ERROR "${file} holds ${CMAKE_MATCH_0}")
  endif()
  message(STATUS "${file}: no injection wrapper")
endforeach()
