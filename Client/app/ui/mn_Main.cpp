#include "mn_Main.h"
#include "mn_IconFiles.h"
#include "sr_frmObject.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Program.h"
#include "mn_ServicesPage.h"
#include "mn_Translator.h"
#include "mn_Tray.h"
#include "sr_QBase.h"
#include "sr_Service.h"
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
#include "ws_UtilsUi.h"
#include "ws_Windows.h"

#if __has_include("mn_Portfolio.h")
#include "mn_Portfolio.h"
#define KX_HAVE_PORTFOLIO_PAGE 1
#endif
#if __has_include("mn_Config.h")
#include "mn_Config.h"
#define KX_HAVE_CONFIG_DIALOG 1
#endif

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace kx {
namespace {

const QString kMain = QStringLiteral("Main");
const QString kMainForm = QStringLiteral("MainForm");
const QString kFrmMain = QStringLiteral("frmMain");
const QString kFrmMainPage = QStringLiteral("FrmMain");
constexpr int kLayoutVersion = 11;
constexpr int kDesktopMargin = 60;

// The maker's pages: the ten of the "Galvorin" menu, then "Описание
// Kestrelix" and "Вопросы по Kestrelix" of the help menu.
const char* const kMakerPages[] = {
    "https://galvorin.example/marrowind/login",
    "https://galvorin.example/trading/conditions",
    "https://galvorin.example/account/open",
    "https://galvorin.example/kestrelix/download",
    "https://galvorin.example/quotes/history",
    "https://galvorin.example/forex/today",
    "https://galvorin.example/calendar/week",
    "https://galvorin.example/rates",
    "https://galvorin.example/about",
    "https://galvorin.example/faq",
    "https://galvorin.example/kestrelix/manual",
    "https://galvorin.example/kestrelix/faq",
};

const char* const kGalvorinItems[] = {
    "Вход в Marrowind",    "Условия торговли",  "Открытие счета",      "Загрузка Kestrelix",
    "История котировок",   "Сегодня на Форекс", "Календарь на неделю", "Процентные ставки",
    "О компании Galvorin", "Вопросы и ответы",
};

TKXIniFile* Ini() {
    return Kx().Ini.get();
}

// Small painted glyphs for the workspace bar.
QIcon Glyph(int kind) {
    QIcon icon;
    for (int size : {16, 24}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        const QColor ink(0x2b, 0x4a, 0x7a);
        p.setPen(QPen(ink, 1.2));
        p.setBrush(QColor(0xf4, 0xf7, 0xfc));
        switch (kind) {
        case 0: // new sheet
        case 1: // new ...
            p.drawRect(QRectF(3, 1.5, 9, 13));
            p.setPen(QPen(QColor(0x2f, 0x9e, 0x44), 1.6));
            p.drawLine(QPointF(10, 10), QPointF(15, 10));
            p.drawLine(QPointF(12.5, 7.5), QPointF(12.5, 12.5));
            if (kind == 1) p.drawPoint(QPointF(6, 12));
            break;
        case 2: // open
            p.setBrush(QColor(0xf2, 0xc1, 0x4e));
            p.drawRect(QRectF(1.5, 4.5, 13, 9));
            p.drawLine(QPointF(1.5, 6.5), QPointF(6, 6.5));
            break;
        case 3: // save
        case 4: // save all
            if (kind == 4) p.drawRect(QRectF(4.5, 0.5, 11, 11));
            p.setBrush(QColor(0x6f, 0x93, 0xc9));
            p.drawRect(QRectF(1.5, 4.5, 11, 11));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4, 4.5, 6, 4));
            break;
        case 5: // close
            p.drawRect(QRectF(2.5, 2.5, 11, 11));
            p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 1.6));
            p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
            break;
        case 6: // floating window
            p.drawRect(QRectF(1.5, 3.5, 13, 10));
            p.setBrush(ink);
            p.drawRect(QRectF(1.5, 3.5, 13, 2.5));
            break;
        default: // hints
            p.setBrush(QColor(0xff, 0xf3, 0xb0));
            p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 2, 2);
            p.drawLine(QPointF(5, 11.5), QPointF(4, 14.5));
            break;
        }
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// ---- Construction ----

TfrmMain::TfrmMain(TLogPanel* logPanel, QWidget* parent)
    : QMainWindow(parent), m_log(logPanel ? logPanel : new TLogPanel(this)) {
    setObjectName(QStringLiteral("frmMain"));
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    // The window kinds are known before any workspace is read.
    static const bool kindsRegistered = [] {
        RegisterWorkspaceWindows();
        RegisterNewsWindows();
        RegisterChartWindows();
        return true;
    }();
    Q_UNUSED(kindsRegistered);
    m_ws = new TWsManager(this, this);

    BuildPages();
    BuildPanel();
    BuildWorkspaceBar();
    BuildLogPanel();
    BuildMenus();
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

    m_logToggleTimer.setSingleShot(true);
    m_logToggleTimer.setInterval(100);
    m_trayStillTimer.setSingleShot(true);
    m_trayStillTimer.setInterval(1500);
    connect(&m_trayStillTimer, &QTimer::timeout, this, [this] { m_tray->Still(); });

    connect(&m_logToggleTimer, &QTimer::timeout, this, [this] {
        if (!m_logTogglePending) return;
        m_logTogglePending = false;
        ShowLogPanel(!LogPanelShown());
    });

    connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
    Retranslate();
    setWindowIcon(TKxTray::ProgramIcon());
    // Workspace windows show the program's icon, not the toolkit's.
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(windowIcon());
    resize(900, 620);
}

