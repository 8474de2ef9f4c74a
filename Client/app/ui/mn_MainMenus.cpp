/*
 * Builds the main window's menu bar and workspace tool bar, and connects their commands to
 * TfrmMain and later to the workspace manager. Each translated item is created with an empty text
 * and registered in m_texts under its Russian text, so m_texts.Apply() in Retranslate sets every
 * caption in the current language in one pass. BuildWorkspaceBar and BuildMenus run before any
 * workspace exists, so the workspace commands start disabled. WireWorkspaces enables and connects
 * them once a TWsManager is given. BuildMenus reads the window's pages and its log dock, so those
 * must already exist. SyncPanelPlace and SyncLog copy the window's state into checkable items with
 * their signals blocked, so mirroring never runs a command again.
 */
#include "mn_MainMenus.h"

#include "mn_Config.h"
#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Main.h"
#include "mn_MessageDlg.h"
#include "ws_Kinds.h"
#include "ws_Manager.h"
#include "ws_Utils.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <exception>

namespace kx {
namespace {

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

// The ten captions of the maker's menu, in the same order as the first ten entries of kMakerPages.
// Item i opens page i through OpenMakerPage.
const char* const kGalvorinItems[] = {
    "Вход в Marrowind",    "Условия торговли",  "Открытие счета",      "Загрузка Kestrelix",
    "История котировок",   "Сегодня на Форекс", "Календарь на неделю", "Процентные ставки",
    "О компании Galvorin", "Вопросы и ответы",
};

// May return null when no ini file is loaded. Every caller here checks the result, so the
// chart-hint setting then falls back to true and nothing is written.
TKXIniFile* Ini() {
    return Kx().Ini.get();
}

// Small painted glyphs for the workspace bar.
QIcon Glyph(int kind) {
    // Draws the same glyph at 16 and at 24 pixels so the icon has a sharp pixmap at both sizes.
    // The painter is scaled by size/16, so every coordinate lives on a 16-unit grid. At 24 px the
    // scale is 1.5, so the sheet rectangle (3, 1.5, 9, 13) spans 4.5 to 18 horizontally. Any kind
    // other than 0 to 6 draws the hint bubble; the bar passes 7.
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
            // The only difference between kind 1 and kind 0 is this extra dot.
            if (kind == 1) p.drawPoint(QPointF(6, 12));
            break;
        case 2: // open
            p.setBrush(QColor(0xf2, 0xc1, 0x4e));
            p.drawRect(QRectF(1.5, 4.5, 13, 9));
            p.drawLine(QPointF(1.5, 6.5), QPointF(6, 6.5));
            break;
        case 3: // save
        case 4: // save all
            // For "save all", the back sheet is drawn first so that the front sheet painted next
            // overlaps it.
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
        // Ends the painter before the pixmap goes to the icon, so the icon receives the finished
        // drawing.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TMainMenus::TMainMenus(TfrmMain* window) : QObject(window), m_window(window) {}

// Creates the action with an empty text and stores the Russian text for m_texts.Apply(). Items
// built disabled either wait for WireWorkspaces to enable them or stay disabled.
QAction* TMainMenus::AddAction(QMenu* menu, const char* name, const char* russian, bool enabled) {
    QAction* a = menu->addAction(QString());
    a->setObjectName(QLatin1String(name));
    a->setEnabled(enabled);
    m_texts.Remember(a, Text(russian));
    return a;
}

void TMainMenus::BuildWorkspaceBar() {
    m_workspaceBar = new QToolBar(m_window);
    m_workspaceBar->setObjectName(QStringLiteral("tbWorkspace"));
    m_workspaceBar->setMovable(false);
    m_workspaceBar->setIconSize(QSize(16, 16));
    m_workspaceBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto add = [&](const char* name, const char* russian, int glyph) {
        QAction* a = m_workspaceBar->addAction(Glyph(glyph), QString());
        a->setObjectName(QLatin1String(name));
        a->setEnabled(false); // workspaces are not built yet
        m_texts.Remember(a, Text(russian));
        return a;
    };
    add("wbNew", "Новый рабочий лист", 0);
    QAction* newMenu = add("wbNewMenu", "Новый...", 1);
    // Drop-down of the "new" button. It is parented to the window, and its items stay disabled
    // until WireWorkspaces enables the known window kinds and wbNewWs.
    auto* drop = new QMenu(m_window);
    drop->setObjectName(QStringLiteral("mnNewDrop"));
    for (const auto& [name, russian] :
         {std::pair{"wbNewChart", "График"}, std::pair{"wbNewQuotes", "Котировки"},
          std::pair{"wbNewNews", "Новости"}, std::pair{"wbNewWs", "Рабочий лист"}}) {
        QAction* item = drop->addAction(QString());
        item->setObjectName(QLatin1String(name));
        item->setEnabled(false);
        m_texts.Remember(item, Text(russian));
    }
    newMenu->setMenu(drop);
    add("wbOpen", "Открыть рабочий лист", 2);
    add("wbSave", "Сохранить рабочий лист", 3);
    add("wbSaveAll", "Сохранить все рабочие листы", 4);
    add("wbClose", "Закрыть рабочий лист", 5);
    m_workspaceBar->addSeparator();
    add("wbFly", "Плавающее окно", 6);
    m_workspaceBar->addSeparator();
    // The chart-hint toggle is enabled at once because it only touches the ini file. Its initial
    // state comes from Charts/ChartHint, which defaults to true.
    m_actChartHint =
        add("wbChartHint", "Показывать подсказки с параметрами баров и графических объектов", 7);
    m_actChartHint->setEnabled(true);
    m_actChartHint->setCheckable(true);
    m_actChartHint->setChecked(
        Ini() ? Ini()->ReadBool(QStringLiteral("Charts"), QStringLiteral("ChartHint"), true)
              : true);
    // Writes every user toggle back to the ini file. Changes made by the manager's SetChartHint
    // block this signal, so those are not written here.
    connect(m_actChartHint, &QAction::toggled, this, [](bool on) {
        if (TKXIniFile* ini = Ini())
            ini->WriteBool(QStringLiteral("Charts"), QStringLiteral("ChartHint"), on);
    });
    m_window->addToolBar(Qt::TopToolBarArea, m_workspaceBar);
}

void TMainMenus::BuildMenus() {
    QMenuBar* bar = m_window->menuBar();
    // Translated menus get their title through m_texts. The maker's menu and "Language" keep a
    // fixed title, so a language switch never renames them.
    auto menu = [&](const char* name, const char* title, bool translated) {
        QMenu* m = bar->addMenu(QString());
        m->setObjectName(QLatin1String(name));
        if (translated)
            m_texts.Remember(m, Text(title));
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
    // QWidget::close sends a close event, so Exit takes the same path as closing the window,
    // including TfrmMain's close question.
    connect(m_actExit, &QAction::triggered, m_window, &QWidget::close);

    // &Вид
    QMenu* view = menu("mnView", "&Вид", true);
    // Each page item gets Ctrl plus its key; for example, Ctrl+1 shows the services page. When no
    // target page is given, the item is disabled.
    auto page = [&](const char* name, const char* russian, int key, QWidget* target) {
        QAction* a = AddAction(view, name, russian);
        a->setShortcut(QKeySequence(Qt::CTRL | key));
        if (target)
            connect(a, &QAction::triggered, this, [this, target] { m_window->ShowPage(target); });
        else
            a->setEnabled(false);
        return a;
    };
    page("actViewServices", "&Сервисы", Qt::Key_1, m_window->ServicesPage());
    // Built without a target and then re-enabled. Its handler asks PortfolioPage() at each click
    // rather than holding the page pointer from build time.
    QAction* portfolio = page("actViewPortfolio", "&Портфель", Qt::Key_2, nullptr);
    portfolio->setEnabled(true);
    // The portfolio page is replaced once the program is attached.
    connect(portfolio, &QAction::triggered, this,
            [this] { m_window->ShowPage(m_window->PortfolioPage()); });
    page("actViewQuotes", "&Котировки", Qt::Key_3, m_window->QuotesPage());
    page("actViewNews", "&Новости", Qt::Key_4, m_window->NewsPage());
    // Disabled until WireWorkspaces enables it and connects it to ToggleWorkspaceArea. The
    // floating-window item below stays disabled here.
    page("actViewWorkspace", "&Рабочая область", Qt::Key_5, nullptr);
    page("actViewFly", "Плавающее &окно", Qt::Key_6, nullptr);
    view->addSeparator();
    m_actPanelLeft = AddAction(view, "actPanelLeft", "Панель выбора с&лева");
    m_actPanelUp = AddAction(view, "actPanelUp", "Панель выбора с&верху");
    m_actPanelLeft->setCheckable(true);
    m_actPanelUp->setCheckable(true);
    m_actPanelLeft->setChecked(m_window->PanelLeft());
    m_actPanelUp->setChecked(m_window->PanelUp());
    // Checking "left" clears "up"; unchecking it keeps the current "up". So with "up" off,
    // unchecking "left" gives SetPanelPlace(false, false), which hides the panel.
    connect(m_actPanelLeft, &QAction::triggered, this,
            [this](bool on) { m_window->SetPanelPlace(on, on ? false : m_window->PanelUp()); });
    connect(m_actPanelUp, &QAction::triggered, this,
            [this](bool on) { m_window->SetPanelPlace(on ? false : m_window->PanelLeft(), on); });
    view->addSeparator();
    // The menu item toggles at once; the dock's own close goes the deferred way.
    m_actLog = AddAction(view, "actViewLog", "Про&токол");
    m_actLog->setCheckable(true);
    m_actLog->setChecked(m_window->LogPanelShown());
    m_actLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_7));
    connect(m_actLog, &QAction::triggered, this, [this](bool on) { m_window->ShowLogPanel(on); });
    // Mirrors the dock's own show and hide into the menu item. The item's signals are blocked, so
    // the mirrored check emits nothing from m_actLog. LogDock() must already exist at this point.
    connect(m_window->LogDock()->toggleViewAction(), &QAction::toggled, m_actLog, [this](bool on) {
        const QSignalBlocker block(m_actLog);
        m_actLog->setChecked(on);
    });
    // The quotes-base item is built hidden and disabled, and nothing here connects it.
    QAction* base = AddAction(view, "actViewBase", "&База котировок", false);
    base->setVisible(false);

    // Настройка
    QMenu* settings = menu("mnSettings", "Настройка", true);
    AddAction(settings, "actGlobalServer", "GlobalServer...", false);
    QAction* config = AddAction(settings, "actConfig", "&Параметры...");
    connect(config, &QAction::triggered, this, &TMainMenus::OpenSettings);
    AddAction(settings, "actConfigExt", "&Параметры расширенные...", false);

    // Galvorin: the maker's pages.
    QMenu* galvorin = menu("mnGalvorin", "Galvorin", false);
    // Object names run from actWeb0 to actWeb9, and index i goes straight to OpenMakerPage.
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = "actWeb" + QByteArray::number(i);
        QAction* a = AddAction(galvorin, name.constData(), kGalvorinItems[i]);
        connect(a, &QAction::triggered, this, [this, i] { OpenMakerPage(i); });
    }

