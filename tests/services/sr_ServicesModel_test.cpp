// The services grid's model without widgets: the rows over the registry as
// it is now, the columns and their roles, the headers in both languages,
// and the row drag that moves a service.
#include "sr_ServicesModel.h"

#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Translator.h"
#include "sr_Registry.h"
#include "sr_Service.h"

#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

// The three class names that the fixture registers and that the INI written by Registry() names in
// its Class= keys. The constructor registers each one and the destructor unregisters each one, so
// no test sees another test's classes.
const char* const kClasses[] = {"TSrQBase", "TSrRND", "TSrODBC"};

// A service with no behaviour of its own: it only reports the class name it was built for. This
// lets one type stand for all three registered classes.
class TPlainService : public TService {
public:
    TPlainService(int id, const QString& className) : TService(id), m_class(className) {}
    QString ClassName() const override { return m_class; }

private:
    QString m_class;
};

// Records every grid row the registry asks the view to select. The list only grows until a test
// clears it, so the drop tests empty it before each drop.
class TSelectView : public IServicesView {
public:
    QList<int> selected;
    void SelectRow(int gridRow) override { selected << gridRow; }
};

class ServicesModelTest : public ::testing::Test {
protected:
    // The factories are registered before any Registry() call, so the classes named in the INI are
    // known when the registry loads it.
    ServicesModelTest() {
        for (const char* name : kClasses) {
            const QString className = QString::fromLatin1(name);
            // className is captured by value because the lambda outlives this loop iteration. Each
            // call builds a new service, and the registry's caller receives a raw pointer to it.
            RegisterServiceClass(className, [className](int id) -> TService* {
                return new TPlainService(id, className);
            });
        }
    }
    // The registry is dropped before its classes are unregistered, which reverses the order of
    // setup.
    ~ServicesModelTest() override {
        reg.reset();
        for (const char* name : kClasses)
            UnregisterServiceClass(QString::fromLatin1(name));
    }

    // A registry over three services, loaded unless told otherwise.
    TKxServices& Registry(bool load = true) {
        reg.reset(); // the context names one registry
        // The old INI object is dropped before the file is rewritten and a fresh one is opened on
        // it. A second call therefore starts again from the three sections below, not from earlier
        // edits.
        env.ctx.Ini.reset();
        // Sections 1 to 3 give the loaded order Base, Random, Export, which the other tests take
        // as their starting grid.
        test::WriteAll(env.Path("Kestrelix.ini"), "[Main]\nServiceID=3\n"
                                                  "[Service_1]\nClass=TSrQBase\nName=Base\n"
                                                  "[Service_2]\nClass=TSrRND\nName=Random\n"
                                                  "[Service_3]\nClass=TSrODBC\nName=Export\n");
        env.ctx.Ini = std::make_unique<TKXIniFile>(env.Path("Kestrelix.ini"));
        reg = std::make_unique<TKxServices>();
        // The view is attached before loading, so any row the registry selects is recorded in
        // view.selected.
        reg->SetView(&view);
        // With load false the registry exists but is not loaded. RowsWaitForTheLoading uses this
        // to see the model report not Ready.
        if (load) reg->LoadService();
        return *reg;
    }
    // A linear search by display name. It returns nullptr when no service matches, and it needs
    // reg to be set.
    TService* ByName(const QString& name) const {
        for (TService* s : reg->ServiceList())
            if (s->Name == name) return s;
        return nullptr;
    }
    // Reads the name column row by row through the model, so the list shows the grid as the model
    // serves it rather than the registry's own list.
    QStringList Names() const {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r, TServicesModel::ColName).data().toString();
        return out;
    }
    QVariant Cell(int row, int column, int role) const {
        return model.data(model.index(row, column), role);
    }
    // The caller owns the QMimeData that mimeData returns. A null result means the model refused
    // to start a drag.
    std::unique_ptr<QMimeData> Drag(int row) const {
        return std::unique_ptr<QMimeData>(model.mimeData({model.index(row, 0)}));
    }

    test::KxTestEnv env;
    TSelectView view;
    std::unique_ptr<TKxServices> reg;
    // The model is given no registry. The tests expect it to follow whichever registry is current
    // through the context, starting from none.
    TServicesModel model;
};