// The workspace commands of the menus and the workspace bar, F4 and the
// floating window's hot key.
void TfrmMain::WireWorkspaces() {
    auto wire = [this](const char* name, auto slot) {
        if (QAction* a = Action(QLatin1String(name))) {
            a->setEnabled(true);
            connect(a, &QAction::triggered, this,
                    [this, slot] { KxGuard(QStringLiteral("Workspace: "), [&] { slot(m_ws); }); });
        }
    };
    wire("actWsNew", [](TWsManager* m) { m->Main_NewWS(); });
    wire("actWsOpen", [](TWsManager* m) { m->Main_OpenWS(); });
    wire("actWsSave", [](TWsManager* m) { m->Main_SaveWS(); });
    wire("actWsSaveAs", [](TWsManager* m) { m->Main_SaveWorkspaceAs(); });
    wire("actWsClose", [](TWsManager* m) { m->Main_CloseWS(); });
    wire("wbNew", [](TWsManager* m) { m->Main_NewWS(); });
    wire("wbOpen", [](TWsManager* m) { m->Main_OpenWS(); });
    wire("wbSave", [](TWsManager* m) { m->Main_SaveWS(); });
    wire("wbSaveAll", [](TWsManager* m) { m->SaveAllWS(false); });
    wire("wbClose", [](TWsManager* m) { m->Main_CloseWS(); });
    wire("actCascade", [](TWsManager* m) { m->Cascade(); });
    wire("actTileH", [](TWsManager* m) { m->TileHorizontal(); });
    wire("actTileV", [](TWsManager* m) { m->TileVertical(); });
    wire("actArrange", [](TWsManager* m) { m->ArrangeIcons(); });
    wire("actMinimizeAll", [](TWsManager* m) { m->MinimizeAll(); });

    // New windows: only the kinds this version can show.
    const struct {
        const char* name;
        qint32 kind;
    } kinds[] = {{"actNewChart", wkChart},    {"actNewQuotes", wkQuote},
                 {"actNewNews", wkNews},      {"actNewWeb", wkWeb},
                 {"actWinNewChart", wkChart}, {"actWinNewQuotes", wkQuote},
                 {"actWinNewNews", wkNews},   {"wbNewChart", wkChart},
                 {"wbNewQuotes", wkQuote},    {"wbNewNews", wkNews}};
    for (const auto& k : kinds) {
        QAction* a = Action(QLatin1String(k.name));
        if (!a) continue;
        const qint32 kind = k.kind;
        a->setEnabled(WsWindowKindKnown(kind));
        connect(a, &QAction::triggered, this, [this, kind] { m_ws->Main_NewWindow(kind); });
    }
    wire("wbNewWs", [](TWsManager* m) { m->Main_NewWS(); });
    if (QAction* a = Action(QStringLiteral("wbNewMenu"))) {
        a->setEnabled(true);
        if (auto* b = qobject_cast<QToolButton*>(m_workspaceBar->widgetForAction(a)))
            b->setPopupMode(QToolButton::InstantPopup);
    }
    if (QAction* a = Action(QStringLiteral("actViewWorkspace"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, &TfrmMain::ToggleWorkspaceArea);
    }
    m_ws->SetWindowMenu(Menu(QStringLiteral("mnWindow")),
                        Action(QStringLiteral("actHideCaptions")));
    m_ws->ChartHint = [this] { return m_actChartHint->isChecked(); };
    m_ws->SetChartHint = [this](bool on) {
        const QSignalBlocker block(m_actChartHint);
        m_actChartHint->setChecked(on);
    };

    m_flyShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q), this);
    m_flyShortcut->setContext(Qt::ApplicationShortcut);
    connect(m_flyShortcut, &QShortcut::activated, this, &TfrmMain::ToggleFly);
    // F4 released anywhere in the window closes the active workspace.
    qApp->installEventFilter(this);
}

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
    if (event->type() == QEvent::ToolTip && !Kx().ConfHint) return true;
    return QObject::eventFilter(watched, event);
}

// The tray shows the first frame of a chosen icon file (the painted icons
// when there is none).
void TfrmMain::ApplyTrayIcon(const TKxTrayIconLoad& load) {
    try {
        if (!m_tray || !load.images.Ok()) return;
        QPixmap pixmap;
        if (pixmap.loadFromData(load.images.frames.front(), "ICO"))
            m_tray->SetStillIcon(QIcon(pixmap));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TrayIcon: ") + QString::fromUtf8(e.what()));
    }
}

TfrmMain::~TfrmMain() {
    qApp->removeEventFilter(this);
    DetachNews();
    if (m_ws) m_ws->FreeWS();
    TfrmObject::LogSettingsOpener() = nullptr;
    ConfigHooks().SetTrayActive = nullptr;
    ConfigHooks().ChangeMainFont = nullptr;
    ConfigHooks().TrayIconLoaded = nullptr;
    // Nothing may reach a window that is gone.
    if (m_program && m_program->Services() && m_program->Services()->View() == this)
        m_program->Services()->SetView(nullptr);
}

void TfrmMain::Remember(QObject* object, const QString& russian) {
    m_texts.append({object, russian});
}

QAction* TfrmMain::AddAction(QMenu* menu, const char* name, const char* russian, bool enabled) {
    QAction* a = menu->addAction(QString());
    a->setObjectName(QLatin1String(name));
    a->setEnabled(enabled);
    Remember(a, Text(russian));
    return a;
}

