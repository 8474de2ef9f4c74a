// The service registry: the classes of service the program knows, the
// service list in display order, creating services from Kestrelix.ini,
// linking them to their sources, starting them (sources first, consumers
// second), deleting and reordering them, and stopping and freeing them all
// at exit.
//
// Each service class is registered by the library that builds it
// (RegisterServiceClass, called from that library's registration function
// at start-up). The eleven type entries always exist; an entry whose class
// is not built here creates nothing and is reported as not available.
//
// Promises:
//  - A service is never linked as its own client: such a "Client"/"nClient"
//    key is skipped and logged.
//  - Every operation catches its own failures, writes them once to the
//    error log with its prefix and carries on; one broken section costs only
//    that service.
//  - A freed service leaves no pointer to it in the registry or in any
//    other service's client lists.
//  - Questions go through MessageDlg2; window work goes through
//    IServicesView, which may be absent (then nothing is shown).
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kx {

class TService;
class TKXIniFile;
class TKxContext;

// What the main window shows of the services; headless, nothing.
class IServicesView {
public:
    virtual ~IServicesView() = default;
    virtual void RepaintRow(int gridRow) { Q_UNUSED(gridRow) }
    virtual void RepaintCell(int gridRow, int column) {
        Q_UNUSED(gridRow)
        Q_UNUSED(column)
    }
    virtual void RefreshButtons() {}
    virtual void RowCountChanged() {}
    virtual void AnimateTray() {}
    // A progress text of the service loading.
    virtual void Progress(const QString& text) { Q_UNUSED(text) }
    // The loading's progress bar, and closing the progress window.
    virtual void ProgressPosition(int position, int maximum) {
        Q_UNUSED(position)
        Q_UNUSED(maximum)
    }
    virtual void ProgressClose() {}
    // Makes a grid row current; repaints the whole grid.
    virtual void SelectRow(int gridRow) { Q_UNUSED(gridRow) }
    virtual void Repaint() {}
    // Opens the service's property window, on the named page ("" = the
    // first page).
    virtual void ShowProperties(TService* service, const QString& page) {
        Q_UNUSED(service)
        Q_UNUSED(page)
    }
    // Deactivates the main window's timers before the services stop.
    virtual void StopProgramTimers() {}
};

using TServiceFactory = std::function<TService*(int serviceId)>;

// One type entry.
struct TmkService {
    QString Title;
    QString Description;   // in the current language
    QString DescriptionRu; // paragraphs joined by "\r\n\r\n"
    QString ClassName;     // "TsrNetClientFX", ...
    QString FormClassName; // "TfrmNetClientFX", ...
    bool Present = false;
    TServiceFactory Factory; // empty: the class is not built here
};

// Makes a class creatable; called by the library that builds it. The class
// name is matched ignoring case; a second registration replaces the first.
void RegisterServiceClass(const QString& className, TServiceFactory factory);
// Forgets a registration (tests).
void UnregisterServiceClass(const QString& className);
// Whether a factory is registered for the class.
bool IsServiceClassAvailable(const QString& className);

class TKxServices : public QObject {
    Q_OBJECT
public:
    // Becomes Kx().Services when the context has none, and leaves it again
    // on destruction (after FreeAll).
    explicit TKxServices(QObject* parent = nullptr);
    ~TKxServices() override;

    IServicesView* View() const { return m_view; }
    void SetView(IServicesView* view);

    const QList<TmkService>& ServiceTypes() const { return m_types; }
    const QList<TService*>& ServiceList() const { return m_list; }

    // The internet source and the history database, when they exist.
    TService* NetClient = nullptr;
    TService* QBase = nullptr;

    void MakeServiceListCorp();
    // Descriptions again in the current language (after a language switch).
    void RetranslateTypes();
    bool FindService(int id, TService*& service) const;
    // The class name a stored or typed name stands for: upper-cased, "T"
    // prefixed, a window class ("TFRM...") turned into its service class.
    static QString NormaliseClassName(const QString& className);
    // Index of the type entry of a class name (any spelling), -1 when none.
    int TypeIndex(const QString& className) const;
    // Creates a service of a registered class with the given ID; nil when the
    // class is unknown or not available, or is one-only and exists already.
    TService* CreateService(const QString& className, int serviceId);
    // Runs once; later calls do nothing.
    void LoadService();
    bool Loaded() const { return m_loaded; }
    void CheckServiceSource(TService* service);

    // ---- The add dialog's logic ----
    // Sets Present of every entry whose one-only class has a service.
    void RefreshPresent();
    // The warning line of an entry (translated), empty when it can be added.
    QString AddWarning(int typeIndex) const;
    // Whether OK is enabled for the entry.
    bool CanAdd(int typeIndex) const;
    // The add dialog's confirmation for a type entry; the new service or nil.
    TService* AddService(int typeIndex);

    // Asks (with ConfDelService), refuses or deletes; true when deleted.
    bool DeleteService(TService* service);
    // Rows are 1-based grid rows.
    void MoveService(int fromRow, int toRow);
    void WriteSlSort();
    void StopAll();
    void FreeAll();
    void TSAutoMake();

    // Grid rows: the services plus the header, at least one (empty) data row.
    int GridRowCount() const;
    void RenumberGridRows();
    // A new service ID from Main/ServiceID, never below 2; 0 on failure.
    int NewServiceId();

    // Internal to the services: list changes of the service's own doing.
    // Takes the service out of every other service's client and reserve
    // lists, out of the service list and out of NetClient/QBase.
    void RemoveFromClientLists(TService* service);

    // State shared by every service of one class for the run (created on
    // first use, freed with the registry). One key, one type.
    template <class T> T& ClassState(const QString& key) {
        std::shared_ptr<void>& slot = m_classState[key];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    void RegService(const QString& title, const QString& serviceClass, const QString& formClass,
                    const QStringList& paragraphs);
    bool HasServiceOfClass(const QString& normalisedClass, bool onlyOneOnly) const;
    void Append(TService* service);
    void LinkClients(TKXIniFile& ini, bool news);
    void StartAutoStart();
    static void ReportNotAvailable(const QString& className);

    QList<TmkService> m_types;
    QList<TService*> m_list;
    TKxContext* m_ctx;
    IServicesView* m_view = nullptr;
    bool m_loaded = false;
    QHash<QString, std::shared_ptr<void>> m_classState;
};

} // namespace kx
