// Whole-file writes on a failing disk: every writer of the program keeps
// the old file byte for byte, logs the failure with the file's name and
// tells its caller, whether the temporary file cannot be made or a write
// fails at the first byte or partway.
#include "kx_SaveFile.h"
#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_QBaseEngine.h"
#include "ws_FileUtils.h"
#include "ws_News.h"
#include "ws_Symbols.h"
#include "ws_WsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kx;
using namespace kx::test;

namespace {

// A resource limit for one scope; a write past the file-size limit fails
// with EFBIG instead of killing the process.
class TLimit {
public:
    TLimit(int resource, rlim_t soft) : m_resource(resource) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(resource, &m_old);
        rlimit l = m_old;
        l.rlim_cur = soft;
        setrlimit(resource, &l);
    }
    ~TLimit() { setrlimit(m_resource, &m_old); }

private:
    int m_resource;
    rlimit m_old{};
};

// The lowest free descriptor: with the limit there, no file opens.
rlim_t LowestFreeFd() {
    const int fd = ::dup(0);
    ::close(fd);
    return rlim_t(fd);
}

enum class Point { Create, FirstByte, Partway };

struct FailurePoint {
    const char* name;
    Point point;
};

const FailurePoint kPoints[] = {{"creating the temporary file", Point::Create},
                                {"writing the first byte", Point::FirstByte},
                                {"writing past 16 bytes", Point::Partway}};

std::unique_ptr<TLimit> Fail(Point p) {
    switch (p) {
    case Point::Create:
        return std::make_unique<TLimit>(RLIMIT_NOFILE, LowestFreeFd());
    case Point::FirstByte:
        return std::make_unique<TLimit>(RLIMIT_FSIZE, 0);
    case Point::Partway:
        return std::make_unique<TLimit>(RLIMIT_FSIZE, 16);
    }
    return nullptr;
}

QStringList FilesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Files a save left behind: temporary files end in ".tmp" and a random tail.
QStringList TemporaryFiles(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden);
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// What the writers work on; made afresh for each case, inside its context.
struct State {
    explicit State(KxTestEnv& env) : e(env) {}
    KxTestEnv& e;
    std::unique_ptr<TKXIniFile> ini;
    TKxPortfolio portfolio;
    std::unique_ptr<TQBase> base;
    std::unique_ptr<TNewsStore> news;
};

// One writer: prepare makes the file as it is before (and whatever the
// writer needs), write tries to replace it and says whether it did.
struct Writer {
    const char* name;
    QString file;  // relative to the program folder
    QString input; // a file the writer reads first, which a failure may name instead
    std::function<void(State&)> prepare;
    std::function<bool(State&)> write;
};

const Writer kWriters[] = {
    {"settings file", QStringLiteral("Kestrelix.ini"), {},
     [](State& s) {
         WriteAll(s.e.Path(QStringLiteral("Kestrelix.ini")),
                  "[Main]\r\nLang=1\r\nLogMode=1\r\n\r\n[Service_1]\r\nName=History\r\n");
         s.ini = std::make_unique<TKXIniFile>(s.e.Path(QStringLiteral("Kestrelix.ini")));
     },
     [](State& s) {
         s.ini->WriteString(QStringLiteral("Main"), QStringLiteral("Host"),
                            QStringLiteral("127.0.0.1"));
         const bool ok = s.ini->UpdateFile();
         // What was not written stays to be written.
         EXPECT_TRUE(s.ini->HasPendingChanges() != ok);
         return ok;
     }},
    {"database corrected-blocks file", QStringLiteral("Database/Database.c1"), {},
     [](State& s) {
         auto* sym = new TSymbol;
         sym->ID = 1;
         sym->SetName(QStringLiteral("EURUSD"));
         s.portfolio.AddSymbol(sym);
         QDir().mkpath(s.e.Path(QStringLiteral("Database")));
         s.base =
             std::make_unique<TQBase>(s.e.Path(QStringLiteral("Database/Database.q1")), nullptr);
         ASSERT_TRUE(s.base->Loaded());
         ASSERT_TRUE(s.base->Put(1, 45355 + 10 / 24.0, 1.1f, 1.2f, 1.0f, 1.15f));
         QList<qbase::TQBaseBlockRecord> control = {
             {quint16(45355 - qbase::kBlockDayBase), 2, 45355 + 14.5 / 24}};
         s.base->BlockList(QStringLiteral("040324.zip"), control);
         ASSERT_TRUE(s.base->SaveData(true));
     },
     [](State& s) {
         // A later correction time each time, so each save changes the file.
         static int hour = 15;
         QList<qbase::TQBaseBlockRecord> control = {
             {quint16(45355 - qbase::kBlockDayBase), 2, 45355 + hour / 24.0}};
         hour = hour < 22 ? hour + 1 : 15;
         s.base->BlockList(QStringLiteral("040324.zip"), control);
         return s.base->SaveData(true);
     }},
    {"workspace file", QStringLiteral("Workspace/Main.kxw"), {},
     [](State& s) {
         QDir().mkpath(s.e.Path(QStringLiteral("Workspace")));
         ASSERT_TRUE(
             WsSaveImage(s.e.Path(QStringLiteral("Workspace/Main.kxw")), WsWriteImage({})));
     },
     [](State& s) {
         return WsSaveImage(s.e.Path(QStringLiteral("Workspace/Main.kxw")),
                            WsWriteImage({}) + QByteArray(64, 'x'));
     }},
    {"news index", QStringLiteral("Database/News/NewsList1.txt"), {},
     [](State& s) {
         QDir().mkpath(s.e.Path(QStringLiteral("Database/News")));
         s.news = std::make_unique<TNewsStore>();
         s.news->InitNews();
         s.news->InsertNews(QStringLiteral("Forex"), QStringLiteral("Rates outlook"), 501, {}, 3,
                            46369.5);
         ASSERT_TRUE(s.news->SaveNews(s.news->GroupByID(1)));
     },
     [](State& s) {
         static int id = 600;
         s.news->InsertNews(QStringLiteral("Forex"), QStringLiteral("More"), ++id, {}, 3,
                            46369.6);
         return s.news->SaveNews(s.news->GroupByID(1));
     }},
    {"file copy", QStringLiteral("History/Download/copy.txt"), QStringLiteral("source.txt"),
     [](State& s) {
         QDir().mkpath(s.e.Path(QStringLiteral("History/Download")));
         WriteAll(s.e.Path(QStringLiteral("History/Download/copy.txt")),
                  "the copy made before, 36 bytes long");
         WriteAll(s.e.Path(QStringLiteral("source.txt")),
                  QByteArray("a newer source, longer than the copy was\n").repeated(20));
     },
     [](State& s) {
         return CopyFileWithDate(s.e.Path(QStringLiteral("source.txt")),
                                 s.e.Path(QStringLiteral("History/Download/copy.txt")));
     }},
};

