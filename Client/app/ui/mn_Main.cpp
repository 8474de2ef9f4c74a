/*
 * Builds and runs the program's main window: a tab set of pages above the workspace area in a
 * splitter, a button panel that can sit on the left, on top or be hidden, a log dock, menus, a
 * tray icon and a progress display in the status bar. The constructor builds these in a fixed
 * order. AttachProgram then connects the loaded program: the services view, the portfolio page in
 * place of its placeholder, the quotes, the news, the tray, the saved layout and the texts. Hooks
 * in the configuration, the database and the news store call back into the window; ReleaseProgram,
 * DetachNews and the destructor clear them. closeEvent runs the shutdown once, guarded by
 * m_closing and m_closed, and emits closed; minimising can hide the window to the tray, and
 * restoring it runs the log and sleep work that was put off.
 */
#include "mn_Main.h"

#include "mn_Config.h"
#include "mn_Context.h"
#include "mn_IconFiles.h"
#include "mn_IniFile.h"
#include "mn_Layout.h"
#include "mn_Log.h"
#include "mn_LogDock.h"
#include "mn_MainMenus.h"
#include "mn_MessageDlg.h"
#include "mn_Portfolio.h"
#include "mn_Program.h"
#include "mn_ServicesPage.h"
#include "mn_Translator.h"
#include "mn_Tray.h"
#include "sr_QBase.h"
#include "sr_Service.h"
#include "sr_frmObject.h"
#include "ws_Chart.h"
#include "ws_Kinds.h"
#include "ws_Manager.h"
#include "ws_News.h"
#include "ws_NewsData.h"
#include "ws_NewsView.h"
#include "ws_NewsWindow.h"
#include "ws_QuotePage.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"
#include "ws_Windows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace kx {
namespace {

const QString kMain = QStringLiteral("Main");
const QString kFrmMain = QStringLiteral("frmMain");

TKXIniFile* Ini() {
    return Kx().Ini.get();
}

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// ---- Construction ----

TfrmMain::TfrmMain(TLogPanel* logPanel, QWidget* parent)
    : QMainWindow(parent), m_log(logPanel ? logPanel : new TLogPanel(this)) {
    // Without a given log model, the window creates one parented to itself, so it is deleted with
    // the window.
    setObjectName(QStringLiteral("frmMain"));
    // The default way to open links is through the desktop services; the member is a std::function
    // and can be replaced.
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    // The window kinds are known before any workspace is read. They are
    // kept on the run's context, so each window registers them there.
    RegisterWorkspaceWindows();
    RegisterNewsWindows();
    RegisterChartWindows();
    // The manager must exist before BuildPages, which puts its AreaWidget into the work splitter.
    m_ws = new TWsManager(this, this);

    BuildPages();
    // The registry's view: the services page's half, then the window's.
    m_views.Add(m_servicesPage);
    m_views.Add(this);
    // BuildPanel parents the panel to m_central from BuildPages. Its SetPanelPlace call runs
    // before m_menus exists, and SetPanelPlace skips the menu sync while m_menus is null.
    BuildPanel();
    m_menus = new TMainMenus(this);
    m_menus->BuildWorkspaceBar();
    BuildLogPanel();
    m_menus->BuildMenus();
    BuildTray();
    WireDialogs();
    WireWorkspaces();

    m_progressText = new QLabel(this);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setMaximumWidth(200);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    statusBar()->addWidget(m_progressText, 1);
    statusBar()->addPermanentWidget(m_progressBar);
    statusBar()->setSizeGripEnabled(true);

    // AnimateTray restarts this single-shot timer on every quote, so the tray icon goes still 1.5
    // s after the last quote.
    m_trayStillTimer.setSingleShot(true);
    m_trayStillTimer.setInterval(1500);
    connect(&m_trayStillTimer, &QTimer::timeout, this, [this] { m_tray->Still(); });

    // Every language change from the translator retranslates the whole window.
    connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
    Retranslate();
    setWindowIcon(TKxTray::ProgramIcon());
    // Workspace windows show the program's icon, not the toolkit's.
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(windowIcon());
    // This size stays when RestoreMainLayout finds no saved bounds.
    resize(900, 620);
}

// The workspace commands of the menus and the workspace bar, F4 and the
// floating window's hot key.
void TfrmMain::WireWorkspaces() {
    m_menus->WireWorkspaces(m_ws);

    // Ctrl+Alt+Q works from any window of the application, but ToggleFly does nothing.
    m_flyShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q), this);
    m_flyShortcut->setContext(Qt::ApplicationShortcut);
    connect(m_flyShortcut, &QShortcut::activated, this, &TfrmMain::ToggleFly);
    // F4 released anywhere in the window closes the active workspace.
    qApp->installEventFilter(this);
}

