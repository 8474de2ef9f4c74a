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
# TEMPORARY: the chart painter (ws_ChartPainter.cpp) and the core widgets'
# helpers (ws_UtilsUi.cpp) both define kx::FromQColor(const QColor&), with
# the same value but another return type, so nothing that links the chart
# window links at all. Until one of them is renamed, everything that links
# kx_chart_ui (the program and its tests) accepts the second definition.
# Remove this once the clash is gone.
target_link_options(kx_chart_ui INTERFACE -Wl,--allow-multiple-definition)
