# The programs behind the figures of docs/performance.md (bench/run.sh builds
# and runs them all), and the one test among them: the idle window uses no
# CPU time.

if(NOT CMAKE_CROSSCOMPILING)
  # Instructions per arena allocation, counted by callgrind.
  add_executable(perf_arena_ir arena_ir.cpp)
  target_link_libraries(perf_arena_ir PRIVATE vesk_runtime)
  vesk_warnings(perf_arena_ir)
  return()
endif()

if(NOT TARGET release-review)
  return()
endif()

# The hand-written window that the exe is compared with: built like the exe.
add_executable(perf_baseline WIN32 baseline.cpp)
target_link_libraries(perf_baseline PRIVATE user32 gdi32)
vesk_product_flags(perf_baseline)
vesk_release_exe(perf_baseline)

# Starts a program and measures it from outside: start-up, peak working set,
# CPU time while idle.
add_executable(perf_launcher launcher.cpp)
target_link_libraries(perf_launcher PRIVATE user32 psapi ntdll)
vesk_warnings(perf_launcher)

# The application with its main renamed, for the in-process programs below.
add_library(perf_review_app OBJECT ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_compile_definitions(perf_review_app PRIVATE main=vesk_review_main)
target_include_directories(perf_review_app PUBLIC ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(perf_review_app PUBLIC vesk_runtime vesk_ui)
vesk_product_flags(perf_review_app)

# Arena against malloc and free on the C runtime that the exe ships with.
add_executable(perf_alloc alloc_bench.cpp)
target_link_libraries(perf_alloc PRIVATE vesk_runtime)
vesk_warnings(perf_alloc)

add_executable(perf_layout layout_bench.cpp)
target_link_libraries(perf_layout PRIVATE perf_review_app)
vesk_warnings(perf_layout)

# The Win32 calls that the end of a pass makes per control.
add_executable(perf_win32_costs win32_costs.cpp)
target_link_libraries(perf_win32_costs PRIVATE user32 gdi32)
vesk_warnings(perf_win32_costs)

add_executable(perf_long_run long_run.cpp)
target_link_libraries(perf_long_run PRIVATE perf_review_app)
vesk_warnings(perf_long_run)

# Once its window is up and no input comes, the program waits in
# MsgWaitForMultipleObjectsEx: over 5 s its CPU time may grow by scheduler noise, never by a
# timer or polling. The bound is generous on purpose.
add_test(NAME idle.window_uses_no_cpu
         COMMAND perf_launcher idle $<TARGET_FILE:release-review> 5 100)
set_tests_properties(idle.window_uses_no_cpu PROPERTIES
                     ENVIRONMENT "WINEPREFIX=${VESK_WINE_ROOT}/prefix-96" TIMEOUT 120)

# The review window written plainly, with the same layout and buttons: the
# yardstick of the paint figures. Built alone like the exe, and with its main
# renamed for perf_paint, which runs it beside the review in one process.
add_executable(perf_plain WIN32 plain.cpp)
target_link_libraries(perf_plain PRIVATE user32 gdi32)
vesk_product_flags(perf_plain)

add_library(perf_plain_app OBJECT plain.cpp)
target_compile_definitions(perf_plain_app PRIVATE main=vesk_plain_main)
vesk_product_flags(perf_plain_app)

add_executable(perf_paint paint_bench.cpp)
target_link_libraries(perf_paint PRIVATE perf_review_app perf_plain_app user32 gdi32)
vesk_warnings(perf_paint)

# Changes the review window from outside, for bench/pictures.sh: its client
# size, its DPI, a click, a full repaint.
add_executable(perf_client_size client_size.cpp)
target_link_libraries(perf_client_size PRIVATE user32)
vesk_warnings(perf_client_size)