// The workspace area is always shown, and only the pages flip, so the button switches between
// pages above the workspaces and workspaces alone.
void TfrmMain::ToggleWorkspaceArea() {
    m_ws->AreaWidget()->show();
    m_pages->setVisible(m_pages->isHidden());
}

void TfrmMain::ToggleFly() {
    // The floating window does not exist in this version.
}

// The settings dialog and the property windows reach back into the main
// window through hooks; the window that is gone unhooks them.
void TfrmMain::WireDialogs() {
    // All four hooks capture this; the destructor resets each of them to null.
    TfrmObject::LogSettingsOpener() = [this] {
        ShowConfigDialog(this, QStringLiteral("Протокол"));
    };
    TKxConfigHooks& hooks = ConfigHooks();
    hooks.SetTrayActive = [this](bool hide) {
        if (m_tray) m_tray->SetActive(hide);
    };
    hooks.ChangeMainFont = [this] { ChangeMainFont(); };
    hooks.TrayIconLoaded = [this](const TKxTrayIconLoad& load) { ApplyTrayIcon(load); };
    // Hints follow ConfHint at the moment they would show.
    static THintFilter filter;
    qApp->installEventFilter(&filter);
}

bool THintFilter::eventFilter(QObject* watched, QEvent* event) {
    // ConfHint is read at each tooltip event, so a change in the settings applies without
    // reinstalling the filter. A swallowed event shows no tooltip.
    if (event->type() == QEvent::ToolTip && !Kx().ConfHint) return true;
    return QObject::eventFilter(watched, event);
}

// The tray shows the first frame of a chosen icon file (the painted icons
// when there is none).
void TfrmMain::ApplyTrayIcon(const TKxTrayIconLoad& load) {
    try {
        // Only the first frame is used, and one that does not decode as ICO leaves the tray icon
        // unchanged.
        if (!m_tray || !load.images.Ok()) return;
        QPixmap pixmap;
        if (pixmap.loadFromData(load.images.frames.front(), "ICO"))
            m_tray->SetStillIcon(QIcon(pixmap));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TrayIcon: ") + QString::fromUtf8(e.what()));
    }
}

// The filter goes first, so no F4 release is handled while the window is being taken apart.
TfrmMain::~TfrmMain() {
    qApp->removeEventFilter(this);
    DetachNews();
    if (m_ws) m_ws->FreeWS();
    TfrmObject::LogSettingsOpener() = nullptr;
    ConfigHooks().SetTrayActive = nullptr;
    ConfigHooks().ChangeMainFont = nullptr;
    ConfigHooks().TrayIconLoaded = nullptr;
    // Nothing may reach a window that is gone.
    if (m_program && m_program->Services() && m_program->Services()->View() == &m_views)
        m_program->Services()->SetView(nullptr);
}

// The tab order is fixed here: services, portfolio, news, quotes, calculation. The calculation tab
// is hidden from the start, and RestoreMainLayout hides it again.
void TfrmMain::BuildPages() {
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    m_pages->setDocumentMode(true);
    m_servicesPage = new TfrmServicesPage(m_pages);
    // A plain placeholder until AttachProgram swaps in the real portfolio page, keeping the tab's
    // index and this object name.
    m_portfolioPage = new QWidget(m_pages);
    m_portfolioPage->setObjectName(QStringLiteral("tsPortfolio"));
    m_newsPage = new TNewsView(TNewsView::NewsPage, m_pages);
    m_newsPage->setObjectName(QStringLiteral("tsNews"));
    m_quotesPage = new TfrmQuotePage(m_pages);
    // The layout remembers the page by this name.
    m_quotesPage->setObjectName(QStringLiteral("tsQuotes"));
    m_calcPage = new QWidget(m_pages);
    m_calcPage->setObjectName(QStringLiteral("tsCalc"));
    m_pages->addTab(m_servicesPage, QString());
    m_pages->addTab(m_portfolioPage, QString());
    m_pages->addTab(m_newsPage, QString());
    m_pages->addTab(m_quotesPage, QString());
    m_pages->addTab(m_calcPage, QString());
    m_pages->setTabVisible(m_pages->indexOf(m_calcPage), false);

    m_central = new QWidget(this);
    m_centralLayout = new QVBoxLayout(m_central);
    m_centralLayout->setContentsMargins(0, 0, 0, 0);
    m_centralLayout->setSpacing(2);
    m_splitter = new QSplitter(Qt::Horizontal, m_central);
    m_splitter->setObjectName(QStringLiteral("spMain"));
    // No child of either splitter can be dragged to zero size.
    m_splitter->setChildrenCollapsible(false);
    // Pages above, the workspace area (tabs over the child area) below.
    m_workSplitter = new QSplitter(Qt::Vertical, m_splitter);
    m_workSplitter->setObjectName(QStringLiteral("spWork"));
    m_workSplitter->setChildrenCollapsible(false);
    m_workSplitter->addWidget(m_pages);
    m_workSplitter->addWidget(m_ws->AreaWidget());
    // Equal stretch factors share extra height evenly between the pages and the workspace area.
    m_workSplitter->setStretchFactor(0, 1);
    m_workSplitter->setStretchFactor(1, 1);
    m_splitter->addWidget(m_workSplitter);
    m_centralLayout->addWidget(m_splitter, 1);
    setCentralWidget(m_central);
}