void TfrmMain::BuildPages() {
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    m_pages->setDocumentMode(true);
    m_servicesPage = new TfrmServicesPage(m_pages);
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
    m_splitter->setChildrenCollapsible(false);
    // Pages above, the workspace area (tabs over the child area) below.
    m_workSplitter = new QSplitter(Qt::Vertical, m_splitter);
    m_workSplitter->setObjectName(QStringLiteral("spWork"));
    m_workSplitter->setChildrenCollapsible(false);
    m_workSplitter->addWidget(m_pages);
    m_workSplitter->addWidget(m_ws->AreaWidget());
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
        Remember(b, Text(russian));
        m_panelLayout->addWidget(b);
        m_panelButtons << b;
        return b;
    };
    QPushButton* ws = button("btnWorkspace", "Рабочая область");
    connect(ws, &QPushButton::clicked, this, &TfrmMain::ToggleWorkspaceArea);
    QPushButton* news = button("btnNews", "Новости");
    QPushButton* quotes = button("btnQuotes", "Котировки");
    QPushButton* calc = button("btnCalc", "Расчет");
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
    connect(log, &QPushButton::clicked, this, [this] { ShowLogPanel(!LogPanelShown()); });
    SetPanelPlace(true, false);
}

void TfrmMain::BuildWorkspaceBar() {
    m_workspaceBar = new QToolBar(this);
    m_workspaceBar->setObjectName(QStringLiteral("tbWorkspace"));
    m_workspaceBar->setMovable(false);
    m_workspaceBar->setIconSize(QSize(16, 16));
    m_workspaceBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto add = [&](const char* name, const char* russian, int glyph) {
        QAction* a = m_workspaceBar->addAction(Glyph(glyph), QString());
        a->setObjectName(QLatin1String(name));
        a->setEnabled(false); // workspaces are not built yet
        Remember(a, Text(russian));
        return a;
    };
    add("wbNew", "Новый рабочий лист", 0);
    QAction* newMenu = add("wbNewMenu", "Новый...", 1);
    auto* drop = new QMenu(this);
    drop->setObjectName(QStringLiteral("mnNewDrop"));
    for (const auto& [name, russian] :
         {std::pair{"wbNewChart", "График"}, std::pair{"wbNewQuotes", "Котировки"},
          std::pair{"wbNewNews", "Новости"}, std::pair{"wbNewWs", "Рабочий лист"}}) {
        QAction* item = drop->addAction(QString());
        item->setObjectName(QLatin1String(name));
        item->setEnabled(false);
        Remember(item, Text(russian));
    }
    newMenu->setMenu(drop);
    add("wbOpen", "Открыть рабочий лист", 2);
    add("wbSave", "Сохранить рабочий лист", 3);
    add("wbSaveAll", "Сохранить все рабочие листы", 4);
    add("wbClose", "Закрыть рабочий лист", 5);
    m_workspaceBar->addSeparator();
    add("wbFly", "Плавающее окно", 6);
    m_workspaceBar->addSeparator();
    m_actChartHint =
        add("wbChartHint", "Показывать подсказки с параметрами баров и графических объектов", 7);
    m_actChartHint->setEnabled(true);
    m_actChartHint->setCheckable(true);
    m_actChartHint->setChecked(
        Ini() ? Ini()->ReadBool(QStringLiteral("Charts"), QStringLiteral("ChartHint"), true)
              : true);
    connect(m_actChartHint, &QAction::toggled, this, [](bool on) {
        if (TKXIniFile* ini = Ini())
            ini->WriteBool(QStringLiteral("Charts"), QStringLiteral("ChartHint"), on);
    });
    addToolBar(Qt::TopToolBarArea, m_workspaceBar);
}

void TfrmMain::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto menu = [&](const char* name, const char* title, bool translated) {
        QMenu* m = bar->addMenu(QString());
        m->setObjectName(QLatin1String(name));
        if (translated)
            Remember(m, Text(title));
        else
            m->setTitle(Text(title));
        return m;
    };

    // &Файл: the windows and workspaces are not built yet.
    QMenu* file = menu("mnFile", "&Файл", true);
    AddAction(file, "actNewChart", "Новое окно графика", false);
    AddAction(file, "actNewQuotes", "Новое окно котировок", false);
    AddAction(file, "actNewNews", "Новое окно новостей", false);
    AddAction(file, "actNewWeb", "Новое окно Marrowind", false);
    file->addSeparator();
    AddAction(file, "actWsNew", "Новый рабочий лист", false);
    AddAction(file, "actWsOpen", "Открыть рабочий лист...", false);
    AddAction(file, "actWsSave", "Сохранить рабочий лист", false);
    AddAction(file, "actWsSaveAs", "Сохранить рабочий лист как...", false);
    AddAction(file, "actWsClose", "Закрыть рабочий лист", false);
    file->addSeparator();
    AddAction(file, "actSavePicture", "Сохранить как картинку...", false);
    AddAction(file, "actPrint", "Печать...", false);
    file->addSeparator();
    m_actExit = AddAction(file, "actExit", "&Выход");
    connect(m_actExit, &QAction::triggered, this, &QWidget::close);

    // &Вид
    QMenu* view = menu("mnView", "&Вид", true);
    auto page = [&](const char* name, const char* russian, int key, QWidget* target) {
        QAction* a = AddAction(view, name, russian);
        a->setShortcut(QKeySequence(Qt::CTRL | key));
        if (target)
            connect(a, &QAction::triggered, this, [this, target] { ShowPage(target); });
        else
            a->setEnabled(false);
        return a;
    };
    page("actViewServices", "&Сервисы", Qt::Key_1, m_servicesPage);
    QAction* portfolio = page("actViewPortfolio", "&Портфель", Qt::Key_2, nullptr);
    portfolio->setEnabled(true);
    connect(portfolio, &QAction::triggered, this, [this] { ShowPage(m_portfolioPage); });
    page("actViewQuotes", "&Котировки", Qt::Key_3, m_quotesPage);
    page("actViewNews", "&Новости", Qt::Key_4, m_newsPage);
    page("actViewWorkspace", "&Рабочая область", Qt::Key_5, nullptr);
    page("actViewFly", "Плавающее &окно", Qt::Key_6, nullptr);
    view->addSeparator();
    m_actPanelLeft = AddAction(view, "actPanelLeft", "Панель выбора с&лева");
    m_actPanelUp = AddAction(view, "actPanelUp", "Панель выбора с&верху");
    m_actPanelLeft->setCheckable(true);
    m_actPanelUp->setCheckable(true);
    m_actPanelLeft->setChecked(m_panelLeft);
    m_actPanelUp->setChecked(m_panelUp);
    connect(m_actPanelLeft, &QAction::triggered, this,
            [this](bool on) { SetPanelPlace(on, on ? false : m_panelUp); });
    connect(m_actPanelUp, &QAction::triggered, this,
            [this](bool on) { SetPanelPlace(on ? false : m_panelLeft, on); });
    view->addSeparator();
    // The menu item toggles at once; the dock's own close goes the deferred way.
    m_actLog = AddAction(view, "actViewLog", "Про&токол");
    m_actLog->setCheckable(true);
    m_actLog->setChecked(LogPanelShown());
    m_actLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_7));
    connect(m_actLog, &QAction::triggered, this, [this](bool on) { ShowLogPanel(on); });
    connect(m_logDock->toggleViewAction(), &QAction::toggled, m_actLog, [this](bool on) {
        const QSignalBlocker block(m_actLog);
        m_actLog->setChecked(on);
    });
    QAction* base = AddAction(view, "actViewBase", "&База котировок", false);
    base->setVisible(false);

    // Настройка
    QMenu* settings = menu("mnSettings", "Настройка", true);
    AddAction(settings, "actGlobalServer", "GlobalServer...", false);
    QAction* config = AddAction(settings, "actConfig", "&Параметры...");
