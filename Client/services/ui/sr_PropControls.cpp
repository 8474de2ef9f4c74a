/*
 * Wraps each widget of a property window as an IPropControl, so the service's binding code reads
 * and writes settings without Qt widget types. Each accessor casts the guarded widget pointer to
 * the widget class it handles and otherwise falls back to an empty or neutral value, so a
 * destroyed widget or one of the wrong type is simply ignored. CollectPropControls builds one
 * adapter per named widget of a window and owns them. PropControlList lends plain pointers to the
 * same adapters, and those stay valid only while the returned vector lives.
 */
#include "sr_PropControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kx {

TWidgetPropControl::TWidgetPropControl(QWidget* widget) : m_widget(widget) {}

QString TWidgetPropControl::ControlName() const {
    return m_widget ? m_widget->objectName() : QString();
}

QString TWidgetPropControl::ClassNameOf(const QWidget* w) {
    if (!w) return {};
    // A "kxClass" dynamic property overrides the detected class; for example the log file edit
    // sets "tfilenameedit" even though it is a QLineEdit.
    const QVariant forced = w->property("kxClass");
    if (forced.isValid()) return forced.toString().toLower();
    if (qobject_cast<const QCheckBox*>(w)) return QStringLiteral("tlmdcheckbox");
    if (qobject_cast<const QComboBox*>(w)) return QStringLiteral("tcombobox");
    if (qobject_cast<const QLineEdit*>(w)) return QStringLiteral("tedit");
    if (qobject_cast<const QLabel*>(w)) return QStringLiteral("tlabel");
    // Fallback from Qt's class name: QPlainTextEdit gives "tplaintextedit" and QTimeEdit gives
    // "ttimeedit". A custom class without a leading Q just gets "t" in front, lower-cased.
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (name.startsWith(QLatin1Char('Q'))) name = name.mid(1);
    return (QStringLiteral("t") + name).toLower();
}

QString TWidgetPropControl::ClassName() const {
    return ClassNameOf(m_widget);
}

bool TWidgetPropControl::Checked() const {
    auto* c = qobject_cast<QCheckBox*>(m_widget.data());
    return c && c->isChecked();
}

void TWidgetPropControl::SetChecked(bool value) {
    if (auto* c = qobject_cast<QCheckBox*>(m_widget.data())) c->setChecked(value);
}

// Line edits, combo boxes (their current text), plain text edits and labels are readable; any
// other widget reads as empty text.
QString TWidgetPropControl::Text() const {
    if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(m_widget.data())) return c->currentText();
    if (auto* t = qobject_cast<QPlainTextEdit*>(m_widget.data())) return t->toPlainText();
    if (auto* l = qobject_cast<QLabel*>(m_widget.data())) return l->text();
    return {};
}

void TWidgetPropControl::SetText(const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(m_widget.data())) {
        e->setText(text);
        // Shows the start of long values instead of leaving the view scrolled to the end.
        e->setCursorPosition(0);
    } else if (auto* c = qobject_cast<QComboBox*>(m_widget.data())) {
        // An editable combo takes any text. A fixed one selects the matching item, and findText's
        // -1 clears the selection when no item matches.
        if (c->isEditable())
            c->setEditText(text);
        else
            c->setCurrentIndex(c->findText(text));
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(m_widget.data())) {
        t->setPlainText(text);
    } else if (auto* l = qobject_cast<QLabel*>(m_widget.data())) {
        l->setText(text);
    }
}

int TWidgetPropControl::ItemCount() const {
    auto* c = qobject_cast<QComboBox*>(m_widget.data());
    return c ? c->count() : 0;
}

// Item objects are the integer data stored with each item, for example the service or synonym ID
// the window fills in. An out-of-range index, or a widget that is not a combo box, reads as 0.
qint64 TWidgetPropControl::ItemObject(int index) const {
    auto* c = qobject_cast<QComboBox*>(m_widget.data());
    if (!c || index < 0 || index >= c->count()) return 0;
    return c->itemData(index).toLongLong();
}

int TWidgetPropControl::ItemIndex() const {
    auto* c = qobject_cast<QComboBox*>(m_widget.data());
    return c ? c->currentIndex() : -1;
}

void TWidgetPropControl::SetItemIndex(int index) {
    auto* c = qobject_cast<QComboBox*>(m_widget.data());
    if (!c) return;
    // An out-of-range index clears the selection instead of keeping the old one.
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

std::vector<std::unique_ptr<TWidgetPropControl>> CollectPropControls(QWidget* root) {
    std::vector<std::unique_ptr<TWidgetPropControl>> out;
    if (!root) return out;
    // Hidden pages and controls take part too: their settings still bind.
    QList<QWidget*> all{root};
    all += root->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively);
    for (QWidget* w : all)
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            out.push_back(std::make_unique<TWidgetPropControl>(w));
    return out;
}

QList<IPropControl*> PropControlList(const std::vector<std::unique_ptr<TWidgetPropControl>>& list) {
    QList<IPropControl*> out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& c : list)
        out.append(c.get());
    return out;
}

} // namespace kx
