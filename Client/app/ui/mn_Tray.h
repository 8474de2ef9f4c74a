// The program's tray icon: painted icons (a still one and the frames of
// the animation shown while quotes arrive), a system tray icon when the
// desktop has a tray, and its menu with "&Выход".
//
// Promises:
//  - Without a system tray nothing is shown anywhere; Available() says so,
//    and the main window then never hides itself to the tray.
//  - Animate() steps to the next frame; Still() returns to the still icon.
//  - Tests may pretend a tray exists (SetAvailableOverride); the real
//    system tray icon is touched only when a real tray exists.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kx {

class TKxTray : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrames = 4;

    explicit TKxTray(QObject* parent = nullptr);
    ~TKxTray() override;

    // The painted program icon (also the window icon when the folder has none).
    static QIcon ProgramIcon();
    // Animation frame i (0 .. kFrames - 1), painted.
    static QIcon FrameIcon(int i);

    // A tray exists on this desktop (or a test says so: 1 yes, 0 no, -1 ask).
    bool Available() const;
    static void SetAvailableOverride(int value);

    // Shown in the tray (when there is one).
    void SetActive(bool active);
    bool Active() const { return m_active; }

    // The still icon: the painted one, or the icon of a file.
    void SetStillIcon(const QIcon& icon);
    void Animate();
    void Still();
    // -1 still, else the frame shown.
    int Frame() const { return m_frame; }
    QIcon CurrentIcon() const;

    void SetToolTip(const QString& text);
    void Retranslate();

    QMenu* Menu() const { return m_menu; }
    QAction* ExitAction() const { return m_exit; }
    QSystemTrayIcon* SystemIcon() const { return m_icon; }

Q_SIGNALS:
    // A click on the icon: restore and raise the program.
    void restoreRequested();
    // "&Выход" of the tray menu.
    void exitRequested();

private:
    void Apply();

    QSystemTrayIcon* m_icon = nullptr; // only with a real tray
    QMenu* m_menu = nullptr;
    QAction* m_exit = nullptr;
    QIcon m_still;
    int m_frame = -1;
    bool m_active = false;
    QString m_toolTip;
};

} // namespace kx