#ifdef KX_HAVE_CONFIG_DIALOG
    connect(config, &QAction::triggered, this, &TfrmMain::OpenSettings);
#else
    config->setEnabled(false);
#endif
    AddAction(settings, "actConfigExt", "&Параметры расширенные...", false);

    // Galvorin: the maker's pages.
    QMenu* galvorin = menu("mnGalvorin", "Galvorin", false);
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = "actWeb" + QByteArray::number(i);
        QAction* a = AddAction(galvorin, name.constData(), kGalvorinItems[i]);
        connect(a, &QAction::triggered, this, [this, i] { OpenMakerPage(i); });
    }

    // Language
    QMenu* language = menu("mnLanguage", "Language", false);
    m_langGroup = new QActionGroup(this);
    m_langGroup->setExclusive(true);
    m_actRussian = language->addAction(QStringLiteral("Russian"));
    m_actRussian->setObjectName(QStringLiteral("actRussian"));
    m_actEnglish = language->addAction(QStringLiteral("English"));
    m_actEnglish->setObjectName(QStringLiteral("actEnglish"));
    for (QAction* a : {m_actRussian, m_actEnglish}) {
        a->setCheckable(true);
        m_langGroup->addAction(a);
    }
    connect(m_actRussian, &QAction::triggered, this, [this] { SetLang(0); });
    connect(m_actEnglish, &QAction::triggered, this, [this] { SetLang(1); });

    // Окно: the fixed items; the manager adds one item per window below them.
    QMenu* window = menu("mnWindow", "Окно", true);
    QMenu* newWindow = window->addMenu(QString());
    newWindow->setObjectName(QStringLiteral("mnWindowNew"));
    Remember(newWindow, Text("&Новое окно"));
    AddAction(newWindow, "actWinNewChart", "График", false);
    AddAction(newWindow, "actWinNewQuotes", "Котировки", false);
    AddAction(newWindow, "actWinNewNews", "Новости", false);
    window->addSeparator();
    AddAction(window, "actCascade", "&Каскадом");
    AddAction(window, "actTileH", "&Горизонтально");
    AddAction(window, "actTileV", "&Вертикально");
    AddAction(window, "actArrange", "&Упорядочить значки");
    AddAction(window, "actMinimizeAll", "&Свернуть все");
    window->addSeparator();
    AddAction(window, "actHideCaptions", "Спрятать &заголовки", false);

    // Помощь
    QMenu* help = menu("mnHelp", "Помощь", true);
    AddAction(help, "actHelp", "Помощь", false);
    QAction* manual = AddAction(help, "actWebManual", "Описание Kestrelix");
    connect(manual, &QAction::triggered, this, [this] { OpenMakerPage(10); });
    QAction* faq = AddAction(help, "actWebFaq", "Вопросы по Kestrelix");
    connect(faq, &QAction::triggered, this, [this] { OpenMakerPage(11); });
    help->addSeparator();
    AddAction(help, "actErrorReport", "Отправить отчет об ошибке", false);
    AddAction(help, "actCheckUpdate", "Проверить наличие новой версии", false);
    help->addSeparator();
    QAction* about = AddAction(help, "actAbout", "&О программе");
    connect(about, &QAction::triggered, this, &TfrmMain::AboutBox);
}