void TfrmMain::BuildPanel() {
    m_panel = new QWidget(m_central);
    m_panel->setObjectName(QStringLiteral("pnlSelect"));
    m_panelLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_panel);
    m_panelLayout->setContentsMargins(2, 2, 2, 2);
    m_panelLayout->setSpacing(2);
    auto button = [&](const char* name, const char* russian) {
        auto* b = new QPushButton(m_panel);
        b->setObjectName(QLatin1String(name));
        b->setFlat(false);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_texts.Remember(b, Text(russian));
        m_panelLayout->addWidget(b);
        // SetPanelPlace goes through this list when it switches the buttons between column and row
        // form.
        m_panelButtons << b;
        return b;
    };
    QPushButton* ws = button("btnWorkspace", "Рабочая область");
    connect(ws, &QPushButton::clicked, this, &TfrmMain::ToggleWorkspaceArea);
    QPushButton* news = button("btnNews", "Новости");
    QPushButton* quotes = button("btnQuotes", "Котировки");
    QPushButton* calc = button("btnCalc", "Расчет");
    // The calculation button is hidden and not connected, matching its hidden tab.
    calc->hide();
    QPushButton* portfolio = button("btnPortfolio", "Портфель");
    QPushButton* services = button("btnServices", "Сервисы");
    QPushButton* fly = button("btnFly", "Плавающее окно");
    fly->setEnabled(false); // the floating window is not built yet
    QPushButton* log = button("btnLog", "Протокол");
    m_panelLayout->addStretch(1);

    connect(news, &QPushButton::clicked, this, [this] { ShowPage(m_newsPage); });
    connect(quotes, &QPushButton::clicked, this, [this] { ShowPage(m_quotesPage); });
    connect(portfolio, &QPushButton::clicked, this, [this] { ShowPage(m_portfolioPage); });
    connect(services, &QPushButton::clicked, this, [this] { ShowPage(m_servicesPage); });
    // The panel button toggles at once, unlike the dock's own right click, which goes through the
    // deferred toggle.
    connect(log, &QPushButton::clicked, this, [this] { ShowLogPanel(!LogPanelShown()); });
    // The panel starts on the left until RestoreMainLayout applies the stored place.
    SetPanelPlace(true, false);
}

void TfrmMain::BuildLogPanel() {
    m_logDock = new TLogDock(m_log, this);
    // While the window is closing or closed, the dock's close passes straight through instead of
    // becoming a deferred toggle.
    m_logDock->WindowClosing = [this] { return m_closing || m_closed; };
    addDockWidget(Qt::BottomDockWidgetArea, m_logDock);
    connect(m_logDock, &TLogDock::toggleDue, this, [this] { ShowLogPanel(!LogPanelShown()); });
    connect(m_logDock, &TLogDock::hideRequested, this, [this] { ShowLogPanel(false); });
    connect(m_log, &TLogPanel::showRequested, this, [this] {
        // While the program is minimised the panel waits for the restore.
        if (m_hiddenToTray || isMinimized())
            m_logOnRestore = true;
        else
            ShowLogPanel(true);
    });
    connect(m_log, &TLogPanel::activateRequested, this, &TfrmMain::ActivateFromAlert);
}

void TfrmMain::BuildTray() {
    m_tray = new TKxTray(this);
    m_tray->SetToolTip(QStringLiteral("Galvorin Kestrelix"));
    connect(m_tray, &TKxTray::restoreRequested, this, &TfrmMain::RestoreFromTray);
    // The window is restored before close(), so a close question appears with the window showing.
    connect(m_tray, &TKxTray::exitRequested, this, [this] {
        RestoreFromTray();
        close();
    });
}

// ---- The program ----

