// kxtool's news commands, called directly: feeding a program folder and
// listing it.
#include "kx_TestSupport.h"

#include "kx_NewsTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kx;
using namespace kx::test;

namespace {

// Calls the news commands in-process on a temporary folder, capturing their output and error text.
class NewsToolTest : public ::testing::Test {
protected:
    // The "/W:" argument names the program folder the command works on.
    QString W() const { return QStringLiteral("/W:") + dir.path(); }
    // Output and error are cleared first, so each call's checks see only that call's text; the
    // return value is the command's exit status.
    int Run(const QStringList& args) {
        out.clear();
        error.clear();
        return NewsToolRun(args, out, error);
    }
    QString Path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }

    QTemporaryDir dir;
    QByteArray out;
    QString error;
};

TEST_F(NewsToolTest, AddThenList) {
    WriteAll(Path(QStringLiteral("text.txt")), "Первая строка\nвторая\n");
    // The title keeps a literal "^" and the body comes from a two-line LF file.
    ASSERT_EQ(Run({QStringLiteral("add"), QStringLiteral("--group"), QStringLiteral("2"),
                   QStringLiteral("--title"), QStringLiteral("Открытие ^ торгов"),
                   QStringLiteral("--time"), QStringLiteral("2026-12-13 09:15"),
                   QStringLiteral("--file"), Path(QStringLiteral("text.txt")), W()}),
              0)
        << error.toStdString();
    EXPECT_EQ(out, QByteArray("added news 1 to group 2 Kestrelix\n"));
    ASSERT_EQ(Run({QStringLiteral("add"), QStringLiteral("--group"), QStringLiteral("2"),
                   QStringLiteral("--title"), QStringLiteral("Later"), QStringLiteral("--time"),
                   QStringLiteral("2026-12-13 10:00"), W()}),
              0)
        << error.toStdString();

    // The later item comes first in the group's list file and lines end in CRLF; the title's "^"
    // is written unchanged at the end of its line.
    EXPECT_EQ(ReadAll(Path(QStringLiteral("Database/News/NewsList2.txt"))),
              QStringLiteral("2^-2^1000^46369.41666667^1^Later\r\n"
                             "1^-1^1000^46369.38541667^1^Открытие ^ торгов\r\n")
                  .toUtf8());
    // The news body is copied with its LF line ends turned into CRLF.
    EXPECT_EQ(ReadAll(Path(QStringLiteral("Database/News/00000001.txt"))),
              QStringLiteral("Первая строка\r\nвторая\r\n").toUtf8());

    // list reads without writing: far-off items stay on disk.
    ASSERT_EQ(Run({QStringLiteral("list"), W()}), 0) << error.toStdString();
    // Every group is listed, with group 2 showing both items newest first.
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("1 Forex (0/0)\n"
                                                     "2 Kestrelix (2/2)\n"
                                                     "  2026-12-13 10:00 * Later\n"
                                                     "  2026-12-13 09:15 * Открытие ^ торгов\n"
                                                     "3 Marrowind (0/0)\n"
                                                     "4 Galvorin (0/0)\n"));
    // Listing reads only: no list file is created for the empty group 1.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Database/News/NewsList1.txt"))));
}

TEST_F(NewsToolTest, BadArgumentsAreRefused) {
    // Builds 1000 lines of "x", one more than the 999 the error text allows.
    WriteAll(Path(QStringLiteral("long.txt")), QByteArray(1000, '\n').replace('\n', "x\n"));
    const QString add = QStringLiteral("add");
    struct Case {
        QStringList args;
        int status;
        const char* says;
    };
    const QStringList common = {QStringLiteral("--title"), QStringLiteral("T"),
                                QStringLiteral("--time"), QStringLiteral("2026-12-13 10:00")};
    // Each case gives its arguments, the exit status (2 for a missing or unknown command, 1 for
    // every other refusal) and a piece of the expected error text.
    const Case cases[] = {
        {{}, 2, "usage"},
        {{QStringLiteral("remove")}, 2, "unknown news command"},
        {{add, QStringLiteral("--group")}, 1, "--group needs an ID"},
        {QStringList{add, QStringLiteral("--group"), QStringLiteral("x")} + common +
             QStringList{W()},
         1, "bad group ID"},
        {QStringList{add, QStringLiteral("--group"), QStringLiteral("9")} + common +
             QStringList{W()},
         1, "no news group 9"},
        {{add, QStringLiteral("--group"), QStringLiteral("1"), QStringLiteral("--title"),
          QStringLiteral("T"), QStringLiteral("--time"), QStringLiteral("13.12.2026"), W()},
         1,
         "bad time"},
        {{add, QStringLiteral("--group"), QStringLiteral("1"), QStringLiteral("--time"),
          QStringLiteral("2026-12-13 10:00"), W()},
         1,
         "usage"},
        {QStringList{add, QStringLiteral("--group"), QStringLiteral("1"), QStringLiteral("--file"),
                     Path(QStringLiteral("long.txt"))} +
             common + QStringList{W()},
         1, "at most 999"},
        {QStringList{add, QStringLiteral("--group"), QStringLiteral("1"), QStringLiteral("--file"),
                     Path(QStringLiteral("missing.txt"))} +
             common + QStringList{W()},
         1, "cannot read"},
        {QStringList{add, QStringLiteral("--group"), QStringLiteral("1")} + common +
             QStringList{QStringLiteral("/W:") + Path(QStringLiteral("nowhere"))},
         1, "no program folder"},
        {{QStringLiteral("list"), QStringLiteral("extra")}, 1, "unknown argument"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.says)))
            << c.args.join(u' ').toStdString() << ": " << error.toStdString();
    }
    // None of the refused calls may create the Database folder, so a failure writes nothing to the
    // program folder.
    EXPECT_FALSE(QDir(Path(QStringLiteral("Database"))).exists());
}

} // namespace
