// The main window over a running program core on an offscreen display:
// the services grid and its buttons, the add dialog, deleting, dragging,
// export and import of a section (with the mended faults), the language
// switch, the tray, and the close that saves the layout and the service
// order for the next start.
#include "kx_TestModal.h"
#include "kx_TestSupport.h"
#include "mn_AddService.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Main.h"
#include "mn_Program.h"
#include "mn_ServicesPage.h"
#include "mn_Translator.h"
#include "mn_Tray.h"
#include "sr_Registry.h"
#include "sr_Service.h"

#if __has_include("sr_frmRND.h")
#include "sr_frmObject.h"
#include "sr_frmRND.h"
// Defined only when the sr_frmRND.h header can be included; it turns on the source-window
// registration in SetUp and the check that a newly added service's property window is open.
#define KX_TEST_PROPERTY_WINDOWS 1
#endif

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kx {
namespace {

// The seed of every test's program folder: the history database (auto-start)
// and a random generator that does not start by itself.
const char* const kIni = "[Main]\n"
                         "Lang=0\n"
                         "SymCheck=2\n"
                         "ServiceID=2\n"
                         "\n"
                         "[Service_1]\n"
                         "Class=TsrQBase\n"
                         "Name=History Database\n"
                         "ServiceType=History Database\n"
                         "AutoStart=1\n"
                         "\n"
                         "[Service_2]\n"
                         "Class=TSrRND\n"
                         "Name=Random\n"
                         "ServiceType=Random\n"
                         "AutoStart=0\n"
                         "TimerTick=5\n";

// Waits (processing events) until the condition holds or about two seconds pass.
bool WaitFor(const std::function<bool()>& condition, int ms = 2000) {
    // Each pass checks the condition before the deadline, so a condition that already holds
    // returns true at once; processEvents runs queued signals and timers for up to 20 ms between
    // checks.
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Each test gets a fresh program folder seeded with kIni, a started core and a shown main window.
// panel is declared first so it is destroyed last, after env, frm and program.
class MainWindowProgram : public ::testing::Test {
protected:
    TLogPanel panel; // outlives the context and the window
    test::KxTestEnv env{false};
    // Created in Start and destroyed in Stop, so a test can close, flush and start the program
    // again on the same folder to check what a close wrote.
    std::unique_ptr<TKxProgram> program;
    std::unique_ptr<TfrmMain> frm;

    void SetUp() override {
        // The program folders are created under the test environment's path before the settings
        // file is written there.
        for (const char* folder : kProgramFolders)
            QDir().mkpath(env.Path(QString::fromLatin1(folder)));
        test::WriteAll(env.Path(QStringLiteral("Kestrelix.ini")), kIni);
        // The log panel is attached to the context so that tests can read logged lines, such as
        // export and import messages, from panel.Lines().
        env.ctx.SetLogPanel(&panel);
#ifdef KX_TEST_PROPERTY_WINDOWS
        RegisterSourceWindows();
#endif
        Start();
    }

    void TearDown() override {
        // A test that has already closed the window is not closed again; any other window is
        // closed without the question, so no prompter answer has to be queued.
        if (frm && !frm->Closed()) frm->CloseWithoutQuestion();
        Stop();
        env.ctx.SetLogPanel(nullptr);
        // Undoes the tray availability override that the tray test sets to 1.
        TKxTray::SetAvailableOverride(-1);
    }

    // One run of the program as the entry makes it: settings files, the
    // core, the window, the core's start, the window on top, the first tick.
    void Start() {
        // A close sets Closing to true (the close test checks this), so a second Start in the same
        // test has to clear it first.
        env.ctx.Closing = false;
        // Ini and Sym are reopened from disk on each start, so a restarted program reads exactly
        // what the previous Stop flushed.
        env.ctx.Ini = std::make_unique<TKXIniFile>(env.Path(QStringLiteral("Kestrelix.ini")));
        env.ctx.Sym = std::make_unique<TKXIniFile>(env.Path(QStringLiteral("Kestrelix.sym")));
        program = std::make_unique<TKxProgram>(env.ctx);
        frm = std::make_unique<TfrmMain>(&panel);
        // The core starts before the window is attached and shown. Only the MainTick that follows
        // loads the services, which is why ServicesLoaded is checked after it.
        program->Start();
        frm->AttachProgram(program.get());
        frm->show();
        program->MainTick(); // loads and starts the services
        ASSERT_TRUE(program->ServicesLoaded());
    }

    void Stop() {
        // The window goes before the core it is attached to, and the settings are flushed only
        // after both are gone, so anything they write while being destroyed still reaches the
        // file.
        frm.reset();
        program.reset();
        if (env.ctx.Ini) env.ctx.Ini->UpdateFile();
        if (env.ctx.Sym) env.ctx.Sym->UpdateFile();
        env.ctx.Ini.reset();
        env.ctx.Sym.reset();
    }

    TKxServices* Services() const {
        return program->Services();
    }
    TfrmServicesPage* Page() const {
        return frm->Services();
    }
    TServicesModel* Model() const {
        return Page()->Model();
    }
    // Returns the first service with exactly this name, or null if there is none. After an import
    // puts two services named Random in the list, the earlier one is returned.
    TService* ByName(const QString& name) const {
        for (TService* s : Services()->ServiceList())
            if (s->Name == name) return s;
        return nullptr;
    }
    // GridRow is 1-based. SelectRow takes it as it is, while StateOf subtracts 1 to get the
    // 0-based model row.
    void Select(const TService* s) {
        Page()->SelectRow(s->GridRow);
    }
    // Reads column 0 of every model row, so the list shows the services in grid order.
    QStringList Names() const {
        QStringList out;
        for (int r = 0; r < Model()->rowCount(); ++r)
            out << Model()->data(Model()->index(r, 0), Qt::DisplayRole).toString();
        return out;
    }
    // As the tests use StateRole: in ColState, 0 means stopped, 1 running and 2 stopped with
    // auto-start on. In ColData, 1 means the data mark is set.
    int StateOf(const TService* s, int column) const {
        return Model()
            ->data(Model()->index(s->GridRow - 1, column), TServicesModel::StateRole)
            .toInt();
    }
    QString IniValue(const QString& section, const QString& key) const {
        TKXIniFile ini(env.Path(QStringLiteral("Kestrelix.ini")));
        return ini.ReadString(section, key, QStringLiteral("<none>"));
    }
};

TEST_F(MainWindowProgram, TheGridShowsTheServicesWithTheirState) {
    ASSERT_EQ(Model()->columnCount(), 5);
    const char* headers[] = {"Сервис", "S", "Q", "N", "Комментарий"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromUtf8(headers[c]));
    EXPECT_EQ(Names(), (QStringList{"History Database", "Random"}));
    TService* base = ByName(QStringLiteral("History Database"));
    TService* rnd = ByName(QStringLiteral("Random"));
    ASSERT_TRUE(base && rnd);
    EXPECT_TRUE(base->IsRunning());
    EXPECT_EQ(StateOf(base, TServicesModel::ColState), 1) << "running";
    EXPECT_EQ(StateOf(rnd, TServicesModel::ColState), 0) << "stopped, no auto-start";
    // Column 1 carries an icon for the running database and none for the stopped generator, even
    // though the generator's state value is 0 rather than empty.
    EXPECT_FALSE(Model()->data(Model()->index(base->GridRow - 1, 1), Qt::DecorationRole).isNull());
    EXPECT_TRUE(Model()->data(Model()->index(rnd->GridRow - 1, 1), Qt::DecorationRole).isNull());

    // The Q column follows the data mark; the comment column the status.
    rnd->SetHaveData(true);
    EXPECT_EQ(StateOf(rnd, TServicesModel::ColData), 1);
    rnd->SetStatus(QStringLiteral("проверка"));
    EXPECT_EQ(Model()->data(Model()->index(rnd->GridRow - 1, 4), Qt::DisplayRole).toString(),
              QStringLiteral("проверка"));
    rnd->SetHaveData(false);
    EXPECT_EQ(StateOf(rnd, TServicesModel::ColData), 0);

    // Loading selected the first row.
    EXPECT_EQ(Page()->CurrentRow(), 1);
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Galvorin Kestrelix 1.00"));
    EXPECT_TRUE(frm->isEnabled()) << "enabled again after loading";
}

TEST_F(MainWindowProgram, StartAndStopAServiceFromTheGrid) {
    TService* rnd = ByName(QStringLiteral("Random"));
    ASSERT_TRUE(rnd);
    Select(rnd);
    EXPECT_TRUE(Page()->StartButton()->isEnabled());
    EXPECT_FALSE(Page()->StopButton()->isEnabled());
    EXPECT_TRUE(Page()->PropertiesButton()->isEnabled());
    EXPECT_FALSE(Page()->FloatButton()->isEnabled());

    // The button click acts at once: the service state, its grid cell and both buttons' enabled
    // states can be checked on the very next line.
    Page()->StartButton()->click();
    EXPECT_TRUE(rnd->IsRunning());
    EXPECT_EQ(StateOf(rnd, TServicesModel::ColState), 1);
    EXPECT_FALSE(Page()->StartButton()->isEnabled());
    EXPECT_TRUE(Page()->StopButton()->isEnabled());
    EXPECT_TRUE(env.prompter.asked.isEmpty()) << "no question without ConfStopService";

    Page()->StopButton()->click();
    EXPECT_FALSE(rnd->IsRunning());
    EXPECT_EQ(StateOf(rnd, TServicesModel::ColState), 0);

    // The pop-up menu does the same.
    Page()->PopupStart()->trigger();
    EXPECT_TRUE(rnd->IsRunning());
    EXPECT_FALSE(Page()->PopupStart()->isEnabled());
    EXPECT_TRUE(Page()->PopupStop()->isEnabled());

    // With ConfStopService the stop asks first.
    env.ctx.ConfStopService = true;
    env.prompter.answers = {mrNo};
    Page()->StopButton()->click();
    EXPECT_TRUE(rnd->IsRunning()) << "No keeps it running";
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral("Вы действительно хотите остановить сервис Random?"));
    env.prompter.answers = {mrYes};
    Page()->PopupStop()->trigger();
    EXPECT_FALSE(rnd->IsRunning());
    // After the confirmed stop, the service's ReserveUsers count is back at 0.
    EXPECT_EQ(rnd->ReserveUsers, 0);
}

TEST_F(MainWindowProgram, AutoStartButtonStartsStopsAndStores) {
    TService* rnd = ByName(QStringLiteral("Random"));
    ASSERT_TRUE(rnd);
    Select(rnd);
    EXPECT_FALSE(Page()->AutoStartButton()->isChecked());

    // Turning auto-start on for a stopped service also starts it. The flag reaches the service's
    // own section only after the flush.
    Page()->AutoStartButton()->click();
    EXPECT_TRUE(rnd->AutoStart);
    EXPECT_TRUE(rnd->IsRunning()) << "switched on while stopped: started";
    EXPECT_TRUE(Page()->AutoStartButton()->isChecked());
    env.ctx.Ini->UpdateFile();
    EXPECT_EQ(IniValue(QStringLiteral("Service_2"), QStringLiteral("AutoStart")),
              QStringLiteral("1"));

    // Turning auto-start off on a running service asks whether to stop it, and Yes also stops it.
    // Without ConfStopService this is the only question asked.
    env.prompter.answers = {mrYes};
    Page()->AutoStartButton()->click();
    EXPECT_FALSE(rnd->AutoStart);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text, QStringLiteral("Остановить сервис?"));
    EXPECT_FALSE(rnd->IsRunning());
    env.ctx.Ini->UpdateFile();
    EXPECT_EQ(IniValue(QStringLiteral("Service_2"), QStringLiteral("AutoStart")),
              QStringLiteral("0"));
    EXPECT_EQ(StateOf(rnd, TServicesModel::ColState), 0);

    // Stopped with auto-start: the S column's second icon.
    rnd->AutoStart = true;
    // AutoStart is set directly, so RepaintRow is needed before the model reports state 2 for this
    // row.
    Services()->View()->RepaintRow(rnd->GridRow);
    EXPECT_EQ(StateOf(rnd, TServicesModel::ColState), 2);
    rnd->AutoStart = false;

    // With ConfStopService a No leaves everything as it was.
    env.ctx.ConfStopService = true;
    env.prompter.asked.clear();
    env.prompter.answers = {mrNo};
    Page()->AutoStartButton()->click();
    EXPECT_FALSE(rnd->AutoStart);
    EXPECT_FALSE(Page()->AutoStartButton()->isChecked());
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(
        env.prompter.asked[0].text,
        QStringLiteral("Вы действительно хотите изменить статус автозапуска сервиса Random?"));
}

TEST_F(MainWindowProgram, AddARandomServiceThroughTheDialogThenDeleteIt) {
    // The class's index in the service types must be the same row that the dialog lists for
    // "Random"; this is checked inside the dialog below.
    const int randomType = Services()->TypeIndex(QStringLiteral("TSrRND"));
    ASSERT_GE(randomType, 0);
    bool dialogSeen = false;
    // The assertions inside run only if the dialog really opens. dialogSeen, checked after the
    // click, catches the case where it never did.
    test::OnModal<TfrmAddService>(
        [&](TfrmAddService* dlg) {
            dialogSeen = true;
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Установка нового сервиса"));
            ASSERT_EQ(dlg->TypeList()->count(), 11);
            EXPECT_EQ(dlg->TypeList()->item(0)->text(), QStringLiteral("Galvorin Internet Server"));
            // A one-only type that exists: the warning, no OK.
            dlg->SelectType(dlg->TypeIndexOf(QStringLiteral("History Database")));
            EXPECT_EQ(dlg->WarningLabel()->text(),
                      QStringLiteral("Только один сервис данного типа может быть установлен и он "
                                     "у Вас уже есть!"));
            EXPECT_FALSE(dlg->OkButton()->isEnabled());
            dlg->SelectType(dlg->TypeIndexOf(QStringLiteral("Portal Client")));
            EXPECT_FALSE(dlg->OkButton()->isEnabled());
            // Random.
            EXPECT_EQ(dlg->TypeIndexOf(QStringLiteral("Random")), randomType);
            dlg->SelectType(randomType);
            EXPECT_EQ(dlg->DescriptionView()->toPlainText(),
                      QStringLiteral("Генератор случайных чисел."));
            EXPECT_TRUE(dlg->WarningLabel()->text().isEmpty());
            ASSERT_TRUE(dlg->OkButton()->isEnabled());
            dlg->OkButton()->click();
        },
        "add-service dialog");
    Page()->AddButton()->click();
    ASSERT_TRUE(dialogSeen);

    // The new service takes ID 3, the next after ServiceID=2 in [Main], and is stored in the
    // Service_3 section.
    ASSERT_EQ(Services()->ServiceList().size(), 3);
    TService* added = Services()->ServiceList().last();
    EXPECT_EQ(added->ServiceID, 3);
    EXPECT_EQ(added->Name, QStringLiteral("Random"));
    EXPECT_FALSE(added->IsRunning()) << "a new service is not started";
    EXPECT_EQ(Page()->Current(), added) << "its row is selected";
    EXPECT_EQ(Model()->rowCount(), 3);
    env.ctx.Ini->UpdateFile();
    EXPECT_EQ(IniValue(QStringLiteral("Service_3"), QStringLiteral("Class")),
              QStringLiteral("TSrRND"));
    EXPECT_EQ(IniValue(QStringLiteral("Service_3"), QStringLiteral("Name")),
              QStringLiteral("Random"));
#ifdef KX_TEST_PROPERTY_WINDOWS
    // Its property window is open.
    bool windowOpen = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* obj = qobject_cast<TfrmObject*>(w))
            windowOpen |= obj->Service() == added && obj->isVisible();
    EXPECT_TRUE(windowOpen);
#endif

    // Delete: No keeps it, Yes deletes it and its section.
    env.prompter.asked.clear();
    env.prompter.answers = {mrNo};
    // No leaves the service in place; the single recorded question is the delete prompt.
    Page()->DeleteButton()->click();
    ASSERT_EQ(Services()->ServiceList().size(), 3);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral("Вы действительно хотите удалить сервис?"));
    env.prompter.answers = {mrYes};
    Page()->DeleteButton()->click();
    EXPECT_EQ(Services()->ServiceList().size(), 2);
    EXPECT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Names(), (QStringList{"History Database", "Random"}));
    env.ctx.Ini->UpdateFile();
    EXPECT_EQ(IniValue(QStringLiteral("Service_3"), QStringLiteral("Class")),
              QStringLiteral("<none>"));

    // The history database is refused.
    Select(ByName(QStringLiteral("History Database")));
    env.prompter.answers = {mrYes};
    Page()->DeleteButton()->click();
    EXPECT_EQ(Services()->ServiceList().size(), 2);
}

