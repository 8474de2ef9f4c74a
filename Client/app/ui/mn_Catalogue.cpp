/*
 * Offers the catalogue instruments the portfolio lacks and adds the checked ones. CatalogueOffer
 * walks the catalogue, skips names held by a live symbol and trims each text to its length. The
 * dialog lists these items with check boxes. AddChecked appends each checked item to the symbol
 * table and writes its names into the GALVORIN, SIGNAL and CMC synonyms. All of this runs inside a
 * TKxNetRestart::Batch, so a running internet source restarts at most once when the batch ends.
 * Open keeps a single dialog through a guarded pointer, and the dialog deletes itself when
 * finished.
 */
#include "mn_Catalogue.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Select.h"
#include "mn_Translator.h"
#include "sr_Registry.h"
#include "sr_Service.h"
#include "ws_Catalogue.h"
#include "ws_MemTable.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kx {

// ---- TKxNetRestart ----

int TKxNetRestart::s_depth = 0;
// Together with s_depth, this is shared by every batch: how many batches are open, and whether a
// restart was requested inside them.
bool TKxNetRestart::s_pending = false;

void TKxNetRestart::Request() {
    // Inside a batch, only the request is remembered.
    if (s_depth > 0) {
        s_pending = true;
        return;
    }
    RestartNow();
}

TKxNetRestart::Batch::~Batch() {
    // Only the end of the outermost batch restarts, and only when a request arrived. Example: two
    // nested batches with three requests give one restart when the outer batch closes.
    if (--s_depth > 0 || !s_pending) return;
    s_pending = false;
    RestartNow();
}

void TKxNetRestart::RestartNow() {
    try {
        TKxServices* services = Kx().Services;
        TService* net = services ? services->NetClient : nullptr;
        // Nothing happens when there is no registry or net client, when the client is not running,
        // or when the program is closing.
        if (!net || !net->IsRunning() || Kx().Closing) return;
        net->Stop();
        net->Start(TStartSource::FromCode(4));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("NewSymbolRestart: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("NewSymbolRestart: unknown exception"));
    }
}

// ---- The offer ----

QList<TCatalogueItem> CatalogueOffer(const TKxPortfolio* portfolio, int language) {
    QList<TCatalogueItem> items;
    // Catalogue indexes run from 1 to kCatalogueCount, and entries that are missing are skipped.
    for (int i = 1; i <= kCatalogueCount; ++i) {
        const TCatalogueEntry* e = CatalogueEntry(i);
        if (!e) continue;
        const QString name = QString::fromUtf8(e->Name);
        bool held = false;
        if (portfolio) {
            for (const TSymbolBasic* s : portfolio->SymbolList()) {
                // An entry counts as held only when its name exactly equals the UpperName of a
                // non-deleted symbol.
                if (s && !s->Deleted && s->UpperName == name) {
                    held = true;
                    break;
                }
            }
        }
        if (held) continue;
        TCatalogueItem item;
        // Texts are cut to 40 and 250 characters. The Signal name is the name plus " A0-FX", cut
        // to 40 as well.
        item.Name = name.left(40);
        item.Description = CatalogueDescription(i, language).left(250);
        item.Round = e->Round;
        item.GalvorinName = QString::fromUtf8(e->GalvorinName).left(40);
        item.SignalName = (name + QStringLiteral(" A0-FX")).left(40);
        items.append(item);
    }
    return items;
}

QString CatalogueItemText(const TCatalogueItem& item) {
    // The name is padded to seven characters but not cut. Example: "ABC" becomes "ABC" plus four
    // blanks, then the separating blank.
    return item.Name.leftJustified(7) + QLatin1Char(' ') + item.Description;
}

// ---- TfrmCatalogue ----

QPointer<TfrmCatalogue> TfrmCatalogue::s_current;

TfrmCatalogue::TfrmCatalogue(TKxPortfolio* portfolio, QWidget* parent)
    : QDialog(parent), m_portfolio(portfolio) {
    setObjectName(QStringLiteral("frmCatalogue"));
    // With deletion on close and on finished, s_current becomes null once the dialog is gone, and
    // the next Open builds a fresh list.
    setAttribute(Qt::WA_DeleteOnClose);
    // Closed by any button: the next opening builds a fresh list.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    setFont(QFont(Kx().MainFont, Kx().MainFontSize));
    m_pages = new QTabWidget(this);
    m_list = new QListWidget;
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_help = new QPlainTextEdit;
    m_help->setReadOnly(true);
    m_pages->addTab(m_list, QStringLiteral("Galvorin"));
    m_pages->addTab(m_help, QString());
    m_menu = new QMenu(this);
    m_add = new QPushButton(this);
    m_add->setDefault(true);
    m_cancel = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_add);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, [this] { AddChecked(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_menu->popup(m_list->viewport()->mapToGlobal(p)); });
    // An open dialog follows language changes.
    connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
    resize(520, 460);
    Retranslate();
    Fill();
}

