// The services page "Источники" of the main window: the services grid (a
// view over TServicesModel, a table model over Kx().Services' ServiceList
// in display order), its buttons and pop-up menu (start, stop, auto-start,
// add, delete, properties, export, import), drag-and-drop reordering, and
// the export and import of a service's section.
//
// Promises:
//  - The model owns nothing and caches nothing: every call reads the
//    registry as it is now, so a list that changed under the view never
//    yields a stale pointer. Without a loaded registry the grid shows one
//    empty row.
//  - The export file name is safe: no "/", "\", "..", control characters
//    or characters Windows refuses; an empty name becomes "Service_" + ID.
//  - Import takes the whole rest of a line after the first "=" as the
//    value (the Windows program kept only the text up to a second "=");
//    lines without "=", and keys that are empty or begin with "[" or ";",
//    are skipped.
//  - Every handler catches its own failures and logs them with its prefix.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QMenu;
class QPushButton;
class QScrollArea;
class QTableView;

namespace kx {

class TService;
class TKxServices;

// ---- Export and import of a service section ----

// The file name (without folder) an export of a service with this name and ID writes.
QString ExportFileName(const QString& serviceName, int serviceId);
// Writes the service's section as key=value lines to the program folder;
// the path written, empty on failure (logged "cmdSrvExportClick ").
QString ExportService(const TService* service);
// The key/value pairs an import takes from a file's text, in order.
QList<QPair<QString, QString>> ParseImportText(const QString& text);
// Imports each file into a new section "Service_" + ID (a new ID per file);
// the new IDs. Logs each file and, when any, the restart notice.
QList<int> ImportServiceFiles(const QStringList& files);

// Opens the property window of a service on a page ("" = the first page).
void OpenServiceProperties(TService* service, const QString& page = QString());

// ---- The grid's model ----

class TServicesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName = 0, ColState = 1, ColData = 2, ColN = 3, ColComment = 4, ColCount = 5 };
    // Column S: 0 none, 1 running, 2 stopped with AutoStart. Column Q: 1
    // while the data mark is set.
    static constexpr int StateRole = Qt::UserRole + 1;
    static constexpr const char* kMimeType = "application/x-kestrelix-service-row";

    explicit TServicesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Dragging a row onto another moves the service there (MoveService).
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles) override;

    // The service of a 0-based row, nil for none.
    TService* ServiceAt(int row) const;
    static TKxServices* Services();
    // Rows are drawn once the registry has loaded its services.
    static bool Ready();

    void RowChanged(int row);
    void CellChanged(int row, int column);
    void AllChanged();
    void Reset();
    void HeadersChanged();

    static QIcon RunningIcon();
    static QIcon AutoStartIcon();
    static QIcon DataIcon();
};

// ---- The page ----

class TfrmServicesPage : public QWidget {
    Q_OBJECT
public:
    explicit TfrmServicesPage(QWidget* parent = nullptr);

    QTableView* Grid() const { return m_grid; }
    TServicesModel* Model() const { return m_model; }
    QPushButton* StartButton() const { return m_btnStart; }
    QPushButton* StopButton() const { return m_btnStop; }
    QPushButton* AutoStartButton() const { return m_btnAutoStart; }
    QPushButton* AddButton() const { return m_btnAdd; }
    QPushButton* DeleteButton() const { return m_btnDelete; }
    QPushButton* PropertiesButton() const { return m_btnProperties; }
    QPushButton* FloatButton() const { return m_btnFloat; }
    QPushButton* ExportButton() const { return m_btnExport; }
    QPushButton* ImportButton() const { return m_btnImport; }
    QMenu* PopupMenu() const { return m_popup; }
    QAction* PopupStart() const { return m_popStart; }
    QAction* PopupStop() const { return m_popStop; }
    QAction* PopupAutoStart() const { return m_popAutoStart; }
    QAction* PopupProperties() const { return m_popProperties; }

    // The service of the current row, nil for none.
    TService* Current() const;
    int CurrentRow() const; // 1-based grid row, 0 for none
    // Makes a 1-based grid row current.
    void SelectRow(int gridRow);
    // Enables the buttons for the current service (sgClick).
    void RefreshButtons();
    void Retranslate();
    // Rows sized to the font height + 4.
    void ApplyFont();

    // The actions of the buttons and the pop-up menu.
    void StartCurrent();
    void StopCurrent();
    void SetAutoStart(bool on);
    void AddService();
    void DeleteCurrent();
    void PropertiesCurrent();
    // Exports the current service; the path written, empty when none.
    QString ExportCurrent();
    // The open dialog, then ImportServiceFiles.
    void ImportDialog();
    // Opens the pop-up menu for a 0-based row at a viewport position.
    void OpenPopup(int row, const QPoint& viewportPos);

Q_SIGNALS:
    // A property window was opened for the service.
    void propertiesOpened(kx::TService* service);

private:
    QPushButton* MakeButton(const char* name, const char* text, bool checkable = false);

    TServicesModel* m_model = nullptr;
    QTableView* m_grid = nullptr;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnAutoStart = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnProperties = nullptr;
    QPushButton* m_btnFloat = nullptr;
    QPushButton* m_btnExport = nullptr;
    QPushButton* m_btnImport = nullptr;
    QScrollArea* m_buttonScroll = nullptr;
    QMenu* m_popup = nullptr;
    QAction* m_popStart = nullptr;
    QAction* m_popStop = nullptr;
    QAction* m_popAutoStart = nullptr;
    QAction* m_popProperties = nullptr;
    QList<QPair<QObject*, QString>> m_texts; // widgets and actions with their Russian text
};

} // namespace kx
