/*
 * The services tab: a grid of services on TServicesGridModel, a scrolling column of command
 * buttons, a context menu, and free functions to export a service's settings section to a file,
 * import such files as new sections, and open the property window. Buttons and menu actions lead
 * to the same handlers, which act on the current row's TService. Nearly every handler ends in
 * RefreshButtons, so enabling and the auto-start check follow the service state. The page's row
 * numbers (CurrentRow, SelectRow, the IServicesView calls) count from 1; the model's count from 0.
 * Russian source texts are kept in m_texts and translated again in Retranslate.
 */
#include "mn_ServicesPage.h"

#include "kx_Cp1251.h"
#include "kx_SaveFile.h"
#include "mn_AddService.h"
#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "sr_Registry.h"
#include "sr_Service.h"
#include "sr_frmObject.h"
#include "ws_Utils.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

namespace kx {
namespace {

// Shared prefix for the error log lines of both export and import.
const QString kExportPrefix = QStringLiteral("cmdSrvExportClick ");

// Paints one icon at 16, 24 and 32 pixels. Drawing code uses 16-unit coordinates and the painter
// scales them; at 32 pixels the factor is 2.
QIcon PaintedIcon(const std::function<void(QPainter&)>& paint) {
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        paint(p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Null while the settings file is not open; every caller checks.
TKXIniFile* Ini() {
    return Kx().Ini.get();
}

} // namespace

// ---- Export and import ----

QString ExportFileName(const QString& serviceName, int serviceId) {
    // Characters file names refuse. Each one, like each control character, becomes "_".
    static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
    QString name;
    name.reserve(serviceName.size());
    for (const QChar c : serviceName) {
        // Covers the C0 range, DEL, the C1 range and anything else Unicode classes as a control
        // character.
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f ||
                             (c.unicode() >= 0x80 && c.unicode() < 0xa0) ||
                             c.category() == QChar::Other_Control;
        name += control || kRefused.contains(c) ? QLatin1Char('_') : c;
    }
    // No "..": every run of dots becomes one "_".
    while (name.contains(QStringLiteral("..")))
        name.replace(QStringLiteral(".."), QStringLiteral("_"));
    // Trimming comes after the replacements, so spaces that a replacement left at an edge are
    // removed as well.
    name = name.trimmed();
    // A leading dot would hide the file; trailing dots and spaces trouble Windows.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // At most 120 characters, so with ".ini" the name has at most 124.
    if (name.size() > 120) name.truncate(120);
    // Nothing but what was replaced: the section's own name.
    bool meaningful = false;
    for (const QChar c : name)
        meaningful |= c.isLetterOrNumber();
    if (!meaningful) name = QStringLiteral("Service_") + QString::number(serviceId);
    return name + QStringLiteral(".ini");
}

QString ExportService(const TService* service) {
    try {
        // A null service returns an empty path without logging.
        if (!service) return {};
        TKXIniFile* ini = Ini();
        if (!ini) throw std::runtime_error("the settings file is not open");
        // The file name is appended to ProgramDir exactly as it stands.
        const QString path = Kx().ProgramDir + ExportFileName(service->Name, service->ServiceID);
        QByteArray bytes;
        // Each line is written as UTF-8 with a CRLF ending. ParseImportText strips the CR again on
        // import.
        for (const QString& line : ini->ReadSectionValues(service->Section))
            bytes += line.toUtf8() + "\r\n";
        QString error;
        // A failed save throws; the catch logs it and the function returns an empty path.
        if (!KxSaveWhole(path, bytes, &error))
            throw std::runtime_error((QStringLiteral("не могу записать ") + error).toStdString());
        LogMain(QStringLiteral("Экспортирован: ") + path, true, false);
        return path;
    } catch (const std::exception& e) {
        ErrorLog(kExportPrefix + ExceptionText(e));
    }
    return {};
}

// Example: "Url=a=b" gives ("Url", "a=b"); " Key =x" gives ("Key", "x"). A line without "=" is
// skipped, as is a key starting with "[" or ";". The key is trimmed; the value is not.
QList<QPair<QString, QString>> ParseImportText(const QString& text) {
    QList<QPair<QString, QString>> out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Dropping the CR lets CRLF and LF files parse alike.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty() || key.startsWith(QLatin1Char('[')) || key.startsWith(QLatin1Char(';')))
            continue;
        // The whole rest of the line, further "=" included.
        out.append({key, line.mid(eq + 1)});
    }
    return out;
}

// Returns the IDs of the sections written. A file that cannot be opened is logged and skipped. An
// exception ends the loop, but the IDs gathered so far are still returned.
QList<int> ImportServiceFiles(const QStringList& files) {
    QList<int> ids;
    try {
        TKXIniFile* ini = Ini();
        TKxServices* services = Kx().Services;
        if (!ini) throw std::runtime_error("the settings file is not open");
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                ErrorLog(kExportPrefix + QStringLiteral("не могу прочитать ") + path +
                         QStringLiteral(": ") + file.errorString());
                continue;
            }
            // Bounded: a service section is small.
            const QByteArray bytes = file.read(4 * 1024 * 1024);
            const QString text =
                IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : Cp1251ToString(bytes);
            int id = 0;
            // Uses the services list's ID allocator when it exists. Otherwise the Main/ServiceID
            // counter is first raised to at least 1, then GetID takes the next ID from it.
            if (services) {
                id = services->NewServiceId();
            } else {
                if (ini->ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0) < 1)
                    ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 1);
                id = GetID(*ini, QStringLiteral("ServiceID"));
            }
            // An ID below 2 throws. The catch ends the import, skipping UpdateFile and the restart
            // message below.
            if (id < 2) throw std::runtime_error("no new service ID");
            const QString section = QStringLiteral("Service_") + QString::number(id);
            // Every parsed pair goes into the new section Service_<id>.
            for (const auto& [key, value] : ParseImportText(text))
                ini->WriteString(section, key, value);
            ids << id;
            LogMain(QStringLiteral("Импортирован: ") + path, true, false);
        }
        // The file is written once, after all imports, and the restart notice appears only when at
        // least one service was imported.
        if (!ids.isEmpty()) {
            ini->UpdateFile();
            LogMain(
                T(QStringLiteral("Требуется перезапуск программы после импорта новых сервисов.")),
                true, true);
        }
    } catch (const std::exception& e) {
        ErrorLog(kExportPrefix + ExceptionText(e));
    }
    return ids;
}

