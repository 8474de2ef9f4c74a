// The window kinds the workspace manager can create, registered by the
// folders that build them. A kind with no factory is kept as a record the
// manager cannot show (its bytes are written back unchanged).
#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;

namespace kx {

class TfrmMDI;

// Makes a window of the kind. It joins the active workspace in its
// constructor (TfrmMDI) and stays hidden until placed.
using TWsWindowFactory = std::function<TfrmMDI*()>;

void RegisterWsWindowKind(qint32 winType, TWsWindowFactory factory);
bool WsWindowKindKnown(qint32 winType);
// Null when the kind has no factory.
TfrmMDI* CreateWsWindow(qint32 winType);

} // namespace kx
