# One live quote on a chart window's model (inside the last bar; opening the
# next one). Include from bench/CMakeLists.txt.
add_executable(bench_chart_window ${CMAKE_CURRENT_LIST_DIR}/bench_chart_window.cpp)
target_link_libraries(bench_chart_window PRIVATE kx_chart benchmark::benchmark Qt6::Core)
