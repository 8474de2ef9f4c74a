# The chart window: its model without a screen, and the window itself under
# the offscreen platform (keys, scrolling, hints, workspaces, a restart).
kx_add_test(chart_model_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ws_ChartModel_test.cpp
  LIBS kx_chart kx_history kx_workspace kx_core kx_base)

kx_add_test(chart_window_test GUI
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ws_Chart_test.cpp
  LIBS kx_app_ui kx_chart_ui kx_chart kx_workspace_ui kx_workspace)
target_compile_definitions(chart_window_test PRIVATE
  KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KX_KXTOOL="$<TARGET_FILE:kxtool>")
add_dependencies(chart_window_test kxtool)
