// The main window's menu bar ("&Файл", "&Вид", "Настройка", "Galvorin",
// "Language", "Окно", "Помощь") and its workspace tool bar, with the
// commands that are theirs alone: the maker's web pages, the about box and
// the settings dialog. Items of features this version does not have are
// shown disabled; every action has an object name (TfrmMain::Action finds
// it), and the workspace commands are enabled once a manager is wired.
#pragma once

#include "mn_MainTexts.h"

#include <QObject>
#include <QStringList>

class QAction;
class QActionGroup;
class QMenu;
class QToolBar;

namespace kx {

class TfrmMain;
class TWsManager;

class TMainMenus : public QObject {
    Q_OBJECT
public:
    explicit TMainMenus(TfrmMain* window);

    // The tool bar first; the menus once the log panel exists (the log item
    // follows it).
    void BuildWorkspaceBar();
    void BuildMenus();
    // The workspace commands of the menus and the tool bar, the window menu
    // and the chart hint toggle, to the manager.
    void WireWorkspaces(TWsManager* ws);

    // Texts in the current language, the language items checked.
    void Retranslate();
    // The panel items follow the selection panel's place.
    void SyncPanelPlace(bool left, bool up);
    // The log item follows the log panel.
    void SyncLog(bool shown);

    QToolBar* WorkspaceBar() const { return m_workspaceBar; }
    QAction* ExitAction() const { return m_actExit; }
    QAction* LogAction() const { return m_actLog; }
    QAction* RussianAction() const { return m_actRussian; }
    QAction* EnglishAction() const { return m_actEnglish; }

    // The pages of the "Galvorin" menu (ten) and of the help menu (two).
    static QStringList MakerPageUrls();
    // Opens one of them with the window's OpenUrl.
    void OpenMakerPage(int index);
    void AboutBox();
    // The settings dialog, then the window takes the settings.
    void OpenSettings();

private:
    QAction* AddAction(QMenu* menu, const char* name, const char* russian, bool enabled = true);

    TfrmMain* m_window;
    TMainTexts m_texts;
    QToolBar* m_workspaceBar = nullptr;
    QAction* m_actExit = nullptr;
    QAction* m_actLog = nullptr;
    QAction* m_actRussian = nullptr;
    QAction* m_actEnglish = nullptr;
    QAction* m_actPanelLeft = nullptr;
    QAction* m_actPanelUp = nullptr;
    QAction* m_actChartHint = nullptr;
    QActionGroup* m_langGroup = nullptr;
};

} // namespace kx