void TfrmMain::AttachProgram(TKxProgram* program) {
    // The pointer is stored even when null; with null nothing else is attached.
    m_program = program;
    if (!program) return;
    try {
        if (Kx().Ini) ApplyTrayIcon(LoadTrayIcon(*Kx().Ini, Kx().ProgramDir));
        if (TKxServices* services = program->Services()) services->SetView(&m_views);
        // Should the loading fail before it closes its progress, the next
        // tick gives the window back all the same.
        connect(program, &TKxProgram::ticked, this, [this] {
            // Only the first tick after attaching counts; later ticks, and ticks during or after
            // closing, return at once.
            if (m_firstTickDone || m_closing || m_closed) return;
            setEnabled(true);
            FirstTickDone();
        });
        // A sleep noticed while the window is minimised or in the tray only sets m_slept;
        // changeEvent runs MDI_AfterSleep when the window is restored.
        connect(program, &TKxProgram::afterSleep, this, [this] {
            if (isMinimized() || m_hiddenToTray)
                m_slept = true;
            else
                m_ws->MDI_AfterSleep();
        });
        // The history database's first start opens the last run's workspaces.
        TQBaseHooks& hooks = QBaseHooks();
        hooks.LoadWorkspaces = [this] { m_ws->InitWS(); };
        // Each chart command is enabled only when the database allows it and the chart window kind
        // is registered; missing actions are skipped.
        hooks.ChartCommands = [this](bool enabled) {
            for (const char* name : {"actNewChart", "actWinNewChart", "wbNewChart"})
                if (QAction* a = Action(QLatin1String(name)))
                    a->setEnabled(enabled && WsWindowKindKnown(wkChart));
        };
        // The real page takes the placeholder's index. removeTab can move the current tab, so the
        // page is made current again if the placeholder was. With index 2 current, the new page
        // goes back to index 2 and stays current.
        if (TKxPortfolio* portfolio = program->Portfolio()) {
            const int index = m_pages->indexOf(m_portfolioPage);
            const bool current = m_pages->currentIndex() == index;
            auto* page = new TfrmPortfolioPage(portfolio, m_pages);
            if (page->objectName().isEmpty()) page->setObjectName(QStringLiteral("tsPortfolio"));
            m_pages->removeTab(index);
            m_pages->insertTab(index, page, T(QStringLiteral("Портфель")));
            // The placeholder is deleted only after its tab is removed.
            delete m_portfolioPage;
            m_portfolioPage = page;
            m_portfolioReal = true;
            if (current) m_pages->setCurrentIndex(index);
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Create.Prepare ") + ExceptionText(e));
    }
    KxGuard(QStringLiteral("InitInterface.1: "), [&] {
        if (auto* quotes = qobject_cast<TfrmQuotePage*>(m_quotesPage)) quotes->LoadSettings();
    });
    // Every quote grid follows the quotes, the main tick and deleted symbols.
    KxGuard(QStringLiteral("InitInterface.Quotes: "), [&] {
        Main_LoadFromIniDefaultQuoteConfig();
        // The returned object is parented to the window, so it is deleted with it.
        if (QObject* ops =
                ConnectQuotesOperations(program->Portfolio(), program, &TKxProgram::ticked))
            ops->setParent(this);
    });
    KxGuard(QStringLiteral("InitInterface.News: "), [&] { AttachNews(); });
    try {
        // Step 7 and 8 of the creation: the tray per ConfHide, the icon.
        m_tray->SetActive(Kx().ConfHide);
        LoadIcon();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Create.S2: ") + ExceptionText(e));
    }
    // The layout is restored after the tray and icon are set, and before the font and texts.
    RestoreMainLayout(*this);
    try {
        ChangeMainFont();
        if (Kx().Portfolio) Kx().Portfolio->SetPotfolioLang(Kx().Language);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Show ") + ExceptionText(e));
    }
    Retranslate();
    // Resetting the model makes the services grid re-read every service now that the view is set.
    m_servicesPage->Model()->Reset();
    m_servicesPage->RefreshButtons();
}

// The news page over the store the program loaded, the news button's
// caption and the store's ways back into the window.
void TfrmMain::AttachNews() {
    // The news page's data is built from the default news config, then the splitter positions from
    // the settings, falling back to the page's current ones.
    Main_LoadFromIniDefaultNewsConfig();
    TNewsView* page = NewsView();
    TNewsWindowData d;
    d.Apply(DefaultNewsConfig());
    ReadNewsSplitters(d, page->Data());
    page->SetData(d);
    TNewsStore* store = Kx().News;
    // Without a news store, no hooks are set and no news is loaded, but the button caption is
    // still refreshed with 0 unread.
    if (store) {
        store->ButtonCaption = [this](const QString& caption) {
            if (QPushButton* b = PanelButton(QStringLiteral("btnNews"))) b->setText(caption);
        };
        store->ShowNewest = [this](TNewsGroup* group) { NewsView()->ShowNewest(group); };
        store->BringUp = [this] {
            RestoreFromTray();
            ShowPage(m_newsPage);
        };
        page->AttachStore();
        page->InitNews(0, 0);
    }
    RefreshNewsCaption();
}

// Only the three hooks are cleared. The destructor and ReleaseProgram both call this, and a second
// call just clears them again.
void TfrmMain::DetachNews() {
    if (TNewsStore* store = Kx().News) {
        store->ButtonCaption = nullptr;
        store->ShowNewest = nullptr;
        store->BringUp = nullptr;
    }
}

void TfrmMain::RefreshNewsCaption() {
    if (QPushButton* b = PanelButton(QStringLiteral("btnNews")))
        b->setText(NewsButtonCaption(Kx().News ? Kx().News->UnreadTotal() : 0));
}

// This relies on BuildPages creating m_newsPage as a TNewsView.
TNewsView* TfrmMain::NewsView() const {
    return static_cast<TNewsView*>(m_newsPage);
}

// The portfolio page is swapped for a placeholder named tsPortfolio, so Retranslate and LastPage
// still find a page by that name. If the page is not in the tab set (index -1), the placeholder is
// only parented, not added as a tab.
void TfrmMain::ReleaseProgram() {
    DetachNews();
    // The portfolio goes with the program's shutdown: its page goes first.
    if (m_portfolioReal) {
        const int index = m_pages->indexOf(m_portfolioPage);
        auto* placeholder = new QWidget(m_pages);
        placeholder->setObjectName(QStringLiteral("tsPortfolio"));
        if (index >= 0) {
            m_pages->removeTab(index);
            m_pages->insertTab(index, placeholder, T(QStringLiteral("Портфель")));
        }
        delete m_portfolioPage;
        m_portfolioPage = placeholder;
        m_portfolioReal = false;
    }
    if (m_program) {
        TQBaseHooks& hooks = QBaseHooks();
        hooks.LoadWorkspaces = nullptr;
        hooks.ChartCommands = nullptr;
        // Every connection from the program to this window is removed, including the ticked and
        // afterSleep handlers.
        disconnect(m_program, nullptr, this, nullptr);
    }
}

// Kestrelix.ico in the program folder comes first. Without it, Main/Icon is used: a relative name
// without a colon is resolved against the program folder, while a name with a colon is taken as it
// stands. An icon with no sizes counts as none, and then the window keeps its current icon.
void TfrmMain::LoadIcon() {
    QIcon icon;
    const QString local = Kx().ProgramDir + QStringLiteral("Kestrelix.ico");
    if (QFileInfo(local).isFile()) icon = QIcon(local);
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        icon = QIcon();
        if (TKXIniFile* ini = Ini()) {
            QString file = ini->ReadString(kMain, QStringLiteral("Icon"), {});
            if (!file.isEmpty()) {
                if (!file.contains(QLatin1Char(':')) && QFileInfo(file).isRelative())
                    file = Kx().ProgramDir + file;
                if (QFileInfo(file).isFile()) icon = QIcon(file);
            }
        }
    }
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
        setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
    // The tray's own icon file (chosen in the settings dialog).
    if (TKXIniFile* ini = Ini()) {
        QString file = ini->ReadString(kFrmMain, QStringLiteral("TrayIcon"), {});
        if (!file.isEmpty()) {
            if (QFileInfo(file).isRelative()) file = Kx().ProgramDir + file;
            const QIcon tray(file);
            if (QFileInfo(file).isFile() && !tray.availableSizes().isEmpty())
                m_tray->SetStillIcon(tray);
        }
    }
}

