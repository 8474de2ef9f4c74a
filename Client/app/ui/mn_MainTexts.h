// The texts of the main window's pieces (menus, tool bar, selection panel,
// log panel): each object with its Russian text, set in the current
// language by Apply. An action also takes its text, without "&", as its
// tooltip.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QObject;

namespace kx {

class TMainTexts {
public:
    void Remember(QObject* object, const QString& russian);
    void Apply() const;

private:
    QList<QPair<QObject*, QString>> m_texts; // objects with their Russian text
};

} // namespace kx
