// TfrmQBase: the history database service's property window.
#pragma once

namespace kx {

// Registers the property window of the history database service.
void RegisterHistoryWindows();

} // namespace kx
