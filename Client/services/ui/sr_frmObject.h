// TfrmObject: the property window every service shares. Pages "Общие",
// "Контроль", "Данные" (sources and news) and "Протокол"; a service class
// adds its own pages through a subclass registered for its class name.
// The window is thin: its widgets are bound to the service's property
// records by name (sr_PropControls.h) and TService::ShowProp / Apply move
// the values; the window adds what the records cannot express (the source
// list, the synonym list, the day interval, the news start time, the log).
//
// Promises:
//  - Every handler catches its own failures and writes them to the error
//    log as caption + ".Show ", ".cmdApply ", ... ; nothing throws out.
//  - The window never outlives its service's knowledge of it: Form is
//    cleared on destruction, and a service that goes first detaches it.
#pragma once

#include "sr_PropControls.h"
#include "sr_Service.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;

namespace kx {

class TfrmObject : public QDialog, public IServiceWindow {
    Q_OBJECT
public:
    explicit TfrmObject(TService* service, QWidget* parent = nullptr);
    ~TfrmObject() override;

    // ---- IServiceWindow ----
    void AppendLog(const QString& line) override;
    int LogLineCount() const override;
    void KeepLastLogLines(int n) override;
    void CloseWindow() override;

    TService* Service() const { return m_service; }
    QString SectionName;
    bool Shown = false;
    bool Sized = false;
    int SingleChecked = -1;

    // Selects a page by its Russian caption, its shown caption or its object
    // name; false when there is none (or it is hidden).
    bool SelectPage(const QString& page);
    // Apply button's work; a subclass adds its own after the base's.
    virtual void cmdApply();
    // The "По умолчанию" button's work.
    void ShowControlSettings();
    void ClearLog();

    // ---- Widgets (tests and subclasses reach them) ----
    QTabWidget* Page = nullptr;         // the main page control
    QTabWidget* PageMainData = nullptr; // sources / news
    QWidget* tsMain = nullptr;
    QWidget* tsControl = nullptr;
    QWidget* tsData = nullptr;
    QWidget* tsSources = nullptr;
    QWidget* tsNews = nullptr;
    QWidget* tsLog = nullptr;
    QLineEdit* edName = nullptr;
    QLineEdit* edServiceType = nullptr;
    QLineEdit* edID = nullptr;
    QCheckBox* chCanDelete = nullptr;
    QCheckBox* chAutoStart = nullptr;
    QCheckBox* chcntConnect = nullptr;
    QLineEdit* edcntCTime = nullptr;
    QLineEdit* edcntCTimeAlt = nullptr;
    QGroupBox* gbData = nullptr;
    QCheckBox* chcntData = nullptr;
    QTimeEdit* dtTime1 = nullptr;
    QTimeEdit* dtTime2 = nullptr;
    QTimeEdit* dtNight1 = nullptr;
    QTimeEdit* dtNight2 = nullptr;
    QLineEdit* edcntDelta1 = nullptr;
    QLineEdit* edcntDelta1alt = nullptr;
    QLineEdit* edcntDelta2 = nullptr;
    QLineEdit* edcntDelta2alt = nullptr;
    QLineEdit* edcntDelta3 = nullptr;
    QLineEdit* edcntSym24x7 = nullptr;
    QCheckBox* chcntSound = nullptr;
    QCheckBox* chcntAlert = nullptr;
    QPushButton* btDefault = nullptr;
    QLabel* lbSources = nullptr;
    QListWidget* lstSources = nullptr;
    QComboBox* cbSynonymID = nullptr;
    QCheckBox* chNeedNews = nullptr;
    QLineEdit* edNewsHist = nullptr;
    QLineEdit* edNewsLive = nullptr;
    QDateTimeEdit* dtNewsDT = nullptr;
    QCheckBox* chNewsTop = nullptr;
    QCheckBox* chNewsLast = nullptr;
    QCheckBox* chNewsPlay = nullptr;
    QPlainTextEdit* memLog = nullptr;
    QPushButton* btClearLog = nullptr;
    QPushButton* btLogSettings = nullptr;
    QLineEdit* edProtoFilter = nullptr;
    QLineEdit* edLogFile = nullptr;
    QPushButton* btLogFile = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btApply = nullptr;
    // Kept hidden: their settings work from the settings file alone.
    QWidget* pnHidden = nullptr;
    QComboBox* cbcntServiceID = nullptr;

    // Opens the program settings on their log page; set by the main window.
    static std::function<void()>& LogSettingsOpener();

protected:
    // Adds a page of a subclass before the log page; caption in Russian.
    int AddPage(QWidget* page, const QString& russianCaption);
    // Captions and texts in the current language; subclasses extend it.
    virtual void Retranslate();
    // The error prefix of the window's handlers: caption + suffix.
    QString Prefix(const char* suffix) const;

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildPages();
    void ShowWindow();
    void FirstShow();
    void FillSynonyms();
    void FillReserveServices();
    void LoadSBox();
    void SaveSBox();
    void SBoxCheck(QListWidgetItem* item);
    void SourceTexts();
    void DayIntervalChanged(bool startChanged);
    void ShowNight();
    void ShowNewsDate();
    void WriteGeometry();
    void WritePages();
    void ChooseLogFile();
    void OkClick();

    QPointer<TService> m_service;
    std::vector<std::unique_ptr<TWidgetPropControl>> m_controls;
    // Russian captions of the main pages, by page widget.
    QList<QPair<QWidget*, QString>> m_pageCaptions;
    bool m_inInterval = false;
    bool m_closing = false;
};

using TServiceWindowFactory = std::function<TfrmObject*(TService*)>;

// The window class of a service class ("TSrRND"); matched ignoring case.
void RegisterServiceWindow(const QString& serviceClassName, TServiceWindowFactory f);
// Creates the service's window when it has none (the registered class, or
// TfrmObject), shows and raises it, on the named page when given.
void ShowServiceProperties(TService* s, const QString& page = QString());

} // namespace kx
