// The catalogue dialog "Добавление символов в портфель": offers every
// catalogue instrument the portfolio does not hold (deleted symbols count
// as not held), and adds the checked ones through the portfolio tables with
// their names in the synonyms GALVORIN, SIGNAL and CMC. Only one dialog is
// open at a time.
//
// Also the restart of the internet source after new symbols: a batch (the
// catalogue's addition) restarts it once, at the batch's end.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kx {

class TKxPortfolio;
class TSymbolBasic;

// Restarts the internet source (stop, then start with source 4) when it
// is running. Inside a batch the restart waits for the outermost batch's end
// and then runs once when any was requested.
class TKxNetRestart {
public:
    static void Request();
    static bool InBatch() { return s_depth > 0; }

    class Batch {
    public:
        Batch() { ++s_depth; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

private:
    static void RestartNow();
    static int s_depth;
    static bool s_pending;
};

struct TCatalogueItem {
    QString Name;        // up to 40
    QString Description; // up to 250, in the current language
    int Round = 0;
    QString GalvorinName; // up to 40
    QString SignalName;   // up to 40
};

// The offered entries: catalogue order, those not named like a live symbol.
QList<TCatalogueItem> CatalogueOffer(const TKxPortfolio* portfolio, int language);
// The list text: Name padded to seven characters, a blank, Description.
QString CatalogueItemText(const TCatalogueItem& item);

class TfrmCatalogue : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCatalogue(TKxPortfolio* portfolio, QWidget* parent = nullptr);

    // The list again from the catalogue and the portfolio.
    void Fill();
    int ItemCount() const;
    const QList<TCatalogueItem>& Items() const { return m_items; }
    QListWidget* List() const { return m_list; }
    QMenu* PopupMenu() const { return m_menu; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPlainTextEdit* HelpText() const { return m_help; }
    void SetChecked(int row, bool checked);
    // "&Добавить": adds the checked items, then closes. A press while one
    // runs is ignored. Errors: "Main.Portfolio ".
    void AddChecked();
    void Retranslate();

    // Opens the one catalogue dialog (not modal); when nothing is left to
    // add, tells so and returns nil.
    static TfrmCatalogue* Open(TKxPortfolio* portfolio, QWidget* parent = nullptr);
    static TfrmCatalogue* Current() { return s_current; }

private:
    void AddOne(const TCatalogueItem& item);
    bool SetSynonymValue(const QString& synonym, const QString& value);

    TKxPortfolio* m_portfolio;
    QTabWidget* m_pages = nullptr;
    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_help = nullptr;
    QMenu* m_menu = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_cancel = nullptr;
    QList<TCatalogueItem> m_items;
    bool m_adding = false;
    static QPointer<TfrmCatalogue> s_current;
};

} // namespace kx
