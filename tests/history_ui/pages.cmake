# The history database's property window and its day editor.
kx_add_test(history_ui_test GUI
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sr_frmQBase_test.cpp
  LIBS kx_history_ui kx_history)

# The percent-change comparison page of the chart dialogs; its selection
# shortcuts are the symbol lists' own selection groups.
kx_add_test(pcc_editor_test GUI
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ws_PCCFuncEditor_test.cpp
  LIBS kx_chart_ui)
