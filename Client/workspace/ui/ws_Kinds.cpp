/*
 * Keeps one table per run from window kind number to factory. Registering an empty factory removes
 * the kind, and creating a window of a kind with no factory returns null.
 */
#include "ws_Kinds.h"

#include "mn_Context.h"

#include <QHash>

namespace kx {
namespace {

// The window kinds of one run, kept on its context.
struct TWsKinds {
    QHash<qint32, TWsWindowFactory> kinds;
};

QHash<qint32, TWsWindowFactory>& Kinds() {
    return Kx().Hooks<TWsKinds>().kinds;
}

} // namespace

void RegisterWsWindowKind(qint32 winType, TWsWindowFactory factory) {
    if (factory)
        Kinds().insert(winType, std::move(factory));
    else
        Kinds().remove(winType);
}

bool WsWindowKindKnown(qint32 winType) {
    return Kinds().contains(winType);
}

TfrmMDI* CreateWsWindow(qint32 winType) {
    const auto it = Kinds().constFind(winType);
    return it == Kinds().constEnd() ? nullptr : (*it)();
}

} // namespace kx
