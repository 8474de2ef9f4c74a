// Widget adapters for the property binding of TService: each widget of a
// property window is seen by the logic as an IPropControl carrying the
// widget's objectName and a class name the binding knows.
//
// Promises:
//  - An adapter never outlives the check of its widget: a destroyed widget
//    reads as empty and ignores writes.
//  - Class names: QCheckBox "tlmdcheckbox", QComboBox "tcombobox",
//    QLineEdit "tedit" (a "kxClass" dynamic property on a widget wins, e.g.
//    "tfilenameedit"), QLabel "tlabel", any other widget "t" + its Qt class
//    without the leading "Q", all lower case.
#pragma once

#include "sr_Service.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace kx {

class TWidgetPropControl : public IPropControl {
public:
    explicit TWidgetPropControl(QWidget* widget);

    QString ControlName() const override;
    QString ClassName() const override;
    bool Checked() const override;
    void SetChecked(bool value) override;
    QString Text() const override;
    void SetText(const QString& text) override;
    int ItemCount() const override;
    qint64 ItemObject(int index) const override;
    int ItemIndex() const override;
    void SetItemIndex(int index) override;

    QWidget* Widget() const { return m_widget; }
    static QString ClassNameOf(const QWidget* widget);

private:
    QPointer<QWidget> m_widget;
};

// Adapters for the root and every named widget below it, in creation order.
std::vector<std::unique_ptr<TWidgetPropControl>> CollectPropControls(QWidget* root);
// Plain pointers of the adapters, as ShowProp and BindControls take them.
QList<IPropControl*> PropControlList(const std::vector<std::unique_ptr<TWidgetPropControl>>& list);

} // namespace kx
