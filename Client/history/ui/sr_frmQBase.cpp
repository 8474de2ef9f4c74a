#include "sr_frmQBase.h"

namespace kx {

void RegisterHistoryWindows() {}

} // namespace kx
