/*
 * Runs the workspaces shown as tabs above one MDI area. It creates, loads, saves and closes them,
 * shows the windows of one workspace at a time, and keeps the window menu in step with the active
 * workspace. As the run's IWsWindowHost it gives new windows their workspace (the one being
 * loaded, else the active one), reports the child-area size, and hears of closed and destroyed
 * windows. Tab changes go through Main_WSTabChange, which hides the old workspace's windows,
 * saving state and s-bounds, and shows the new one's. Resizes of the MDI area rescale every window
 * under PlacingWindows. The ini list of open workspaces is read once in InitWS and written by
 * SaveAllWS.
 */
#include "ws_Manager.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Translator.h"
#include "sr_QBase.h"
#include "sr_Registry.h"
#include "sr_Service.h"
#include "ws_CloseManager.h"
#include "ws_Kinds.h"
#include "ws_MDI.h"
#include "ws_Utils.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

namespace kx {
namespace {

// May be null when the run has no ini file; every caller here checks.
TKXIniFile* Ini() {
    return Kx().Ini.get();
}

// The same restore-on-exit helper as the window file's; nested scopes on one flag keep it set
// until the outermost ends.
class TFlagScope {
public:
    TFlagScope(bool& flag, bool value = true) : m_flag(flag), m_old(flag) { m_flag = value; }
    ~TFlagScope() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};

// Always ends in '/': "/data/ws/a.x" gives "/data/ws/". A relative path is made absolute first.
QString FolderOf(const QString& path) {
    QString folder = QFileInfo(path).absolutePath();
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

} // namespace

TWsManager* TWsManager::Current() {
    // Null when no host is set or when the host is not a TWsManager.
    return dynamic_cast<TWsManager*>(IWsWindowHost::Current());
}

TWsManager::TWsManager(QWidget* mainWindow, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow) {
    // Becomes the run's host before anything here can create a window.
    IWsWindowHost::SetCurrent(this);
    // The dialog hooks are replaceable members; PickSaveFile, Main_OpenWS and Main_SaveWorkspaceAs
    // call through them and treat an empty result as cancel.
    SaveFileDialog = [](const TWsFileDialogRequest& r) { return DefaultSaveDialog(r); };
    OpenFileDialog = [](const TWsFileDialogRequest& r) { return DefaultOpenDialog(r); };

    m_area = new QWidget(mainWindow);
    m_area->setObjectName(QStringLiteral("pnlWorkspace"));
    // A fixed least size: the area's own hint changes with its tabs and scroll bars.
    m_area->setMinimumSize(100, 60);
    auto* layout = new QVBoxLayout(m_area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(m_area);
    m_tabs->setObjectName(QStringLiteral("WSTab"));
    m_tabs->setExpanding(false);
    m_tabs->setDocumentMode(true);
    m_tabs->setContextMenuPolicy(Qt::CustomContextMenu);
    m_mdi = new QMdiArea(m_area);
    m_mdi->setObjectName(QStringLiteral("MDIArea"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(m_tabs);
    layout->addWidget(m_mdi, 1);
    // The child area is the area inside the frame, scroll bars included: a
    // scroll bar that comes and goes must not rescale every window (and
    // the rescale then make it go and come again).
    m_mdi->installEventFilter(this);

    // User tab switches are ignored while closing or during InitWS. Program switches use
    // SelectTab, which blocks this signal and calls Main_WSTabChange itself.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (Kx().Closing || m_startingUp) return;
        Main_WSTabChange(index);
    });
    connect(m_tabs, &QTabBar::customContextMenuRequested, this, &TWsManager::TabMenu);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &TWsManager::OnSubWindowActivated);

    m_close = new TWsCloseManager(mainWindow, this);
    // MustHurry reports true while SessionEnding or UpdateClosing is set.
    m_close->MustHurry = [this] { return SessionEnding || UpdateClosing; };

    // Ticks every 100 ms once InitWS starts it; FreeWS and Main_ExitWS stop it.
    m_chartTimer.setInterval(100);
    connect(&m_chartTimer, &QTimer::timeout, this, &TWsManager::ChartTimerTick);
}

TWsManager::~TWsManager() {
    // m_freed makes FreeWS act only once, so an earlier call leaves nothing to do here. The host
    // is cleared only if no other manager has replaced it.
    FreeWS();
    if (IWsWindowHost::Current() == this) IWsWindowHost::SetCurrent(nullptr);
}

QSize TWsManager::ChildAreaSize() const {
    return {frmMainClientWidth(), frmMainClientHeight()};
}

bool TWsManager::MayCloseNow(TfrmMDI* w) {
    // With no close manager any window may close; otherwise only when its status is csCloseNow.
    return !m_close || m_close->ClosingStatus(w) == TWsCloseManager::csCloseNow;
}

int TWsManager::frmMainClientWidth() const {
    return m_mdi->contentsRect().width();
}

int TWsManager::frmMainClientHeight() const {
    return m_mdi->contentsRect().height();
}

TWs* TWsManager::ActiveWs() const {
    // The tab index doubles as the index into m_list; AddWorkspace and RemoveWorkspace keep both
    // in step.
    const int index = m_tabs->currentIndex();
    return index >= 0 && index < m_list.size() ? m_list[index] : nullptr;
}

int TWsManager::ActiveIndex() const {
    return m_tabs->currentIndex();
}

QList<TfrmMDI*> TWsManager::WindowsOf(TWs* ws) const {
    QList<TfrmMDI*> out;
    if (!ws) return out;
    // Only entries that are TfrmMDI windows are returned; other IWsWindow entries are skipped.
    for (IWsWindow* w : ws->Windows)
        if (auto* f = dynamic_cast<TfrmMDI*>(w)) out.append(f);
    return out;
}

QString TWsManager::LastDirStored() const {
    TKXIniFile* ini = Ini();
    return ini ? ini->ReadString(kChartsSection, QStringLiteral("LastDir"), {}) : QString();
}

// ---- Workspaces and tabs ----

TWs* TWsManager::AddWorkspace(const QString& name, const QString& file, bool named) {
    auto* ws = new TWs(name, file);
    ws->Named = named;
    m_list.append(ws);
    // Added with signals blocked, so adding never switches workspaces; callers pick the tab with
    // SelectTab.
    const QSignalBlocker block(m_tabs);
    m_tabs->addTab(ws->TabCaption());
    return ws;
}

void TWsManager::SelectTab(int index) {
    {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    // During InitWS nothing is shown here; InitWS ends with MDI_Refresh, which shows the selected
    // workspace.
    if (!m_startingUp && !Kx().Closing) Main_WSTabChange(index);
    Q_EMIT workspacesChanged();
}

void TWsManager::DeleteWindowsOf(TWs* ws) {
    // WindowsOf returns a copy, so each destructor's RemoveWindow may change ws->Windows during
    // the loop. The list is cleared afterwards in any case.
    for (TfrmMDI* w : WindowsOf(ws))
        delete w;
    ws->Windows.clear();
    ws->ActiveWindow = nullptr;
}

void TWsManager::RemoveWorkspace(TWs* ws) {
    const int index = int(m_list.indexOf(ws));
    if (index < 0) return;
    // The close manager forgets the workspace before its windows are deleted.
    m_close->Forget(ws);
    DeleteWindowsOf(ws);
    m_list.removeAt(index);
    {
        const QSignalBlocker block(m_tabs);
        m_tabs->removeTab(index);
    }
    // m_currentTab follows the removal. If the shown workspace is removed it becomes -1, so the
    // next change hides nothing. Later ones shift down: removing index 1 while 3 is shown leaves
    // 2.
    if (m_currentTab == index)
        m_currentTab = -1;
    else if (m_currentTab > index)
        --m_currentTab;
    delete ws;
    Q_EMIT workspacesChanged();
}

// ---- Start and end ----

void TWsManager::InitWS() {
    // Runs once per manager; a nested call during start-up returns at once.
    if (m_started || m_startingUp) return;
    QBaseHooks().WorkspacesLoaded = true;
    {
        // m_startingUp silences tab-change handling and window activation until all stored
        // workspaces are loaded.
        TFlagScope starting(m_startingUp);
        KxGuard(QStringLiteral("InitWS: "), [&] {
            TKXIniFile* ini = Ini();
            if (ini) {
                auto readInt = [&](const char* key, int def) {
                    return int(ini->ReadInteger(kChartsSection, QLatin1String(key), def));
                };
                LastColor = readInt("LastColor", 0);
                LastStyle = readInt("LastStyle", 0);
                LastWidth = readInt("LastWidth", 0);
                LastArrow = readInt("LastArrow", 6);
                LastPitchfork = readInt("LastPitchfork", 11);
                LastIndicator = readInt("LastIndicator", 14);
                NoAutoresizeIndicators =
                    ini->ReadBool(kChartsSection, QStringLiteral("NoAutoresizeIndicators"), false);
                if (SetChartHint)
                    SetChartHint(ini->ReadBool(kChartsSection, QStringLiteral("ChartHint"), true));
            }
            // Whatever was open before the start is replaced by the last run's set.
            while (!m_list.isEmpty())
                RemoveWorkspace(m_list.last());
            m_currentTab = -1;
            if (!ini) return;
            const QList<TWsEntry> stored = WsReadEntries(*ini);
            // Set even when the stored list is empty, which lets SaveAllWS replace the list later.
            m_listRead = true;
            for (const TWsEntry& entry : stored) {
                TWs* ws = AddWorkspace(entry.name, entry.file, true);
                // Each workspace is made current before loading; its windows join it through
                // m_loadTarget, which LoadWs sets.
                SelectTab(int(m_list.size()) - 1);
                LoadWs(ws);
            }
            if (!m_list.isEmpty()) {
                const QString last =
                    ini->ReadString(kWsSection, QStringLiteral("Last"), QStringLiteral("Page1"));
                for (int i = 0; i < m_list.size(); ++i)
                    if (m_list[i]->Name == last) {
                        SelectTab(i);
                        break;
                    }
                // Every workspace starts unmodified after start-up.
                for (TWs* ws : m_list)
                    ws->SetModified(false);
            }
        });
    }
    // Set even when loading failed or there is no ini; EnsureHistoryDatabase then answers true
    // without asking.
    m_started = true;
    m_chartTimer.start();
    // Shows the selected workspace now that m_startingUp is off.
    MDI_Refresh();
    Q_EMIT workspacesChanged();
}

void TWsManager::FreeWS() {
    if (m_freed) return;
    m_freed = true;
    m_chartTimer.stop();
    KxGuard(QStringLiteral("FreeWS: "), [&] {
        // Removes from the back, so each removal leaves the lower tab indices unchanged.
        while (!m_list.isEmpty())
            RemoveWorkspace(m_list.last());
    });
}

bool TWsManager::EnsureHistoryDatabase() {
    // Once started it is true without asking. Otherwise the user is asked, and the result is true
    // only if the service is running after the start attempt.
    if (m_started) return true;
    bool result = false;
    KxGuard(QStringLiteral("EnsureHistoryDatabase: "), [&] {
        if (MessageDlg2(T(QStringLiteral("Для работы в этом разделе должен быть включен сервис "
                                         "History Database. Запустить этот сервис?")),
                        TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
            return;
        TKxServices* services = Kx().Services;
        TService* qbase = services ? services->QBase : nullptr;
        if (!qbase) {
            ErrorLog(QStringLiteral("Нет сервиса History Database, перезапустите Kestrelix для "
                                    "его автоматического добавления."));
            return;
        }
        // Its first start opens the workspaces of the last run (InitWS).
        if (!qbase->IsRunning()) qbase->Start(TStartSource::FromCode(3));
        result = qbase->IsRunning();
    });
    return result;
}

// ---- Saving ----

bool TWsManager::PickSaveFile(TWs* ws) {
    TKXIniFile* ini = Ini();
    QString folder = WsLastDirFolder(LastDirStored());
    QString proposed = ws->Name;
    // Loops until a usable file is chosen or the dialog is cancelled. Each rejection reopens the
    // dialog in the rejected file's folder, with that file proposed.
    for (;;) {
        TWsFileDialogRequest request;
        request.title =
            T(QStringLiteral("Сохранить")) + QStringLiteral(" (") + folder + QStringLiteral(")");
        request.folder = folder;
        request.proposedName = proposed;
        QString chosen = SaveFileDialog ? SaveFileDialog(request) : QString();
        if (chosen.isEmpty()) return false;
        chosen = WsWithExtension(QFileInfo(chosen).absoluteFilePath());
        if (QFileInfo::exists(chosen) &&
            MessageDlg2(T(QStringLiteral("Файл с таким именем уже существует. Перезаписать?")),
                        TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) {
            proposed = chosen;
            folder = FolderOf(chosen);
            continue;
        }
        bool taken = false;
        // A file used by another open workspace is refused; the workspace may keep its own file.
        for (TWs* other : m_list)
            if (other != ws && WsSameFile(other->FileName, chosen)) taken = true;
        if (taken) {
            MessageDlg2(
                T(QStringLiteral("Рабочий лист с таким именем уже существует. Измените название.")),
                TMsgDlgType::Error, mbOK);
            proposed = chosen;
            folder = FolderOf(chosen);
            continue;
        }
        // LastDir is stored only once a file is accepted.
        if (ini)
            ini->WriteString(kChartsSection, QStringLiteral("LastDir"),
                             WsStoredFolder(FolderOf(chosen)));
        ws->FileName = chosen;
        const QString name = WsNameFromFile(chosen);
        // The tab is renamed from the file. An empty derived name keeps the old name, but the file
        // is still set.
        if (!name.isEmpty()) {
            const int index = int(m_list.indexOf(ws));
            ws->Name = name;
            if (index >= 0) m_tabs->setTabText(index, ws->TabCaption());
        }
        return true;
    }
}

bool TWsManager::SaveWs(TWs* ws) {
    if (!ws) return false;
    bool saved = false;
    KxGuard(QStringLiteral("SaveWS: "), [&] {
        // Saving needs the history database; declining the prompt saves nothing.
        if (!EnsureHistoryDatabase()) return;
        if (ws->FileName.isEmpty()) {
            // While the session ends or an update closes the program, no dialog is shown: an
            // automatic name in the last folder is used, and its folder is created.
            if (SessionEnding || UpdateClosing) {
                ws->FileName = WsAutoSaveName(ws->Name, LastDirStored());
                QDir().mkpath(FolderOf(ws->FileName));
            } else if (!PickSaveFile(ws)) {
                return;
            }
        }
        QList<IWsWindow*> windows;
        // Windows already closed are left out; entries that are not TfrmMDI are kept.
        for (IWsWindow* w : ws->Windows) {
            auto* f = dynamic_cast<TfrmMDI*>(w);
            if (!f || !f->Closed) windows.append(w);
        }
        // At most WsMaxWindows windows are written; any past that, in list order, are left out of
        // the file.
        if (windows.size() > WsMaxWindows) windows = windows.mid(0, WsMaxWindows);
        // The modified flag is cleared only when WsSaveFile reports success.
        if (WsSaveFile(ws->FileName, windows)) {
            ws->SetModified(false);
            saved = true;
        }
    });
    return saved;
}

bool TWsManager::SaveAllWS(bool ask) {
    // The result is true only when the user cancelled, or answered Yes and then saved nothing.
    bool cancelled = false;
    KxGuard(QStringLiteral("SaveAllWS: "), [&] {
        TKXIniFile* ini = Ini();
        // A run that never read the list (its database did not open, so the
        // workspaces were not loaded) must not replace it with its own.
        if (!m_listRead && ini && m_list.isEmpty()) {
            LogMain(QStringLiteral("SaveAllWS: список рабочих листов не записан: в этом "
                                   "сеансе он не был загружен"),
                    true, false);
            return;
        }
        // No workspaces, with the list read this run, writes an empty list.
        if (m_list.isEmpty()) {
            if (ini) WsWriteEntries(*ini, {}, {});
            return;
        }
        const bool autoSave =
            ini && ini->ReadBool(kChartsSection, QStringLiteral("WsAutoSave"), false);
        // Iterates a copy of m_list.
        for (TWs* ws : QList<TWs*>(m_list)) {
            // Saved without asking when ending the session, when ask is false, or when auto-save
            // is on and the workspace has a file. Otherwise only modified workspaces prompt, and
            // unmodified ones are not saved.
            if (SessionEnding || UpdateClosing || !ask || (autoSave && !ws->FileName.isEmpty())) {
                SaveWs(ws);
            } else if (ws->Modified()) {
                const int answer =
                    MessageDlg2(T(QStringLiteral("Сохранить рабочий лист")) + QStringLiteral(" ") +
                                    ws->Name + QStringLiteral("?"),
                                TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
                if (answer == mrCancel) {
                    cancelled = true;
                    return;
                }
                // Yes and then no file chosen: nothing was saved, so nothing closes.
                if (answer == mrYes && !SaveWs(ws)) {
                    cancelled = true;
                    return;
                }
            }
        }
        if (!ini) return;
        QList<TWsEntry> entries;
        // Unread, the stored list stays and this run's workspaces join it.
        if (!m_listRead) entries = WsReadEntries(*ini);
        // Only the stored entries are searched for a match. Each of this run's workspaces is
        // appended unless its file already stood in the stored list.
        const qsizetype stored = entries.size();
        for (TWs* ws : m_list) {
            bool known = false;
            for (qsizetype i = 0; i < stored && !known; ++i)
                known = WsSameFile(entries[i].file, ws->FileName);
            if (!known) entries.append({ws->Name, ws->FileName});
        }
        TWs* active = ActiveWs();
        // The active workspace's name is written as Last, else the first one's; InitWS matches it
        // by name.
        WsWriteEntries(*ini, entries, active ? active->Name : m_list.first()->Name);
        ini->WriteInteger(kChartsSection, QStringLiteral("LastColor"), LastColor);
        ini->WriteInteger(kChartsSection, QStringLiteral("LastStyle"), LastStyle);
        ini->WriteInteger(kChartsSection, QStringLiteral("LastWidth"), LastWidth);
        ini->WriteInteger(kChartsSection, QStringLiteral("LastArrow"), LastArrow);
        ini->WriteInteger(kChartsSection, QStringLiteral("LastPitchfork"), LastPitchfork);
        ini->WriteInteger(kChartsSection, QStringLiteral("LastIndicator"), LastIndicator);
        if (ChartHint) ini->WriteBool(kChartsSection, QStringLiteral("ChartHint"), ChartHint());
    });
    return cancelled;
}

// ---- Loading ----

bool TWsManager::LoadWs(TWs* ws) {
    if (!ws) return false;
    bool ok = false;
    KxGuard(QStringLiteral("LoadWS: "), [&] {
        TWsLoadCallbacks callbacks;
        // A kind without a registered factory still loads, as a TfrmKeptRecord that keeps its
        // bytes. Loading is set so placement during the load is not recorded.
        callbacks.Create = [](qint32 winType) -> IWsWindow* {
            TfrmMDI* w = CreateWsWindow(winType);
            if (!w) w = new TfrmKeptRecord(winType);
            w->Loading = true;
            return w;
        };
        // Windows the loader discards are deleted; their destructors take them out of the
        // workspace.
        callbacks.Drop = [](IWsWindow* w) { delete dynamic_cast<TfrmMDI*>(w); };
        callbacks.Loaded = [](IWsWindow* w) {
            if (auto* f = dynamic_cast<TfrmMDI*>(w)) f->Loading = false;
        };
        // The previous target is saved and put back, also when WsLoadFile throws, so a nested load
        // sends its windows to the right workspace.
        TWs* previous = m_loadTarget;
        m_loadTarget = ws;
        TWsLoadResult result;
        try {
            result = WsLoadFile(ws->FileName, callbacks);
        } catch (...) {
            m_loadTarget = previous;
            throw;
        }
        m_loadTarget = previous;
        // Windows that did not join (a window left outside) do not stay.
        if (result.stopped || result.declined) {
            // Marked unmodified, then removed with its windows. The current tab, if any, is shown
            // again unless starting up.
            ws->SetModified(false);
            RemoveWorkspace(ws);
            if (m_tabs->currentIndex() >= 0 && !m_startingUp)
                Main_WSTabChange(m_tabs->currentIndex());
            return;
        }
        // Version becomes WsFormatVersion whatever the file held.
        ws->Version = WsFormatVersion;
        ws->SetModified(false);
        // The first window becomes active when none was set during the load.
        if (!ws->Windows.isEmpty() && !ws->ActiveWindow) ws->ActiveWindow = ws->Windows.first();
        ok = true;
    });
    return ok;
}

// ---- Commands ----

void TWsManager::Main_NewWS() {
    KxGuard(QStringLiteral("Main_NewWS: "), [&] {
        if (!EnsureHistoryDatabase()) return;
        QStringList names;
        for (TWs* ws : m_list)
            names << ws->Name;
        // WsNewName gets the names of all open workspaces. The new workspace has no file and is
        // not Named.
        TWs* ws = AddWorkspace(WsNewName(names), {}, false);
        SelectTab(int(m_list.size()) - 1);
        // Main_ShowWS sets Shown only for a workspace with windows, so an empty new one is marked
        // shown here. Main_HideWS can then hide windows added to it later.
        ws->Shown = true;
    });
}

void TWsManager::Main_OpenWS() {
    KxGuard(QStringLiteral("Main_OpenWS: "), [&] {
        if (!EnsureHistoryDatabase()) return;
        TKXIniFile* ini = Ini();
        // The active workspace's folder becomes LastDir first, so the dialog opens where its file
        // lives.
        if (TWs* active = ActiveWs(); active && !active->FileName.isEmpty() && ini)
            ini->WriteString(kChartsSection, QStringLiteral("LastDir"),
                             WsStoredFolder(FolderOf(active->FileName)));
        const QString folder = WsLastDirFolder(LastDirStored());
        TWsFileDialogRequest request;
        request.title =
            T(QStringLiteral("Открыть")) + QStringLiteral(" (") + folder + QStringLiteral(")");
        request.folder = folder;
        request.multiple = true;
        const QStringList files = OpenFileDialog ? OpenFileDialog(request) : QStringList();
        if (files.isEmpty()) return;
        // LastDir follows the first chosen file.
        if (ini)
            ini->WriteString(kChartsSection, QStringLiteral("LastDir"),
                             WsStoredFolder(FolderOf(files.first())));
        for (const QString& chosen : files) {
            const QString file = QFileInfo(chosen).absoluteFilePath();
            bool open = false;
            for (TWs* ws : m_list)
                if (WsSameFile(ws->FileName, file)) open = true;
            // A file already open in a tab is refused with a message; the other chosen files still
            // open.
            if (open) {
                MessageDlg2(T(QStringLiteral("Рабочий лист уже открыт!")), TMsgDlgType::Error,
                            mbOK);
                continue;
            }
            const QString name = WsNameFromFile(file);
            // A file whose name gives no workspace name is skipped without a message.
            if (name.isEmpty()) continue;
            TWs* ws = AddWorkspace(name, file, true);
            SelectTab(int(m_list.size()) - 1);
            // Lets the new tab paint before a possibly long load, without taking user input
            // meanwhile.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            LoadWs(ws);
        }
        MDI_Refresh();
    });
}

void TWsManager::Main_SaveWS() {
    KxGuard(QStringLiteral("Main_SaveWS: "), [&] { SaveWs(ActiveWs()); });
}

void TWsManager::Main_SaveWorkspaceAs() {
    KxGuard(QStringLiteral("Main_SaveWorkspaceAs: "), [&] {
        TWs* ws = ActiveWs();
        if (!ws) return;
        // An unsaved workspace is offered the program's Workspace folder, else its file's own
        // folder; LastDir is neither read nor written here.
        const QString folder = ws->FileName.isEmpty()
                                   ? Kx().ProgramDir + QStringLiteral("Workspace/")
                                   : FolderOf(ws->FileName);
        TWsFileDialogRequest request;
        request.title = T(QStringLiteral("Сохранить как")) + QStringLiteral(" (") + folder +
                        QStringLiteral(")");
        request.folder = folder;
        request.proposedName = ws->Name;
        QString chosen = SaveFileDialog ? SaveFileDialog(request) : QString();
        if (chosen.isEmpty()) return;
        chosen = WsWithExtension(QFileInfo(chosen).absoluteFilePath());
        // Only other workspaces are checked, so saving as the workspace's own file is allowed.
        for (TWs* other : m_list)
            if (other != ws && WsSameFile(other->FileName, chosen)) {
                MessageDlg2(T(QStringLiteral("Рабочий лист с таким именем уже открыт!")),
                            TMsgDlgType::Error, mbOK);
                return;
            }
        const QString name = WsNameFromFile(chosen);
        // An empty derived name leaves name and file unchanged, so SaveWs then saves to the old
        // file, or asks for one if there is none.
        if (!name.isEmpty()) {
            ws->Name = name;
            ws->FileName = chosen;
            ws->Named = true;
            m_tabs->setTabText(int(m_list.indexOf(ws)), ws->TabCaption());
        }
        SaveWs(ws);
    });
}

bool TWsManager::Main_CloseWS() {
    // The result is false only when the user cancels, or answers Yes and nothing is saved.
    bool closed = true;
    KxGuard(QStringLiteral("Main_CloseWS: "), [&] {
        TWs* ws = ActiveWs();
        if (!ws) return;
        if (ws->Modified()) {
            const int answer =
                MessageDlg2(T(QStringLiteral("Сохранить рабочий лист")) + QStringLiteral(": ") +
                                ws->Name + QStringLiteral("?"),
                            TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
            if (answer == mrCancel || (answer == mrYes && !SaveWs(ws))) {
                closed = false;
                return;
            }
        }
        // Windows are closed through the logoff path, waiting for the close manager, before the
        // workspace and anything left in it are deleted.
        if (!ws->Windows.isEmpty()) DoLogoffAndCloseWs(ws, true);
        RemoveWorkspace(ws);
        // Shows the new current tab; with no tab left the menu is only refreshed.
        if (m_tabs->currentIndex() >= 0)
            Main_WSTabChange(m_tabs->currentIndex());
        else
            Main_MenuRefresh();
    });
    return closed;
}

void TWsManager::Main_ExitWS() {
    // Stopped first so no chart is ticked while windows close.
    m_chartTimer.stop();
    KxGuard(QStringLiteral("Main_ExitWS: "), [&] { DoLogoffAndCloseAllWin(); });
}

TfrmMDI* TWsManager::Main_NewWindow(qint32 winType) {
    TfrmMDI* created = nullptr;
    KxGuard(QStringLiteral("Main_NewWindow: "), [&] {
        // Unregistered kinds create nothing.
        if (!WsWindowKindKnown(winType)) return;
        // With no workspace one is made first; a chart asks for the history database before that.
        if (m_list.isEmpty()) {
            if (winType == wkChart && !EnsureHistoryDatabase()) return;
            Main_NewWS();
        }
        if (TWs* ws = ActiveWs()) {
            // A file holds at most 50 windows; a 51st could not be saved.
            if (ws->Windows.size() >= WsMaxWindows) {
                MessageDlg2(T(QStringLiteral("В рабочем листе не может быть больше 50 окон.")),
                            TMsgDlgType::Error, mbOK);
                return;
            }
            ws->Shown = true;
            // Any maximised window in the workspace is restored to normal first.
            RestoreMaximized(ws);
        }
        // The constructor joins through JoinTarget; a window that could not join is deleted.
        TfrmMDI* w = CreateWsWindow(winType);
        if (!w) return;
        if (!w->InWorkspace() || !w->Workspace()) {
            delete w;
            return;
        }
        TWs* ws = w->Workspace();
        const int W = frmMainClientWidth(), H = frmMainClientHeight();
        // Starts at (1,1) with 90% of the child area: a 1000x700 area gives 1000-100 by 700-70,
        // that is 900x630, with integer division.
        const QRect bounds(1, 1, W - W / 10, H - H / 10);
        w->InitNew();
        w->PlaceBounds(bounds);
        w->SetSavedBounds(bounds);
        // Recorded as s-bounds and as m-bounds with the current area size, so the first rescale
        // starts from them.
        w->RecordUserBounds(bounds, W, H);
        w->Placement().sState = 0;
        w->Placement().Tracked = true;
        // If any window in the workspace hides its caption, the new one gets no caption either.
        if (Main_PresentNoCaption(ws)) w->HideCaption(false);
        // Cleared only after the setup above, so none of it was recorded as the user's placement.
        w->Loading = false;
        Main_MenuAddItem(w);
        ws->SetModified(true);
        w->show();
        ws->ActiveWindow = w;
        m_mdi->setActiveSubWindow(w);
        Main_MenuChkItem(w);
        created = w;
    });
    return created;
}

TfrmMDI* TWsManager::Main_ChartNew() {
    return Main_NewWindow(wkChart);
}
TfrmMDI* TWsManager::Main_QuoteNew() {
    return Main_NewWindow(wkQuote);
}
TfrmMDI* TWsManager::Main_NewsNew() {
    return Main_NewWindow(wkNews);
}
TfrmMDI* TWsManager::Main_WebNew() {
    return Main_NewWindow(wkWeb);
}

// ---- Showing and hiding ----

void TWsManager::Main_WSTabChange(int index) {
    if (Kx().Closing) return;
    KxGuard(QStringLiteral("Main_WSTabChange: "), [&] {
        // While set, WindowActivated accepts windows of the workspace being shown even though it
        // is not yet the active one.
        TFlagScope changing(m_tabChanging);
        // The old workspace is hidden only when the index really changes, so MDI_Refresh re-shows
        // the same tab without hiding it first.
        if (m_currentTab != index && m_currentTab >= 0 && m_currentTab < m_list.size())
            Main_HideWS(m_list[m_currentTab]);
        m_currentTab = index;
        if (index >= 0 && index < m_list.size()) {
            Main_ShowWS(m_list[index]);
            Main_MenuRefresh(index);
        } else {
            Main_MenuRefresh();
        }
    });
    Q_EMIT workspacesChanged();
}

void TWsManager::Main_HideWS(TWs* ws) {
    KxGuard(QStringLiteral("Main_HideWS: "), [&] {
        // A workspace not shown, or with no windows, is left alone.
        if (!ws || !ws->Shown || ws->Windows.isEmpty()) return;
        ws->Shown = false;
        for (TfrmMDI* w : WindowsOf(ws)) {
            const int state = w->StateNow();
            // The live state goes to sState. A normal window saves its geometry as s-bounds; a
            // minimised or maximised one is first put back at its s-bounds, so it hides in normal
            // state.
            w->Placement().sState = quint8(state);
            if (state == 0)
                w->SetSavedBounds(w->geometry());
            else
                w->RestoreToSaved();
            // hide() under ChangingState is not taken as a user state change.
            TFlagScope changing(w->ChangingState);
            w->hide();
        }
    });
}

void TWsManager::ShowTfrmMDI(TfrmMDI* w) {
    KxGuard(QStringLiteral("ShowTfrmMDI: "), [&] {
        if (!w || w->Closed) return;
        TFlagScope changing(w->ChangingState);
        const int state = w->Placement().sState;
        // Maximised and minimised windows are shown first and then given their state. A normal one
        // is placed at its s-bounds before showing and does not take activation.
        if (state == 2) {
            w->show();
            w->PlaceState(2);
        } else if (state == 1) {
            w->show();
            w->PlaceState(1);
        } else {
            w->PlaceState(0);
            w->PlaceBounds(w->SavedBounds());
            w->setAttribute(Qt::WA_ShowWithoutActivating);
            w->show();
            w->setAttribute(Qt::WA_ShowWithoutActivating, false);
            // A normal window at bounds it was given follows the user from here.
            w->Placement().Tracked = true;
        }
        // Minimised windows are not refreshed.
        if (state != 1) w->FormRefresh();
    });
}

void TWsManager::Main_ShowWS(TWs* ws) {
    KxGuard(QStringLiteral("Main_ShowWS: "), [&] {
        if (!ws) return;
        const QList<TfrmMDI*> windows = WindowsOf(ws);
        // Only a hidden workspace with windows has them shown; either way its active window is
        // activated below.
        if (!ws->Shown && !windows.isEmpty()) {
            ws->Shown = true;
            TfrmMDI* firstMax = nullptr;
            for (TfrmMDI* w : windows)
                if (w->Placement().sState == 2) {
                    firstMax = w;
                    break;
                }
            // The first maximised window is shown before all the others.
            if (firstMax) ShowTfrmMDI(firstMax);
            // Every other window too: a second maximised one would stay out of sight.
            for (TfrmMDI* w : windows)
                if (w != firstMax) ShowTfrmMDI(w);
            if (!ws->ActiveWindow) ws->ActiveWindow = windows.first();
        }
        if (auto* active = dynamic_cast<TfrmMDI*>(ws->ActiveWindow); active && !active->Closed) {
            WindowActivated(active);
            active->show();
            m_mdi->setActiveSubWindow(active);
        }
    });
}

void TWsManager::MDI_Refresh() {
    // Re-runs the tab change for the current tab; the index is unchanged, so nothing is hidden
    // first.
    if (m_tabs->currentIndex() >= 0) Main_WSTabChange(m_tabs->currentIndex());
}

void TWsManager::MDI_AfterSleep() {
    KxGuard(QStringLiteral("MDI_AfterSleep: "), [&] {
        // Chart windows forget their last quote and re-sync their scroll
        // position (the chart kind's "AfterSleep").
        for (TWs* ws : m_list)
            for (TfrmMDI* w : WindowsOf(ws))
                if (w->WinType == wkChart && !dynamic_cast<TfrmKeptRecord*>(w))
                    QMetaObject::invokeMethod(w, "AfterSleep", Qt::DirectConnection);
    });
}

void TWsManager::AddHistory(double from, double to) {
    KxGuard(QStringLiteral("AddHistory: "), [&] {
        // Each chart reloads when the period touches its own (the chart
        // kind's "HistoryAdded"); kept chart records hold no data to reload.
        for (TWs* ws : m_list)
            for (TfrmMDI* w : WindowsOf(ws))
                if (w->WinType == wkChart && !dynamic_cast<TfrmKeptRecord*>(w))
                    QMetaObject::invokeMethod(w, "HistoryAdded", Qt::DirectConnection,
                                              Q_ARG(double, from), Q_ARG(double, to));
    });
}

void TWsManager::ChartTimerTick() {
    // Nothing ticks while closing or while InWeek is false. Methods are called by name, and a
    // window lacking the named method just makes invokeMethod return false.
    if (Kx().Closing || !Kx().InWeek) return;
    KxGuard(QStringLiteral("ChartTimer: "), [&] {
        // Each chart window's own duty (captions, new bars: the chart
        // kind's "ChartTimer"); kept chart records need no tick.
        for (TWs* ws : m_list)
            for (TfrmMDI* w : WindowsOf(ws))
                if (w->WinType == wkChart && !w->Closed && !dynamic_cast<TfrmKeptRecord*>(w))
                    QMetaObject::invokeMethod(w, "ChartTimer", Qt::DirectConnection);
    });
}

void TWsManager::RestoreMaximized(TWs* ws) {
    for (TfrmMDI* w : WindowsOf(ws))
        if (w->StateNow() == 2) {
            w->RestoreToSaved();
            w->Placement().sState = 0;
            w->Placement().Tracked = true;
        }
}

void TWsManager::Main_ChartsResize() {
    // Does nothing while closing, with no workspaces, or with no tab selected.
    if (Kx().Closing || m_list.isEmpty() || m_tabs->currentIndex() < 0) return;
    // Keeps the moves below from being recorded as user bounds.
    TFlagScope placing(PlacingWindows);
    try {
        const int W = frmMainClientWidth(), H = frmMainClientHeight();
        // Every workspace is rescaled, hidden ones too, from the last to the first.
        for (qsizetype i = m_list.size() - 1; i >= 0; --i) {
            const QList<TfrmMDI*> windows = WindowsOf(m_list[i]);
            for (qsizetype j = windows.size() - 1; j >= 0; --j) {
                TfrmMDI* w = windows[j];
                // Windows with flag_NoResize keep their bounds.
                if (w->Placement().flag_NoResize) continue;
                const TWsRescale r =
                    RescaleOnResize(w->Placement(), w->geometry(), w->StateNow() == 0, W, H);
                // RescaleOnResize decides from the placement and from whether the window is
                // normal. Either the window moves now, or only its s-bounds change for a later
                // restore or show.
                if (r.moveWindow)
                    w->PlaceBounds(r.bounds);
                else
                    w->SetSavedBounds(r.bounds);
            }
        }
    } catch (const std::exception& e) {
        // Errors are logged here and do not reach the event filter.
        ErrorLog(QStringLiteral("Main_ChartsResize: ") + ExceptionText(e));
    }
}

bool TWsManager::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: QObject::eventFilter returns false, so the resize still reaches the MDI area.
    if (watched == m_mdi && event->type() == QEvent::Resize) Main_ChartsResize();
    return QObject::eventFilter(watched, event);
}

// ---- Windows ----

TWs* TWsManager::JoinTarget() {
    // During LoadWs, windows join the workspace being loaded, whatever tab is active.
    if (m_loadTarget) return m_loadTarget;
    // Otherwise a workspace is made when none is active. The result is still null if Main_NewWS
    // added none, for instance when the history database prompt was declined.
    if (!ActiveWs()) Main_NewWS();
    return ActiveWs();
}

void TWsManager::OnSubWindowActivated(QMdiSubWindow* sub) {
    if (auto* w = qobject_cast<TfrmMDI*>(sub)) WindowActivated(w);
}

void TWsManager::WindowActivated(TfrmMDI* w) {
    KxGuard(QStringLiteral("TfrmMDI.FormActivate: "), [&] {
        // Activations during start-up, loading, program placement or after close are ignored.
        if (!w || m_startingUp || w->Loading || w->ChangingState || w->Closed) return;
        // Outside a tab change, only windows of the active workspace become its active window.
        if (!m_tabChanging && w->Workspace() != ActiveWs()) return;
        if (TWs* ws = w->Workspace()) ws->ActiveWindow = w;
        Main_MenuChkItem(w);
    });
}

void TWsManager::WindowClosed(TfrmMDI* w) {
    Main_MenuDelItem(w);
}

void TWsManager::WindowDestroyed(TfrmMDI* w) {
    // QPointer is null once the menu itself deleted the action, so nothing is deleted twice.
    if (w->MenuItem) delete w->MenuItem.data();
}

// ---- The window menu ----

void TWsManager::SetWindowMenu(QMenu* menu, QAction* hideCaptions) {
    m_windowMenu = menu;
    m_hideCaptions = hideCaptions;
    // The actions present now are the fixed items; everything after them is per-window and is
    // rebuilt by Main_MenuRefresh.
    m_fixedItems = menu ? int(menu->actions().size()) : 0;
    // The hide-captions check mark is refreshed each time the menu is about to show.
    if (menu) connect(menu, &QMenu::aboutToShow, this, &TWsManager::Main_DrawWindowHideTitles);
    if (hideCaptions) {
        hideCaptions->setCheckable(true);
        connect(hideCaptions, &QAction::triggered, this, &TWsManager::Main_HideTitlesClick);
    }
}

void TWsManager::Main_MenuRefresh(int wsIndex) {
    KxGuard(QStringLiteral("Main_MenuRefresh: "), [&] {
        if (m_windowMenu) {
            const QList<QAction*> actions = m_windowMenu->actions();
            // Deletes the per-window actions and their separator; each window's MenuItem QPointer
            // becomes null.
            for (int i = m_fixedItems; i < actions.size(); ++i)
                delete actions[i];
        }
        // -2 means the active workspace. An index out of range leaves only the fixed items.
        TWs* ws = wsIndex == -2                               ? ActiveWs()
                  : (wsIndex >= 0 && wsIndex < m_list.size()) ? m_list[wsIndex]
                                                              : nullptr;
        if (!ws) return;
        const QList<TfrmMDI*> windows = WindowsOf(ws);
        for (TfrmMDI* w : windows)
            if (!w->Closed) Main_MenuAddItem(w);
        if (!ws->ActiveWindow && !windows.isEmpty()) ws->ActiveWindow = windows.first();
        if (auto* active = dynamic_cast<TfrmMDI*>(ws->ActiveWindow)) Main_MenuChkItem(active);
    });
}

void TWsManager::Main_MenuAddItem(TfrmMDI* w) {
    if (!m_windowMenu || !w) return;
    // Any old item of the window is removed first, so a window never has two.
    if (w->MenuItem) delete w->MenuItem.data();
    // A separator goes before the first per-window item.
    if (m_windowMenu->actions().size() == m_fixedItems) m_windowMenu->addSeparator();
    QAction* item = m_windowMenu->addAction(w->MenuCaption());
    item->setCheckable(true);
    // The click handler holds a QPointer, so an item outliving its window does nothing.
    QPointer<TfrmMDI> guard(w);
    connect(item, &QAction::triggered, this, [this, guard] {
        if (guard) Main_MenuOnClick(guard);
    });
    w->MenuItem = item;
}

void TWsManager::Main_MenuDelItem(TfrmMDI* w) {
    if (w && w->MenuItem) delete w->MenuItem.data();
}

void TWsManager::Main_MenuChkItem(TfrmMDI* w) {
    if (!w || !w->MenuItem || !m_windowMenu) return;
    QString caption = w->MenuCaption();
    // Web window captions over 50 characters are cut to 50 plus "...": an 80-character title
    // becomes 53 characters.
    if (w->WinType == wkWeb && caption.size() > 50)
        caption = caption.left(50) + QStringLiteral("...");
    w->MenuItem->setText(caption);
    const QList<QAction*> actions = m_windowMenu->actions();
    // Only w's item ends checked; the separator is not checkable and is skipped.
    for (int i = m_fixedItems; i < actions.size(); ++i)
        if (actions[i]->isCheckable()) actions[i]->setChecked(actions[i] == w->MenuItem);
}

void TWsManager::Main_MenuUpdItem(TfrmMDI* w) {
    // Windows of other workspaces are not in the menu and are ignored.
    if (!w || w->Workspace() != ActiveWs()) return;
    if (w->MenuItem)
        w->MenuItem->setText(w->MenuCaption());
    else
        Main_MenuAddItem(w);
}

void TWsManager::Main_MenuOnClick(TfrmMDI* w) {
    KxGuard(QStringLiteral("Main_MenuOnClick: "), [&] {
        TWs* ws = w->Workspace();
        if (!ws) return;
        // Maximised windows of the workspace are restored first; then the chosen window is shown
        // if hidden and made active.
        RestoreMaximized(ws);
        Main_MenuChkItem(w);
        if (w->isHidden()) ShowTfrmMDI(w);
        ws->ActiveWindow = w;
        m_mdi->setActiveSubWindow(w);
    });
}

bool TWsManager::Main_PresentNoCaption(TWs* ws) const {
    // True when any open window has no caption; this drives both the check mark and the direction
    // of the toggle.
    for (TfrmMDI* w : WindowsOf(ws))
        if (!w->Closed && !w->CaptionShown()) return true;
    return false;
}

void TWsManager::Main_DrawWindowHideTitles() {
    if (!m_hideCaptions) return;
    TWs* ws = ActiveWs();
    // Disabled when the active workspace has no windows; the check is set with the action's
    // signals blocked.
    m_hideCaptions->setEnabled(ws && !ws->Windows.isEmpty());
    const QSignalBlocker block(m_hideCaptions);
    m_hideCaptions->setChecked(ws && Main_PresentNoCaption(ws));
}

void TWsManager::Main_HideTitlesClick() {
    KxGuard(QStringLiteral("Main_MenuWindowsClick: "), [&] {
        TWs* ws = ActiveWs();
        if (!ws || ws->Windows.isEmpty()) return;
        // Captions were hidden (the item was checked): show them; else hide them.
        const bool show = Main_PresentNoCaption(ws);
        // All windows go normal and tracked first, because HideCaption and ShowCaption skip
        // windows that are not normal.
        for (TfrmMDI* w : WindowsOf(ws)) {
            w->RestoreToSaved();
            w->Placement().sState = 0;
            w->Placement().Tracked = true;
        }
        for (TfrmMDI* w : WindowsOf(ws)) {
            if (show)
                w->ShowCaption(true);
            else
                w->HideCaption(true);
        }
        ws->SetModified(true);
    });
    // Runs outside the guard, so the check mark is refreshed even after an error.
    Main_DrawWindowHideTitles();
}

void TWsManager::Cascade() {
    // Maximised windows are restored before cascading.
    if (TWs* ws = ActiveWs()) RestoreMaximized(ws);
    m_mdi->cascadeSubWindows();
}

void TWsManager::TileHorizontal() {
    Tile(true);
}

void TWsManager::TileVertical() {
    Tile(false);
}

// Shares the child area among the shown normal windows: one row each
// (horizontal) or one column each.
void TWsManager::Tile(bool horizontal) {
    TWs* ws = ActiveWs();
    if (!ws) return;
    RestoreMaximized(ws);
    QList<TfrmMDI*> windows;
    for (TfrmMDI* w : WindowsOf(ws))
        if (!w->isHidden() && w->StateNow() == 0) windows << w;
    if (windows.isEmpty()) return;
    const int W = frmMainClientWidth(), H = frmMainClientHeight();
    const int n = int(windows.size());
    // Each window gets an equal share, at least 1 pixel: H=700 with 3 windows gives rows 233 high
    // at y 0, 233 and 466, leaving 1 pixel unused.
    const int step = qMax(1, (horizontal ? H : W) / n);
    for (int i = 0; i < n; ++i)
        windows[i]->setGeometry(horizontal ? QRect(0, i * step, W, step)
                                           : QRect(i * step, 0, step, H));
}

void TWsManager::ArrangeIcons() {
    KxGuard(QStringLiteral("Main_MenuWindowsClick: "), [&] {
        TWs* ws = ActiveWs();
        if (!ws) return;
        // All windows go normal and tracked first.
        for (TfrmMDI* w : WindowsOf(ws)) {
            w->RestoreToSaved();
            w->Placement().sState = 0;
            w->Placement().Tracked = true;
        }
        QList<TfrmMDI*> captionless;
        // Each captionless window gets its caption back and then has it hidden again with a
        // repaint, which applies the frameless flag anew.
        for (TfrmMDI* w : WindowsOf(ws))
            if (!w->CaptionShown()) {
                captionless << w;
                w->ShowCaption(false);
            }
        for (TfrmMDI* w : captionless)
            w->HideCaption(true);
    });
}

void TWsManager::MinimizeAll() {
    // showMinimized is handled as a user state change: changeEvent saves the s-bounds of normal
    // windows and sets sState to 1.
    if (TWs* ws = ActiveWs())
        for (TfrmMDI* w : WindowsOf(ws))
            if (!w->isHidden() && w->StateNow() != 1) w->showMinimized();
}

// ---- Closing windows ----

void TWsManager::DoLogoffAndCloseWs(TWs* ws, bool wait) {
    if (!ws) return;
    QWidget* main = m_mainWindow;
    // With wait, the main window stays disabled until the close manager is idle.
    if (wait && main) main->setEnabled(false);
    KxGuard(QStringLiteral("DoLogoffAndCloseWs: "), [&] {
        const QList<TfrmMDI*> windows = WindowsOf(ws);
        // A workspace with any web window is handed to the close manager once.
        for (TfrmMDI* w : windows)
            if (w->WinType == wkWeb) {
                m_close->AddWs(ws);
                break;
            }
        for (TfrmMDI* w : windows) {
            if (w->StateNow() == 2) w->RestoreToSaved();
            w->close();
        }
        // Pending events run once without user input. With wait, the loop then runs in 50 ms
        // slices until the close manager is idle.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (wait)
            while (m_close->Active())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    });
    if (wait && main) main->setEnabled(true);
}

void TWsManager::DoLogoffAndCloseAllWin() {
    QWidget* main = m_mainWindow;
    if (main) main->setEnabled(false);
    // Starts closing every workspace without waiting, then waits once for the close manager to
    // finish them all.
    for (TWs* ws : QList<TWs*>(m_list))
        if (!ws->Windows.isEmpty()) DoLogoffAndCloseWs(ws, false);
    while (m_close->Active())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (main) main->setEnabled(true);
}

// ---- Tabs ----

void TWsManager::TabMenu(const QPoint& pos) {
    const int index = m_tabs->tabAt(pos);
    if (index < 0) return;
    QMenu menu;
    QAction* close = menu.addAction(T(QStringLiteral("Закрыть")));
    if (menu.exec(m_tabs->mapToGlobal(pos)) != close) return;
    // The clicked tab becomes current through the normal tab-change signal first, because
    // Main_CloseWS closes the active workspace.
    if (m_tabs->currentIndex() != index) m_tabs->setCurrentIndex(index);
    Main_CloseWS();
}

// ---- Dialogs ----

QString TWsManager::DefaultSaveDialog(const TWsFileDialogRequest& r) {
    QFileDialog dialog(nullptr, r.title, r.folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(r.filter);
    dialog.setDefaultSuffix(r.defaultSuffix);
    // The program asks about an existing file itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!r.proposedName.isEmpty()) dialog.selectFile(r.proposedName);
    // Cancel or an empty selection gives an empty string, which callers treat as cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QStringList TWsManager::DefaultOpenDialog(const TWsFileDialogRequest& r) {
    QFileDialog dialog(nullptr, r.title, r.folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(r.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilter(r.filter);
    dialog.setDefaultSuffix(r.defaultSuffix);
    // Cancel gives an empty list.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

} // namespace kx