TEST_F(MainWindowProgram, DraggingARowOntoAnotherMovesTheService) {
    TService* rnd = ByName(QStringLiteral("Random"));
    ASSERT_EQ(rnd->GridRow, 2);
    // Model row 1 is Random, which has GridRow 2. Dropping it onto row 0 puts it first, renumbers
    // it to GridRow 1 and makes it current.
    std::unique_ptr<QMimeData> mime(Model()->mimeData({Model()->index(1, 0)}));
    ASSERT_TRUE(mime);
    EXPECT_TRUE(Model()->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, Model()->index(0, 0)));
    EXPECT_TRUE(Model()->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, Model()->index(0, 0)));
    EXPECT_EQ(Names(), (QStringList{"Random", "History Database"}));
    EXPECT_EQ(rnd->GridRow, 1);
    EXPECT_EQ(Page()->Current(), rnd) << "the target row becomes current";

    // Onto itself nothing happens; foreign data is refused.
    std::unique_ptr<QMimeData> same(Model()->mimeData({Model()->index(0, 0)}));
    // A drop onto the dragged row itself returns false, and plain text data from outside the grid
    // is refused; neither changes the order.
    EXPECT_FALSE(Model()->dropMimeData(same.get(), Qt::MoveAction, -1, -1, Model()->index(0, 0)));
    QMimeData foreign;
    foreign.setText(QStringLiteral("1"));
    EXPECT_FALSE(Model()->dropMimeData(&foreign, Qt::MoveAction, -1, -1, Model()->index(1, 0)));
    EXPECT_EQ(Names(), (QStringList{"Random", "History Database"}));
}

