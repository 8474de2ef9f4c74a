/*
 * Passes each IServicesView call on to every registered view, in the order they were added, with
 * the arguments unchanged. Add is the only way in and nothing removes a view, so m_views only
 * grows. The list holds raw pointers that each call dereferences, so a view must stay alive for as
 * long as calls can arrive.
 */
#include "mn_ServicesViews.h"

namespace kx {

void TServicesViews::Add(IServicesView* view) {
    // A null pointer is dropped, and so is a view that is already listed; without the contains
    // check, a view added twice would get every call twice.
    if (view && !m_views.contains(view)) m_views.append(view);
}

void TServicesViews::RepaintRow(int gridRow) {
    for (IServicesView* v : m_views)
        v->RepaintRow(gridRow);
}

void TServicesViews::RepaintCell(int gridRow, int column) {
    for (IServicesView* v : m_views)
        v->RepaintCell(gridRow, column);
}

void TServicesViews::RefreshButtons() {
    for (IServicesView* v : m_views)
        v->RefreshButtons();
}

void TServicesViews::RowCountChanged() {
    for (IServicesView* v : m_views)
        v->RowCountChanged();
}

void TServicesViews::AnimateTray() {
    for (IServicesView* v : m_views)
        v->AnimateTray();
}

void TServicesViews::Progress(const QString& text) {
    for (IServicesView* v : m_views)
        v->Progress(text);
}

void TServicesViews::ProgressPosition(int position, int maximum) {
    for (IServicesView* v : m_views)
        v->ProgressPosition(position, maximum);
}

void TServicesViews::ProgressClose() {
    for (IServicesView* v : m_views)
        v->ProgressClose();
}

// Every view gets the same grid row; a view that has no grid leaves it to the empty default.
void TServicesViews::SelectRow(int gridRow) {
    for (IServicesView* v : m_views)
        v->SelectRow(gridRow);
}

void TServicesViews::Repaint() {
    for (IServicesView* v : m_views)
        v->Repaint();
}

void TServicesViews::ShowProperties(TService* service, const QString& page) {
    for (IServicesView* v : m_views)
        v->ShowProperties(service, page);
}

void TServicesViews::StopProgramTimers() {
    for (IServicesView* v : m_views)
        v->StopProgramTimers();
}

} // namespace kx
