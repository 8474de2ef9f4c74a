/*
 * Builds and runs the standard property window of a service: four base pages (general, watchdog,
 * data sources and news, log), OK/Cancel/Apply, and hooks for extra pages and per-class window
 * factories. Every setting control has an objectName that the service's ShowProp and Apply bind by
 * name. On each show the window refills its combos, wraps its widgets through CollectPropControls
 * and lets the service fill them. The fields outside the binding — the inverted "can't delete"
 * flag, sources, synonym, day interval, news date — are loaded here and saved in cmdApply after
 * the binding's Apply. Geometry and current tabs go to the service's INI section, and the service
 * and the window point at each other through Form until one of them lets go.
 */
#include "sr_frmObject.h"

#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "sr_Registry.h"
#include "ws_Symbols.h"
#include "ws_Time.h"
#include "ws_Utils.h"
#include "ws_UtilsUi.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace kx {

namespace {

// First-time size, centred on the screen by FirstShow; the minimums bound both the dialog and
// sizes read back from the INI.
const int kDefaultWidth = 430;
const int kDefaultHeight = 470;
const int kMinWidth = 365;
const int kMinHeight = 245;

// Function-local static, so the table exists before the first registration. Keys are upper-cased
// service class names, filled by RegisterServiceWindow and read by ShowServiceProperties.
QHash<QString, TServiceWindowFactory>& WindowFactories() {
    static QHash<QString, TServiceWindowFactory> factories;
    return factories;
}

// Takes the fraction of a day value: 1.75 gives 0.75, that is 64,800,000 ms, or 18:00. The modulo
// turns a fraction that rounds up to a full day into 00:00 instead of an invalid time.
QTime TimeFromDays(double v) {
    const double frac = v - std::floor(v);
    return QTime(0, 0).addMSecs(static_cast<int>(std::llround(frac * 86400000.0) % 86400000));
}

// The inverse for a time of day, with no date part: 18:00 gives 0.75.
double DaysFromTime(const QTime& t) {
    return t.msecsSinceStartOfDay() / 86400000.0;
}

// Helpers that set the objectName, which is the key the property binding matches controls by.
QLineEdit* NumberEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaximumWidth(70);
    return e;
}

QCheckBox* Check(QWidget* parent, const char* name) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QTimeEdit* TimePicker(QWidget* parent, const char* name, bool readOnly) {
    auto* t = new QTimeEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    t->setReadOnly(readOnly);
    // Read-only pickers only display values, so they lose their step buttons as well.
    if (readOnly) t->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return t;
}

// Labels that retranslate: the Russian text rides on the label.
QLabel* Caption(QWidget* parent, const char* objectName = nullptr) {
    auto* l = new QLabel(parent);
    if (objectName) l->setObjectName(QString::fromLatin1(objectName));
    return l;
}

} // namespace

namespace {
// The log settings opener of one run, kept on its context.
struct TLogSettingsOpener {
    std::function<void()> open;
};
} // namespace

// One opener per run, kept on the context. It is empty until someone assigns it, in which case the
// log settings button does nothing.
std::function<void()>& TfrmObject::LogSettingsOpener() {
    return Kx().Hooks<TLogSettingsOpener>().open;
}

TfrmObject::TfrmObject(TService* service, QWidget* parent) : QDialog(parent), m_service(service) {
    // The dialog is not deleted by Qt on close; closeEvent decides between deleteLater and keeping
    // the hidden window for reuse.
    setAttribute(Qt::WA_DeleteOnClose, false);
    KxGuard(QStringLiteral("TfrmObject.Create "), [&] {
        if (m_service) {
            SectionName = m_service->Section;
            setWindowTitle(m_service->Name);
            // Registers the window with the service, which from then on writes its log lines here
            // through IServiceWindow.
            m_service->Form = this;
        }
        QFont f(Kx().MainFont);
        if (Kx().MainFontSize > 0) f.setPointSize(Kx().MainFontSize);
        setFont(f);
        setMinimumSize(kMinWidth, kMinHeight);
        // Tabs are created without captions; Retranslate, called right after, sets every text, and
        // the languageChanged connection redoes it when the language changes.
        BuildPages();
        Page->setCurrentWidget(tsMain);
        Retranslate();
        connect(&Kx().Tr(), &Translator::languageChanged, this,
                [this] { KxGuard(Prefix(".Retranslate "), [&] { Retranslate(); }); });
    });
}

TfrmObject::~TfrmObject() {
    KxGuard(Prefix(".Destroy: "), [&] {
        WritePages();
        // Clears the service's pointer only if it still points at this window, so a newer window
        // the service has already taken is kept.
        if (m_service && m_service->Form == static_cast<IServiceWindow*>(this))
            m_service->Form = nullptr;
    });
}

// Log prefix of the form "<title>.<action>", so errors show which service's window raised them.
QString TfrmObject::Prefix(const char* suffix) const {
    return windowTitle() + QString::fromLatin1(suffix);
}