// With no registry the model still reports one row and five columns. Every cell of that row is
// empty, the row cannot be dragged, and mimeData returns nothing for it.
TEST_F(ServicesModelTest, WithoutARegistryOneEmptyRow) {
    ASSERT_EQ(env.ctx.Services, nullptr);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.ServiceAt(0), nullptr);
    EXPECT_FALSE(TServicesModel::Ready());
    for (int c = 0; c < model.columnCount(); ++c)
        EXPECT_FALSE(Cell(0, c, Qt::DisplayRole).isValid()) << c;
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_EQ(Drag(0), nullptr) << "nothing to drag";
    // A table: no child rows anywhere.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    // Child indexes have no columns either, so views treat the model as flat.
    EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
}

// Before LoadService the model already reports GridRowCount() - 1 rows, but they hold no data.
// Ready turns true only after loading.
TEST_F(ServicesModelTest, RowsWaitForTheLoading) {
    TKxServices& r = Registry(false);
    EXPECT_FALSE(TServicesModel::Ready());
    EXPECT_EQ(model.rowCount(), r.GridRowCount() - 1);
    EXPECT_FALSE(Cell(0, TServicesModel::ColName, Qt::DisplayRole).isValid());
    r.LoadService();
    EXPECT_TRUE(TServicesModel::Ready());
    EXPECT_EQ(Names(), (QStringList{"Base", "Random", "Export"}));
}

TEST_F(ServicesModelTest, ColumnsShowNameStateDataMarkAndStatus) {
    Registry();
    TService* base = ByName(QStringLiteral("Base"));
    TService* rnd = ByName(QStringLiteral("Random"));
    TService* odbc = ByName(QStringLiteral("Export"));
    ASSERT_TRUE(base && rnd && odbc);
    // Source code 3 is the one the tests use to start a service directly.
    base->Start(TStartSource::FromCode(3));
    ASSERT_TRUE(base->IsRunning());
    rnd->AutoStart = true;
    odbc->SetHaveData(true);
    odbc->SetStatus(QStringLiteral("проверка"));

    // Expected values per service. State is 1 for running and 2 for stopped with autostart. The
    // ODBC service is neither, so its state is 0. Its data mark is 1 after SetHaveData(true). The
    // ODBC service has no state tooltip at all.
    const struct {
        TService* service;
        int state;
        int data;
        const char* stateTip;
    } rows[] = {
        {base, 1, 0, "Сервис запущен"},
        {rnd, 2, 0, "Сервис остановлен (автозапуск)"},
        {odbc, 0, 1, nullptr},
    };
    for (const auto& r : rows) {
        // GridRow counts from 1 and model rows count from 0. For example, a service at GridRow 1
        // is read from model row 0.
        const int row = r.service->GridRow - 1;
        SCOPED_TRACE(r.service->Name.toStdString());
        EXPECT_EQ(model.ServiceAt(row), r.service);
        EXPECT_EQ(Cell(row, TServicesModel::ColName, Qt::DisplayRole).toString(), r.service->Name);
        EXPECT_EQ(Cell(row, TServicesModel::ColName, Qt::ToolTipRole).toString(), r.service->Name);
        EXPECT_EQ(Cell(row, TServicesModel::ColState, TServicesModel::StateRole).toInt(), r.state);
        EXPECT_EQ(Cell(row, TServicesModel::ColData, TServicesModel::StateRole).toInt(), r.data);
        if (r.stateTip)
            EXPECT_EQ(Cell(row, TServicesModel::ColState, Qt::ToolTipRole).toString(),
                      QString::fromUtf8(r.stateTip));
        else
            EXPECT_FALSE(Cell(row, TServicesModel::ColState, Qt::ToolTipRole).isValid());
        EXPECT_EQ(Cell(row, TServicesModel::ColComment, Qt::DisplayRole).toString(),
                  r.service->Status);
        // The narrow N column carries no display text in any service row.
        EXPECT_FALSE(Cell(row, TServicesModel::ColN, Qt::DisplayRole).isValid());
        // The icons are the view's: the model holds no picture.
        EXPECT_FALSE(Cell(row, TServicesModel::ColState, Qt::DecorationRole).isValid());
        EXPECT_FALSE(Cell(row, TServicesModel::ColData, Qt::DecorationRole).isValid());
        // Every service row is both a drag source and a drop target. The registry-less row in the
        // first test is neither.
        EXPECT_TRUE(model.flags(model.index(row, 0)).testFlag(Qt::ItemIsDragEnabled));
        EXPECT_TRUE(model.flags(model.index(row, 0)).testFlag(Qt::ItemIsDropEnabled));
    }
    EXPECT_EQ(Cell(odbc->GridRow - 1, TServicesModel::ColComment, Qt::DisplayRole).toString(),
              QStringLiteral("проверка"));
    // A row past the list has no service and no data.
    EXPECT_EQ(model.ServiceAt(3), nullptr);
    // Row 3 is one past the three services, so it has no service and no display data.
    EXPECT_FALSE(Cell(3, TServicesModel::ColName, Qt::DisplayRole).isValid());
}