// The guard makes this run once, whether a tick or ProgressClose calls it first.
void TfrmMain::FirstTickDone() {
    if (m_firstTickDone) return;
    m_firstTickDone = true;
    // The catalogue offer, once per installation, outside the timer's tick.
    QTimer::singleShot(0, this, [this] {
        try {
            TKXIniFile* ini = Ini();
            if (!ini || m_closing || m_closed) return;
            // SymCheck 2 or more means the offer was made. It is written before the question, so
            // the offer is made once even if the answer is No or the dialog fails.
            if (ini->ReadInteger(kMain, QStringLiteral("SymCheck"), 0) >= 2) return;
            ini->WriteInteger(kMain, QStringLiteral("SymCheck"), 2);
            if (MessageDlg2(T(QStringLiteral("Расширен набор котируемых торговых инструментов. "
                                             "Хотите добавить новые символы в портфель?")),
                            TMsgDlgType::Confirmation, mbYes | mbNo) == mrYes) {
                ShowPage(m_portfolioPage);
                if (auto* page = qobject_cast<TfrmPortfolioPage*>(m_portfolioPage))
                    page->OpenCatalogue();
            }
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("SymCheck: ") + ExceptionText(e));
        }
    });
}

// ---- Texts ----

void TfrmMain::Retranslate() {
    setWindowTitle(QStringLiteral("Galvorin Kestrelix ") + Kx().Version.brief);
    // Each page is paired with its Russian tab text, which T translates for the current language.
    const struct {
        QWidget* page;
        const char* text;
    } pages[] = {{m_servicesPage, "Источники"},
                 {m_portfolioPage, "Портфель"},
                 {m_newsPage, "Новости"},
                 {m_quotesPage, "Котировки"},
                 {m_calcPage, "Расчет"}};
    for (const auto& p : pages) {
        const int index = m_pages->indexOf(p.page);
        // A page no longer in the tab set has index -1 and is skipped.
        if (index >= 0) m_pages->setTabText(index, T(Text(p.text)));
    }
    m_texts.Apply();
    m_logDock->Retranslate();
    m_menus->Retranslate();
    // The news button carries the unread count.
    RefreshNewsCaption();
    if (m_newsPage) NewsView()->Retranslate();
    if (m_servicesPage) m_servicesPage->Retranslate();
    if (auto* quotes = qobject_cast<TfrmQuotePage*>(m_quotesPage)) quotes->Retranslate();
    if (auto* page = qobject_cast<TfrmPortfolioPage*>(m_portfolioPage)) page->Retranslate();
    if (m_tray) m_tray->Retranslate();
}