void TfrmObject::BuildPages() {
    auto* root = new QVBoxLayout(this);
    Page = new QTabWidget(this);
    Page->setObjectName(QStringLiteral("Page"));
    root->addWidget(Page, 1);

    // ---- General ----
    tsMain = new QWidget(Page);
    tsMain->setObjectName(QStringLiteral("tsMain"));
    {
        auto* v = new QVBoxLayout(tsMain);
        auto* form = new QFormLayout;
        edName = new QLineEdit(tsMain);
        edName->setObjectName(QStringLiteral("edName"));
        edServiceType = new QLineEdit(tsMain);
        edServiceType->setObjectName(QStringLiteral("edServiceType"));
        edServiceType->setReadOnly(true);
        edID = new QLineEdit(tsMain);
        edID->setObjectName(QStringLiteral("edID"));
        edID->setReadOnly(true);
        edID->setMaximumWidth(70);
        form->addRow(Caption(tsMain, "lbName"), edName);
        form->addRow(Caption(tsMain, "lbServiceType"), edServiceType);
        form->addRow(Caption(tsMain, "lbID"), edID);
        v->addLayout(form);
        auto* gb = new QGroupBox(tsMain);
        gb->setObjectName(QStringLiteral("gbParams"));
        auto* gv = new QVBoxLayout(gb);
        chCanDelete = Check(gb, "chCanDelete");
        chAutoStart = Check(gb, "chAutoStart");
        gv->addWidget(chCanDelete);
        gv->addWidget(chAutoStart);
        v->addWidget(gb);
        v->addStretch(1);
    }
    Page->addTab(tsMain, QString());
    // Each base page is recorded with its Russian caption, which Retranslate translates and
    // SelectPage matches against.
    m_pageCaptions.append({tsMain, QStringLiteral("Общие")});

    // ---- Watchdog ----
    tsControl = new QWidget(Page);
    tsControl->setObjectName(QStringLiteral("tsControl"));
    {
        auto* v = new QVBoxLayout(tsControl);
        auto* gbc = new QGroupBox(tsControl);
        gbc->setObjectName(QStringLiteral("gbConnect"));
        auto* cf = new QFormLayout(gbc);
        chcntConnect = Check(gbc, "chcntConnect");
        cf->addRow(chcntConnect);
        edcntCTime = NumberEdit(gbc, "edcntCTime");
        edcntCTimeAlt = NumberEdit(gbc, "edcntCTimeAlt");
        cf->addRow(Caption(gbc, "lbcntCTime"), edcntCTime);
        cf->addRow(Caption(gbc, "lbcntCTimeAlt"), edcntCTimeAlt);
        v->addWidget(gbc);

        // Kept as a member because ShowWindow hides the whole data group for services without data
        // control.
        gbData = new QGroupBox(tsControl);
        gbData->setObjectName(QStringLiteral("gbData"));
        auto* df = new QFormLayout(gbData);
        chcntData = Check(gbData, "chcntData");
        df->addRow(chcntData);
        dtTime1 = TimePicker(gbData, "dtTime1", false);
        dtTime2 = TimePicker(gbData, "dtTime2", false);
        auto* day = new QHBoxLayout;
        day->addWidget(dtTime1);
        day->addWidget(dtTime2);
        edcntDelta1 = NumberEdit(gbData, "edcntDelta1");
        edcntDelta1alt = NumberEdit(gbData, "edcntDelta1alt");
        day->addWidget(Caption(gbData, "lbDelta1"));
        day->addWidget(edcntDelta1);
        day->addWidget(Caption(gbData, "lbDelta1alt"));
        day->addWidget(edcntDelta1alt);
        df->addRow(Caption(gbData, "lbDay"), day);
        // Night runs from the day's end to its start, so these pickers only mirror the day pickers
        // through ShowNight.
        dtNight1 = TimePicker(gbData, "dtNight1", true);
        dtNight2 = TimePicker(gbData, "dtNight2", true);
        auto* night = new QHBoxLayout;
        night->addWidget(dtNight1);
        night->addWidget(dtNight2);
        edcntDelta2 = NumberEdit(gbData, "edcntDelta2");
        edcntDelta2alt = NumberEdit(gbData, "edcntDelta2alt");
        night->addWidget(Caption(gbData, "lbDelta2"));
        night->addWidget(edcntDelta2);
        night->addWidget(Caption(gbData, "lbDelta2alt"));
        night->addWidget(edcntDelta2alt);
        df->addRow(Caption(gbData, "lbNight"), night);
        edcntDelta3 = NumberEdit(gbData, "edcntDelta3");
        df->addRow(Caption(gbData, "lbcntDelta3"), edcntDelta3);
        edcntSym24x7 = new QLineEdit(gbData);
        edcntSym24x7->setObjectName(QStringLiteral("edcntSym24x7"));
        df->addRow(Caption(gbData, "lbcntSym24x7"), edcntSym24x7);
        v->addWidget(gbData);

        auto* gbm = new QGroupBox(tsControl);
        gbm->setObjectName(QStringLiteral("gbMeasures"));
        auto* mv = new QVBoxLayout(gbm);
        chcntSound = Check(gbm, "chcntSound");
        chcntAlert = Check(gbm, "chcntAlert");
        mv->addWidget(chcntSound);
        mv->addWidget(chcntAlert);
        v->addWidget(gbm);

        // Settings that work from the settings file alone.
        pnHidden = new QWidget(tsControl);
        pnHidden->setObjectName(QStringLiteral("pnHidden"));
        auto* hv = new QVBoxLayout(pnHidden);
        auto* streamName = new QLineEdit(pnHidden);
        streamName->setObjectName(QStringLiteral("edStreamName"));
        hv->addWidget(streamName);
        hv->addWidget(Check(pnHidden, "chcntSms"));
        hv->addWidget(Check(pnHidden, "chcntWinPopup"));
        hv->addWidget(Check(pnHidden, "chcntUp"));
        hv->addWidget(Check(pnHidden, "chcntService"));
        cbcntServiceID = new QComboBox(pnHidden);
        cbcntServiceID->setObjectName(QStringLiteral("cbcntServiceID"));
        hv->addWidget(cbcntServiceID);
        // Hidden, but CollectPropControls still wraps its children, so the binding reads and
        // writes these settings even though they never appear.
        pnHidden->hide();
        v->addWidget(pnHidden);

        btDefault = new QPushButton(tsControl);
        btDefault->setObjectName(QStringLiteral("btDefault"));
        btDefault->setAutoDefault(false);
        auto* bl = new QHBoxLayout;
        bl->addStretch(1);
        bl->addWidget(btDefault);
        v->addLayout(bl);
        v->addStretch(1);
        connect(btDefault, &QPushButton::clicked, this, [this] { ShowControlSettings(); });
        // The connection fields stay disabled whenever the service type has no connection control,
        // whatever the checkbox says.
        connect(chcntConnect, &QCheckBox::toggled, this, [this](bool on) {
            const bool can = m_service && m_service->ControlConnect;
            edcntCTime->setEnabled(can && on);
            edcntCTimeAlt->setEnabled(can && on);
        });
        // Either picker's change goes through DayIntervalChanged, which keeps the interval ordered
        // and the night pickers in step.
        connect(dtTime1, &QTimeEdit::timeChanged, this, [this] { DayIntervalChanged(true); });
        connect(dtTime2, &QTimeEdit::timeChanged, this, [this] { DayIntervalChanged(false); });
    }
    Page->addTab(tsControl, QString());
    m_pageCaptions.append({tsControl, QStringLiteral("Контроль")});

    // ---- Data ----
    tsData = new QWidget(Page);
    tsData->setObjectName(QStringLiteral("tsData"));
    {
        auto* v = new QVBoxLayout(tsData);
        PageMainData = new QTabWidget(tsData);
        PageMainData->setObjectName(QStringLiteral("PageMainData"));
        v->addWidget(PageMainData);

        tsSources = new QWidget(PageMainData);
        tsSources->setObjectName(QStringLiteral("tsSources"));
        auto* sv = new QVBoxLayout(tsSources);
        lbSources = Caption(tsSources, "lbSources");
        lstSources = new QListWidget(tsSources);
        lstSources->setObjectName(QStringLiteral("lstSources"));
        sv->addWidget(lbSources);
        sv->addWidget(lstSources, 1);
        sv->addWidget(Caption(tsSources, "lbSynonymID"));
        cbSynonymID = new QComboBox(tsSources);
        cbSynonymID->setObjectName(QStringLiteral("cbSynonymID"));
        sv->addWidget(cbSynonymID);
        PageMainData->addTab(tsSources, QString());
        // Every check-state change of a source goes through SBoxCheck, which keeps at most one
        // source checked in single-source mode.
        connect(lstSources, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            KxGuard(Prefix(".SBoxCheck: "), [&] { SBoxCheck(item); });
        });

        tsNews = new QWidget(PageMainData);
        tsNews->setObjectName(QStringLiteral("tsNews"));
        auto* nv = new QFormLayout(tsNews);
        chNeedNews = Check(tsNews, "chNeedNews");
        nv->addRow(chNeedNews);
        edNewsHist = NumberEdit(tsNews, "edNewsHist");
        edNewsLive = NumberEdit(tsNews, "edNewsLive");
        nv->addRow(Caption(tsNews, "lbNewsHist"), edNewsHist);
        nv->addRow(Caption(tsNews, "lbNewsLive"), edNewsLive);
        dtNewsDT = new QDateTimeEdit(tsNews);
        dtNewsDT->setObjectName(QStringLiteral("dtNewsDT"));
        dtNewsDT->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
        // The news date is shown and saved as UTC.
        dtNewsDT->setTimeSpec(Qt::UTC);
        nv->addRow(Caption(tsNews, "lbNewsDT"), dtNewsDT);
        chNewsTop = Check(tsNews, "chNewsTop");
        chNewsLast = Check(tsNews, "chNewsLast");
        chNewsPlay = Check(tsNews, "chNewsPlay");
        nv->addRow(chNewsTop);
        nv->addRow(chNewsLast);
        nv->addRow(chNewsPlay);
        PageMainData->addTab(tsNews, QString());
    }
    Page->addTab(tsData, QString());
    m_pageCaptions.append({tsData, QStringLiteral("Данные")});

    // ---- Log ----
    tsLog = new QWidget(Page);
    tsLog->setObjectName(QStringLiteral("tsLog"));
    {
        auto* v = new QVBoxLayout(tsLog);
        memLog = new QPlainTextEdit(tsLog);
        memLog->setObjectName(QStringLiteral("memLog"));
        memLog->setReadOnly(true);
        memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Mouse events of a plain text edit arrive at its viewport and not at the widget itself,
        // so the filter is installed there.
        memLog->viewport()->installEventFilter(this);
        v->addWidget(memLog, 1);
        auto* bl = new QHBoxLayout;
        btClearLog = new QPushButton(tsLog);
        btClearLog->setObjectName(QStringLiteral("btClearLog"));
        btLogSettings = new QPushButton(tsLog);
        btLogSettings->setObjectName(QStringLiteral("btLogSettings"));
        btClearLog->setAutoDefault(false);
        btLogSettings->setAutoDefault(false);
        bl->addWidget(btClearLog);
        bl->addWidget(btLogSettings);
        bl->addStretch(1);
        v->addLayout(bl);
        auto* form = new QFormLayout;
        edProtoFilter = new QLineEdit(tsLog);
        edProtoFilter->setObjectName(QStringLiteral("edProtoFilter"));
        edProtoFilter->installEventFilter(this);
        form->addRow(Caption(tsLog, "lbProtoFilter"), edProtoFilter);
        auto* fl = new QHBoxLayout;
        edLogFile = new QLineEdit(tsLog);
        edLogFile->setObjectName(QStringLiteral("edLogFile"));
        // Makes the binding see this edit as "tfilenameedit" and not "tedit".
        edLogFile->setProperty("kxClass", QStringLiteral("tfilenameedit"));
        btLogFile = new QPushButton(QStringLiteral("..."), tsLog);
        btLogFile->setObjectName(QStringLiteral("btLogFile"));
        btLogFile->setAutoDefault(false);
        btLogFile->setMaximumWidth(30);
        fl->addWidget(edLogFile, 1);
        fl->addWidget(btLogFile);
        form->addRow(Caption(tsLog, "lbLogFile"), fl);
        v->addLayout(form);
        connect(btClearLog, &QPushButton::clicked, this, [this] { ClearLog(); });
        connect(btLogSettings, &QPushButton::clicked, this, [this] {
            KxGuard(Prefix(".#cmdLogSettingsOpenClick "), [&] {
                if (LogSettingsOpener()) LogSettingsOpener()();
            });
        });
        connect(btLogFile, &QPushButton::clicked, this, [this] { ChooseLogFile(); });
        connect(edProtoFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
            // The filter works at once; Apply stores it.
            if (m_service) m_service->ProtoFilter = text;
        });
    }
    Page->addTab(tsLog, QString());
    m_pageCaptions.append({tsLog, QStringLiteral("Протокол")});

    // ---- Buttons ----
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btOk = new QPushButton(this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btCancel = new QPushButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btApply = new QPushButton(this);
    btApply->setObjectName(QStringLiteral("btApply"));
    for (QPushButton* b : {btOk, btCancel, btApply}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    // Cancel and Escape only close; nothing is applied.
    connect(btOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(btApply, &QPushButton::clicked, this, [this] { cmdApply(); });
}

// Extra pages go before the log tab, so the log stays last. Returns the inserted index, or -1 if
// the guard caught an exception.
int TfrmObject::AddPage(QWidget* page, const QString& russianCaption) {
    int index = -1;
    KxGuard(Prefix(".AddPage "), [&] {
        index = Page->insertTab(Page->indexOf(tsLog), page, T(russianCaption));
        m_pageCaptions.append({page, russianCaption});
    });
    return index;
}

void TfrmObject::Retranslate() {
    // Labels are found by objectName; a label that does not exist is skipped.
    auto setText = [this](const char* name, const QString& text) {
        if (auto* l = findChild<QLabel*>(QString::fromLatin1(name))) l->setText(text);
    };
    for (const auto& [w, ru] : m_pageCaptions) {
        const int i = Page->indexOf(w);
        if (i < 0) continue;
        // Base pages are listed with literals for the dictionary; others come in as given.
        if (ru == QLatin1String("Общие"))
            Page->setTabText(i, T(QStringLiteral("Общие")));
        else if (ru == QLatin1String("Контроль"))
            Page->setTabText(i, T(QStringLiteral("Контроль")));
        else if (ru == QLatin1String("Данные"))
            Page->setTabText(i, T(QStringLiteral("Данные")));
        else if (ru == QLatin1String("Протокол"))
            Page->setTabText(i, T(QStringLiteral("Протокол")));
        else
            Page->setTabText(i, T(ru));
    }
    setText("lbName", T(QStringLiteral("Название сервиса:")));
    setText("lbServiceType", T(QStringLiteral("Тип сервиса:")));
    setText("lbID", T(QStringLiteral("ID:")));
    if (auto* gb = findChild<QGroupBox*>(QStringLiteral("gbParams")))
        gb->setTitle(T(QStringLiteral("Параметры")));
    chCanDelete->setText(T(QStringLiteral("Сервис нельзя удалять")));
    chAutoStart->setText(T(QStringLiteral("Запускать сервис сразу после запуска программы")));

    chcntConnect->setText(T(QStringLiteral("Контроль подключения")));
    setText("lbcntCTime", T(QStringLiteral("Не смогли подключиться к серверу:")));
    setText("lbcntCTimeAlt", T(QStringLiteral("Выдавать алерт через:")));
    chcntData->setText(T(QStringLiteral("От источника нет данных:")));
    setText("lbDay", T(QStringLiteral("День:")));
    setText("lbNight", T(QStringLiteral("Ночь:")));
    setText("lbDelta1", T(QStringLiteral("Рестарт:")));
    setText("lbDelta2", T(QStringLiteral("Рестарт:")));
    setText("lbDelta1alt", T(QStringLiteral("Алерт:")));
    setText("lbDelta2alt", T(QStringLiteral("Алерт:")));
    setText("lbcntDelta3", T(QStringLiteral("Контроль отдельного символа:")));
    setText("lbcntSym24x7", T(QStringLiteral("Отдельный список символов:")));
    if (auto* gb = findChild<QGroupBox*>(QStringLiteral("gbMeasures")))
        gb->setTitle(T(QStringLiteral("Меры")));
    chcntSound->setText(T(QStringLiteral("Выдавать звуковой сигнал")));
    chcntAlert->setText(T(QStringLiteral("Выводить предупреждение в протокол")));
    btDefault->setText(T(QStringLiteral("По умолчанию")));

    SourceTexts();
    setText("lbSynonymID",
            T(QStringLiteral("Использовать синоним для определения имени символа:")));
    PageMainData->setTabText(PageMainData->indexOf(tsNews), T(QStringLiteral("Новости")));
    chNeedNews->setText(T(QStringLiteral("Запрашивать новости")));
    setText("lbNewsHist", T(QStringLiteral("Запрашивать новости за:")));
    setText("lbNewsLive", T(QStringLiteral("Сохранять новости за:")));
    setText("lbNewsDT", T(QStringLiteral("Запрашивать новости с:")));
    chNewsTop->setText(
        T(QStringLiteral("Выводить программу на передний план при получении новости")));
    chNewsLast->setText(T(QStringLiteral("Показывать последнюю новость")));
    chNewsPlay->setText(T(QStringLiteral("Звуковой сигнал при получении новости")));

    btClearLog->setText(T(QStringLiteral("Очистить протокол")));
    btLogSettings->setText(T(QStringLiteral("Настройки протоколирования")));
    setText("lbProtoFilter", T(QStringLiteral("Фильтр:")));
    setText("lbLogFile", T(QStringLiteral("Файл протокола:")));

    btOk->setText(T(QStringLiteral("&Ok")));
    btCancel->setText(T(QStringLiteral("Отме&на")));
    btApply->setText(T(QStringLiteral("&Применить")));
    // Item 0 of both combos is the "none" entry added by FillSynonyms and FillReserveServices; the
    // other items are names and stay as they are.
    if (cbSynonymID->count() > 0) cbSynonymID->setItemText(0, T(QStringLiteral("Нет")));
    if (cbcntServiceID->count() > 0) cbcntServiceID->setItemText(0, T(QStringLiteral("Нет")));
}

// The source page's caption and label follow the service's source mode.
void TfrmObject::SourceTexts() {
    const int mode = m_service ? m_service->SourceMode : 0;
    QString title, label;
    // Before the first show, which includes the constructor's Retranslate, the captions stay
    // generic because the service's mode has not been shown yet.
    if (!Shown) {
        title = T(QStringLiteral("Источник(и)"));
        label = T(QStringLiteral("Запрашивать котировки у сервиса(ов):"));
    } else if (mode == 1) {
        title = T(QStringLiteral("Источники"));
        label = T(QStringLiteral("Запрашивать данные сервисов:"));
    } else if (mode == 2) {
        title = T(QStringLiteral("Источник"));
        label = T(QStringLiteral("Запрашивать данные сервиса:"));
    } else {
        title = T(QStringLiteral("Источник"));
        label = T(QStringLiteral("Запрашивать котировки у сервиса(ов):"));
    }
    PageMainData->setTabText(PageMainData->indexOf(tsSources), title);
    lbSources->setText(label);
}

// ---- Showing ----

void TfrmObject::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    KxGuard(Prefix(".Show "), [&] { ShowWindow(); });
}

void TfrmObject::ShowWindow() {
    if (!m_service) return;
    TService* s = m_service;
    // The combos are filled before ShowProp, so the binding can select an item by the integer
    // object it carries.
    FillSynonyms();
    FillReserveServices();
    // Adapters are rebuilt on each show and owned by m_controls, so the pointers given to ShowProp
    // stay valid until the next show or until the window is destroyed.
    m_controls = CollectPropControls(this);
    s->ShowProp(this, PropControlList(m_controls));
    // The checkbox means "can't delete", the inverse of CanDelete; cmdApply inverts it back.
    chCanDelete->setChecked(!s->CanDelete);
    edID->setText(QString::number(s->ServiceID));
    if (!Shown) FirstShow();
    // Set before SourceTexts below, so from now on the captions follow the source mode.
    Shown = true;

    Page->setTabVisible(Page->indexOf(tsControl), s->ControlConnect || s->ControlData);
    Page->setTabVisible(Page->indexOf(tsData), s->SourceMode != 0 || s->DataPage);
    SourceTexts();
    LoadSBox();
    // Watchdog controls.
    {
        // Blocked so that loading the saved times does not run DayIntervalChanged, which could
        // reorder them before both are set.
        const QSignalBlocker b1(dtTime1), b2(dtTime2);
        dtTime1->setTime(TimeFromDays(s->cntTime1));
        dtTime2->setTime(TimeFromDays(s->cntTime2));
    }
    ShowNight();
    chcntConnect->setEnabled(s->ControlConnect);
    edcntCTime->setEnabled(s->ControlConnect && chcntConnect->isChecked());
    edcntCTimeAlt->setEnabled(s->ControlConnect && chcntConnect->isChecked());
    gbData->setVisible(s->ControlData);
    PageMainData->setTabVisible(PageMainData->indexOf(tsNews), s->NewsPage);
    ShowNewsDate();
}

// Runs once per window, after the first ShowProp. Saved tab indexes outside the current tab count
// fall back to the first tab.
void TfrmObject::FirstShow() {
    TService* s = m_service;
    TKXIniFile* ini = Kx().Ini.get();
    if (ini) {
        auto restore = [&](QTabWidget* tabs, const QString& key) {
            const qint64 i = ini->ReadInteger(SectionName, key, 0);
            tabs->setCurrentIndex(i >= 0 && i < tabs->count() ? static_cast<int>(i) : 0);
        };
        restore(Page, QStringLiteral("Page"));
        restore(PageMainData, QStringLiteral("PageMainData"));
    }
    // A one-shot request from the service to open on the general page, which wins over the saved
    // tab.
    if (s->ShowMainTab) {
        Page->setCurrentWidget(tsMain);
        s->ShowMainTab = false;
    }
    const QRect screenRect = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    const int defLeft = (screenRect.width() - kDefaultWidth) / 2;
    const int defTop = (screenRect.height() - kDefaultHeight) / 2;
    if (ini) {
        // One-time reset: the first time a section lacks ResetFormSize, the saved geometry is
        // replaced by the default centred one. For example, on a 1920×1080 screen the window is
        // placed at 745,305 with size 430×470.
        if (!ini->ReadBool(SectionName, QStringLiteral("ResetFormSize"), false)) {
            ini->WriteBool(SectionName, QStringLiteral("ResetFormSize"), true);
            ini->WriteInteger(SectionName, QStringLiteral("SW_Left"), defLeft);
            ini->WriteInteger(SectionName, QStringLiteral("SW_Top"), defTop);
            ini->WriteInteger(SectionName, QStringLiteral("SW_Width"), kDefaultWidth);
            ini->WriteInteger(SectionName, QStringLiteral("SW_Height"), kDefaultHeight);
        }
        const int left =
            static_cast<int>(ini->ReadInteger(SectionName, QStringLiteral("SW_Left"), defLeft));
        const int top =
            static_cast<int>(ini->ReadInteger(SectionName, QStringLiteral("SW_Top"), defTop));
        const int width = static_cast<int>(
            ini->ReadInteger(SectionName, QStringLiteral("SW_Width"), kDefaultWidth));
        const int height = static_cast<int>(
            ini->ReadInteger(SectionName, QStringLiteral("SW_Height"), kDefaultHeight));
        setGeometry(left, top, qMax(width, kMinWidth), qMax(height, kMinHeight));
        CheckSizeAndPosition(this, 0, true, kMinHeight, kMinWidth);
    }
    // From here on resizes are written to the INI.
    Sized = true;
}

void TfrmObject::FillSynonyms() {
    // Blocked so that clearing and refilling does not report selection changes.
    const QSignalBlocker block(cbSynonymID);
    cbSynonymID->clear();
    // Item data is a qint64, the integer object the binding reads back through ItemObject; 0 means
    // no synonym.
    cbSynonymID->addItem(T(QStringLiteral("Нет")), qint64(0));
    if (TKxPortfolio* p = Kx().Portfolio)
        for (const TSynonym* syn : p->SynonymList())
            if (syn) cbSynonymID->addItem(syn->Name, qint64(syn->ID));
}

void TfrmObject::FillReserveServices() {
    const QSignalBlocker block(cbcntServiceID);
    cbcntServiceID->clear();
    cbcntServiceID->addItem(T(QStringLiteral("Нет")), qint64(0));
    if (TKxServices* reg = Kx().Services)
        for (const TService* other : reg->ServiceList())
            if (other && other != m_service)
                cbcntServiceID->addItem(other->Name, qint64(other->ServiceID));
}

// ---- Sources ----

void TfrmObject::LoadSBox() {
    KxGuard(Prefix(".LoadSBox "), [&] {
        // Blocked so that filling the list does not run SBoxCheck once per item.
        const QSignalBlocker block(lstSources);
        lstSources->clear();
        SingleChecked = -1;
        TKxServices* reg = Kx().Services;
        if (!reg || !m_service) return;
        for (TService* other : reg->ServiceList()) {
            if (!other || other == m_service) continue;
            if (!other->IsQuoteSource && !other->IsNewsSource) continue;
            auto* item = new QListWidgetItem(other->Name, lstSources);
            // Rows keep the source's ServiceID, so SaveSBox finds the source again even if the
            // order of services has changed.
            item->setData(Qt::UserRole, other->ServiceID);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const bool on = other->qClientList.contains(m_service.data());
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            if (on && SingleChecked < 0) SingleChecked = lstSources->row(item);
        }
    });
}

void TfrmObject::SBoxCheck(QListWidgetItem* item) {
    // Only single-source mode restricts checks; other modes allow any number of sources.
    if (!item || !m_service || m_service->SourceMode != 2) return;
    const int row = lstSources->row(item);
    if (item->checkState() == Qt::Checked) {
        // Example: row 1 is checked and the user checks row 3. Row 1 is unchecked with signals
        // blocked, so this method is not re-entered, and SingleChecked becomes 3.
        if (SingleChecked >= 0 && SingleChecked != row) {
            if (QListWidgetItem* old = lstSources->item(SingleChecked)) {
                const QSignalBlocker block(lstSources);
                old->setCheckState(Qt::Unchecked);
            }
        }
        SingleChecked = row;
    } else if (SingleChecked == row) {
        SingleChecked = -1;
    }
}

// Brings each listed source's client list in line with the checkboxes, then writes the checked
// sources as Client1..ClientN and ClientCount. Example: A checked and already linked, B unchecked,
// C checked and new gives Client1 = A, Client2 = C and ClientCount = 2.
void TfrmObject::SaveSBox() {
    KxGuard(Prefix(".SaveSBox "), [&] {
        TKxServices* reg = Kx().Services;
        TKXIniFile* ini = Kx().Ini.get();
        if (!reg || !m_service) return;
        TService* self = m_service;
        int n = 0;
        for (int i = 0; i < lstSources->count(); ++i) {
            QListWidgetItem* item = lstSources->item(i);
            TService* source = nullptr;
            if (!reg->FindService(item->data(Qt::UserRole).toInt(), source) || !source) continue;
            const bool checked = item->checkState() == Qt::Checked;
            const bool linked = source->qClientList.contains(self);
            if (linked && !checked) {
                source->qClientList.removeAll(self);
                continue;
            }
            if (!checked) continue;
            // A source that refuses the new client is neither counted nor written.
            if (!linked && !source->AddQuoteClient(self)) continue;
            ++n;
            if (ini)
                ini->WriteInteger(SectionName, QStringLiteral("Client") + QString::number(n),
                                  source->ServiceID);
        }
        if (ini) ini->WriteInteger(SectionName, QStringLiteral("ClientCount"), n);
    });
}

// ---- Day interval ----

void TfrmObject::DayIntervalChanged(bool startChanged) {
    Q_UNUSED(startChanged)
    if (m_inInterval) return;
    m_inInterval = true;
    KxGuard(Prefix(".TimeChange "), [&] {
        const QTime start = dtTime1->time();
        const QTime end = dtTime2->time();
        // An empty or reversed interval is repaired. Start 10:00 and end 09:00 become 09:00 and
        // 11:00; start and end both at 10:00 become 10:00 and 11:00.
        if (start >= end) {
            dtTime2->setTime(start.addSecs(3600));
            dtTime1->setTime(end);
        }
        ShowNight();
    });
    m_inInterval = false;
}

void TfrmObject::ShowNight() {
    dtNight1->setTime(dtTime2->time());
    dtNight2->setTime(dtTime1->time());
}

// Fills the watchdog fields with fixed defaults and derives the day interval from the INI's work
// week. The week's start and end are converted with Gmt1ToLocal, stripped to a time of day and
// ordered. The flag keeps DayIntervalChanged out while both pickers are set.
void TfrmObject::ShowControlSettings() {
    KxGuard(Prefix(".ShowControlSettings: "), [&] {
        edcntCTime->setText(QStringLiteral("20"));
        edcntCTimeAlt->setText(QStringLiteral("60"));
        edcntDelta1->setText(QStringLiteral("30"));
        edcntDelta1alt->setText(QStringLiteral("180"));
        edcntDelta2->setText(QStringLiteral("60"));
        edcntDelta2alt->setText(QStringLiteral("360"));
        edcntDelta3->setText(QStringLiteral("300"));
        TKxWorkWeek week;
        if (TKXIniFile* ini = Kx().Ini.get()) week = TKxWorkWeek::Read(*ini);
        double t1 = Gmt1ToLocal(week.startTime), t2 = Gmt1ToLocal(week.endTime);
        t1 -= std::floor(t1);
        t2 -= std::floor(t2);
        if (t1 > t2) std::swap(t1, t2);
        m_inInterval = true;
        dtTime1->setTime(TimeFromDays(t1));
        dtTime2->setTime(TimeFromDays(t2));
        m_inInterval = false;
        ShowNight();
    });
}

// ---- News ----

void TfrmObject::ShowNewsDate() {
    // Only reached from ShowWindow after its service check, so the service is present here.
    TService* s = m_service;
    double v = 0;
    if (TKXIniFile* ini = Kx().Ini.get())
        v = ini->ReadFloat(SectionName, QStringLiteral("NewsDT"), 0);
    const double earliest = TradeDays(s->NewsHist, EncodeDateTime(Kx().LocalNow()));
    // An unset date, or one earlier than NewsHist trade days back from now, is raised to that
    // earliest date.
    if (v == 0 || v < earliest) v = earliest;
    dtNewsDT->setDateTime(ToQDateTime(v));
}

// ---- Apply ----

void TfrmObject::cmdApply() {
    KxGuard(Prefix(".cmdApply "), [&] {
        if (!m_service) return;
        TService* s = m_service;
        TKXIniFile* ini = Kx().Ini.get();
        // Upper-cased in the control before Apply, so the binding stores the symbols in upper
        // case.
        edcntSym24x7->setText(edcntSym24x7->text().toUpper());
        s->Apply();
        s->CanDelete = !chCanDelete->isChecked();
        if (ini) ini->WriteBool(SectionName, QStringLiteral("CanDelete"), s->CanDelete);
        // Sources are saved only for services that take them.
        if (s->SourceMode != 0) SaveSBox();
        qint32 synonymId = 0;
        if (cbSynonymID->currentIndex() >= 0) synonymId = cbSynonymID->currentData().toInt();
        TSynonym* syn = nullptr;
        // An ID that is 0 or no longer in the portfolio is stored as 0 with no synonym, so the
        // service never holds a dangling link.
        if (synonymId == 0 || !Kx().Portfolio || !Kx().Portfolio->FindSynonym(synonymId, syn)) {
            synonymId = 0;
            syn = nullptr;
        }
        s->SynonymID = synonymId;
        s->Synonym = syn;
        if (ini) ini->WriteInteger(SectionName, QStringLiteral("SynonymID"), synonymId);
        s->cntTime1 = DaysFromTime(dtTime1->time());
        s->cntTime2 = DaysFromTime(dtTime2->time());
        // SaveControlTimes orders the two times and writes them to the INI as GMT.
        s->SaveControlTimes();
        if (TKxServices* reg = Kx().Services)
            if (IServicesView* view = reg->View()) view->Repaint();
        const QDateTime dt = dtNewsDT->dateTime();
        const double newsDt = EncodeDateTime(dt.date(), dt.time());
        if (ini)
            ini->WriteString(SectionName, QStringLiteral("NewsDT"),
                             QString::number(newsDt, 'f', 8));
        s->NewsLastApplied = s->NewsLast;
        // The name may have changed through the binding.
        setWindowTitle(s->Name);
    });
}

void TfrmObject::OkClick() {
    cmdApply();
    close();
}

// ---- Log page ----

void TfrmObject::AppendLog(const QString& line) {
    if (memLog) memLog->appendPlainText(line);
}

int TfrmObject::LogLineCount() const {
    // An empty document still has one block, so the emptiness test is needed for an empty log to
    // count 0 lines.
    if (!memLog || memLog->document()->isEmpty()) return 0;
    return memLog->document()->blockCount();
}

void TfrmObject::KeepLastLogLines(int n) {
    KxGuard(Prefix(".KeepLastLogLines "), [&] {
        const int count = LogLineCount();
        if (count <= n) return;
        if (n <= 0) {
            memLog->clear();
            return;
        }
        // Example: 10 lines and n = 3. The cursor starts at block 7 and selects back to the start,
        // so removing the selection leaves blocks 7–9.
        QTextCursor c(memLog->document()->findBlockByNumber(count - n));
        c.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    });
}

void TfrmObject::ClearLog() {
    if (memLog) memLog->clear();
}

void TfrmObject::ChooseLogFile() {
    KxGuard(Prefix(".LogFile "), [&] {
        // Only a file name is kept; the dialog opens in the program's log directory, and any
        // folder the user picks is dropped.
        QString start = Kx().LogDir() + QFileInfo(edLogFile->text()).fileName();
        const QString file =
            QFileDialog::getSaveFileName(this, T(QStringLiteral("Файл протокола:")), start);
        if (!file.isEmpty()) edLogFile->setText(QFileInfo(file).fileName());
    });
}

bool TfrmObject::eventFilter(QObject* watched, QEvent* e) {
    try {
        if (memLog && watched == memLog->viewport()) {
            // A double-click on the log clears it; returning true keeps the event from the editor.
            if (e->type() == QEvent::MouseButtonDblClick) {
                ClearLog();
                return true;
            }
            if (e->type() == QEvent::MouseButtonPress) {
                auto* me = static_cast<QMouseEvent*>(e);
                // Ctrl+left click switches the log to an 8-point monospaced font for the rest of
                // the window's life.
                if (me->button() == Qt::LeftButton && (me->modifiers() & Qt::ControlModifier)) {
                    QFont f(QStringLiteral("Courier"));
                    f.setPointSize(8);
                    f.setStyleHint(QFont::Monospace);
                    memLog->setFont(f);
                }
            }
        } else if (watched == edProtoFilter && e->type() == QEvent::MouseButtonDblClick) {
            // Clearing emits textChanged, so the service's live ProtoFilter is cleared too.
            edProtoFilter->clear();
            return true;
        }
    } catch (...) {
        ErrorLog(Prefix(".LogEvent "));
    }
    return QDialog::eventFilter(watched, e);
}

// ---- Keys, closing, geometry ----

void TfrmObject::keyPressEvent(QKeyEvent* e) {
    // Return and Enter act like OK, applying and closing; other keys keep the dialog's default
    // handling.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OkClick();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmObject::CloseWindow() {
    // The service calls this as it goes; it has let go of the window already.
    if (m_service && m_service->Form != static_cast<IServiceWindow*>(this)) m_service = nullptr;
    close();
}

// Geometry is always saved. The window is deleted only when it has no service or the service asks
// for that; otherwise it is just hidden, and the service's Form still points at it for the next
// show.
void TfrmObject::closeEvent(QCloseEvent* e) {
    KxGuard(Prefix(".FormClose: "), [&] {
        WriteGeometry();
        if (!m_service || m_service->FreeFormOnClose) {
            WritePages();
            if (m_service && m_service->Form == static_cast<IServiceWindow*>(this))
                m_service->Form = nullptr;
            deleteLater();
        }
    });
    e->accept();
}

void TfrmObject::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    KxGuard(Prefix(".FormResize: "), [&] {
        // Skipped during construction and FirstShow's own placement, and while hidden.
        if (Sized && isVisible()) WriteGeometry();
    });
}