void OpenServiceProperties(TService* service, const QString& page) {
    try {
        if (!service) return;
        ShowServiceProperties(service, page);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("cmdSConfigClick: ") + ExceptionText(e));
    }
}

// ---- The grid's model as the page shows it ----

QVariant TServicesGridModel::data(const QModelIndex& index, int role) const {
    // Only icons are added here; every other role comes from the base model. StateRole 1 puts the
    // running icon in the state column and the data icon in the data column. StateRole 2 puts the
    // auto-start icon in the state column. Any other state shows no icon.
    if (role != Qt::DecorationRole) return TServicesModel::data(index, role);
    const int state = TServicesModel::data(index, StateRole).toInt();
    if (index.column() == ColState) {
        if (state == 1) return RunningIcon();
        if (state == 2) return AutoStartIcon();
    } else if (index.column() == ColData && state == 1) {
        return DataIcon();
    }
    return {};
}

QIcon TServicesGridModel::RunningIcon() {
    // A function-local static, so the icon is painted once, on first use, and shared from then on.
    static const QIcon icon = PaintedIcon([](QPainter& p) {
        p.setPen(QPen(QColor(0x1b, 0x7a, 0x2e), 1));
        p.setBrush(QColor(0x36, 0xc0, 0x4f));
        const QPointF tri[] = {{4, 2.5}, {13.5, 8}, {4, 13.5}};
        p.drawPolygon(tri, 3);
    });
    return icon;
}

QIcon TServicesGridModel::AutoStartIcon() {
    static const QIcon icon = PaintedIcon([](QPainter& p) {
        p.setPen(QPen(QColor(0x8a, 0x1c, 0x1c), 1));
        p.setBrush(QColor(0xd9, 0x48, 0x3b));
        p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.5, 1.5);
    });
    return icon;
}

