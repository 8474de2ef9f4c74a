# The chart window: its model without a screen, and the window itself under
# the offscreen platform (keys, scrolling, hints, workspaces, a restart).
kx_add_test(chart_model_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ws_ChartModel_test.cpp
  LIBS kx_chart kx_history kx_workspace kx_core kx_base)
