// The service base's property records: settings read into fields, bound
// to the property window's controls by name and written back on Apply.
#include "sr_Service.h"
#include "sr_ServicePrivate.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_Registry.h"
#include "ws_FileUtils.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cmath>

namespace kx {

using namespace service_detail;

// ---- Settings readers and properties ----

void TService::svBool(bool& field, const QString& key, bool def) {
    // When the INI read throws, the failure is logged with this suffix, the field keeps its
    // previous value and PropAdd is never reached, so the key gets no property, is not shown in
    // the window and is not saved by Apply.
    Trap(this, QStringLiteral(".#svBool: "), [&] {
        TKXIniFile* ini = Ini();
        // With no INI file the default is stored and the property is still registered, so the
        // window can still show and change it.
        field = ini ? ini->ReadBool(Section, key, def) : def;
        PropAdd(&field, key, TPropKind::Bool);
    });
}

void TService::svInt(qint32& field, const QString& key, qint32 def) {
    Trap(this, QStringLiteral(".#svInt: "), [&] {
        TKXIniFile* ini = Ini();
        field = ini ? static_cast<qint32>(ini->ReadInteger(Section, key, def)) : def;
        PropAdd(&field, key, TPropKind::Int);
    });
}

void TService::svStr(QString& field, const QString& key, const QString& def) {
    Trap(this, QStringLiteral(".#svStr: "), [&] {
        TKXIniFile* ini = Ini();
        field = ini ? ini->ReadString(Section, key, def) : def;
        PropAdd(&field, key, TPropKind::Str);
    });
}

void TService::svFloat(float& field, const QString& key, float def) {
    Trap(this, QStringLiteral(".#svFloat: "), [&] {
        TKXIniFile* ini = Ini();
        // The INI read returns a wider float type, and it is narrowed here to the float field.
        field = ini ? static_cast<float>(ini->ReadFloat(Section, key, def)) : def;
        PropAdd(&field, key, TPropKind::Float);
    });
}

void TService::svCombo(qint32& field, const QString& key, bool byObject, qint32 def) {
    Trap(this, QStringLiteral(".#svCombo: "), [&] {
        TKXIniFile* ini = Ini();
        // The stored number is either an item index or an item's object value, depending on
        // byObject; ShowProp and Apply read it the same way.
        field = ini ? static_cast<qint32>(ini->ReadInteger(Section, key, def)) : def;
        PropAdd(&field, key, TPropKind::Combo, byObject);
    });
}

// Each record keeps a pointer to the field, so the field must live as long as the record, which
// holds for this service's own members. Duplicate keys produce separate records.
void TService::PropAdd(std::variant<bool*, qint32*, QString*, float*> field, const QString& key,
                       TPropKind kind, bool byObject) {
    Trap(this, QStringLiteral(".#PropAdd: "), [&] {
        TServiceProp p;
        p.Value = field;
        p.Kind = kind;
        p.ByObject = byObject;
        // Names are lower-cased and cut to 32 characters, so "CntSym24x7" becomes "cntsym24x7",
        // the form that BindControls and Apply compare against.
        p.Name = key.toLower().left(32);
        m_props.push_back(std::move(p));
    });
}

void TService::BindControls(const QList<IPropControl*>& controls) {
    // Class names are compared in lower case; a control of any other class is never bound,
    // whatever its name.
    static const QStringList kBindable = {
        QStringLiteral("tlmdedit"),      QStringLiteral("tedit"),
        QStringLiteral("tlmdcheckbox"),  QStringLiteral("tlmdcombobox"),
        QStringLiteral("tcombobox"),     QStringLiteral("tfilenameedit"),
        QStringLiteral("tdirectoryedit")};
    // Bindings from an earlier call are cleared first, so a record does not keep a control from a
    // previous window.
    for (TServiceProp& p : m_props)
        p.Control = nullptr;
    for (IPropControl* c : controls) {
        if (!c) continue;
        const QString name = c->ControlName();
        // The first two characters of a control name are a prefix and are dropped, so names
        // shorter than three characters cannot match.
        if (name.size() < 3 || !kBindable.contains(c->ClassName().toLower())) continue;
        // For example, a control named "edCntCTime" gives the key "cntctime", which matches the
        // record registered for key "cntCTime".
        const QString key = name.mid(2).toLower();
        for (TServiceProp& p : m_props) {
            // Only an unbound record takes the control, so a second record with the same key needs
            // a second control with the same name.
            if (!p.Control && p.Name == key) {
                p.Control = c;
                break;
            }
        }
    }
    // Each unbound record is reported. The record stays in place, and ShowProp and Apply skip it.
    for (const TServiceProp& p : m_props)
        if (!p.Control)
            ServiceError(Name + QStringLiteral(". ") + QStringLiteral("Не найден элемент: ") +
                         p.Name);
}

void TService::ShowProp(IServiceWindow* form, const QList<IPropControl*>& controls) {
    Trap(this, QStringLiteral(".#ShowProp: "), [&] {
        Form = form;
        BindControls(controls);
        for (const TServiceProp& p : m_props) {
            IPropControl* c = p.Control;
            if (!c) continue;
            switch (p.Kind) {
            case TPropKind::Bool:
                c->SetChecked(*std::get<bool*>(p.Value));
                break;
            case TPropKind::Int:
                c->SetText(QString::number(*std::get<qint32*>(p.Value)));
                break;
            case TPropKind::Str:
                c->SetText(*std::get<QString*>(p.Value));
                break;
            case TPropKind::Float:
                c->SetText(f2s(2, *std::get<float*>(p.Value)));
                break;
            case TPropKind::Combo: {
                const qint32 v = *std::get<qint32*>(p.Value);
                const int count = c->ItemCount();
                // ByObject searches the items' objects for v and shows no selection (-1) when none
                // matches. Otherwise v is the index, and an out-of-range value falls back to item
                // 0; for example, v = 5 with 3 items selects item 0. An empty list gives -1.
                int index = -1;
                if (p.ByObject) {
                    for (int i = 0; i < count; ++i)
                        if (c->ItemObject(i) == v) {
                            index = i;
                            break;
                        }
                } else if (count > 0) {
                    index = v >= 0 && v < count ? v : 0;
                }
                c->SetItemIndex(index);
                break;
            }
            default:
                ServiceError(Name + QStringLiteral(".#Show: ") +
                             QStringLiteral("Тип свойства неверный."));
            }
        }
    });
}

void TService::Apply() {
    Trap(this, QStringLiteral(".#Apply: "), [&] {
        // Only records with a bound control are read back and written.
        TKXIniFile* ini = Ini();
        for (TServiceProp& p : m_props) {
            IPropControl* c = p.Control;
            if (!c) continue;
            // The inner Trap lets one failing property be logged while the rest are still applied.
            Trap(this, QStringLiteral(".#ApplySave: "), [&] {
                switch (p.Kind) {
                case TPropKind::Bool: {
                    bool& v = *std::get<bool*>(p.Value);
                    v = c->Checked();
                    if (ini) ini->WriteBool(Section, p.Name, v);
                    break;
                }
                case TPropKind::Int: {
                    qint32& v = *std::get<qint32*>(p.Value);
                    bool ok = false;
                    v = c->Text().trimmed().toInt(&ok);
                    // Text that is not a number, such as "abc" or an empty string, becomes 0 and
                    // is written as 0.
                    if (!ok) v = 0;
                    if (ini) ini->WriteInteger(Section, p.Name, v);
                    break;
                }
                case TPropKind::Str: {
                    QString& v = *std::get<QString*>(p.Value);
                    v = c->Text();
                    QString stored = v;
                    // Path keys are stored in the form returned by CheckRelativPath_write, while
                    // the field keeps the typed text. For logfile, both field and file get the
                    // file-name part; with nothing left, ServiceID 7 gives "Service7.log".
                    // cntsym24x7 is upper-cased in both.
                    if (p.Name == QLatin1String("basefile") || p.Name == QLatin1String("histpath"))
                        stored = CheckRelativPath_write(v, 0);
                    else if (p.Name == QLatin1String("logfile"))
                        stored = v = LogFileNamePart(v, QStringLiteral("Service") +
                                                            QString::number(ServiceID) +
                                                            QStringLiteral(".log"));
                    else if (p.Name == QLatin1String("cntsym24x7"))
                        stored = v = v.toUpper();
                    if (ini) ini->WriteString(Section, p.Name, stored);
                    break;
                }
                case TPropKind::Float: {
                    float& v = *std::get<float*>(p.Value);
                    v = s2f(c->Text());
                    if (ini) ini->WriteFloat(Section, p.Name, v);
                    break;
                }
                case TPropKind::Combo: {
                    // An empty combo leaves both the field and the file untouched.
                    if (c->ItemCount() == 0) break;
                    qint32& v = *std::get<qint32*>(p.Value);
                    const int index = c->ItemIndex();
                    // When nothing is selected, 0 is stored.
                    v = index < 0 ? 0
                                  : static_cast<qint32>(p.ByObject ? c->ItemObject(index) : index);
                    if (ini) ini->WriteInteger(Section, p.Name, v);
                    break;
                }
                }
            });
        }
        // The synonym follows its ID; the news flag is taken as applied.
        FindSynonym(SynonymID, Synonym);
        NewsLastApplied = NewsLast;
    });
}

} // namespace kx
