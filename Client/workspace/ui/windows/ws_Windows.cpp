#include "ws_Windows.h"

namespace kx {
void RegisterWorkspaceWindows() {}
} // namespace kx