void TfrmMain::BuildLogPanel() {
    m_logDock = new QDockWidget(this);
    m_logDock->setObjectName(QStringLiteral("ToolLog"));
    m_logDock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    m_logDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    Remember(m_logDock, Text("Протокол"));

    auto* body = new QWidget(m_logDock);
    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);

    m_logView = new QListView(body);
    m_logView->setObjectName(QStringLiteral("LogList"));
    m_logView->setModel(m_log);
    m_logView->setUniformItemSizes(true);
    m_logView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_logView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_logViewport = m_logView->viewport();
    m_logViewport->installEventFilter(this);
    m_logDock->installEventFilter(this);
    layout->addWidget(m_logView, 1);

    // Two columns, so the panel's default height of 100 holds them all.
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    int cell = 0;
    auto makeButton = [&](const char* name, const char* russian, bool checkable) {
        auto* b = new QPushButton(body);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(checkable);
        buttons->addWidget(b, cell / 2, cell % 2);
        ++cell;
        Remember(b, Text(russian));
        return b;
    };
    m_btnClear = makeButton("btnLogClear", "Очистить", false);
    m_btnOnlyErrors = makeButton("btnOnlyErrors", "Только ошибки", false);
    m_btnSound = makeButton("btnSoundAlert", "Звуковое уведомление", true);
    m_btnActivate = makeButton("btnActivateApp", "Активизировать приложение", true);
    m_btnHide = makeButton("btnHideLog", "Скрыть протокол", false);
    buttons->setRowStretch(3, 1);
    layout->addLayout(buttons);

    m_logDock->setWidget(body);
    addDockWidget(Qt::BottomDockWidgetArea, m_logDock);

    connect(m_btnClear, &QPushButton::clicked, this, &TfrmMain::ClearLog);
    connect(m_btnOnlyErrors, &QPushButton::clicked, this, &TfrmMain::OnlyErrors);
    connect(m_btnHide, &QPushButton::clicked, this, [this] { ShowLogPanel(false); });
    // The model keeps at most one of the two down; the buttons follow it.
    connect(m_btnSound, &QPushButton::toggled, this, [this](bool down) {
        m_log->SetSoundAlert(down);
        if (down && m_log->ActivateApp()) m_log->SetActivateApp(false);
        SyncLogButtons();
    });
    connect(m_btnActivate, &QPushButton::toggled, this, [this](bool down) {
        m_log->SetActivateApp(down);
        if (down && m_log->SoundAlert()) m_log->SetSoundAlert(false);
        SyncLogButtons();
    });
    connect(m_log, &TLogPanel::buttonsChanged, this, &TfrmMain::SyncLogButtons);
    connect(m_log, &TLogPanel::showRequested, this, [this] {
        // While the program is minimised the panel waits for the restore.
        if (m_hiddenToTray || isMinimized())
            m_logOnRestore = true;
        else
            ShowLogPanel(true);
    });
    connect(m_log, &TLogPanel::activateRequested, this, &TfrmMain::ActivateFromAlert);
    // Keep the newest line in sight.
    connect(m_log, &QAbstractItemModel::rowsInserted, m_logView, &QListView::scrollToBottom);
    connect(m_log, &QAbstractItemModel::modelReset, m_logView, &QListView::scrollToBottom);
    SyncLogButtons();
}

void TfrmMain::BuildTray() {
    m_tray = new TKxTray(this);
    m_tray->SetToolTip(QStringLiteral("Galvorin Kestrelix"));
    connect(m_tray, &TKxTray::restoreRequested, this, &TfrmMain::RestoreFromTray);
    connect(m_tray, &TKxTray::exitRequested, this, [this] {
        RestoreFromTray();
        close();
    });
}

// ---- The program ----

void TfrmMain::AttachProgram(TKxProgram* program) {
    m_program = program;
    if (!program) return;
    try {
        if (Kx().Ini) ApplyTrayIcon(LoadTrayIcon(*Kx().Ini, Kx().ProgramDir));
        if (TKxServices* services = program->Services()) services->SetView(this);
        // Should the loading fail before it closes its progress, the next
        // tick gives the window back all the same.
        connect(program, &TKxProgram::ticked, this, [this] {
            if (m_firstTickDone || m_closing || m_closed) return;
            setEnabled(true);
            FirstTickDone();
        });
        connect(program, &TKxProgram::afterSleep, this, [this] {
            if (isMinimized() || m_hiddenToTray)
                m_slept = true;
            else
                m_ws->MDI_AfterSleep();
        });
        // The history database's first start opens the last run's workspaces.
        TQBaseHooks& hooks = QBaseHooks();
        hooks.LoadWorkspaces = [this] { m_ws->InitWS(); };
        hooks.ChartCommands = [this](bool enabled) {
            for (const char* name : {"actNewChart", "actWinNewChart", "wbNewChart"})
                if (QAction* a = Action(QLatin1String(name)))
                    a->setEnabled(enabled && WsWindowKindKnown(wkChart));
        };
#ifdef KX_HAVE_PORTFOLIO_PAGE
        if (TKxPortfolio* portfolio = program->Portfolio()) {
            const int index = m_pages->indexOf(m_portfolioPage);
            const bool current = m_pages->currentIndex() == index;
            auto* page = new TfrmPortfolioPage(portfolio, m_pages);
            if (page->objectName().isEmpty()) page->setObjectName(QStringLiteral("tsPortfolio"));
            m_pages->removeTab(index);
            m_pages->insertTab(index, page, T(QStringLiteral("Портфель")));
            delete m_portfolioPage;
            m_portfolioPage = page;
            m_portfolioReal = true;
            if (current) m_pages->setCurrentIndex(index);
        }
#endif
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Create.Prepare ") + ExceptionText(e));
    }
    KxGuard(QStringLiteral("InitInterface.1: "), [&] {
        if (auto* quotes = qobject_cast<TfrmQuotePage*>(m_quotesPage)) quotes->LoadSettings();
    });
    // Every quote grid follows the quotes, the main tick and deleted symbols.
    KxGuard(QStringLiteral("InitInterface.Quotes: "), [&] {
        Main_LoadFromIniDefaultQuoteConfig();
        if (QObject* ops = ConnectQuotesOperations(program->Portfolio(), program, &TKxProgram::ticked))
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
    RestoreLayout();
    try {
        ChangeMainFont();
        if (Kx().Portfolio) Kx().Portfolio->SetPotfolioLang(Kx().Language);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Show ") + ExceptionText(e));
    }
    Retranslate();
    m_servicesPage->Model()->Reset();
    RefreshButtons();
}

// The news page over the store the program loaded, the news button's
// caption and the store's ways back into the window.
void TfrmMain::AttachNews() {
    Main_LoadFromIniDefaultNewsConfig();
    TNewsView* page = NewsView();
    TNewsWindowData d;
    d.Apply(DefaultNewsConfig());
    if (TKXIniFile* ini = Ini()) {
        const auto read = [&](const char* key, qint32 def) {
            const qint64 v = ini->ReadInteger(kMainForm, QLatin1String(key), def);
            return v > 0 && v <= 100000 ? static_cast<qint32>(v) : def;
        };
        d.FixedSpliter1Position = read("SplitNews1", page->Data().FixedSpliter1Position);
        d.FixedSpliter2Position = read("SplitNews2", page->Data().FixedSpliter2Position);
    }
    page->SetData(d);
    TNewsStore* store = Kx().News;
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

TNewsView* TfrmMain::NewsView() const {
    return static_cast<TNewsView*>(m_newsPage);
}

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
        disconnect(m_program, nullptr, this, nullptr);
    }
}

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

void TfrmMain::FirstTickDone() {
    if (m_firstTickDone) return;
    m_firstTickDone = true;
    // The catalogue offer, once per installation, outside the timer's tick.
    QTimer::singleShot(0, this, [this] {
        try {
            TKXIniFile* ini = Ini();
            if (!ini || m_closing || m_closed) return;
            if (ini->ReadInteger(kMain, QStringLiteral("SymCheck"), 0) >= 2) return;
            ini->WriteInteger(kMain, QStringLiteral("SymCheck"), 2);
            if (MessageDlg2(T(QStringLiteral("Расширен набор котируемых торговых инструментов. "
                                             "Хотите добавить новые символы в портфель?")),
                            TMsgDlgType::Confirmation, mbYes | mbNo) == mrYes) {
                ShowPage(m_portfolioPage);
#ifdef KX_HAVE_PORTFOLIO_PAGE
                if (auto* page = qobject_cast<TfrmPortfolioPage*>(m_portfolioPage))
                    page->OpenCatalogue();
#endif
            }
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("SymCheck: ") + ExceptionText(e));
        }
    });
}