// Any value other than 1 becomes 0. The whole sequence is tried up to three times; each failure is
// logged, and after the third the method returns without a further sign.
void TfrmMain::SetLang(int language) {
    language = language == 1 ? 1 : 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            SetProgramLanguage(language);
            if (TKxServices* services = Kx().Services) services->RetranslateTypes();
            if (TKxPortfolio* portfolio = Kx().Portfolio) portfolio->SetPotfolioLang(language);
            Retranslate();
            ChangeMainFont();
            return;
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("SetLang: ") + ExceptionText(e));
        }
    }
}

// An empty font name falls back to Arial, and a size of 0 or less to 8 points.
void TfrmMain::ChangeMainFont() {
    try {
        const TKxContext& c = Kx();
        QFont font(c.MainFont.isEmpty() ? QStringLiteral("Arial") : c.MainFont);
        font.setPointSize(c.MainFontSize > 0 ? c.MainFontSize : 8);
        setFont(font);
        m_logDock->View()->setFont(font);
        m_servicesPage->Grid()->setFont(font);
        m_servicesPage->ApplyFont();
        NewsView()->ApplyMainFont();
        noChangeMainFont();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ChangeMainFont: ") + ExceptionText(e));
    }
}

// ---- Pages and panel ----

QWidget* TfrmMain::ServicesPage() const {
    return m_servicesPage;
}

// Hidden pages are shown first. A page whose tab is hidden, like the calculation page, is not
// selected, but the pages still appear.
void TfrmMain::ShowPage(QWidget* page) {
    if (!page) return;
    if (m_pages->isHidden()) m_pages->show();
    const int index = m_pages->indexOf(page);
    if (index >= 0 && m_pages->isTabVisible(index)) m_pages->setCurrentIndex(index);
}

// The pending width is used once and then cleared. With xp1 = 180 and a 900-pixel splitter, the
// sizes become 180 and 720; in a 250-pixel splitter they become 180 and 100, since the rest never
// goes below 100.
void TfrmMain::ApplyPanelWidth() {
    const int xp1 = m_pendingXp1;
    m_pendingXp1 = 0;
    if (xp1 <= 0 || !m_panelLeft || m_splitter->indexOf(m_panel) != 0) return;
    m_splitter->setSizes({xp1, qMax(100, m_splitter->width() - xp1)});
}

// Before the window first shows, the splitter has no real width, so a width set earlier is applied
// here.
void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_pendingXp1 > 0) ApplyPanelWidth();
}

// Left wins over up: left = true forces up to false, and both false hides the panel.
void TfrmMain::SetPanelPlace(bool left, bool up) {
    m_panelLeft = left;
    m_panelUp = left ? false : up;
    if (m_panelLeft) {
        m_panelLayout->setDirection(QBoxLayout::TopToBottom);
        for (QPushButton* b : m_panelButtons) {
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            b->setMinimumWidth(0);
        }
        // insertWidget takes the panel out of the central layout if it was there. Its width comes
        // from its size hint, with at least 100 pixels left for the rest.
        if (m_splitter->indexOf(m_panel) != 0) {
            m_splitter->insertWidget(0, m_panel);
            m_splitter->setStretchFactor(0, 0);
            m_splitter->setStretchFactor(1, 1);
            const int width = m_panel->sizeHint().width();
            m_splitter->setSizes({width, qMax(100, m_splitter->width() - width)});
        }
        m_panel->show();
    } else if (m_panelUp) {
        m_panelLayout->setDirection(QBoxLayout::LeftToRight);
        // A row that gives way in a narrow window.
        for (QPushButton* b : m_panelButtons) {
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            b->setMinimumWidth(40);
        }
        // In the top row form, the panel goes at the top of the central layout above the splitter.
        if (m_centralLayout->indexOf(m_panel) != 0) m_centralLayout->insertWidget(0, m_panel);
        m_panel->show();
    } else {
        m_panel->hide();
    }
    if (m_menus) m_menus->SyncPanelPlace(m_panelLeft, m_panelUp);
}

