// The main window's quote page ("Котировки"): a quote grid over the page's
// own symbol list, kept in the settings ("QGrid" Count and "0".., ordered by
// "QGridSort"; "qGrid"/"Bold"; the columns and font). The main window
// creates it, loads it at start-up and saves it at close.
#pragma once

#include <QWidget>

namespace kx {

class TfrmQuotePage : public QWidget {
    Q_OBJECT
public:
    explicit TfrmQuotePage(QWidget* parent = nullptr);
    ~TfrmQuotePage() override;

    // At start-up, once the portfolio is loaded: the symbol list (IDs that
    // name no symbol are skipped), its order, the bold font and columns.
    void LoadSettings();
    // At close: the symbol list, its order and the columns.
    void SaveSettings();
    // Texts in the current language.
    void Retranslate();
};

} // namespace kx
