// The registry's one view over the main window's two: every call reaches
// each view, in the order they were added, with its arguments.
#include "mn_ServicesViews.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace kx {
namespace {

// Records each call as "name: call" in a list shared with the other recorder, so the test sees the
// order across views.
class TRecordingView : public IServicesView {
public:
    TRecordingView(QStringList& calls, const QString& name) : m_calls(calls), m_name(name) {}
    void RepaintRow(int gridRow) override { Note(QStringLiteral("row %1").arg(gridRow)); }
    void RepaintCell(int gridRow, int column) override {
        Note(QStringLiteral("cell %1 %2").arg(gridRow).arg(column));
    }
    void RefreshButtons() override { Note(QStringLiteral("buttons")); }
    void RowCountChanged() override { Note(QStringLiteral("rows")); }
    void AnimateTray() override { Note(QStringLiteral("tray")); }
    void Progress(const QString& text) override { Note(QStringLiteral("progress ") + text); }
    void ProgressPosition(int position, int maximum) override {
        Note(QStringLiteral("position %1/%2").arg(position).arg(maximum));
    }
    void ProgressClose() override { Note(QStringLiteral("progress closed")); }
    void SelectRow(int gridRow) override { Note(QStringLiteral("select %1").arg(gridRow)); }
    void Repaint() override { Note(QStringLiteral("repaint")); }
    void ShowProperties(TService* service, const QString& page) override {
        // A null service is recorded as 0, which shows the case's nullptr was passed on as it was.
        Note(QStringLiteral("properties %1 '%2'").arg(service ? 1 : 0).arg(page));
    }
    void StopProgramTimers() override { Note(QStringLiteral("timers off")); }

private:
    void Note(const QString& call) { m_calls << m_name + QStringLiteral(": ") + call; }
    QStringList& m_calls;
    QString m_name;
};

// Each case calls one interface method on the registry and expects exactly one record per view,
// page then window, with the arguments formatted as shown.
TEST(ServicesViews, EveryCallReachesEachViewInTurn) {
    const struct {
        std::function<void(IServicesView&)> call;
        const char* seen;
    } cases[] = {
        {[](IServicesView& v) { v.RepaintRow(3); }, "row 3"},
        {[](IServicesView& v) { v.RepaintCell(2, 4); }, "cell 2 4"},
        {[](IServicesView& v) { v.RefreshButtons(); }, "buttons"},
        {[](IServicesView& v) { v.RowCountChanged(); }, "rows"},
        {[](IServicesView& v) { v.AnimateTray(); }, "tray"},
        {[](IServicesView& v) { v.Progress(QStringLiteral("Загрузка")); }, "progress Загрузка"},
        {[](IServicesView& v) { v.ProgressPosition(5, 9); }, "position 5/9"},
        {[](IServicesView& v) { v.ProgressClose(); }, "progress closed"},
        {[](IServicesView& v) { v.SelectRow(1); }, "select 1"},
        {[](IServicesView& v) { v.Repaint(); }, "repaint"},
        {[](IServicesView& v) { v.ShowProperties(nullptr, QStringLiteral("Log")); },
         "properties 0 'Log'"},
        {[](IServicesView& v) { v.StopProgramTimers(); }, "timers off"},
    };
    QStringList calls;
    TRecordingView page(calls, QStringLiteral("page")), window(calls, QStringLiteral("window"));
    // The registry is itself an IServicesView, so each case calls it as it would call a single
    // view.
    TServicesViews views;
    views.Add(&page);
    views.Add(&window);
    views.Add(&page);   // once only
    views.Add(nullptr); // nothing
    // The list is cleared for each case, so an extra call, a missing one or a wrong order shows up
    // as a mismatch.
    for (const auto& c : cases) {
        calls.clear();
        c.call(views);
        const QString seen = QString::fromUtf8(c.seen);
        EXPECT_EQ(calls, (QStringList{QStringLiteral("page: ") + seen,
                                      QStringLiteral("window: ") + seen}));
    }
}

} // namespace
} // namespace kx