// ---- Texts ----

void TfrmMain::Retranslate() {
    setWindowTitle(QStringLiteral("Galvorin Kestrelix ") + Kx().Version.brief);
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
        if (index >= 0) m_pages->setTabText(index, T(Text(p.text)));
    }
    for (const auto& [object, russian] : m_texts) {
        const QString text = T(russian);
        if (auto* a = qobject_cast<QAction*>(object)) {
            a->setText(text);
            a->setToolTip(QString(text).remove(QLatin1Char('&')));
        } else if (auto* m = qobject_cast<QMenu*>(object)) {
            m->setTitle(text);
        } else if (auto* b = qobject_cast<QPushButton*>(object)) {
            b->setText(text);
        } else if (auto* d = qobject_cast<QDockWidget*>(object)) {
            d->setWindowTitle(text);
        }
    }
    {
        const QSignalBlocker a(m_actRussian), b(m_actEnglish);
        m_actRussian->setChecked(Kx().Language == 0);
        m_actEnglish->setChecked(Kx().Language == 1);
    }
    // The news button carries the unread count.
    RefreshNewsCaption();
    if (m_newsPage) NewsView()->Retranslate();
    if (m_servicesPage) m_servicesPage->Retranslate();
    if (auto* quotes = qobject_cast<TfrmQuotePage*>(m_quotesPage)) quotes->Retranslate();
#ifdef KX_HAVE_PORTFOLIO_PAGE
    if (auto* page = qobject_cast<TfrmPortfolioPage*>(m_portfolioPage)) page->Retranslate();
#endif
    if (m_tray) m_tray->Retranslate();
}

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

void TfrmMain::ChangeMainFont() {
    try {
        const TKxContext& c = Kx();
        QFont font(c.MainFont.isEmpty() ? QStringLiteral("Arial") : c.MainFont);
        font.setPointSize(c.MainFontSize > 0 ? c.MainFontSize : 8);
        setFont(font);
        m_logView->setFont(font);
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

void TfrmMain::ShowPage(QWidget* page) {
    if (!page) return;
    if (m_pages->isHidden()) m_pages->show();
    const int index = m_pages->indexOf(page);
    if (index >= 0 && m_pages->isTabVisible(index)) m_pages->setCurrentIndex(index);
}

void TfrmMain::ApplyPanelWidth() {
    const int xp1 = m_pendingXp1;
    m_pendingXp1 = 0;
    if (xp1 <= 0 || !m_panelLeft || m_splitter->indexOf(m_panel) != 0) return;
    m_splitter->setSizes({xp1, qMax(100, m_splitter->width() - xp1)});
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_pendingXp1 > 0) ApplyPanelWidth();
}

void TfrmMain::SetPanelPlace(bool left, bool up) {
    m_panelLeft = left;
    m_panelUp = left ? false : up;
    if (m_panelLeft) {
        m_panelLayout->setDirection(QBoxLayout::TopToBottom);
        for (QPushButton* b : m_panelButtons) {
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            b->setMinimumWidth(0);
        }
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
        if (m_centralLayout->indexOf(m_panel) != 0) m_centralLayout->insertWidget(0, m_panel);
        m_panel->show();
    } else {
        m_panel->hide();
    }
    if (m_actPanelLeft) {
        const QSignalBlocker a(m_actPanelLeft), b(m_actPanelUp);
        m_actPanelLeft->setChecked(m_panelLeft);
        m_actPanelUp->setChecked(m_panelUp);
    }
}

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
    QStringList out;
    for (const char* url : kMakerPages)
        out << QString::fromLatin1(url);
    return out;
}

