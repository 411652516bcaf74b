# The UI library in-process against Wine's real Win32: one program per area,
# each test case a process of its own. A program whose expected values follow
# the window's DPI runs again in the prefixes of the other DPIs given, its
# tests named with a suffix such as ".dpi144".
function(vesk_ui_inprocess_test name)
  cmake_parse_arguments(A "" "" "DPIS;PROPERTIES" ${ARGN})
  add_executable(ui_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(ui_${name} PRIVATE vesk_ui ${VESK_GTEST_MAIN})
  # A watchdog ends a test whose event does not come; the timeout is a backstop.
  vesk_add_gtests(ui_${name} PROPERTIES TIMEOUT 60 ${A_PROPERTIES})
  foreach(dpi ${A_DPIS})
    vesk_add_gtests(ui_${name} DPI ${dpi} TEST_SUFFIX .dpi${dpi} PROPERTIES TIMEOUT 60 ${A_PROPERTIES})
  endforeach()
endfunction()

vesk_ui_inprocess_test(placement_test DPIS 120 144)
vesk_ui_inprocess_test(fonts_test DPIS 120 144)
vesk_ui_inprocess_test(theme_test)
vesk_ui_inprocess_test(window_test DPIS 120 144)
# Counts what the loop retrieves, repaints included: alone, since a window of
# another test shown over its own would make it paint again.
vesk_ui_inprocess_test(idle_test DPIS 120 144 PROPERTIES RUN_SERIAL TRUE)
vesk_ui_inprocess_test(keys_test PROPERTIES RUN_SERIAL TRUE)
vesk_ui_inprocess_test(text_test)

# The whole review in-process (its main renamed, on a thread of its own): the
# screen work of each kind of change, counted on its thread. Alone, since a
# window of another test shown over the review's would make it paint again.
if(TARGET review_app_under_test)
  add_executable(ui_paint_test ${CMAKE_CURRENT_SOURCE_DIR}/paint_test.cpp)
  target_link_libraries(ui_paint_test PRIVATE review_app_under_test vesk_ui vesk_runtime ${VESK_GTEST_MAIN})
  vesk_add_gtests(ui_paint_test PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE)
  vesk_add_gtests(ui_paint_test DPI 144 TEST_SUFFIX .dpi144 PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE)
  # The system's modal loops (loop_fixture.h) hold the mouse capture and the
  # activation, and the drags move the real pointer.
  foreach(loops drag_test loop_openers_test other_programs_test window_end_test)
    add_executable(ui_${loops} ${CMAKE_CURRENT_SOURCE_DIR}/${loops}.cpp)
    target_link_libraries(ui_${loops} PRIVATE review_app_under_test vesk_ui vesk_runtime ${VESK_GTEST_MAIN})
    vesk_add_gtests(ui_${loops} PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE)
    vesk_add_gtests(ui_${loops} DPI 144 TEST_SUFFIX .dpi144 PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE)
  endforeach()
  # Other code ending the window inside the pass, also the review's; another
  # program hiding it. Alone: maximising the window takes the activation.
  add_executable(ui_others_test ${CMAKE_CURRENT_SOURCE_DIR}/others_test.cpp)
  target_link_libraries(ui_others_test PRIVATE review_app_under_test vesk_ui vesk_runtime ${VESK_GTEST_MAIN})
  vesk_add_gtests(ui_others_test PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE)
endif()

# COM from the system directory only: the program runs from a directory of its
# own, beside a stand-in ole32.dll that a search of the program's directory
# would load.
vesk_ui_inprocess_test(com_test)
add_library(ui_com_stand_in MODULE ${CMAKE_CURRENT_SOURCE_DIR}/com/ole32.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/com/ole32.def)
vesk_warnings(ui_com_stand_in)
set_target_properties(ui_com_stand_in PROPERTIES PREFIX "" OUTPUT_NAME ole32
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/com)
set_target_properties(ui_com_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/com)
add_dependencies(ui_com_test ui_com_stand_in)
target_link_libraries(ui_com_test PRIVATE imm32)
