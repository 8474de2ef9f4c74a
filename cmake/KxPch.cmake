# Precompiled headers: Qt and the test framework are parsed once per kind of
# target instead of once per source file. Four small donor libraries build
# the headers; every library, program and test reuses the donor of its kind
# (the flags match: all of them link Qt and share the global options).
#
# CMake adds -Winvalid-pch, so a header the compiler refuses shows in the
# build log. ccache caches the headers' own compilation too, so a fresh
# clone gets the same header files back and its sources hit the cache
# (see ./kx).
option(KX_PCH "Use precompiled headers" ON)

# Test code is compiled lighter than the program (-O1): it only drives the
# libraries, which keep their own optimisation.
set(KX_TEST_COMPILE_OPTIONS -O1)

set(KX_PCH_CORE
  <QByteArray> <QDateTime> <QHash> <QList> <QObject> <QString> <QStringList>
  <QTimer> <QFile> <QDir> <QFileInfo>
  <algorithm> <functional> <memory> <string> <vector>)
set(KX_PCH_GUI
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QHBoxLayout>
  <QLabel> <QLineEdit> <QMenu> <QPainter> <QPushButton> <QTabWidget>
  <QVBoxLayout> <QWidget>)
set(KX_PCH_TEST <gtest/gtest.h>)

set(kx_pch_stub ${CMAKE_BINARY_DIR}/kx_pch_stub.cpp)
file(CONFIGURE OUTPUT ${kx_pch_stub} CONTENT "// The donor of a precompiled header.\n")

# kx_pch_donor(NAME HEADERS... LIBS...)
function(kx_pch_donor name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  add_library(${name} STATIC ${kx_pch_stub})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()

if(KX_PCH)
  kx_pch_donor(kx_pch_core HEADERS ${KX_PCH_CORE} LIBS Qt6::Core)
  kx_pch_donor(kx_pch_gui HEADERS ${KX_PCH_CORE} ${KX_PCH_GUI} LIBS Qt6::Widgets)
  kx_pch_donor(kx_pch_test HEADERS ${KX_PCH_CORE} ${KX_PCH_TEST} LIBS Qt6::Core GTest::gtest
    OPTIONS ${KX_TEST_COMPILE_OPTIONS})
  kx_pch_donor(kx_pch_test_gui HEADERS ${KX_PCH_CORE} ${KX_PCH_GUI} ${KX_PCH_TEST}
    LIBS Qt6::Widgets GTest::gtest OPTIONS ${KX_TEST_COMPILE_OPTIONS})
endif()

# kx_use_pch(TARGET core|gui|test|test_gui)
function(kx_use_pch target kind)
  if(KX_PCH)
    target_precompile_headers(${target} REUSE_FROM kx_pch_${kind})
  endif()
endfunction()