QIcon TServicesGridModel::DataIcon() {
    static const QIcon icon = PaintedIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2a, 0x7f, 0xd4));
        p.drawRect(QRectF(2, 9, 3, 5));
        p.drawRect(QRectF(6.5, 5, 3, 9));
        p.drawRect(QRectF(11, 2, 3, 12));
    });
    return icon;
}

// ---- The page ----

TfrmServicesPage::TfrmServicesPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsServices"));
    m_model = new TServicesGridModel(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("sg"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setWordWrap(false);
    m_grid->setShowGrid(true);
    m_grid->setAlternatingRowColors(false);
    m_grid->verticalHeader()->hide();
    m_grid->setIconSize(QSize(16, 16));
    QHeaderView* header = m_grid->horizontalHeader();
    header->setHighlightSections(false);
    // The name column can be resized by the user. The three icon columns stay fixed at 24 pixels,
    // and the last column takes the remaining width.
    header->setSectionResizeMode(TServicesModel::ColName, QHeaderView::Interactive);
    for (int c : {TServicesModel::ColState, TServicesModel::ColData, TServicesModel::ColN}) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        m_grid->setColumnWidth(c, 24);
    }
    header->setStretchLastSection(true);
    m_grid->setColumnWidth(TServicesModel::ColName, 180);
    // Rows are moved by dragging one onto another.
    m_grid->setDragEnabled(true);
    m_grid->setAcceptDrops(true);
    m_grid->viewport()->setAcceptDrops(true);
    m_grid->setDropIndicatorShown(true);
    // Overwrite mode makes a drop land on a row, not in the gap between two rows.
    m_grid->setDragDropOverwriteMode(true);
    m_grid->setDragDropMode(QAbstractItemView::InternalMove);
    m_grid->setDefaultDropAction(Qt::MoveAction);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);

    // The buttons scroll in a low window instead of holding it tall.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pnlServiceButtons"));
    scroll->setFrameShape(QFrame::NoFrame);
    // No horizontal bar; Retranslate sets the width the buttons need instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* column = new QWidget(scroll);
    auto* buttons = new QVBoxLayout(column);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(3);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(m_grid, 1);
    layout->addWidget(scroll);

    // Captures the button layout by reference, so it is used only inside this constructor.
    auto add = [&](QPushButton* b) {
        buttons->addWidget(b);
        return b;
    };
    m_btnStart = add(MakeButton("cmdStart", "Запустить сервис"));
    m_btnStop = add(MakeButton("cmdStop", "Остановить сервис"));
    m_btnAutoStart = add(MakeButton("cmdAutoStart", "Автоматически запускать сервис", true));
    buttons->addSpacing(8);
    m_btnAdd = add(MakeButton("cmdSrvAdd", "Добавить сервис"));
    m_btnDelete = add(MakeButton("cmdSrvDelete", "Удалить сервис"));
    m_btnProperties = add(MakeButton("cmdSConfig", "Свойства сервиса"));
    buttons->addSpacing(8);
    m_btnFloat = add(MakeButton("cmdFly", "Плавающее окно"));
    m_btnFloat->setEnabled(false); // the floating window is not built yet
    m_btnExport = add(MakeButton("cmdSrvExport", "Экспорт"));
    m_btnImport = add(MakeButton("cmdSrvImport", "Импорт"));
    buttons->addStretch(1);
    scroll->setWidget(column);
    m_buttonScroll = scroll;

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("pmServices"));
    // Actions start with empty text; Retranslate fills it from the stored Russian source.
    auto popupAction = [&](const char* name, const char* text) {
        QAction* a = m_popup->addAction(QString());
        a->setObjectName(QLatin1String(name));
        m_texts.append({a, QString::fromUtf8(text)});
        return a;
    };
    m_popStart = popupAction("pmStart", "&Старт");
    m_popStop = popupAction("pmStop", "С&топ");
    m_popAutoStart = popupAction("pmAutoStart", "Автостарт");
    // Checkable so it can mirror the current service's AutoStart, as the button does.
    m_popAutoStart->setCheckable(true);
    m_popup->addSeparator();
    m_popProperties = popupAction("pmProperties", "C&войства");

    connect(m_btnStart, &QPushButton::clicked, this, &TfrmServicesPage::StartCurrent);
    connect(m_btnStop, &QPushButton::clicked, this, &TfrmServicesPage::StopCurrent);
    // clicked(bool) passes the button's new check state as SetAutoStart's "on"; the action's
    // triggered(bool) does the same.
    connect(m_btnAutoStart, &QPushButton::clicked, this, &TfrmServicesPage::SetAutoStart);
    connect(m_btnAdd, &QPushButton::clicked, this, &TfrmServicesPage::AddService);
    connect(m_btnDelete, &QPushButton::clicked, this, &TfrmServicesPage::DeleteCurrent);
    connect(m_btnProperties, &QPushButton::clicked, this, &TfrmServicesPage::PropertiesCurrent);
    connect(m_btnExport, &QPushButton::clicked, this, &TfrmServicesPage::ExportCurrent);
    connect(m_btnImport, &QPushButton::clicked, this, &TfrmServicesPage::ImportDialog);
    connect(m_popStart, &QAction::triggered, this, &TfrmServicesPage::StartCurrent);
    connect(m_popStop, &QAction::triggered, this, &TfrmServicesPage::StopCurrent);
    connect(m_popAutoStart, &QAction::triggered, this, &TfrmServicesPage::SetAutoStart);
    connect(m_popProperties, &QAction::triggered, this, &TfrmServicesPage::PropertiesCurrent);

    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // Only a double-click on a row that has a service opens its properties.
        if (m_model->ServiceAt(index.row())) PropertiesCurrent();
    });
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OpenPopup(m_grid->rowAt(pos.y()), pos); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { RefreshButtons(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { RefreshButtons(); });

    // Texts are set before anything is measured, and the buttons are refreshed last, once every
    // widget exists.
    Retranslate();
    ApplyFont();
    RefreshButtons();
}