// Traced from the table: each "/", "\", ".." run, control character and each of :*?"<>| becomes
// "_", and a leading dot is dropped. "../../etc/passwd" gives four underscores and then
// "etc_passwd". When nothing usable is left ("..", "/", empty, blanks), the name falls back to
// "Service_" plus the ID. Non-ASCII letters and inner spaces are kept.
TEST(ServiceExport, FileNamesAreMadeSafe) {
    const struct {
        const char* name;
        int id;
        const char* file;
    } cases[] = {
        {"Random", 2, "Random.ini"},
        {"../../etc/passwd", 3, "____etc_passwd.ini"},
        {"a\\b/c", 4, "a_b_c.ini"},
        {"x..y", 5, "x_y.ini"},
        {"tab\there\nnl", 6, "tab_here_nl.ini"},
        {"..", 7, "Service_7.ini"},
        {"/", 13, "Service_13.ini"},
        {"", 8, "Service_8.ini"},
        {"   ", 9, "Service_9.ini"},
        {".hidden", 10, "hidden.ini"},
        {"a:b*c?d\"e<f>g|h", 11, "a_b_c_d_e_f_g_h.ini"},
        {"Сервис 1", 12, "Сервис 1.ini"},
    };
    for (const auto& c : cases) {
        const QString file = ExportFileName(QString::fromUtf8(c.name), c.id);
        EXPECT_EQ(file, QString::fromUtf8(c.file)) << c.name;
        // Whatever the input, the result has no path separator and no ".." that could leave the
        // folder.
        EXPECT_FALSE(file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) ||
                     file.contains(QStringLiteral("..")));
    }
}

