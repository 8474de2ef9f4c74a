// TfrmChart: the chart window, workspace kind 1.
#pragma once

namespace kx {

// Registers the chart window kind with the workspace manager.
void RegisterChartWindows();

} // namespace kx