// The width is -1 whenever the panel is not the splitter's first child on the left, which
// SaveMainLayout uses to skip xp1.
int TfrmMain::PanelWidth() const {
    if (!m_panelLeft || m_splitter->indexOf(m_panel) != 0) return -1;
    return m_splitter->sizes().value(0);
}

// While hidden, the width waits in m_pendingXp1 for showEvent.
void TfrmMain::SetPanelWidth(int width) {
    m_pendingXp1 = width;
    if (isVisible()) ApplyPanelWidth();
}

// Only menus that are direct children of the menu bar are found, not submenus.
QMenu* TfrmMain::Menu(const QString& name) const {
    return menuBar()->findChild<QMenu*>(name, Qt::FindDirectChildrenOnly);
}

QAction* TfrmMain::Action(const QString& name) const {
    return findChild<QAction*>(name);
}

QPushButton* TfrmMain::PanelButton(const QString& name) const {
    return m_panel->findChild<QPushButton*>(name);
}

QStringList TfrmMain::MakerPageUrls() {
    return TMainMenus::MakerPageUrls();
}

void TfrmMain::ApplySettings() {
    // The tray is never activated once the window has closed.
    m_tray->SetActive(Kx().ConfHide && !m_closed);
    ChangeMainFont();
    Retranslate();
    m_servicesPage->Model()->AllChanged();
}

// ---- The log panel ----

QDockWidget* TfrmMain::LogDock() const {
    return m_logDock;
}

QListView* TfrmMain::LogView() const {
    return m_logDock->View();
}

QPushButton* TfrmMain::ClearButton() const {
    return m_logDock->ClearButton();
}

QPushButton* TfrmMain::SoundAlertButton() const {
    return m_logDock->SoundAlertButton();
}

QPushButton* TfrmMain::ActivateAppButton() const {
    return m_logDock->ActivateAppButton();
}

QPushButton* TfrmMain::OnlyErrorsButton() const {
    return m_logDock->OnlyErrorsButton();
}

QPushButton* TfrmMain::HideLogButton() const {
    return m_logDock->HideButton();
}

QAction* TfrmMain::LogAction() const {
    return m_menus->LogAction();
}

QAction* TfrmMain::ExitAction() const {
    return m_menus->ExitAction();
}

QAction* TfrmMain::RussianAction() const {
    return m_menus->RussianAction();
}

QAction* TfrmMain::EnglishAction() const {
    return m_menus->EnglishAction();
}

// The menu's log command follows every change made here.
void TfrmMain::ShowLogPanel(bool show) {
    m_logDock->setVisible(show);
    m_menus->SyncLog(show);
}

// isHidden rather than isVisible, so the panel reads as shown even while the main window itself is
// hidden or in the tray.
bool TfrmMain::LogPanelShown() const {
    return !m_logDock->isHidden();
}

void TfrmMain::RequestLogToggle() {
    m_logDock->RequestToggle();
}

bool TfrmMain::LogTogglePending() const {
    return m_logDock->TogglePending();
}

void TfrmMain::ActivateFromAlert() {
    RestoreFromTray();
    ShowLogPanel(true);
}

void TfrmMain::RestoreFromTray() {
    // The window counts as hidden either when it went to the tray or when it was simply hidden;
    // only then is show() needed.
    const bool wasHidden = m_hiddenToTray || isHidden();
    m_hiddenToTray = false;
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    if (wasHidden) show();
    raise();
    activateWindow();
    m_ws->MDI_Refresh();
    // The dialogs open over the program come back with it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->isWindow() && w->windowType() == Qt::Dialog)
            w->raise();
}

void TfrmMain::HideToTray() {
    // This runs queued from changeEvent, so every condition is checked again: the window may have
    // been restored or closed in between.
    if (!isMinimized() || m_closed) return;
    if (!Kx().ConfHide || !m_tray->Available()) return;
    m_tray->SetActive(true);
    m_hiddenToTray = true;
    hide();
}

