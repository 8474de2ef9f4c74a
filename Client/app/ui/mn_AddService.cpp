/*
 * Builds the modal dialog for adding a service to a TKxServices registry. The constructor
 * refreshes the registry's types and adds one list row per type in the same order. ShowType keeps
 * the description, the warning and the OK button in step with the current row. Confirm asks the
 * registry to add the chosen type, keeps the result for Added and accepts. ShowAddServiceDialog
 * runs the dialog on the stack against the context's registry.
 */
#include "mn_AddService.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "sr_Registry.h"
#include "ws_Utils.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace kx {

TfrmAddService::TfrmAddService(TKxServices* services, QWidget* parent)
    : QDialog(parent), m_services(services) {
    setObjectName(QStringLiteral("frmAddService"));
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("tsServices"));
    // The tab text is left empty here and set after the translator is available, further down.
    tabs->addTab(page, QString());

    m_listLabel = new QLabel(page);
    m_list = new QListWidget(page);
    m_list->setObjectName(QStringLiteral("lbServices"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_description = new QPlainTextEdit(page);
    m_description->setObjectName(QStringLiteral("mmDescription"));
    m_description->setReadOnly(true);
    m_warning = new QLabel(page);
    m_warning->setObjectName(QStringLiteral("lbWarning"));
    m_warning->setWordWrap(true);
    // The warning label is coloured dark red through its palette.
    QPalette pal = m_warning->palette();
    pal.setColor(QPalette::WindowText, QColor(0xb0, 0x10, 0x10));
    m_warning->setPalette(pal);

    auto* left = new QVBoxLayout;
    left->addWidget(m_listLabel);
    left->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addLayout(left, 2);
    row->addWidget(m_description, 3);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addLayout(row, 1);
    pageLayout->addWidget(m_warning);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addWidget(m_buttons);

    // The types are refreshed and retranslated before listing, so row i is type index i, which
    // ShowType and Confirm rely on. A failure is logged and leaves the list partly filled or
    // empty.
    try {
        if (m_services) {
            m_services->RefreshPresent();
            m_services->RetranslateTypes();
            for (const TmkService& entry : m_services->ServiceTypes())
                m_list->addItem(entry.Title);
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SrvAdd: ") + ExceptionText(e));
    }
    // These are connected after the rows are added; the first row is then selected explicitly
    // below.
    connect(m_list, &QListWidget::currentRowChanged, this, &TfrmAddService::ShowType);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &TfrmAddService::Confirm);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click confirms only while OK is enabled, so it cannot add a type that CanAdd
    // refused.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        if (OkButton()->isEnabled()) Confirm();
    });

    tabs->setTabText(0, T(QStringLiteral("Сервисы")));
    Retranslate();
    // An empty list still goes through ShowType(-1), which leaves OK disabled.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    else
        ShowType(-1);
    resize(620, 360);
}

QPushButton* TfrmAddService::OkButton() const {
    return m_buttons->button(QDialogButtonBox::Ok);
}

QPushButton* TfrmAddService::CancelButton() const {
    return m_buttons->button(QDialogButtonBox::Cancel);
}

void TfrmAddService::Retranslate() {
    setWindowTitle(T(QStringLiteral("Установка нового сервиса")));
    m_listLabel->setText(T(QStringLiteral("Тип сервиса:")));
    OkButton()->setText(T(QStringLiteral("OK")));
    CancelButton()->setText(T(QStringLiteral("Отмена")));
    // Re-shows the current type so its description follows the language.
    ShowType(m_list->currentRow());
}

void TfrmAddService::SelectType(int typeIndex) {
    m_list->setCurrentRow(typeIndex);
    ShowType(typeIndex);
}

// Titles are compared case-insensitively and the first match wins. Without a registry or a match,
// the result is -1.
int TfrmAddService::TypeIndexOf(const QString& title) const {
    if (!m_services) return -1;
    const QList<TmkService>& types = m_services->ServiceTypes();
    for (int i = 0; i < types.size(); ++i)
        if (types[i].Title.compare(title, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TfrmAddService::ShowType(int typeIndex) {
    try {
        // An out-of-range index, including -1 for no selection, clears both texts and disables OK.
        if (!m_services || typeIndex < 0 || typeIndex >= m_services->ServiceTypes().size()) {
            m_description->clear();
            m_warning->clear();
            OkButton()->setEnabled(false);
            return;
        }
        const TmkService& entry = m_services->ServiceTypes()[typeIndex];
        // Language 0 picks the Russian description and any other value picks Description. CR-LF
        // pairs become single newlines.
        QString text = Kx().Language == 0 ? entry.DescriptionRu : entry.Description;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_description->setPlainText(text);
        m_warning->setText(m_services->AddWarning(typeIndex));
        OkButton()->setEnabled(m_services->CanAdd(typeIndex));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SrvAdd: ") + ExceptionText(e));
    }
}

void TfrmAddService::Confirm() {
    const int index = m_list->currentRow();
    // CanAdd is checked again here, so a confirm for a type that cannot be added leaves the dialog
    // open and adds nothing.
    if (!m_services || !m_services->CanAdd(index)) return;
    m_added = m_services->AddService(index);
    accept();
}

TService* ShowAddServiceDialog(QWidget* parent) {
    try {
        TKxServices* services = Kx().Services;
        if (!services) return nullptr;
        // exec blocks until OK or Cancel. Added is null when Cancel closed the dialog.
        TfrmAddService dlg(services, parent);
        dlg.exec();
        return dlg.Added();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SrvAdd: ") + ExceptionText(e));
    }
    // This is also the result after a logged exception.
    return nullptr;
}

} // namespace kx
