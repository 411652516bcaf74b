# Failure paths of the UI library: each failure seen as a real error box on a
# process of its own, watched from a test process (failures/failure_test), and
# the high-contrast fallback (failures/contrast_test). Win32 calls that a real
# system will not fail on demand fail in a second, test-only build of the
# library: ui/win32.cpp compiled again with failures/inject.h forced in, which
# sends them to wrappers a test can arm (failures/arm.h).
set(failures_dir ${CMAKE_CURRENT_SOURCE_DIR}/failures)

add_library(ui_inject STATIC ${failures_dir}/inject.cpp)
target_include_directories(ui_inject PUBLIC ${failures_dir})
# uuid: the annotation service's class and interface ids, for its wrapper.
target_link_libraries(ui_inject PUBLIC user32 gdi32 kernel32 uuid)
vesk_warnings(ui_inject)

add_library(vesk_ui_injected STATIC ${PROJECT_SOURCE_DIR}/ui/win32.cpp)
target_include_directories(vesk_ui_injected PUBLIC ${PROJECT_SOURCE_DIR}/ui)
target_compile_options(vesk_ui_injected PRIVATE -include ${failures_dir}/inject.h)
vesk_product_flags(vesk_ui_injected)
target_link_libraries(vesk_ui_injected PUBLIC ui_inject)

# The shipped library and program carry no trace of the wrappers; the
# injected build does, which shows that the check can see them.
set(shipped $<TARGET_FILE:vesk_ui>)
if(TARGET release-review)
  list(APPEND shipped $<TARGET_FILE_DIR:release-review>/unstripped/$<TARGET_FILE_NAME:release-review>)
endif()
add_test(NAME ui_failures.shipped_build_has_no_injection
         COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DSHIPPED=${shipped}"
                 -DINJECTED=$<TARGET_FILE:vesk_ui_injected>
                 -P ${failures_dir}/no_injection.cmake)

# One failing scenario per process, by name: against the shipped library and
# against the injected one.
add_executable(ui_failure_real ${failures_dir}/cases.cpp)
target_link_libraries(ui_failure_real PRIVATE vesk_ui)
vesk_warnings(ui_failure_real)
add_executable(ui_failure_injected ${failures_dir}/cases.cpp)
target_compile_definitions(ui_failure_injected PRIVATE VESK_INJECTED)
target_link_libraries(ui_failure_injected PRIVATE vesk_ui_injected)
vesk_warnings(ui_failure_injected)

add_executable(failure_test ${failures_dir}/failure_test.cpp)
target_link_libraries(failure_test PRIVATE ${VESK_GTEST_MAIN})
add_dependencies(failure_test ui_failure_real ui_failure_injected)
vesk_add_gtests(failure_test PROPERTIES TIMEOUT 120)

add_executable(contrast_test ${failures_dir}/contrast_test.cpp)
target_link_libraries(contrast_test PRIVATE vesk_ui_injected ${VESK_GTEST_MAIN})
vesk_add_gtests(contrast_test PROPERTIES TIMEOUT 60)

# The message loop without its fiber: the test build makes CreateFiberEx fail.
# Alone: the drag it runs follows the pointer, which other tests move.
add_executable(loop_fallback_test ${failures_dir}/loop_fallback_test.cpp)
target_link_libraries(loop_fallback_test PRIVATE vesk_ui_injected ${VESK_GTEST_MAIN})
vesk_add_gtests(loop_fallback_test PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE)

# A live-region service that COM refused once (CoCreateInstance made to fail
# in the test build), or an annotation that it refused once (its SetHwndProp
# made to fail), is made at the next announcement.
add_executable(annotation_test ${failures_dir}/annotation_test.cpp)
target_link_libraries(annotation_test PRIVATE vesk_ui_injected ${VESK_GTEST_MAIN})
vesk_add_gtests(annotation_test PROPERTIES TIMEOUT 60)