TEST(SaveFile, EveryWriterKeepsTheOldFileWhenTheDiskFails) {
    TLogPanel panel;
    for (const Writer& w : kWriters) {
        for (const FailurePoint& p : kPoints) {
            SCOPED_TRACE(std::string(w.name) + " / " + p.name);
            KxTestEnv env(false);
            env.ctx.SetLogPanel(&panel);
            env.ctx.LogSave = false;
            panel.Clear();
            {
                State s(env);
                w.prepare(s);
                if (::testing::Test::HasFatalFailure()) return;
                const QString path = env.Path(w.file);
                const QByteArray before = ReadAll(path);
                ASSERT_FALSE(before.isEmpty());
                bool ok = true;
                {
                    const auto limit = Fail(p.point);
                    ok = w.write(s);
                }
                EXPECT_FALSE(ok);
                EXPECT_EQ(ReadAll(path), before);
                EXPECT_EQ(TemporaryFiles(QFileInfo(path).path()), QStringList());
                const QString errors = ErrorLines(panel).join(QLatin1Char('\n'));
                EXPECT_TRUE(errors.contains(QFileInfo(path).fileName()) ||
                            (!w.input.isEmpty() && errors.contains(w.input)))
                    << errors.toStdString();
                // Written once the disk is sound again.
                EXPECT_TRUE(w.write(s));
                EXPECT_NE(ReadAll(path), before);
            }
            env.ctx.SetLogPanel(nullptr);
        }
    }
}

TEST(SaveFile, ReplacesWholeKeepsPermissionsAndWritesThroughALink) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.ini"));
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    WriteAll(target, "old contents that are longer than the new");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QFile::link(target, link));

    QString error;
    ASSERT_TRUE(KxSaveWhole(link, "new", &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ModeOf(target), mode_t(0600));
    EXPECT_EQ(FilesIn(dir.path()), (QStringList{QStringLiteral("link.ini"),
                                                QStringLiteral("real.ini")}));

    // A new file is made with the usual permissions (umask applied).
    const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
    ASSERT_TRUE(KxSaveWhole(fresh, "x", &error, TKxSaveFile::Sync::No));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(fresh), mode_t(0666 & ~mask));

    // A folder in the way is refused, and named.
    const QString folder = dir.filePath(QStringLiteral("sub"));
    QDir().mkpath(folder);
    EXPECT_FALSE(KxSaveWhole(folder, "x", &error));
    EXPECT_TRUE(error.startsWith(folder)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(SaveFile, CancelledOrFailedWriteLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    WriteAll(path, "keep");
    {
        TKxSaveFile f(path);
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Write("changed"));
        ASSERT_TRUE(f.Finish());
        // Dropped without Commit.
    }
    EXPECT_EQ(ReadAll(path), "keep");
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("a.bin")});

    TKxSaveFile f(path);
    ASSERT_TRUE(f.Open());
    {
        TLimit limit(RLIMIT_FSIZE, 2);
        EXPECT_FALSE(f.Write("changed"));
    }
    // The first failure sticks: nothing later commits half a file.
    EXPECT_FALSE(f.Write("x"));
    EXPECT_FALSE(f.Commit());
    EXPECT_TRUE(f.Error().startsWith(path)) << f.Error().toStdString();
    EXPECT_TRUE(f.Error().contains(QLatin1String("large"))) << f.Error().toStdString();
    EXPECT_EQ(ReadAll(path), "keep");
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("a.bin")});
}

} // namespace