void TfrmCatalogue::Retranslate() {
    setWindowTitle(T(QStringLiteral("Добавление символов в портфель")));
    m_pages->setTabText(1, T(QStringLiteral("Справка")));
    m_add->setText(T(QStringLiteral("&Добавить")));
    m_cancel->setText(T(QStringLiteral("Отме&на")));
    const QStringList help = {
        QString(),
        T(QStringLiteral("Выбор всех символов или отмена выбора доступны через контекстное меню.")),
        QString(),
        T(QStringLiteral("Символы в синоним Signal добавляются с окончанием A0-FX, т.е. как "
                         "инструменты Forex.")),
        QString(),
        T(QStringLiteral("Для индексов и прочих инструментов синоним необходимо изменить в "
                         "соответствии с тем именем, которое он имеет в Вашем портфеле "
                         "GlobalServer или MetaStock.")),
    };
    m_help->setPlainText(help.join(QLatin1Char('\n')));
    // The select menu is rebuilt on each Retranslate. Its callback returns each item's Galvorin
    // name in list order.
    FillSelectMenu(m_menu, m_list, false, [this] {
        QStringList names;
        for (const TCatalogueItem& item : m_items) names.append(item.GalvorinName);
        return names;
    });
}

void TfrmCatalogue::Fill() {
    try {
        m_list->clear();
        // m_items and the rows are rebuilt together, so row i is item i, which AddChecked relies
        // on.
        m_items = CatalogueOffer(m_portfolio, Kx().Language);
        for (const TCatalogueItem& item : m_items) {
            auto* row = new QListWidgetItem(CatalogueItemText(item), m_list);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(Qt::Unchecked);
        }
        if (m_list->count() > 0) m_list->setCurrentRow(0);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmCatalogue.Fill: ") + ExceptionText(e));
    }
}

int TfrmCatalogue::ItemCount() const {
    return m_list->count();
}

