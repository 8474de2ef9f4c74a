// The services page "Источники" of the main window: the services grid (a
// view over TServicesModel, sr_ServicesModel.h), its buttons and pop-up
// menu (start, stop, auto-start, add, delete, properties, export, import),
// drag-and-drop reordering, and the export and import of a service's
// section.
//
// It is the grid's half of the registry's IServicesView (rows, buttons,
// selection, property windows); the main window is the other half.
//
// Promises:
//  - The export file name is safe: no "/", "\", "..", control characters
//    or characters Windows refuses; an empty name becomes "Service_" + ID.
//  - Import takes the whole rest of a line after the first "=" as the
//    value (the Windows program kept only the text up to a second "=");
//    lines without "=", and keys that are empty or begin with "[" or ";",
//    are skipped.
//  - Every handler catches its own failures and logs them with its prefix.
#pragma once

#include "sr_Registry.h"
#include "sr_ServicesModel.h"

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

// ---- The grid's model as the page shows it ----

// The services model with the S and Q columns' icons.
class TServicesGridModel : public TServicesModel {
    Q_OBJECT
public:
    using TServicesModel::TServicesModel;
    QVariant data(const QModelIndex& index, int role) const override;

    static QIcon RunningIcon();
    static QIcon AutoStartIcon();
    static QIcon DataIcon();
};

// ---- The page ----

class TfrmServicesPage : public QWidget, public IServicesView {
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

    // ---- IServicesView: the grid's half ----
    void RepaintRow(int gridRow) override;
    void RepaintCell(int gridRow, int column) override;
    // Enables the buttons for the current service (sgClick).
    void RefreshButtons() override;
    // The rows again, the current one kept.
    void RowCountChanged() override;
    // Makes a 1-based grid row current.
    void SelectRow(int gridRow) override;
    void Repaint() override;
    void ShowProperties(TService* service, const QString& page) override;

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