// Created without a parent; adding it to the layout reparents it. Its text comes from m_texts in
// Retranslate.
QPushButton* TfrmServicesPage::MakeButton(const char* name, const char* text, bool checkable) {
    auto* b = new QPushButton;
    b->setObjectName(QLatin1String(name));
    b->setCheckable(checkable);
    m_texts.append({b, QString::fromUtf8(text)});
    return b;
}

void TfrmServicesPage::Retranslate() {
    for (const auto& [object, russian] : m_texts) {
        const QString text = T(russian);
        if (auto* b = qobject_cast<QPushButton*>(object)) {
            b->setText(text);
            // With ConfHint set, the tooltip is the translated text without its "&" mnemonic
            // markers. Without ConfHint, the tooltip is left as it was.
            if (Kx().ConfHint) b->setToolTip(QString(text).remove(QLatin1Char('&')));
        } else if (auto* a = qobject_cast<QAction*>(object)) {
            a->setText(text);
        }
    }
    m_model->HeadersChanged();
    // As wide as the widest button, and room for a scroll bar.
    if (m_buttonScroll && m_buttonScroll->widget())
        m_buttonScroll->setMinimumWidth(m_buttonScroll->widget()->sizeHint().width() +
                                        m_buttonScroll->verticalScrollBar()->sizeHint().width());
}

void TfrmServicesPage::ApplyFont() {
    // The row height is the font height plus 4, with 18 as the default when the font is small. For
    // a height of 13, h is 17: minimum 17, default 18. For a height of 20, h is 24: minimum 18,
    // default 24.
    const int h = QFontMetrics(m_grid->font()).height() + 4;
    m_grid->verticalHeader()->setMinimumSectionSize(qMin(h, 18));
    m_grid->verticalHeader()->setDefaultSectionSize(qMax(h, 18));
}

TService* TfrmServicesPage::Current() const {
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? m_model->ServiceAt(current.row()) : nullptr;
}

int TfrmServicesPage::CurrentRow() const {
    // The 1-based grid row of the current service, or 0 when there is none.
    return Current() ? m_grid->currentIndex().row() + 1 : 0;
}