void TfrmObject::WriteGeometry() {
    TKXIniFile* ini = Kx().Ini.get();
    // Nothing is written before the first show, when the geometry is not yet the real one.
    if (!ini || !Shown) return;
    const QRect g = geometry();
    ini->WriteInteger(SectionName, QStringLiteral("SW_Left"), g.left());
    ini->WriteInteger(SectionName, QStringLiteral("SW_Top"), g.top());
    ini->WriteInteger(SectionName, QStringLiteral("SW_Width"), g.width());
    ini->WriteInteger(SectionName, QStringLiteral("SW_Height"), g.height());
}

void TfrmObject::WritePages() {
    TKXIniFile* ini = Kx().Ini.get();
    if (!ini || !Shown || !Page) return;
    ini->WriteInteger(SectionName, QStringLiteral("Page"), Page->currentIndex());
    ini->WriteInteger(SectionName, QStringLiteral("PageMainData"), PageMainData->currentIndex());
}

// ---- Pages by name ----

bool TfrmObject::SelectPage(const QString& page) {
    if (page.isEmpty()) return false;
    auto matches = [&](QWidget* w, const QString& caption, const QString& ru) {
        return page.compare(caption, Qt::CaseInsensitive) == 0 ||
               page.compare(ru, Qt::CaseInsensitive) == 0 ||
               page.compare(w->objectName(), Qt::CaseInsensitive) == 0;
    };
    for (const auto& [w, ru] : m_pageCaptions) {
        const int i = Page->indexOf(w);
        if (i >= 0 && Page->isTabVisible(i) && matches(w, Page->tabText(i), ru)) {
            Page->setCurrentIndex(i);
            return true;
        }
    }
    for (int i = 0; i < PageMainData->count(); ++i) {
        QWidget* w = PageMainData->widget(i);
        if (PageMainData->isTabVisible(i) && Page->isTabVisible(Page->indexOf(tsData)) &&
            matches(w, PageMainData->tabText(i), QString())) {
            Page->setCurrentWidget(tsData);
            PageMainData->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// ---- Window classes ----

void RegisterServiceWindow(const QString& serviceClassName, TServiceWindowFactory f) {
    // A later registration for the same class name replaces the earlier one.
    WindowFactories().insert(serviceClassName.toUpper(), std::move(f));
}

// Reuses the service's current window when it is a TfrmObject. Otherwise it builds one through the
// factory registered for the service's class, or falls back to the base window when there is none
// or it returns null.
void ShowServiceProperties(TService* s, const QString& page) {
    if (!s) return;
    KxGuard(s->Name + QStringLiteral(".#Show: "), [&] {
        auto* w = dynamic_cast<TfrmObject*>(s->Form);
        if (!w) {
            const TServiceWindowFactory f = WindowFactories().value(s->ClassName().toUpper());
            w = f ? f(s) : nullptr;
            if (!w) w = new TfrmObject(s);
        }
        w->show();
        if (!page.isEmpty()) w->SelectPage(page);
        // The headless platform has no stacking to change.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            w->raise();
            w->activateWindow();
        }
    });
}

} // namespace kx
