/*
 * Builds the random generator's property window: a page with a label and an edit for the
 * generation period, placed by hand without a layout, and with the base page's source list hidden.
 * Every event that can move the label or resize the page calls PlaceEdit again: a page resize
 * through the event filter, a window resize, an activation change, showing, and retranslation.
 * Apply lets the base class store the settings first and then tells the service to take the period
 * into its timer.
 */
#include "sr_frmRND.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "sr_RND.h"
#include "sr_frmNetClient.h"
#include "ws_Utils.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <exception>

namespace kx {

TfrmRND::TfrmRND(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    // Any exception while building is logged under ".Create"; the window stays with whatever was
    // built so far.
    try {
        // Placed by hand: the edit follows the label and the page's width.
        tsRND = new QWidget(Page);
        tsRND->setObjectName(QStringLiteral("tsRND"));
        lbTimerTick = new QLabel(tsRND);
        lbTimerTick->setObjectName(QStringLiteral("lbTimerTick"));
        lbTimerTick->move(8, 8);
        edTimerTick = new QLineEdit(tsRND);
        edTimerTick->setObjectName(QStringLiteral("edTimerTick"));
        // Page resizes do not reach the window's resizeEvent, so the filter catches them to
        // re-place the edit.
        tsRND->installEventFilter(this);
        AddPage(tsRND, QStringLiteral("RND"));
        // A generator takes no data from other services.
        lbSources->hide();
        lstSources->hide();
        Retranslate();
    } catch (const std::exception& e) {
        ErrorLog(Prefix(".Create ") + ExceptionText(e));
    }
}

void TfrmRND::Retranslate() {
    TfrmObject::Retranslate();
    if (!lbTimerTick) return;
    lbTimerTick->setText(T(QStringLiteral("Частота генерации котировок в секундах:")));
    // The label is resized to its new text before PlaceEdit reads its bottom edge.
    lbTimerTick->adjustSize();
    edTimerTick->setToolTip(
        // clang-format off
        T(QStringLiteral("Частота генерации котировок в секундах. Если требуется генерация данных чаще чем одна секунда, то надо указать дробное число. Например, 0.1 - генерация котировок 10 раз в секунду.")));
    // clang-format on
    PlaceEdit();
}

void TfrmRND::cmdApply() {
    // The base apply runs first, so the service is told only after the settings are stored.
    TfrmObject::cmdApply();
    try {
        if (auto* rnd = qobject_cast<TSrRND*>(Service())) rnd->ApplyTimerTick();
    } catch (const std::exception& e) {
        ErrorLog(Prefix(".cmdApply ") + ExceptionText(e));
    }
}

void TfrmRND::PlaceEdit() {
    try {
        if (!lbTimerTick || !edTimerTick || !tsRND) return;
        const int left = lbTimerTick->x();
        // Example: a label at y 8 that is 15 pixels high has bottom 22, so the edit's top is 26.
        const int top = lbTimerTick->geometry().bottom() + 1 + 3;
        // Example: on a page 300 wide with the label at x 8 the edit is 289 wide; it never gets
        // narrower than 20.
        edTimerTick->setGeometry(left, top, qMax(20, tsRND->width() - left - 3),
                                 edTimerTick->sizeHint().height());
    } catch (const std::exception& e) {
        ErrorLog(Prefix(".FormResize: ") + ExceptionText(e));
    }
}

bool TfrmRND::eventFilter(QObject* watched, QEvent* e) {
    if (watched == tsRND && e->type() == QEvent::Resize) PlaceEdit();
    return TfrmObject::eventFilter(watched, e);
}

void TfrmRND::resizeEvent(QResizeEvent* e) {
    TfrmObject::resizeEvent(e);
    PlaceEdit();
}

void TfrmRND::changeEvent(QEvent* e) {
    TfrmObject::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) PlaceEdit();
}

void TfrmRND::showEvent(QShowEvent* e) {
    TfrmObject::showEvent(e);
    PlaceEdit();
}

void RegisterSourceWindows() {
    RegisterServiceWindow(QStringLiteral("TSrRND"),
                          [](TService* s) -> TfrmObject* { return new TfrmRND(s); });
    // Registering the source windows also registers both net client windows.
    RegisterNetClientWindows();
}

} // namespace kx