void TfrmCatalogue::SetChecked(int row, bool checked) {
    if (QListWidgetItem* item = m_list->item(row))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TfrmCatalogue::SetSynonymValue(const QString& synonym, const QString& value) {
    TKxMemTable& yt = m_portfolio->SynonymTable();
    // The synonym row is found by name, case-insensitively; a missing synonym returns false with
    // no change. A refused post cancels the edit and throws, which stops the items still waiting
    // in AddChecked.
    if (!yt.Locate(QStringLiteral("Name"), synonym, Qt::CaseInsensitive)) return false;
    yt.SetValue(QStringLiteral("Value"), value);
    if (!yt.Post()) {
        yt.Cancel();
        throw TKxException(QStringLiteral("the link of ") + value + QStringLiteral(" in ") +
                           synonym + QStringLiteral(" was refused"));
    }
    return true;
}

void TfrmCatalogue::AddOne(const TCatalogueItem& item) {
    // When a live symbol already has this name, the user is asked: No skips the item and Yes adds
    // a second row.
    for (const TSymbolBasic* s : m_portfolio->SymbolList()) {
        if (!s || s->Deleted || s->UpperName != item.Name) continue;
        QString text = T(QStringLiteral("Символ %s уже есть в портфеле. Добавить его повторно?"));
        text.replace(QStringLiteral("%s"), item.Name);
        if (MessageDlg2(text, TMsgDlgType::Confirmation, mbYes | mbNo) != mrYes) return;
        break;
    }
    TKxMemTable& st = m_portfolio->SymbolTable();
    if (!st.Append()) throw TKxException(QStringLiteral("cannot append a symbol row"));
    st.SetValue(QStringLiteral("Name"), item.Name);
    st.SetValue(QStringLiteral("Comment"), item.Description);
    st.SetValue(QStringLiteral("Round"), item.Round);
    if (!st.Post()) {
        st.Cancel();
        throw TKxException(QStringLiteral("the symbol ") + item.Name +
                           QStringLiteral(" was refused"));
    }
    // Pending events are processed after the symbol row posts and before its synonyms are written.
    QCoreApplication::processEvents();
    // An empty Galvorin or Signal name falls back to the item name, with " A0-FX" added for
    // SIGNAL. CMC always gets the plain name.
    SetSynonymValue(QStringLiteral("GALVORIN"),
                    item.GalvorinName.isEmpty() ? item.Name : item.GalvorinName);
    SetSynonymValue(QStringLiteral("SIGNAL"), item.SignalName.isEmpty()
                                                  ? item.Name + QStringLiteral(" A0-FX")
                                                  : item.SignalName);
    SetSynonymValue(QStringLiteral("CMC"), item.Name);
}

void TfrmCatalogue::AddChecked() {
    // processEvents in AddOne can deliver a second click while items are being added, and this
    // flag ignores it.
    if (m_adding) return;
    m_adding = true;
    {
        // New symbols restart the internet source once, after the last one.
        TKxNetRestart::Batch batch;
        try {
            if (!m_portfolio) throw TKxException(QStringLiteral("no portfolio"));
            // The checked rows are collected from a copy before any item is added, so the set is
            // fixed before prompts or event processing.
            const QList<TCatalogueItem> items = m_items;
            QList<int> rows;
            for (int i = 0; i < m_list->count() && i < items.size(); ++i)
                if (m_list->item(i)->checkState() == Qt::Checked) rows.append(i);
            // A throw stops the remaining items, while the symbols already added stay.
            for (int i : rows) AddOne(items[i]);
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("Main.Portfolio ") + ExceptionText(e));
        } catch (...) {
            ErrorLog(QStringLiteral("Main.Portfolio unknown exception"));
        }
        if (m_portfolio) {
            // Refresh: the synonym column follows the current symbol again.
            m_portfolio->RefillSynonymValues();
        }
    }
    // The batch has closed at the brace above, so any requested restart has already run by this
    // point.
    m_adding = false;
    // The dialog closes even after an error, and finished then deletes it.
    accept();
}

TfrmCatalogue* TfrmCatalogue::Open(TKxPortfolio* portfolio, QWidget* parent) {
    try {
        // An existing dialog is raised and returned instead of opening a second one.
        if (s_current) {
            s_current->show();
            s_current->raise();
            s_current->activateWindow();
            return s_current;
        }
        auto* dlg = new TfrmCatalogue(portfolio, parent);
        // With nothing to offer, the dialog is deleted at once and the user is told; s_current
        // stays unset.
        if (dlg->ItemCount() == 0) {
            delete dlg;
            MessageDlg2(T(QStringLiteral("Все символы уже добавлены в ваш портфель.")),
                        TMsgDlgType::Information, mbOK);
            return nullptr;
        }
        s_current = dlg;
        dlg->setModal(false);
        dlg->show();
        return dlg;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Portfolio ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("Main.Portfolio unknown exception"));
    }
    // This is the result after a logged exception.
    return nullptr;
}

} // namespace kx
