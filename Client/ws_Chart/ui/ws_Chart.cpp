#include "ws_Chart.h"

namespace kx {

void RegisterChartWindows() {}

} // namespace kx
