#include "mn_Main.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_Translator.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace kx {

TfrmMain::TfrmMain(TLogPanel* logPanel, QWidget* parent)
    : QMainWindow(parent), m_log(logPanel ? logPanel : new TLogPanel(this)) {
    setObjectName(QStringLiteral("frmMain"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    m_servicesPage = new QWidget(m_pages);
    m_servicesPage->setObjectName(QStringLiteral("tsServices"));
    m_pages->addTab(m_servicesPage, QString());
    setCentralWidget(m_pages);

    BuildLogPanel();

    m_menuFile = menuBar()->addMenu(QString());
    m_actExit = m_menuFile->addAction(QString());
    m_actExit->setObjectName(QStringLiteral("actExit"));
    connect(m_actExit, &QAction::triggered, this, &QWidget::close);

    m_menuView = menuBar()->addMenu(QString());
    QAction* logAction = m_logDock->toggleViewAction();
    logAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_7));
    m_menuView->addAction(logAction);

    connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
    Retranslate();
    resize(800, 600);
}

void TfrmMain::BuildLogPanel() {
    m_logDock = new QDockWidget(this);
    m_logDock->setObjectName(QStringLiteral("ToolLog"));
    m_logDock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    m_logDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);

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
    layout->addWidget(m_logView, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(2);
    auto makeButton = [&](const char* name, bool checkable) {
        auto* b = new QPushButton(body);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(checkable);
        buttons->addWidget(b);
        return b;
    };
    m_btnClear = makeButton("btnLogClear", false);
    m_btnSound = makeButton("btnSoundAlert", true);
    m_btnActivate = makeButton("btnActivateApp", true);
    m_btnOnlyErrors = makeButton("btnOnlyErrors", false);
    m_btnHide = makeButton("btnHideLog", false);
    buttons->addStretch(1);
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
    connect(m_log, &TLogPanel::showRequested, this, [this] { ShowLogPanel(true); });
    connect(m_log, &TLogPanel::activateRequested, this, &TfrmMain::ActivateFromAlert);
    // Keep the newest line in sight.
    connect(m_log, &QAbstractItemModel::rowsInserted, m_logView, &QListView::scrollToBottom);
    connect(m_log, &QAbstractItemModel::modelReset, m_logView, &QListView::scrollToBottom);
    SyncLogButtons();
}

void TfrmMain::Retranslate() {
    setWindowTitle(QStringLiteral("Galvorin Kestrelix ") + Kx().Version.brief);
    m_pages->setTabText(m_pages->indexOf(m_servicesPage), T(QStringLiteral("Источники")));
    m_logDock->setWindowTitle(T(QStringLiteral("Протокол")));
    m_btnClear->setText(T(QStringLiteral("Очистить")));
    m_btnSound->setText(T(QStringLiteral("Звуковое уведомление")));
    m_btnActivate->setText(T(QStringLiteral("Активизировать приложение")));
    m_btnOnlyErrors->setText(T(QStringLiteral("Только ошибки")));
    m_btnHide->setText(T(QStringLiteral("Скрыть протокол")));
    m_menuFile->setTitle(T(QStringLiteral("&Файл")));
    m_actExit->setText(T(QStringLiteral("&Выход")));
    m_menuView->setTitle(T(QStringLiteral("&Вид")));
    LogAction()->setText(T(QStringLiteral("Про&токол")));
}

QAction* TfrmMain::LogAction() const {
    return m_logDock->toggleViewAction();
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
}

bool TfrmMain::LogPanelShown() const {
    return !m_logDock->isHidden();
}

void TfrmMain::ActivateFromAlert() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    if (isHidden()) show();
    raise();
    activateWindow();
    ShowLogPanel(true);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // A double click anywhere on the log clears it.
    if (event->type() == QEvent::MouseButtonDblClick && watched == m_logViewport) {
        ClearLog();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace kx
