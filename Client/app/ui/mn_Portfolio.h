// The portfolio page of the main window: the symbol grid (in name order)
// and the synonym grid over the portfolio's two tables, their navigators,
// the search field, the synonym panel toggle, the fixed first column, the
// catalogue and the floating window buttons. A view only: every edit runs
// through the tables, whose events do the portfolio's work. New symbols
// restart the internet source (once per catalogue batch).
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QModelIndex;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class QToolButton;

namespace kx {

class TKxMemTable;
class TKxPortfolio;
class TfrmCatalogue;

class TfrmPortfolioPage : public QWidget {
    Q_OBJECT
public:
    TfrmPortfolioPage(TKxPortfolio* portfolio, QWidget* parent = nullptr);
    void Retranslate();

    // Positions the symbol grid on the nearest symbol in name order.
    void Search(const QString& text);
    // "Каталог символов": the one catalogue dialog, or the message that
    // everything is in the portfolio already.
    TfrmCatalogue* OpenCatalogue();
    void ShowSynonyms(bool show);
    void FixColumn(bool fixed);

    // The symbol navigator and the synonym navigator.
    void AddSymbol();
    void DeleteSymbol();
    void PostSymbol();
    void CancelSymbol();
    void AddSynonym();
    // Asks first; the portfolio refuses the standard synonyms.
    void DeleteSynonym();
    void PostSynonym();
    void CancelSynonym();

    TKxPortfolio* Portfolio() const { return m_portfolio; }
    QTableView* SymbolGrid() const { return m_symbolGrid; }
    QTableView* SynonymGrid() const { return m_synonymGrid; }
    // The name column kept in place while the grid scrolls sideways; nil
    // until the first fixing.
    QTableView* FixedColumnView() const { return m_fixedView; }
    QSortFilterProxyModel* SymbolModel() const { return m_symbolProxy; }
    QWidget* SynonymPanel() const { return m_synonymPanel; }
    QLineEdit* SearchEdit() const { return m_search; }
    QToolButton* SynonymsToggle() const { return m_synonymsToggle; }
    QToolButton* CatalogueButton() const { return m_catalogue; }
    QToolButton* FloatButton() const { return m_float; }
    QToolButton* FixColumnToggle() const { return m_fixColumn; }
    QToolButton* SymbolButton(int index) const; // 0 add, 1 delete, 2 post, 3 cancel
    QToolButton* SynonymButton(int index) const; // 0 add, 1 post, 2 cancel

Q_SIGNALS:
    // "Плавающее окно": the main window owns that window.
    void floatingWindowRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildUi();
    void SyncSymbolView();
    void SyncSynonymView();
    void SymbolViewMoved(const QModelIndex& current);
    void SynonymViewMoved(const QModelIndex& current);
    void UpdatePanelState();
    void PlaceFixedView();
    void Guard(const QString& prefix, const std::function<void()>& work);

    TKxPortfolio* m_portfolio;
    QSortFilterProxyModel* m_symbolProxy = nullptr;
    QTableView* m_symbolGrid = nullptr;
    QTableView* m_synonymGrid = nullptr;
    QTableView* m_fixedView = nullptr;
    QWidget* m_synonymPanel = nullptr;
    QSplitter* m_splitter = nullptr;
    QLabel* m_searchLabel = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_synonymsToggle = nullptr;
    QToolButton* m_catalogue = nullptr;
    QToolButton* m_float = nullptr;
    QToolButton* m_fixColumn = nullptr;
    QList<QToolButton*> m_symbolButtons;
    QList<QToolButton*> m_synonymButtons;
    bool m_syncing = false;
    bool m_postTried = false;
};

// Navigator pictures painted at run time: 0 add, 1 delete, 2 post, 3 cancel.
QIcon PaintNavigatorIcon(int kind);

} // namespace kx