// ---- Events ----

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // Only a release of plain F4, not auto-repeated, from a widget inside this window and outside
    // a close, closes the active workspace.
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_F4 && !key->isAutoRepeat() &&
            key->modifiers() == Qt::NoModifier && widget && widget->window() == this &&
            !m_closing && !m_closed) {
            // Consumed here, so it never reaches the parents as well.
            KxGuard(QStringLiteral("Main_CloseWS: "), [&] { m_ws->Main_CloseWS(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// m_minimized ignores repeated minimise notices, so the tray hide is queued once per minimise. It
// is queued with a 0 ms delay, so it runs after the state change finishes.
void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    if (isMinimized()) {
        if (m_minimized) return;
        m_minimized = true;
        if (Kx().ConfHide && m_tray->Available())
            QTimer::singleShot(0, this, &TfrmMain::HideToTray);
    } else if (m_minimized) {
        m_minimized = false;
        if (m_logOnRestore) {
            m_logOnRestore = false;
            ShowLogPanel(true);
        }
        // A sleep while minimised: the charts catch up now.
        if (m_slept) {
            m_slept = false;
            m_ws->MDI_AfterSleep();
        }
    }
}

// The flags hold only during close(). If the close went through, SessionEnding stays true for the
// rest of the shutdown; if it was refused, it is reset.
void TfrmMain::CloseWithoutQuestion() {
    if (m_closed) return;
    m_noQuestion = true;
    // Nobody is there to answer: workspaces are saved without a dialog.
    m_ws->SessionEnding = true;
    close();
    m_noQuestion = false;
    if (!m_closed) m_ws->SessionEnding = false;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // A close after shutdown is accepted at once, without running the shutdown again.
    if (m_closed) {
        event->accept();
        return;
    }
    // A second request while the close runs is answered at once.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    // The question is asked only when ConfClose is on and the close did not come from
    // CloseWithoutQuestion.
    const bool ask = Kx().ConfClose && !m_noQuestion;
    if (ask && MessageDlg2(T(QStringLiteral("Вы действительно хотите закрыть программу?")),
                           TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) {
        m_closing = false;
        event->ignore();
        return;
    }
    // The workspaces may refuse (Cancel in a save question).
    Kx().Closing = true;
    bool cancelled = false;
    // SaveAllWS returns true when the user cancelled. A cancel undoes Closing and m_closing, so
    // the window stays open and can be closed again later.
    KxGuard(QStringLiteral("MCSS: "), [&] { cancelled = m_ws->SaveAllWS(true); });
    if (cancelled) {
        Kx().Closing = false;
        m_closing = false;
        event->ignore();
        return;
    }
    KxGuard(QStringLiteral("MCSS: "), [&] { m_ws->Main_ExitWS(); });
    try {
        // Progress does not disable the window while m_closing is set, so the window is disabled
        // here explicitly.
        setEnabled(false);
        m_tray->SetActive(false);
        m_logDock->StopToggle();
        Progress(T(QStringLiteral("Сохранение настроек")));
        SaveMainLayout(*this);
        // The layout is saved before this switch, so LastPage keeps the page the user was on.
        ShowPage(m_servicesPage);
        if (auto* quotes = qobject_cast<TfrmQuotePage*>(m_quotesPage)) quotes->SaveSettings();
        ReleaseProgram();
        // Service order, stop and free every service: once.
        if (m_program) m_program->Shutdown();
        if (TKXIniFile* ini = Ini()) ini->UpdateFile();
        ProgressClose();
        setEnabled(true);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("MCSS: ") + ExceptionText(e));
    }
    // m_closed is set even when the shutdown threw, so the window closes anyway and later closes
    // are accepted at once.
    m_closed = true;
    m_closing = false;
    event->accept();
    Q_EMIT closed();
}

// ---- IServicesView: the window's half ----

void TfrmMain::AnimateTray() {
    // Animation needs ConfAni on and the window not closed.
    if (!Kx().ConfAni || m_closed) return;
    // Still again when no quote has come for a while.
    m_trayStillTimer.start();
    // Called for every quote: one step at most every 250 ms.
    if (m_trayStep.isValid() && m_trayStep.elapsed() < 250 && m_tray->Frame() >= 0) return;
    m_trayStep.start();
    m_tray->Animate();
}

void TfrmMain::Progress(const QString& text) {
    if (!m_firstTickDone && !m_closing && isEnabled()) setEnabled(false);
    m_progressText->setText(text);
}

void TfrmMain::ProgressPosition(int position, int maximum) {
    // A maximum of 0 or less becomes 1, and the position is clamped to it: position 5 with maximum
    // 3 shows 3 of 3, and position -2 shows 0.
    m_progressBar->setMaximum(qMax(1, maximum));
    m_progressBar->setValue(qBound(0, position, qMax(1, maximum)));
    m_progressBar->show();
}

void TfrmMain::ProgressClose() {
    // Closing the progress outside a close re-enables the window and triggers the one-time
    // first-tick work.
    m_progressText->clear();
    m_progressBar->hide();
    if (!m_closing && !m_closed) {
        setEnabled(true);
        FirstTickDone();
    }
}

// Both program timers stop along with the dock's pending toggle; without a program only the toggle
// stops.
void TfrmMain::StopProgramTimers() {
    if (m_program) {
        m_program->Timer.stop();
        m_program->TickTimer.stop();
    }
    m_logDock->StopToggle();
}

} // namespace kx
