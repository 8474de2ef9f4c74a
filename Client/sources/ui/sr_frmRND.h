// TfrmRND: the random generator's property window, the common service
// window plus a page "RND" with the generation period (TimerTick). Apply
// stores it and takes it into the running timer at once.
#pragma once

#include "sr_frmObject.h"

class QLabel;
class QLineEdit;

namespace kx {

class TSrRND;

class TfrmRND : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmRND(TService* service, QWidget* parent = nullptr);

    void cmdApply() override;

    QWidget* tsRND = nullptr;
    QLabel* lbTimerTick = nullptr;
    QLineEdit* edTimerTick = nullptr;

protected:
    void Retranslate() override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The edit 3 pixels below its label, as wide as the page allows.
    void PlaceEdit();
};

// Registers the property windows of the quote sources.
void RegisterSourceWindows();

} // namespace kx
