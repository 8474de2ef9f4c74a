// kxtool chart render: a chart of the history database drawn into a
// picture with the chart window's painter.
#pragma once

#include <QStringList>

namespace kx {

// chart render --symbol NAME --interval N [--from DATE] [--to DATE]
// [--size WxH] OUT.png [/W:DIR]. Needs a QGuiApplication (fonts).
int ChartToolMain(const QStringList& args);

} // namespace kx