void TfrmMain::OpenMakerPage(int index) {
    try {
        const QStringList urls = MakerPageUrls();
        if (index < 0 || index >= urls.size()) return;
        if (OpenUrl && !OpenUrl(QUrl(urls[index])))
            LogMain(T(QStringLiteral("Не удалось открыть страницу")) + QStringLiteral(" ") +
                        urls[index],
                    true, false);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("WebPage: ") + ExceptionText(e));
    }
}

void TfrmMain::AboutBox() {
    const TKxVersion& v = Kx().Version;
    MessageDlg2(QStringLiteral("Galvorin Kestrelix ") + v.full + QStringLiteral("\r\n") + v.build,
                TMsgDlgType::Information, mbOK, {}, true, T(QStringLiteral("О программе")));
}

void TfrmMain::OpenSettings() {
#ifdef KX_HAVE_CONFIG_DIALOG
    try {
        ShowConfigDialog(this);
        ApplySettings();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Config: ") + ExceptionText(e));
    }
#endif
}

void TfrmMain::ApplySettings() {
    m_tray->SetActive(Kx().ConfHide && !m_closed);
    ChangeMainFont();
    Retranslate();
    m_servicesPage->Model()->AllChanged();
}

// ---- The log panel ----

QAction* TfrmMain::LogAction() const {
    return m_actLog;
}

void TfrmMain::SyncLogButtons() {
    const QSignalBlocker a(m_btnSound), b(m_btnActivate);
    m_btnSound->setChecked(m_log->SoundAlert());
    m_btnActivate->setChecked(m_log->ActivateApp());
}

void TfrmMain::ClearLog() {
    m_log->Clear();
}

void TfrmMain::OnlyErrors() {
    try {
        m_log->OnlyErrors();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("LogErr: ") + QString::fromUtf8(e.what()));
    }
}

void TfrmMain::ShowLogPanel(bool show) {
    m_logDock->setVisible(show);
    if (m_actLog) {
        const QSignalBlocker block(m_actLog);
        m_actLog->setChecked(show);
    }
}

bool TfrmMain::LogPanelShown() const {
    return !m_logDock->isHidden();
}

void TfrmMain::RequestLogToggle() {
    m_logTogglePending = true;
    m_logToggleTimer.start();
}

void TfrmMain::ActivateFromAlert() {
    RestoreFromTray();
    ShowLogPanel(true);
}

void TfrmMain::RestoreFromTray() {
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
    if (!isMinimized() || m_closed) return;
    if (!Kx().ConfHide || !m_tray->Available()) return;
    m_tray->SetActive(true);
    m_hiddenToTray = true;
    hide();
}

// ---- Events ----

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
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
    if (watched == m_logViewport) {
        // A double click anywhere on the log clears it.
        if (event->type() == QEvent::MouseButtonDblClick) {
            ClearLog();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            RequestLogToggle();
            return true;
        }
    } else if (watched == m_logDock) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            RequestLogToggle();
            return true;
        }
        // Closing the docked panel goes through the deferred toggle.
        if (event->type() == QEvent::Close && !m_closing && !m_closed) {
            event->ignore();
            RequestLogToggle();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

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
    KxGuard(QStringLiteral("MCSS: "), [&] { cancelled = m_ws->SaveAllWS(true); });
    if (cancelled) {
        Kx().Closing = false;
        m_closing = false;
        event->ignore();
        return;
    }
    KxGuard(QStringLiteral("MCSS: "), [&] { m_ws->Main_ExitWS(); });
    try {
        setEnabled(false);
        m_tray->SetActive(false);
        m_logToggleTimer.stop();
        Progress(T(QStringLiteral("Сохранение настроек")));
        SaveLayout();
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
    m_closed = true;
    m_closing = false;
    event->accept();
    Q_EMIT closed();
}

// ---- Layout ----

void TfrmMain::SaveLayout() {
    try {
        TKXIniFile* ini = Ini();
        if (!ini) return;
        const QRect g = geometry();
        QRect normal = normalGeometry();
        if (!normal.isValid() || normal.isEmpty()) normal = g;
        const bool maximized = isMaximized();
        const QRect bounds = maximized || isMinimized() ? normal : g;
        ini->WriteInteger(kMainForm, QStringLiteral("Left"), bounds.x());
        ini->WriteInteger(kMainForm, QStringLiteral("Top"), bounds.y());
        ini->WriteInteger(kMainForm, QStringLiteral("Width"), bounds.width());
        ini->WriteInteger(kMainForm, QStringLiteral("Height"), bounds.height());
        ini->WriteInteger(kMainForm, QStringLiteral("WindowState"), maximized ? 2 : 0);
        ini->WriteInteger(kMainForm, QStringLiteral("nLeft"), normal.x());
        ini->WriteInteger(kMainForm, QStringLiteral("nTop"), normal.y());
        ini->WriteInteger(kMainForm, QStringLiteral("nWidth"), normal.width());
        ini->WriteInteger(kMainForm, QStringLiteral("nHeight"), normal.height());
        if (m_panelLeft && m_splitter->indexOf(m_panel) == 0)
            ini->WriteInteger(kMainForm, QStringLiteral("xp1"), m_splitter->sizes().value(0));
        // The news page keeps its splitters at the pixel positions last given.
        ini->WriteInteger(kMainForm, QStringLiteral("SplitNews1"),
                          NewsView()->Data().FixedSpliter1Position);
        ini->WriteInteger(kMainForm, QStringLiteral("SplitNews2"),
                          NewsView()->Data().FixedSpliter2Position);
        QWidget* current = m_pages->currentWidget();
        ini->WriteString(kMainForm, QStringLiteral("LastPage"),
                         current ? current->objectName() : QString());
        ini->WriteInteger(kMain, QStringLiteral("Lang"), Kx().Language);
        ini->WriteBool(kFrmMain, QStringLiteral("AllPanelLeft"), m_panelLeft);
        ini->WriteBool(kFrmMain, QStringLiteral("AllPanelUp"), m_panelUp);
        ini->WriteBool(kFrmMainPage, QStringLiteral("Page"), !m_pages->isHidden());
        ini->WriteBool(kFrmMain, QStringLiteral("Protokol"), LogAction()->isChecked());
        ini->WriteBool(kFrmMain, QStringLiteral("ToolLog"), LogPanelShown());
        if (m_logDock->height() > 0)
            ini->WriteInteger(kFrmMain, QStringLiteral("ToolLogHeight"), m_logDock->height());
        ini->WriteInteger(kMain, QStringLiteral("frm"), kLayoutVersion);
        ini->UpdateFile();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("MCSS: ") + ExceptionText(e));
    }
}