// Each line is split at its first "=", so the value keeps any further "=". The key is trimmed but
// the value is not, as with "  v ". Lines with no "=", an empty key, or a key starting with "[" or
// ";" are skipped, and both CRLF and LF endings are accepted.
TEST(ServiceImport, TakesTheWholeRestOfTheLineAndSkipsWhatIsNoKey) {
    const QString text = QStringLiteral("Class=TSrRND\r\n"
                                        "Name=Random\r\n"
                                        "Formula=a=b=c\r\n" // the text kept only "a"
                                        "no equals sign\r\n"
                                        "=orphan value\r\n"
                                        "[Service_2]\r\n"
                                        "[odd]=x\r\n"
                                        ";comment=1\r\n"
                                        "  Spaced Key  =  v \n"
                                        "Empty=\n");
    const QList<QPair<QString, QString>> expected = {{"Class", "TSrRND"},
                                                     {"Name", "Random"},
                                                     {"Formula", "a=b=c"},
                                                     {"Spaced Key", "  v "},
                                                     {"Empty", ""}};
    EXPECT_EQ(ParseImportText(text), expected);
    EXPECT_TRUE(ParseImportText(QString()).isEmpty());
}

TEST_F(MainWindowProgram, ExportAndImportAServiceSection) {
    TService* rnd = ByName(QStringLiteral("Random"));
    // The "=" inside this value checks that export writes the value whole and that import reads it
    // back whole.
    env.ctx.Ini->WriteString(rnd->Section, QStringLiteral("Note"), QStringLiteral("x=y"));
    Select(rnd);
    // Writes the selected service's section to the program folder under its safe name, with CRLF
    // line endings, returns the path, and logs that path as the last line.
    const QString path = Page()->ExportCurrent();
    EXPECT_EQ(path, env.Path(QStringLiteral("Random.ini")));
    const QString text = QString::fromUtf8(test::ReadAll(path));
    EXPECT_TRUE(text.contains(QStringLiteral("Class=TSrRND\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Note=x=y\r\n")));
    EXPECT_TRUE(panel.Lines().last().contains(QStringLiteral("Экспортирован: ") + path));

    // A name that would leave the program folder stays in it.
    rnd->Name = QStringLiteral("../outside/Rnd");
    // "../outside/Rnd" becomes "__outside_Rnd.ini": ".." gives "_", then "/" gives "_", then
    // "outside", then "/" gives "_", then "Rnd".
    const QString safe = Page()->ExportCurrent();
    EXPECT_EQ(safe, env.Path(QStringLiteral("__outside_Rnd.ini")));
    EXPECT_TRUE(QFile::exists(safe));
    rnd->Name = QStringLiteral("Random");

    // Import into a new section with a new ID.
    const QList<int> ids = ImportServiceFiles({path});
    // The import takes the next ID, 3, and raises [Main] ServiceID to 3. IniValue sees this on
    // disk without any flush by the test.
    ASSERT_EQ(ids, QList<int>{3});
    EXPECT_EQ(IniValue(QStringLiteral("Main"), QStringLiteral("ServiceID")), QStringLiteral("3"));
    EXPECT_EQ(IniValue(QStringLiteral("Service_3"), QStringLiteral("Class")),
              QStringLiteral("TSrRND"));
    EXPECT_EQ(IniValue(QStringLiteral("Service_3"), QStringLiteral("Note")), QStringLiteral("x=y"))
        << "the whole rest of the line";
    EXPECT_TRUE(
        panel.Lines().join(QLatin1Char('\n')).contains(QStringLiteral("Импортирован: ") + path));
    EXPECT_TRUE(panel.Lines().last().contains(
        QStringLiteral("Требуется перезапуск программы после импорта новых сервисов.")));
    // The running service list is unchanged; the log line asks for a restart instead.
    EXPECT_EQ(Services()->ServiceList().size(), 2) << "it appears after the next start";
    EXPECT_TRUE(test::ErrorLines(panel).isEmpty())
        << test::ErrorLines(panel).join('\n').toStdString();

    // A file that cannot be read costs nothing.
    EXPECT_TRUE(ImportServiceFiles({env.Path(QStringLiteral("missing.ini"))}).isEmpty());

    // After a restart the imported service is in the grid.
    frm->CloseWithoutQuestion();
    Stop();
    Start();
    EXPECT_EQ(Names(), (QStringList{"History Database", "Random", "Random"}));
}