    // Language
    QMenu* language = menu("mnLanguage", "Language", false);
    // Exclusive group, so only one language is checked at a time. Both titles are fixed, and
    // Retranslate sets the checks from Kx().Language.
    m_langGroup = new QActionGroup(m_window);
    m_langGroup->setExclusive(true);
    m_actRussian = language->addAction(QStringLiteral("Russian"));
    m_actRussian->setObjectName(QStringLiteral("actRussian"));
    m_actEnglish = language->addAction(QStringLiteral("English"));
    m_actEnglish->setObjectName(QStringLiteral("actEnglish"));
    for (QAction* a : {m_actRussian, m_actEnglish}) {
        a->setCheckable(true);
        m_langGroup->addAction(a);
    }
    connect(m_actRussian, &QAction::triggered, this, [this] { m_window->SetLang(0); });
    connect(m_actEnglish, &QAction::triggered, this, [this] { m_window->SetLang(1); });

    // Окно: the fixed items; the manager adds one item per window below them.
    QMenu* window = menu("mnWindow", "Окно", true);
    // Only the fixed items are built here. SetWindowMenu in WireWorkspaces hands this menu to the
    // manager, which adds one item per window below them.
    QMenu* newWindow = window->addMenu(QString());
    newWindow->setObjectName(QStringLiteral("mnWindowNew"));
    m_texts.Remember(newWindow, Text("&Новое окно"));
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
    // The help pages sit at indexes 10 and 11, right after the maker menu's ten pages.
    QAction* manual = AddAction(help, "actWebManual", "Описание Kestrelix");
    connect(manual, &QAction::triggered, this, [this] { OpenMakerPage(10); });
    QAction* faq = AddAction(help, "actWebFaq", "Вопросы по Kestrelix");
    connect(faq, &QAction::triggered, this, [this] { OpenMakerPage(11); });
    help->addSeparator();
    AddAction(help, "actErrorReport", "Отправить отчет об ошибке", false);
    AddAction(help, "actCheckUpdate", "Проверить наличие новой версии", false);
    help->addSeparator();
    QAction* about = AddAction(help, "actAbout", "&О программе");
    connect(about, &QAction::triggered, this, &TMainMenus::AboutBox);
}

// The workspace commands of the menus and the tool bar.
void TMainMenus::WireWorkspaces(TWsManager* ws) {
    // Looks up each action by object name and skips names it cannot find. Each found action is
    // enabled, and every trigger runs the command on ws inside KxGuard with the "Workspace: "
    // prefix.
    auto wire = [this, ws](const char* name, auto slot) {
        if (QAction* a = m_window->Action(QLatin1String(name))) {
            a->setEnabled(true);
            connect(a, &QAction::triggered, this,
                    [ws, slot] { KxGuard(QStringLiteral("Workspace: "), [&] { slot(ws); }); });
        }
    };
    wire("actWsNew", [](TWsManager* m) { m->Main_NewWS(); });
    wire("actWsOpen", [](TWsManager* m) { m->Main_OpenWS(); });
    wire("actWsSave", [](TWsManager* m) { m->Main_SaveWS(); });
    wire("actWsSaveAs", [](TWsManager* m) { m->Main_SaveWorkspaceAs(); });
    wire("actWsClose", [](TWsManager* m) { m->Main_CloseWS(); });
    // The tool bar duplicates several menu commands, so both actions are wired to the same manager
    // call.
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
        QAction* a = m_window->Action(QLatin1String(k.name));
        if (!a) continue;
        const qint32 kind = k.kind;
        a->setEnabled(WsWindowKindKnown(kind));
        connect(a, &QAction::triggered, this, [ws, kind] { ws->Main_NewWindow(kind); });
    }
    wire("wbNewWs", [](TWsManager* m) { m->Main_NewWS(); });
    // InstantPopup makes a click on the "new" button open the drop-down instead of triggering the
    // action. qobject_cast yields null when the bar gives no tool button.
    if (QAction* a = m_window->Action(QStringLiteral("wbNewMenu"))) {
        a->setEnabled(true);
        if (auto* b = qobject_cast<QToolButton*>(m_workspaceBar->widgetForAction(a)))
            b->setPopupMode(QToolButton::InstantPopup);
    }
    if (QAction* a = m_window->Action(QStringLiteral("actViewWorkspace"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, m_window, &TfrmMain::ToggleWorkspaceArea);
    }
    // Gives the manager the window menu to fill and the hide-captions action.
    ws->SetWindowMenu(m_window->Menu(QStringLiteral("mnWindow")),
                      m_window->Action(QStringLiteral("actHideCaptions")));
    // Lets the manager read and set the bar's chart-hint check. Setting it blocks signals, so the
    // ini handler above is not run.
    ws->ChartHint = [this] { return m_actChartHint->isChecked(); };
    ws->SetChartHint = [this](bool on) {
        const QSignalBlocker block(m_actChartHint);
        m_actChartHint->setChecked(on);
    };
}

// Applies the stored texts, then checks the item matching Kx().Language: 1 checks English, and 0
// checks Russian. Signals are blocked so the check change emits nothing.
void TMainMenus::Retranslate() {
    m_texts.Apply();
    const QSignalBlocker a(m_actRussian), b(m_actEnglish);
    m_actRussian->setChecked(Kx().Language == 0);
    m_actEnglish->setChecked(Kx().Language == 1);
}

void TMainMenus::SyncPanelPlace(bool left, bool up) {
    // Returns early while BuildMenus has not created the panel actions yet.
    if (!m_actPanelLeft) return;
    const QSignalBlocker a(m_actPanelLeft), b(m_actPanelUp);
    m_actPanelLeft->setChecked(left);
    m_actPanelUp->setChecked(up);
}

void TMainMenus::SyncLog(bool shown) {
    // Returns early while BuildMenus has not created the log action yet.
    if (!m_actLog) return;
    const QSignalBlocker block(m_actLog);
    m_actLog->setChecked(shown);
}

// ---- The menus' own commands ----

QStringList TMainMenus::MakerPageUrls() {
    // Returns twelve entries in table order: ten for the maker's menu, then the two help pages.
    QStringList out;
    for (const char* url : kMakerPages)
        out << QString::fromLatin1(url);
    return out;
}

// An index outside 0 to 11 does nothing. When OpenUrl is empty, nothing is opened or logged. A
// failed open logs the page that could not be opened, and any std::exception is logged with the
// "WebPage: " prefix.
void TMainMenus::OpenMakerPage(int index) {
    try {
        const QStringList urls = MakerPageUrls();
        if (index < 0 || index >= urls.size()) return;
        if (m_window->OpenUrl && !m_window->OpenUrl(QUrl(urls[index])))
            LogMain(T(QStringLiteral("Не удалось открыть страницу")) + QStringLiteral(" ") +
                        urls[index],
                    true, false);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("WebPage: ") + ExceptionText(e));
    }
}

// Shows the full version and the build on two lines in an information box titled "О программе".
void TMainMenus::AboutBox() {
    const TKxVersion& v = Kx().Version;
    MessageDlg2(QStringLiteral("Galvorin Kestrelix ") + v.full + QStringLiteral("\r\n") + v.build,
                TMsgDlgType::Information, mbOK, {}, true, T(QStringLiteral("О программе")));
}

// ApplySettings runs only if the dialog returned without throwing. An exception from either call
// is logged with the "Config: " prefix.
void TMainMenus::OpenSettings() {
    try {
        ShowConfigDialog(m_window);
        m_window->ApplySettings();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Config: ") + ExceptionText(e));
    }
}

} // namespace kx
