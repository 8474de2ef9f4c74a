// The records by which a service binds its settings (INI keys of its
// section) to its fields and to the controls of its property window, and
// the property window as the service sees it. The binding itself is
// TService's (sr_ServiceProps.cpp).
#pragma once

#include <QString>

#include <variant>

namespace kx {

enum class TPropKind : quint8 { Bool = 0, Int = 1, Str = 2, Float = 3, Combo = 4 };

// A control of a property window as the binding sees it. The window wraps
// each of its widgets in one of these; the logic never sees a widget.
class IPropControl {
public:
    virtual ~IPropControl() = default;
    // The control's name ("chAutoStart", "edcntCTime", ...) and its class
    // name in lower case ("tcheckbox", "tedit", "tcombobox", ...).
    virtual QString ControlName() const = 0;
    virtual QString ClassName() const = 0;
    virtual bool Checked() const { return false; }
    virtual void SetChecked(bool) {}
    virtual QString Text() const { return {}; }
    virtual void SetText(const QString&) {}
    // Combo boxes: items, each carrying an integer object.
    virtual int ItemCount() const { return 0; }
    virtual qint64 ItemObject(int) const { return 0; }
    virtual int ItemIndex() const { return -1; }
    virtual void SetItemIndex(int) {}
};

struct TServiceProp {
    std::variant<bool*, qint32*, QString*, float*> Value;
    IPropControl* Control = nullptr;
    TPropKind Kind = TPropKind::Bool;
    bool ByObject = false;
    QString Name; // the INI key, lower-cased, at most 32 characters
};

// The property window as the service sees it (its log page and lifetime).
class IServiceWindow {
public:
    virtual ~IServiceWindow() = default;
    virtual void AppendLog(const QString& line) = 0;
    virtual int LogLineCount() const = 0;
    // Keeps the last n lines of the log page.
    virtual void KeepLastLogLines(int n) = 0;
    virtual void CloseWindow() = 0;
};

} // namespace kx