TEST_F(ServicesModelTest, HeadersInBothLanguages) {
    const char* russian[] = {"Сервис", "S", "Q", "N", "Комментарий"};
    const char* english[] = {"Service", "S", "Q", "N", "Commentary"};
    // Only the two word headers get translations. The single-letter headers S, Q and N are
    // expected to be the same in both languages.
    env.ctx.Tr().AddPair(QStringLiteral("Сервис"), QStringLiteral("Service"));
    env.ctx.Tr().AddPair(QStringLiteral("Комментарий"), QStringLiteral("Commentary"));
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    for (int language : {0, 1}) {
        SetProgramLanguage(language);
        // HeadersChanged is called once per language, which is why the spy counts exactly 2
        // headerDataChanged signals at the end.
        model.HeadersChanged();
        for (int c = 0; c < TServicesModel::ColCount; ++c) {
            EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                      QString::fromUtf8(language ? english[c] : russian[c]))
                << c;
            // Only the columns from ColState to ColN carry an alignment. The name and comment
            // headers return an invalid variant for that role.
            const bool centred = c >= TServicesModel::ColState && c <= TServicesModel::ColN;
            EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).isValid(), centred)
                << c;
        }
        EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    }
    // The language is set back to 0 so later tests start in the first language.
    SetProgramLanguage(0);
    EXPECT_EQ(headers.count(), 2);
}

// The model keeps no copy of names or order. A move or a rename made in the registry shows at
// once, without a model reset.
TEST_F(ServicesModelTest, TheModelReadsTheRegistryAsItIsNow) {
    TKxServices& r = Registry();
    // Moves Export, the third service, to the top. The other two keep their relative order.
    r.MoveService(3, 1);
    EXPECT_EQ(Names(), (QStringList{"Export", "Base", "Random"})) << "no reset needed";
    ByName(QStringLiteral("Random"))->Name = QStringLiteral("Renamed");
    EXPECT_EQ(Names(), (QStringList{"Export", "Base", "Renamed"}));
}