void TfrmServicesPage::SelectRow(int gridRow) {
    // Converts the 1-based grid row to a model row. Rows out of range are ignored, which makes
    // SelectRow(0) do nothing.
    const int row = gridRow - 1;
    if (row < 0 || row >= m_model->rowCount()) return;
    m_grid->setCurrentIndex(m_model->index(row, 0));
    m_grid->selectRow(row);
    RefreshButtons();
}

void TfrmServicesPage::RefreshButtons() {
    const TService* s = Current();
    const bool running = TService::IsRunning(s);
    const bool ready = TServicesModel::Ready();
    m_btnStart->setEnabled(s && !running);
    m_btnStop->setEnabled(s && running);
    m_btnAutoStart->setEnabled(s != nullptr);
    {
        // Blocks toggled while the check state is synced, so no handler runs for a change the user
        // did not make.
        const QSignalBlocker block(m_btnAutoStart);
        m_btnAutoStart->setChecked(s && s->AutoStart);
    }
    m_btnAdd->setEnabled(ready);
    m_btnDelete->setEnabled(s != nullptr);
    m_btnProperties->setEnabled(s != nullptr);
    m_btnExport->setEnabled(s != nullptr);
    m_btnImport->setEnabled(Kx().Ini != nullptr);
    m_popStart->setEnabled(s && !running);
    m_popStop->setEnabled(s && running);
    m_popAutoStart->setEnabled(s != nullptr);
    // setChecked on an action emits toggled, not triggered, so this does not call SetAutoStart.
    m_popAutoStart->setChecked(s && s->AutoStart);
    m_popProperties->setEnabled(s != nullptr);
}

void TfrmServicesPage::OpenPopup(int row, const QPoint& viewportPos) {
    if (!m_model->ServiceAt(row)) return;
    // SelectRow counts from 1, the view's row from 0.
    SelectRow(row + 1);
    m_popup->popup(m_grid->viewport()->mapToGlobal(viewportPos));
}

void TfrmServicesPage::StartCurrent() {
    try {
        TService* s = Current();
        if (!s || s->IsRunning()) return;
        s->Start(TStartSource::FromCode(3));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("cmdStartClick: ") + ExceptionText(e));
    }
    RefreshButtons();
}