void TfrmMain::RestoreLayout() {
    TKXIniFile* ini = Ini();
    if (!ini) return;
    try {
        // InitInterface: a layout of another version is reset.
        if (ini->ReadInteger(kMain, QStringLiteral("frm"), 0) != kLayoutVersion) {
            ini->WriteInteger(kMain, QStringLiteral("frm"), kLayoutVersion);
            ini->EraseSection(QStringLiteral("QServCalc-grid"));
            ini->EraseSection(QStringLiteral("QServSGrid-grid"));
            QFile::remove(Kx().ProgramDir + QStringLiteral("Kestrelix.frm"));
        }
        m_pages->setTabVisible(m_pages->indexOf(m_calcPage), false);
        const QString last = ini->ReadString(kMainForm, QStringLiteral("LastPage"), {});
        if (!last.isEmpty())
            for (int i = 0; i < m_pages->count(); ++i)
                if (m_pages->widget(i)->objectName() == last && m_pages->isTabVisible(i))
                    m_pages->setCurrentIndex(i);

        const auto read = [&](const char* key) {
            return static_cast<int>(ini->ReadInteger(kMainForm, QLatin1String(key), 0));
        };
        QRect bounds(read("Left"), read("Top"), read("Width"), read("Height"));
        const int state = read("WindowState");
        if (state == 2) {
            const QRect normal(read("nLeft"), read("nTop"), read("nWidth"), read("nHeight"));
            if (normal.width() > 0 && normal.height() > 0) bounds = normal;
        }
        if (bounds.width() > 0 && bounds.height() > 0) {
            setGeometry(bounds);
            CheckSizeAndPosition(this, kDesktopMargin, false, 0, 0);
        }
        if (state == 2) setWindowState(windowState() | Qt::WindowMaximized);

        // The panel's width is set once the splitter has its real width:
        // sizes given before that are scaled by the first layout.
        m_pendingXp1 = read("xp1");
        if (isVisible()) ApplyPanelWidth();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InitInterface.1: ") + ExceptionText(e));
    }
    try {
        // The first showing's steps.
        ShowLogPanel(ini->ReadBool(kFrmMain, QStringLiteral("ToolLog"), true));
        const int height =
            static_cast<int>(ini->ReadInteger(kFrmMain, QStringLiteral("ToolLogHeight"), 100));
        if (height > 0) resizeDocks({m_logDock}, {height}, Qt::Vertical);
        SetPanelPlace(ini->ReadBool(kFrmMain, QStringLiteral("AllPanelLeft"), true),
                      ini->ReadBool(kFrmMain, QStringLiteral("AllPanelUp"), false));
        m_pages->setVisible(ini->ReadBool(kFrmMainPage, QStringLiteral("Page"), true));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Show ") + ExceptionText(e));
    }
}

// ---- IServicesView ----

void TfrmMain::RepaintRow(int gridRow) {
    m_servicesPage->Model()->RowChanged(gridRow - 1);
}

void TfrmMain::RepaintCell(int gridRow, int column) {
    m_servicesPage->Model()->CellChanged(gridRow - 1, column);
}

void TfrmMain::RefreshButtons() {
    m_servicesPage->RefreshButtons();
}

void TfrmMain::RowCountChanged() {
    const int row = m_servicesPage->CurrentRow();
    m_servicesPage->Model()->Reset();
    if (row > 0) m_servicesPage->SelectRow(row);
}

void TfrmMain::AnimateTray() {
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
    m_progressBar->setMaximum(qMax(1, maximum));
    m_progressBar->setValue(qBound(0, position, qMax(1, maximum)));
    m_progressBar->show();
}

void TfrmMain::ProgressClose() {
    m_progressText->clear();
    m_progressBar->hide();
    if (!m_closing && !m_closed) {
        setEnabled(true);
        FirstTickDone();
    }
}

void TfrmMain::SelectRow(int gridRow) {
    m_servicesPage->SelectRow(gridRow);
}

void TfrmMain::Repaint() {
    m_servicesPage->Model()->AllChanged();
}

void TfrmMain::ShowProperties(TService* service, const QString& page) {
    OpenServiceProperties(service, page);
}

void TfrmMain::StopProgramTimers() {
    if (m_program) {
        m_program->Timer.stop();
        m_program->TickTimer.stop();
    }
    m_logToggleTimer.stop();
}

} // namespace kx
