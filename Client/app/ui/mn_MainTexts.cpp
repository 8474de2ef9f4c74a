/*
 * Keeps each remembered object with its Russian text. Apply passes every Russian text through T
 * and sets the result on the object: an action's text and tooltip, a menu's title, a push button's
 * text or a dock widget's window title.
 */
#include "mn_MainTexts.h"

#include "mn_Context.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QPushButton>

namespace kx {

// Duplicates are kept. Apply sets them in order, so the text remembered last for an object wins.
void TMainTexts::Remember(QObject* object, const QString& russian) {
    m_texts.append({object, russian});
}

void TMainTexts::Apply() const {
    for (const auto& [object, russian] : m_texts) {
        const QString text = T(russian);
        if (auto* a = qobject_cast<QAction*>(object)) {
            a->setText(text);
            // The tooltip drops every '&', so "&Файл" shows as "Файл". Objects of any other type
            // are skipped without notice.
            a->setToolTip(QString(text).remove(QLatin1Char('&')));
        } else if (auto* m = qobject_cast<QMenu*>(object)) {
            m->setTitle(text);
        } else if (auto* b = qobject_cast<QPushButton*>(object)) {
            b->setText(text);
        } else if (auto* d = qobject_cast<QDockWidget*>(object)) {
            d->setWindowTitle(text);
        }
    }
}

} // namespace kx
