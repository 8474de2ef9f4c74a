// The registry has one IServicesView, and the main window shows the
// services in two places: the services page (rows, buttons, selection,
// property windows) and the window itself (tray, progress, timers).
// TServicesViews passes every call to each of its views in the order
// added; each view answers the calls that are its own and leaves the rest
// to IServicesView's empty defaults.
#pragma once

#include "sr_Registry.h"

#include <QList>

namespace kx {

class TServicesViews : public IServicesView {
public:
    void Add(IServicesView* view);

    void RepaintRow(int gridRow) override;
    void RepaintCell(int gridRow, int column) override;
    void RefreshButtons() override;
    void RowCountChanged() override;
    void AnimateTray() override;
    void Progress(const QString& text) override;
    void ProgressPosition(int position, int maximum) override;
    void ProgressClose() override;
    void SelectRow(int gridRow) override;
    void Repaint() override;
    void ShowProperties(TService* service, const QString& page) override;
    void StopProgramTimers() override;

private:
    QList<IServicesView*> m_views;
};

} // namespace kx
