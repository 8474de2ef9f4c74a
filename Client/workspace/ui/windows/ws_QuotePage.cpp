/*
 * Runs the main window's quote page: a TQuoteGrid that fills the page, with a checkable bold item
 * added to its pop-up menu below the grid's own commands. LoadSettings fills the grid's symbol
 * list from the settings file and takes its column widths and font from the layout file.
 * SaveSettings writes the list and the widths back. The column and font commands run the grid's
 * dialogs, then store what the grid does not keep itself: the widths of hidden columns and the
 * bold switch. Each programmatic change to the bold item is made with its signals blocked, so only
 * a user's toggle writes the setting.
 */
#include "ws_QuotePage.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_QuoteGrid.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace kx {

namespace {

const QString kListSection = QStringLiteral("QGrid");
const QString kSortSection = QStringLiteral("QGridSort");
const QString kBoldSection = QStringLiteral("qGrid");
const QString kHidedSection = QStringLiteral("qGridLC");
const QString kLayoutSection = QStringLiteral("frmMain");
const QString kFontPrefix = QStringLiteral("fdlg");

// For example, column 3 gives the key "qGrid_ColWidth3".
QString ColumnKey(int i) {
    return QStringLiteral("qGrid_ColWidth") + QString::number(i);
}

QString LayoutPath() {
    return Kx().ProgramDir + QLatin1String(kLayoutFile);
}

// Writes the list in its order to a section: Count, then "0" ...
void WriteIds(TKXIniFile& ini, const QString& section, const QList<TSymbolBasic*>& list) {
    // Erasing first removes the keys of a longer earlier list: writing 3 symbols over a kept list
    // of 5 leaves no stale "3" and "4".
    ini.EraseSection(section);
    for (int i = 0; i < list.size(); ++i)
        ini.WriteInteger(section, QString::number(i), list[i]->ID);
    ini.WriteInteger(section, QStringLiteral("Count"), list.size());
}

} // namespace

TfrmQuotePage::TfrmQuotePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmQuotePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new TQuoteGrid(qgkQuotePage, this);
    m_grid->setObjectName(QStringLiteral("qGrid"));
    m_grid->Header()->setFont(QuoteHeaderFont());
    layout->addWidget(m_grid);
    connect(m_grid->SymbolsAction(), &QAction::triggered, this, [this] { mnuSymbolsClick(); });
    connect(m_grid->ColumnsAction(), &QAction::triggered, this, [this] { mnuColumnSelectClick(); });
    connect(m_grid->FontAction(), &QAction::triggered, this, [this] { mnuFontClick(); });
    // Added after the grid's items, so it sits below the separator the grid puts in.
    m_mnuBold = m_grid->PopupMenu()->addAction(QString());
    m_mnuBold->setCheckable(true);
    // Only a user's toggle reaches this handler, because every programmatic setChecked in this
    // class runs with the item's signals blocked.
    connect(m_mnuBold, &QAction::toggled, this, [this](bool on) {
        KxGuard(QStringLiteral("TfrmQuotePage.mnuBoldClick: "), [&] {
            SetBold(on);
            if (Kx().Ini) Kx().Ini->WriteBool(kBoldSection, QStringLiteral("Bold"), on);
        });
    });
    connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
    // Runs last, once the bold item exists, because Retranslate sets its text.
    Retranslate();
}

TfrmQuotePage::~TfrmQuotePage() = default;

QMenu* TfrmQuotePage::PopupMenu() const {
    return m_grid->PopupMenu();
}

void TfrmQuotePage::Retranslate() {
    m_mnuBold->setText(T(QStringLiteral("&Жирный шрифт")));
    m_grid->Retranslate();
}

bool TfrmQuotePage::Bold() const {
    return m_grid->QuoteFont().bold;
}

void TfrmQuotePage::SetBold(bool bold) {
    TKxFont f = m_grid->QuoteFont();
    f.bold = bold;
    m_grid->SetQuoteFont(f);
    // Blocked so that syncing the check mark does not re-enter the toggled handler and write the
    // setting again.
    const QSignalBlocker block(m_mnuBold);
    m_mnuBold->setChecked(bold);
}