void TfrmServicesPage::StopCurrent() {
    try {
        TService* s = Current();
        if (!s || !s->IsRunning()) return;
        // The question is asked only when ConfStopService is set; otherwise the service stops at
        // once.
        if (Kx().ConfStopService &&
            MessageDlg2(T(QStringLiteral("Вы действительно хотите остановить сервис")) +
                            QStringLiteral(" ") + s->Name + QStringLiteral("?"),
                        TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
            return;
        // The question let events run: the service may be gone.
        TKxServices* services = Kx().Services;
        if (!services || !services->ServiceList().contains(s)) return;
        s->Stop();
        // Cleared after each stop, here and in SetAutoStart.
        s->ReserveUsers = 0;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("cmdStopClick: ") + ExceptionText(e));
    }
    RefreshButtons();
}

// "on" is the check state the button or action has just taken.
void TfrmServicesPage::SetAutoStart(bool on) {
    try {
        TService* s = Current();
        if (!s) {
            RefreshButtons();
            return;
        }
        // The same ConfStopService setting decides whether this question is asked.
        if (Kx().ConfStopService &&
            MessageDlg2(
                T(QStringLiteral("Вы действительно хотите изменить статус автозапуска сервиса")) +
                    QStringLiteral(" ") + s->Name + QStringLiteral("?"),
                TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) {
            RefreshButtons(); // the button shows AutoStart again
            return;
        }
        TKxServices* services = Kx().Services;
        if (!services || !services->ServiceList().contains(s)) {
            RefreshButtons();
            return;
        }
        // This path returns without RefreshButtons, so the button stays unchecked while the popup
        // action keeps its old state until the next refresh.
        if (!s->FreeFormOnClose) {
            // A service that keeps its window does not take the switch.
            const QSignalBlocker block(m_btnAutoStart);
            m_btnAutoStart->setChecked(false);
            return;
        }
        s->AutoStart = on;
        // The open property window shows the new state.
        if (s->Form)
            for (const TServiceProp& p : s->Props())
                if (p.Control && p.Name == QLatin1String("autostart")) p.Control->SetChecked(on);
        // Turning auto-start on starts a stopped service. Turning it off asks separately, whatever
        // ConfStopService says, before stopping a running one.
        if (on && s->IsStopped()) {
            s->Start(TStartSource::FromCode(5));
        } else if (!on && s->IsRunning()) {
            if (MessageDlg2(T(QStringLiteral("Остановить сервис?")), TMsgDlgType::Confirmation,
                            mbYes | mbNo) == mrYes &&
                services->ServiceList().contains(s)) {
                s->Stop();
                s->ReserveUsers = 0;
            }
        }
        // The setting is saved and the row repainted only while the service still exists. GridRow
        // counts from 1, hence the minus one.
        if (services->ServiceList().contains(s)) {
            if (TKXIniFile* ini = Ini())
                ini->WriteBool(s->Section, QStringLiteral("AutoStart"), on);
            m_model->RowChanged(s->GridRow - 1);
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("cmdAutoStart ") + ExceptionText(e));
    }
    RefreshButtons();
}

void TfrmServicesPage::AddService() {
    ShowAddServiceDialog(window());
    RefreshButtons();
}

void TfrmServicesPage::DeleteCurrent() {
    try {
        TService* s = Current();
        TKxServices* services = Kx().Services;
        if (!s || !services) return;
        // The row number is taken before the deletion. After the reset the same number is
        // selected, or the new last row: deleting row 5 of 5 selects row 4. Deleting the only
        // service gives 0, and nothing is selected.
        const int row = CurrentRow();
        if (services->DeleteService(s)) {
            m_model->Reset();
            SelectRow(qMin(row, static_cast<int>(services->ServiceList().size())));
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Service.Delete: ") + ExceptionText(e));
    }
    RefreshButtons();
}

void TfrmServicesPage::PropertiesCurrent() {
    TService* s = Current();
    if (!s) return;
    OpenServiceProperties(s, QString());
    // Emitted after the property window has been asked for, with the same service.
    Q_EMIT propertiesOpened(s);
}

QString TfrmServicesPage::ExportCurrent() {
    return ExportService(Current());
}

void TfrmServicesPage::ImportDialog() {
    try {
        TKXIniFile* ini = Ini();
        if (!ini) return;
        // The folder of the last import is remembered. When it is missing or no longer a folder,
        // ProgramDir is used.
        QString folder = ini->ReadString(QStringLiteral("Main"), QStringLiteral("ImportSrv"), {});
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = Kx().ProgramDir;
        const QStringList files = QFileDialog::getOpenFileNames(
            window(), T(QStringLiteral("Импорт")), folder, QStringLiteral("INI (*.ini)"));
        if (files.isEmpty()) return;
        // The folder is saved before importing, so it is kept even if the import fails.
        ini->WriteString(QStringLiteral("Main"), QStringLiteral("ImportSrv"),
                         QFileInfo(files.first()).absolutePath());
        ImportServiceFiles(files);
    } catch (const std::exception& e) {
        ErrorLog(kExportPrefix + ExceptionText(e));
    }
}

// ---- IServicesView: the grid's half ----

void TfrmServicesPage::RepaintRow(int gridRow) {
    // The view counts rows from 1, the model from 0.
    m_model->RowChanged(gridRow - 1);
}

void TfrmServicesPage::RepaintCell(int gridRow, int column) {
    m_model->CellChanged(gridRow - 1, column);
}

void TfrmServicesPage::RowCountChanged() {
    // The current row number survives the reset. SelectRow ignores it if the shorter list no
    // longer has that row.
    const int row = CurrentRow();
    m_model->Reset();
    if (row > 0) SelectRow(row);
}

void TfrmServicesPage::Repaint() {
    m_model->AllChanged();
}

void TfrmServicesPage::ShowProperties(TService* service, const QString& page) {
    OpenServiceProperties(service, page);
}

} // namespace kx