TEST_F(MainWindowProgram, LanguageSwitchRetranslatesMenusGridAndDialog) {
    // The pairs are added during the test so the switch to English has texts to map. "Language" is
    // the menu title before any switch.
    Translator& tr = env.ctx.Tr();
    tr.AddPair(QStringLiteral("&Файл"), QStringLiteral("&File"));
    tr.AddPair(QStringLiteral("Сервис"), QStringLiteral("Service"));
    tr.AddPair(QStringLiteral("Комментарий"), QStringLiteral("Commentary"));
    tr.AddPair(QStringLiteral("Источники"), QStringLiteral("Sources"));
    tr.AddPair(QStringLiteral("Запустить сервис"), QStringLiteral("Start service"));
    tr.AddPair(QStringLiteral("Новое окно графика"), QStringLiteral("New chart window"));
    tr.AddPair(QStringLiteral("Генератор случайных чисел."),
               QStringLiteral("Random number generator."));

    ASSERT_EQ(frm->Menu(QStringLiteral("mnLanguage"))->title(), QStringLiteral("Language"));
    EXPECT_TRUE(frm->RussianAction()->isChecked());
    // The English action sets Language to 1 and retranslates the menus, actions, grid headers, tab
    // titles and page buttons already on screen.
    frm->EnglishAction()->trigger();
    EXPECT_EQ(env.ctx.Language, 1);
    EXPECT_TRUE(frm->EnglishAction()->isChecked());
    EXPECT_EQ(frm->Menu(QStringLiteral("mnFile"))->title(), QStringLiteral("&File"));
    EXPECT_EQ(frm->Action(QStringLiteral("actNewChart"))->text(),
              QStringLiteral("New chart window"));
    EXPECT_EQ(Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Service"));
    EXPECT_EQ(Model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Commentary"));
    EXPECT_EQ(frm->Pages()->tabText(0), QStringLiteral("Sources"));
    EXPECT_EQ(Page()->StartButton()->text(), QStringLiteral("Start service"));

    // The add dialog shows the translated description in English mode.
    test::OnModal<TfrmAddService>([&](TfrmAddService* dlg) {
        dlg->SelectType(dlg->TypeIndexOf(QStringLiteral("Random")));
        EXPECT_EQ(dlg->DescriptionView()->toPlainText(),
                  QStringLiteral("Random number generator."));
        dlg->reject();
    });
    Page()->AddButton()->click();

    frm->RussianAction()->trigger();
    EXPECT_EQ(env.ctx.Language, 0);
    EXPECT_EQ(frm->Menu(QStringLiteral("mnFile"))->title(), QStringLiteral("&Файл"));
    EXPECT_EQ(Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Сервис"));
    EXPECT_EQ(Model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Комментарий"));
    EXPECT_EQ(frm->Pages()->tabText(0), QStringLiteral("Источники"));

    // Lang is written at exit.
    frm->EnglishAction()->trigger();
    frm->CloseWithoutQuestion();
    EXPECT_EQ(IniValue(QStringLiteral("Main"), QStringLiteral("Lang")), QStringLiteral("1"));
    SetProgramLanguage(0);
}

TEST_F(MainWindowProgram, CloseSavesLayoutAndServiceOrderAndTheNextStartRestoresThem) {
    // Each of these changes away from the start-up layout has to be written at close and restored
    // by the next start.
    frm->ShowLogPanel(false);
    frm->SetPanelPlace(false, true);
    // Bounds the window can take (no smaller than its least size).
    const QRect bounds(QPoint(120, 90), QSize(700, 500).expandedTo(frm->minimumSizeHint()));
    frm->setGeometry(bounds);
    ASSERT_EQ(frm->geometry(), bounds);
    frm->Pages()->setCurrentWidget(frm->QuotesPage());
    TService* rnd = ByName(QStringLiteral("Random"));
    // Moves Random from grid row 2 to row 1 before the close, so the saved service order differs
    // from the file's section order.
    Services()->MoveService(rnd->GridRow, 1);
    ASSERT_EQ(Names(), (QStringList{"Random", "History Database"}));

    int closedSignals = 0;
    QObject::connect(frm.get(), &TfrmMain::closed, [&] { ++closedSignals; });
    // ConfClose: No keeps the program running.
    env.prompter.answers = {mrNo};
    // close() returns false when the close is refused: the answer No leaves the window shown and
    // the core running.
    EXPECT_FALSE(frm->close());
    EXPECT_FALSE(frm->Closed());
    EXPECT_TRUE(frm->isVisible());
    ASSERT_NE(program->Services(), nullptr) << "nothing was shut down";
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral("Вы действительно хотите закрыть программу?"));

    // Yes: the layout is written, then the core shuts down, once.
    env.prompter.answers = {mrYes};
    // The Exit action asks the same question. Yes writes the layout, shuts the core down (both
    // Services pointers become null and Closing is set) and emits closed exactly once.
    frm->ExitAction()->trigger();
    EXPECT_TRUE(frm->Closed());
    EXPECT_FALSE(frm->isVisible());
    EXPECT_EQ(closedSignals, 1);
    EXPECT_EQ(program->Services(), nullptr) << "Shutdown ran";
    EXPECT_EQ(env.ctx.Services, nullptr);
    EXPECT_TRUE(env.ctx.Closing);
    // A second close after a finished close emits no further closed signal.
    frm->close(); // a second close does nothing more
    EXPECT_EQ(closedSignals, 1);

    EXPECT_EQ(IniValue(QStringLiteral("MainForm"), QStringLiteral("Left")), QStringLiteral("120"));
    EXPECT_EQ(IniValue(QStringLiteral("MainForm"), QStringLiteral("Top")), QStringLiteral("90"));
    EXPECT_EQ(IniValue(QStringLiteral("MainForm"), QStringLiteral("Width")),
              QString::number(bounds.width()));
    EXPECT_EQ(IniValue(QStringLiteral("MainForm"), QStringLiteral("Height")),
              QString::number(bounds.height()));
    EXPECT_EQ(IniValue(QStringLiteral("MainForm"), QStringLiteral("WindowState")),
              QStringLiteral("0"));
    EXPECT_EQ(IniValue(QStringLiteral("MainForm"), QStringLiteral("LastPage")),
              QStringLiteral("tsQuotes"));
    EXPECT_EQ(IniValue(QStringLiteral("frmMain"), QStringLiteral("ToolLog")), QStringLiteral("0"));
    EXPECT_EQ(IniValue(QStringLiteral("frmMain"), QStringLiteral("AllPanelLeft")),
              QStringLiteral("0"));
    EXPECT_EQ(IniValue(QStringLiteral("frmMain"), QStringLiteral("AllPanelUp")),
              QStringLiteral("1"));
    EXPECT_EQ(IniValue(QStringLiteral("FrmMain"), QStringLiteral("Page")), QStringLiteral("1"));
    EXPECT_EQ(IniValue(QStringLiteral("Main"), QStringLiteral("Lang")), QStringLiteral("0"));
    // SlSort holds the service IDs in grid order: Count is 2, then Random's ID 2 and then the
    // History Database's ID 1.
    EXPECT_EQ(IniValue(QStringLiteral("SlSort"), QStringLiteral("Count")), QStringLiteral("2"));
    EXPECT_EQ(IniValue(QStringLiteral("SlSort"), QStringLiteral("0")), QStringLiteral("2"));
    EXPECT_EQ(IniValue(QStringLiteral("SlSort"), QStringLiteral("1")), QStringLiteral("1"));

    // The next start.
    Stop();
    // The fresh start reads the flushed file and restores the bounds, the panel places, the
    // current page and the service order.
    Start();
    EXPECT_EQ(frm->geometry(), bounds);
    EXPECT_FALSE(frm->LogPanelShown());
    EXPECT_TRUE(frm->PanelUp());
    EXPECT_FALSE(frm->PanelLeft());
    EXPECT_EQ(frm->Pages()->currentWidget(), frm->QuotesPage());
    EXPECT_EQ(Names(), (QStringList{"Random", "History Database"}));
}

// A position far off the desktop is saved as it is (Left stays 5000). The next start moves the
// window back onto the available desktop and keeps its size.
TEST_F(MainWindowProgram, BoundsOffTheDesktopComeBackWithTheMargin) {
    const QSize size = QSize(600, 400).expandedTo(frm->minimumSizeHint());
    frm->setGeometry(QRect(QPoint(5000, 4000), size));
    frm->CloseWithoutQuestion();
    EXPECT_EQ(IniValue(QStringLiteral("MainForm"), QStringLiteral("Left")), QStringLiteral("5000"));
    Stop();
    Start();
    const QRect g = frm->geometry();
    const QRect desk = frm->screen()->availableVirtualGeometry();
    EXPECT_EQ(g.size(), size.expandedTo(frm->minimumSizeHint()));
    EXPECT_TRUE(desk.intersects(g)) << "back on the desktop";
    EXPECT_LE(g.left(), desk.right());
    EXPECT_LE(g.top(), desk.bottom());
}

TEST_F(MainWindowProgram, TheTrayAnimatesWhileQuotesArriveAndHidesTheProgram) {
    TService* rnd = ByName(QStringLiteral("Random"));
    // Frame -1 means the tray icon is not animating.
    EXPECT_EQ(frm->Tray()->Frame(), -1) << "not animated at start";
    EXPECT_TRUE(frm->Tray()->Active()) << "active per ConfHide";
    // With the data mark set, the next tick starts the animation. After four more ticks the mark
    // is cleared, and the animation comes to rest on its own timer, hence the wait of up to three
    // seconds.
    rnd->SetHaveData(true);
    program->MainTick();
    EXPECT_GE(frm->Tray()->Frame(), 0);
    EXPECT_FALSE(frm->Tray()->CurrentIcon().isNull());
    // Four ticks later the mark is gone and the icon comes to rest.
    for (int i = 0; i < 4; ++i)
        program->MainTick();
    EXPECT_FALSE(rnd->HaveDataMark);
    EXPECT_TRUE(WaitFor([&] { return frm->Tray()->Frame() == -1; }, 3000));

    // Without ConfAni nothing moves.
    env.ctx.ConfAni = false;
    // With ConfAni off, AnimateTray leaves the frame at -1.
    frm->AnimateTray();
    EXPECT_EQ(frm->Tray()->Frame(), -1);
    env.ctx.ConfAni = true;

    // Minimised with ConfHide and a tray: hidden; the tray brings it back.
    TKxTray::SetAvailableOverride(1);
    frm->showMinimized();
    EXPECT_TRUE(WaitFor([&] { return frm->HiddenToTray(); }));
    EXPECT_TRUE(frm->isHidden());
    // A log line that wants the panel waits for the restore.
    frm->ShowLogPanel(false);
    // An error line logged while the window is hidden does not show the log panel yet; the panel
    // appears only after the restore.
    ErrorLog(QStringLiteral("Test.Tray: while hidden"));
    EXPECT_FALSE(frm->LogPanelShown());
    Q_EMIT frm->Tray()->restoreRequested();
    EXPECT_TRUE(WaitFor([&] { return frm->isVisible() && !frm->isMinimized(); }));
    EXPECT_FALSE(frm->HiddenToTray());
    EXPECT_TRUE(WaitFor([&] { return frm->LogPanelShown(); }));

    // Without ConfHide the window only minimises.
    env.ctx.ConfHide = false;
    frm->showMinimized();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(frm->HiddenToTray());
    EXPECT_FALSE(frm->isHidden());
}

TEST_F(MainWindowProgram, TrayExitClosesTheProgram) {
    // The tray's Exit goes through the same close question. Yes closes the program, and the close
    // deactivates the tray.
    env.prompter.answers = {mrYes};
    frm->Tray()->ExitAction()->trigger();
    EXPECT_TRUE(frm->Closed());
    EXPECT_EQ(program->Services(), nullptr);
    EXPECT_FALSE(frm->Tray()->Active()) << "deactivated by the close";
}

TEST_F(MainWindowProgram, SessionEndClosesWithoutTheQuestion) {
    frm->CloseWithoutQuestion();
    EXPECT_TRUE(frm->Closed());
    EXPECT_TRUE(env.prompter.asked.isEmpty());
    EXPECT_EQ(program->Services(), nullptr);
    // The core's own Shutdown afterwards (the entry's) does nothing more.
    program->Shutdown();
    EXPECT_EQ(IniValue(QStringLiteral("SlSort"), QStringLiteral("Count")), QStringLiteral("2"));
}

TEST_F(MainWindowProgram, TheCatalogueOfferIsMadeOncePerInstallation) {
    // Deleting SymCheck makes the next start ask the catalogue question. The question comes after
    // Start returns, so the test waits for it; even the answer No stores SymCheck=2.
    frm->CloseWithoutQuestion();
    Stop();
    {
        TKXIniFile ini(env.Path(QStringLiteral("Kestrelix.ini")));
        ini.DeleteKey(QStringLiteral("Main"), QStringLiteral("SymCheck"));
    }
    env.prompter.asked.clear();
    env.prompter.answers = {mrNo};
    Start();
    EXPECT_TRUE(WaitFor([&] { return !env.prompter.asked.isEmpty(); }));
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_TRUE(env.prompter.asked[0].text.startsWith(
        QStringLiteral("Расширен набор котируемых торговых инструментов.")));
    env.ctx.Ini->UpdateFile();
    EXPECT_EQ(IniValue(QStringLiteral("Main"), QStringLiteral("SymCheck")), QStringLiteral("2"));

    frm->CloseWithoutQuestion();
    Stop();
    env.prompter.asked.clear();
    // After the restart, two rounds of events give a queued question time to appear; none must
    // come, since SymCheck is now stored.
    Start();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(env.prompter.asked.isEmpty());
}

TEST_F(MainWindowProgram, ThePortfolioPageIsTheOtherHelpersWidget) {
    QWidget* page = frm->PortfolioPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(frm->Pages()->tabText(frm->Pages()->indexOf(page)), QStringLiteral("Портфель"));
    // The view actions switch the tab widget to the portfolio page and back to the services page.
    frm->Action(QStringLiteral("actViewPortfolio"))->trigger();
    EXPECT_EQ(frm->Pages()->currentWidget(), page);
    frm->Action(QStringLiteral("actViewServices"))->trigger();
    EXPECT_EQ(frm->Pages()->currentWidget(), frm->ServicesPage());
    // The close takes the page down before the portfolio goes.
    frm->CloseWithoutQuestion();
    // After the close, the window no longer returns the same page object.
    EXPECT_NE(frm->PortfolioPage(), page);
}

} // namespace
} // namespace kx

namespace kx {
namespace {

TEST(MainWindowHints, TooltipsFollowConfHint) {
    // The filter reads ConfHint from env's context. With hints on it returns false and lets the
    // tooltip event through; with hints off it returns true and swallows it.
    test::KxTestEnv env;
    THintFilter filter;
    QWidget target;
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    env.ctx.ConfHint = true;
    EXPECT_FALSE(filter.eventFilter(&target, &tip));
    env.ctx.ConfHint = false;
    EXPECT_TRUE(filter.eventFilter(&target, &tip));
}

} // namespace
} // namespace kx
