/*
 * Paints the program's icon in code and drives a QSystemTrayIcon that shows either a still icon or
 * an animation frame. Each Animate call steps through kFrames painted frames, and Still goes back
 * to the still icon. The tray icon exists only if a system tray was available at construction, and
 * every method checks m_icon for null, so the object works without a tray. Its context menu holds
 * one exit action, and a click or double click emits restoreRequested.
 */
#include "mn_Tray.h"

#include "mn_Context.h"

#include <QAction>
#include <QFont>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace kx {
namespace {

// -1 means no override; 0 or 1 forces Available to false or true for every tray object.
int g_availableOverride = -1;

// The program's mark: a blue tile with a white "K" and a line of quotes.
// frame < 0: still; else the quote line runs on and a green dot blinks.
QPixmap PaintIcon(int size, int frame) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x9c));
    g.setColorAt(1, QColor(0x0b, 0x23, 0x52));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);

    QFont f(QStringLiteral("Sans Serif"));
    f.setBold(true);
    f.setPixelSize(static_cast<int>(s * 0.62));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, -s * 0.08, s * 0.75, s), Qt::AlignCenter, QStringLiteral("K"));

    // The quote line along the bottom right.
    static const qreal kLevels[] = {0.80, 0.66, 0.74, 0.58, 0.70, 0.52, 0.62};
    // Shift rotates which of the seven levels each of the five points takes: frame 2 uses levels
    // 2..6, giving 0.74, 0.58, 0.70, 0.52, 0.62.
    const int shift = frame < 0 ? 0 : frame;
    QPainterPath line;
    for (int i = 0; i < 5; ++i) {
        const qreal x = s * (0.50 + i * 0.11);
        const qreal y = s * kLevels[(i + shift) % 7];
        if (i == 0)
            line.moveTo(x, y);
        else
            line.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    // The width never drops below 1.5 px: at 16 px, s/14 is about 1.14, so 1.5 is used; at 48 px
    // it is about 3.4.
    p.setPen(QPen(QColor(0xff, 0xb3, 0x2e), qMax(1.5, s / 14), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.drawPath(line);

    if (frame >= 0) {
        // On even frames the radius is 0.13 s and on odd frames 0.09 s, so the dot pulses as the
        // frames advance.
        const qreal r = s * (frame % 2 == 0 ? 0.13 : 0.09);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3c, 0xd0, 0x5a));
        p.drawEllipse(QPointF(s * 0.80, s * 0.20), r, r);
    }
    return pm;
}

QIcon MakeIcon(int frame) {
    QIcon icon;
    // Four sizes are added so that the platform can pick the one closest to its tray size.
    for (int size : {16, 22, 32, 48})
        icon.addPixmap(PaintIcon(size, frame));
    return icon;
}

} // namespace

TKxTray::TKxTray(QObject* parent) : QObject(parent) {
    m_still = ProgramIcon();
    // The menu has no parent, so the destructor deletes it.
    m_menu = new QMenu;
    m_exit = m_menu->addAction(QString());
    m_exit->setObjectName(QStringLiteral("actTrayExit"));
    connect(m_exit, &QAction::triggered, this, &TKxTray::exitRequested);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_icon = new QSystemTrayIcon(this);
        m_icon->setContextMenu(m_menu);
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        Q_EMIT restoreRequested();
                });
    }
    Retranslate();
    Apply();
}

TKxTray::~TKxTray() {
    // The icon is hidden first so that it no longer offers the menu that is deleted next.
    if (m_icon) m_icon->hide();
    delete m_menu;
}

QIcon TKxTray::ProgramIcon() {
    // Painted once, on the first call, and then shared.
    static const QIcon icon = MakeIcon(-1);
    return icon;
}

QIcon TKxTray::FrameIcon(int i) {
    static const QList<QIcon> frames = [] {
        QList<QIcon> out;
        for (int k = 0; k < kFrames; ++k)
            out << MakeIcon(k);
        return out;
    }();
    // The double modulo maps any i, including a negative one, into 0..kFrames-1; for example, -1
    // gives kFrames-1.
    return frames.value(((i % kFrames) + kFrames) % kFrames);
}

bool TKxTray::Available() const {
    if (g_availableOverride >= 0) return g_availableOverride == 1;
    return m_icon != nullptr;
}

void TKxTray::SetAvailableOverride(int value) {
    g_availableOverride = value;
}

void TKxTray::SetActive(bool active) {
    m_active = active;
    if (m_icon) m_icon->setVisible(active);
}

void TKxTray::SetStillIcon(const QIcon& icon) {
    // A null icon falls back to the program icon, so the still state never shows an empty icon.
    m_still = icon.isNull() ? ProgramIcon() : icon;
    Apply();
}

void TKxTray::Animate() {
    // From the still state (m_frame -1), the first call shows frame 0.
    m_frame = (m_frame + 1) % kFrames;
    Apply();
}

void TKxTray::Still() {
    // When the icon is already still, nothing is set again.
    if (m_frame < 0) return;
    m_frame = -1;
    Apply();
}

QIcon TKxTray::CurrentIcon() const {
    return m_frame < 0 ? m_still : FrameIcon(m_frame);
}

void TKxTray::SetToolTip(const QString& text) {
    m_toolTip = text;
    if (m_icon) m_icon->setToolTip(text);
}

void TKxTray::Retranslate() {
    m_exit->setText(T(QStringLiteral("&Выход")));
}

void TKxTray::Apply() {
    if (m_icon) m_icon->setIcon(CurrentIcon());
}

} // namespace kx