void TfrmQuotePage::LoadSettings() {
    KxGuard(QStringLiteral("InitInterface.1: "), [&] {
        TKXIniFile* ini = Kx().Ini.get();
        QList<TSymbolBasic*> list;
        if (ini) {
            const qint64 count = ini->ReadInteger(kListSection, QStringLiteral("Count"), 0);
            // The 100000 cap bounds the loop when Count is corrupt or huge, and ID 0 is read for a
            // missing key. Unknown, deleted and repeated IDs are skipped, so IDs 5, 7, 5 give a
            // list of two symbols.
            for (qint64 i = 0; i < count && i < 100000; ++i) {
                TSymbolBasic* s =
                    GetSymbolByID(int(ini->ReadInteger(kListSection, QString::number(i), 0)));
                if (s && !s->Deleted && !list.contains(s)) list.append(s);
            }
            IDOrder(
                list, [](const TSymbolBasic* s) { return s->ID; }, *ini, kSortSection);
        }
        // Without a settings file the grid gets an empty list.
        m_grid->Model()->SetSymbols(list);
    });
    KxGuard(QStringLiteral("Main.Show "), [&] {
        TKXIniFile layout(LayoutPath());
        TQuoteColumns c = m_grid->Columns();
        // A missing key keeps the grid's current width, and stored values are clamped to 0..10000.
        for (int i = 0; i < QuoteColumnCount; ++i)
            c.Widths[i] = qint32(std::clamp<qint64>(
                layout.ReadInteger(kLayoutSection, ColumnKey(i), c.Widths[i]), 0, 10000));
        m_grid->SetColumns(c);
        TKxFont f = m_grid->QuoteFont();
        ReadFontFromIni(layout, kLayoutSection, kFontPrefix, f);
        // The bold switch in the settings overrides the bold value read with the layout font.
        if (Kx().Ini) f.bold = Kx().Ini->ReadBool(kBoldSection, QStringLiteral("Bold"), f.bold);
        m_grid->SetQuoteFont(f);
        const QSignalBlocker block(m_mnuBold);
        m_mnuBold->setChecked(f.bold);
    });
}

void TfrmQuotePage::SaveSettings() {
    KxGuard(QStringLiteral("MCSS: "), [&] {
        if (TKXIniFile* ini = Kx().Ini.get()) {
            const QList<TSymbolBasic*>& list = m_grid->Model()->Symbols();
            // Both sections get the same IDs, in the grid's current order.
            WriteIds(*ini, kListSection, list);
            WriteIds(*ini, kSortSection, list);
            ini->UpdateFile();
        }
        // The layout file is written even when there is no settings file.
        TKXIniFile layout(LayoutPath());
        const TQuoteColumns& c = m_grid->Columns();
        for (int i = 0; i < QuoteColumnCount; ++i)
            layout.WriteInteger(kLayoutSection, ColumnKey(i), c.Widths[i]);
        layout.UpdateFile();
    });
}

void TfrmQuotePage::mnuSymbolsClick() {
    KxGuard(QStringLiteral("TfrmQuotePage.mnuSymbolsClick: "),
            [&] { m_grid->ChooseSymbols(this); });
}

void TfrmQuotePage::mnuColumnSelectClick() {
    KxGuard(QStringLiteral("QGridColumnSelect: "), [&] {
        std::array<bool, QuoteDataColumns> shown{};
        if (!m_grid->ChooseColumns(this, shown)) return;
        TKXIniFile* ini = Kx().Ini.get();
        TQuoteColumns c = m_grid->Columns();
        // The hidden widths live in the settings, not in the grid.
        for (int i = 0; i < QuoteDataColumns; ++i)
            c.Hided[i] =
                ini ? qint32(std::clamp<qint64>(ini->ReadInteger(kHidedSection, QString::number(i),
                                                                 QuoteShowDefaultWidth),
                                                0, 10000))
                    : QuoteShowDefaultWidth;
        // Kept so that, after ApplyChecks, the code can tell which hidden widths must be written.
        const TQuoteColumns before = c;
        c.ApplyChecks(shown);
        if (ini) {
            // A column's kept width is written when it changed or when the column was just hidden,
            // so a newly hidden column has its width on record.
            for (int i = 0; i < QuoteDataColumns; ++i)
                if (c.Hided[i] != before.Hided[i] || (before.Widths[i] != 0 && c.Widths[i] == 0))
                    ini->WriteInteger(kHidedSection, QString::number(i), c.Hided[i]);
        }
        m_grid->SetColumns(c);
    });
}

void TfrmQuotePage::mnuFontClick() {
    KxGuard(QStringLiteral("TfrmQuotePage.mnuFontClick: "), [&] {
        TKxFont font;
        if (!m_grid->ChooseFont(this, &font)) return;
        // The bold switch is written along with the font, so the next LoadSettings, whose bold
        // setting overrides the font's, gives the same style.
        SaveFontToIni(kLayoutSection, kFontPrefix, font);
        const QSignalBlocker block(m_mnuBold);
        m_mnuBold->setChecked(font.bold);
        if (Kx().Ini) Kx().Ini->WriteBool(kBoldSection, QStringLiteral("Bold"), font.bold);
    });
}

} // namespace kx
