# The chart engine: series, view geometry (no screen) and the painter
# (offscreen, paints into QImage).
kx_add_test(chart_engine_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ws_ChartSeries_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/ws_ChartGeometry_test.cpp
  LIBS kx_chart)

kx_add_test(chart_painter_test GUI
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ws_ChartPainter_test.cpp
  LIBS kx_chart)
