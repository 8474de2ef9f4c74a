// TfrmConfig, the program settings dialog "Параметры": pages "Общие", "Вид"
// and "Протокол". Each control mirrors one process-wide setting of the
// context; nothing is written until Apply ("&Ok" or "&Применить"), which
// writes Kestrelix.ini, updates the context and makes the change take
// effect (tray, autostart entry, hints, main font, trading week). The main
// window reaches in through ConfigHooks(), so the dialog does not depend on it.
#pragma once

#include "mn_IconFiles.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QToolButton;

namespace kx {

// What Apply and the tray icon button tell the rest of the program. Unset
// hooks are skipped.
struct TKxConfigHooks {
    std::function<void(bool hide)> SetTrayActive;               // ConfHide changed
    std::function<void(bool show)> SetHints;                    // ConfHint after Apply
    std::function<void()> ChangeMainFont;                       // MainFont/MainFontSize after Apply
    std::function<void(const TKxTrayIconLoad&)> TrayIconLoaded; // a new tray icon file was chosen
    // The open-file dialog of the tray icon button; empty result = cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& folder,
                          const QString& filter)>
        ChooseFile;
    // The executable written into the autostart entry (default: this process).
    std::function<QString()> ExecutablePath;
};
TKxConfigHooks& ConfigHooks();

// The log size conversions of the "Протокол" page.
int LogSizeToSpin(qint64 bytes);       // bytes / 1024
qint64 LogSizeFromSpin(int kilobytes); // kilobytes * 1024, 10,485,760 outside 51,200 ... 52,428,800

class TfrmConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfig(QWidget* parent = nullptr);
    ~TfrmConfig() override;

    // The dialog while one exists.
    static TfrmConfig* Instance();

    // Selects a page by its Russian caption ("Общие", "Вид", "Протокол"),
    // its caption in the current language, or its index as text.
    void SelectPage(const QString& page);
    void Apply();
    void Retranslate();
    // The tray icon button: asks for a file, then LoadIconFile.
    void cmdLoadIconClick();
    // Checks the file, stores it in frmMain/TrayIcon and loads it; a file
    // that is not a valid icon or animated cursor is refused with a message.
    bool LoadIconFile(const QString& path);

    QTabWidget* Pages() const { return m_pages; }
    QCheckBox* chClose = nullptr;
    QCheckBox* chDelService = nullptr;
    QCheckBox* chDelSynonym = nullptr;
    QCheckBox* chDelSymbol = nullptr;
    QCheckBox* chStopService = nullptr;
    QCheckBox* chStopStream = nullptr;
    QCheckBox* chHide = nullptr;
    QCheckBox* chAutoStart = nullptr;
    QCheckBox* chAni = nullptr;
    QToolButton* cmdLoadIcon = nullptr;
    QCheckBox* chAutoCheckUpdates = nullptr;
    QCheckBox* chAutoWeek = nullptr;
    QComboBox* cbWeekStart = nullptr;
    QTimeEdit* tmWeekStart = nullptr;
    QComboBox* cbWeekEnd = nullptr;
    QTimeEdit* tmWeekEnd = nullptr;
    QCheckBox* chWsAutoSave = nullptr;
    QCheckBox* chAutoDownloadData = nullptr;
    QComboBox* cbFont = nullptr;
    QComboBox* cbFontSize = nullptr;
    QCheckBox* chViewData = nullptr;
    QCheckBox* chHint = nullptr;
    QCheckBox* chSound = nullptr;
    QCheckBox* chLogSave = nullptr;
    QLabel* lbLogSize = nullptr;
    QSpinBox* seLogSize = nullptr;
    QLabel* lbKb = nullptr;
    QRadioButton* rbLogMode[3] = {};
    QPushButton* btnOk = nullptr;
    QPushButton* btnApply = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Build();
    void Fill();
    void FillWeek();
    void SyncEnabled();
    void PreviewFont();
    void ApplyHints(bool show);
    void UpdateIconButton();

    QTabWidget* m_pages = nullptr;
    QGroupBox* m_grpConfirm = nullptr;
    QGroupBox* m_grpStart = nullptr;
    QGroupBox* m_grpUpdate = nullptr;
    QGroupBox* m_grpWeek = nullptr;
    QGroupBox* m_grpWs = nullptr;
    QGroupBox* m_grpFont = nullptr;
    QGroupBox* m_grpInterface = nullptr;
    QGroupBox* m_grpLog = nullptr;
    QGroupBox* m_grpLogMode = nullptr;
    QLabel* m_lbWeekStart = nullptr;
    QLabel* m_lbWeekEnd = nullptr;
    QLabel* m_lbFont = nullptr;
    QLabel* m_lbFontSize = nullptr;
    QLabel* m_lbLogModeNote = nullptr;
    QByteArray m_iconFrame; // first frame of the chosen tray icon, for the button
};

// Creates the dialog unless one exists, selects page (when given), shows it
// modally and frees it. Returns the dialog's result (QDialog::Accepted after
// "&Ok"). Errors: "mnuConfig: ".
int ShowConfigDialog(QWidget* parent, const QString& page = QString());

} // namespace kx