// A drop gives either a row between rows or a parent row to drop onto; both -1 means past the last
// row. Example: dragging row 0 into the gap at 2 (between Random and Export) gives Random, Base,
// Export. Dropping row 1 onto itself, or into the gap just below it, changes nothing, and
// dropMimeData returns false.
TEST_F(ServicesModelTest, DroppingARowMovesItsService) {
    // Dragged row, drop row and parent row as the view gives them, then the order.
    const struct {
        const char* what;
        int from;
        int row;    // between rows; -1 none
        int parent; // on a row; -1 none
        bool moved;
        QStringList order;
    } cases[] = {
        {"onto a row below", 0, -1, 2, true, {"Random", "Export", "Base"}},
        {"onto a row above", 2, -1, 0, true, {"Export", "Base", "Random"}},
        {"between rows, downwards", 0, 2, -1, true, {"Random", "Base", "Export"}},
        {"between rows, upwards", 2, 1, -1, true, {"Base", "Export", "Random"}},
        {"below the last row", 0, -1, -1, true, {"Random", "Export", "Base"}},
        {"onto itself", 1, -1, 1, false, {"Base", "Random", "Export"}},
        {"just below itself", 1, 2, -1, false, {"Base", "Random", "Export"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The registry is rebuilt for each case, so every drop starts from Base, Random, Export.
        Registry();
        std::unique_ptr<QMimeData> mime = Drag(c.from);
        ASSERT_TRUE(mime);
        // The drag carries only the model's own MIME format.
        EXPECT_EQ(mime->formats(), QStringList{QString::fromLatin1(TServicesModel::kMimeType)});
        const QModelIndex parent = c.parent >= 0 ? model.index(c.parent, 0) : QModelIndex();
        // canDropMimeData accepts every case, including those that move nothing. Only dropMimeData
        // reports whether a move happened.
        ASSERT_TRUE(model.canDropMimeData(mime.get(), Qt::MoveAction, c.row, 0, parent));
        view.selected.clear();
        const TService* dragged = model.ServiceAt(c.from);
        EXPECT_EQ(model.dropMimeData(mime.get(), Qt::MoveAction, c.row, 0, parent), c.moved);
        EXPECT_EQ(Names(), c.order);
        // After any drop the GridRow numbers stay 1 to 3 in model order, so the services are
        // renumbered to match the grid.
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(model.ServiceAt(row)->GridRow, row + 1) << row;
        // The registry makes the moved service's new row current.
        EXPECT_EQ(view.selected, c.moved ? QList<int>{dragged->GridRow} : QList<int>{});
    }
}

TEST_F(ServicesModelTest, DropsThatMoveNothing) {
    Registry();
    std::unique_ptr<QMimeData> mime = Drag(0);
    QMimeData foreign;
    foreign.setText(QStringLiteral("0"));
    QMimeData gone;
    // Row 7 lies outside the three-row grid, and "x" below is not a number at all.
    gone.setData(QLatin1String(TServicesModel::kMimeType), "7");
    QMimeData garbage;
    garbage.setData(QLatin1String(TServicesModel::kMimeType), "x");
    const struct {
        const char* what;
        const QMimeData* data;
        Qt::DropAction action;
    } cases[] = {
        {"foreign data", &foreign, Qt::MoveAction},
        {"a copy", mime.get(), Qt::CopyAction},
        {"a row that is gone", &gone, Qt::MoveAction},
        {"a row that is no number", &garbage, Qt::MoveAction},
        {"nothing", nullptr, Qt::MoveAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case aims a drop onto row 2, which would move the service if the data were valid.
        EXPECT_FALSE(model.dropMimeData(c.data, c.action, -1, 0, model.index(2, 0)));
        EXPECT_EQ(Names(), (QStringList{"Base", "Random", "Export"}));
    }
    EXPECT_FALSE(model.canDropMimeData(&foreign, Qt::MoveAction, -1, 0, model.index(2, 0)));
    // Move is the only action offered, both for dragging and for dropping.
    EXPECT_EQ(model.supportedDragActions(), Qt::MoveAction);
    EXPECT_EQ(model.supportedDropActions(), Qt::MoveAction);
    // After a move the view clears the dragged cells: nothing to clear.
    EXPECT_FALSE(model.setItemData(model.index(0, 0), {{Qt::DisplayRole, QString()}}));
    // setItemData refuses the write, so the order and the names stay as they were.
    EXPECT_EQ(Names(), (QStringList{"Base", "Random", "Export"}));
}

TEST_F(ServicesModelTest, RepaintsNameTheirCells) {
    Registry();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Gives the top-left row and column, then the bottom-right row and column, of the i-th
    // dataChanged signal.
    const auto span = [&](int i) {
        const QModelIndex a = changed[i][0].value<QModelIndex>();
        const QModelIndex b = changed[i][1].value<QModelIndex>();
        return QList<int>{a.row(), a.column(), b.row(), b.column()};
    };
    model.RowChanged(1);
    model.CellChanged(2, TServicesModel::ColData);
    model.AllChanged();
    ASSERT_EQ(changed.count(), 3);
    // RowChanged(1) spans columns 0 to 4 of row 1 and CellChanged spans a single cell. AllChanged
    // spans from (0,0) to (2,4), the whole three-row grid.
    EXPECT_EQ(span(0), (QList<int>{1, 0, 1, 4}));
    EXPECT_EQ(span(1), (QList<int>{2, 2, 2, 2}));
    EXPECT_EQ(span(2), (QList<int>{0, 0, 2, 4}));
    // Rows and cells outside the grid are not announced.
    model.RowChanged(-1);
    model.RowChanged(3);
    // Column 5 is one past the last of the five columns, and row 3 below is one past the last row.
    // Neither call emits a signal.
    model.CellChanged(0, 5);
    model.CellChanged(3, 0);
    EXPECT_EQ(changed.count(), 3);
    // Reset is the only call of these that emits modelReset.
    model.Reset();
    EXPECT_EQ(reset.count(), 1);
}

} // namespace
} // namespace kx
