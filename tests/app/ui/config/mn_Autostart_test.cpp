// The autostart entry: the Exec quoting, the bytes of the file and removal.
#include "mn_Autostart.h"

#include "kx_TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kx {
namespace {

// Points XDG_CONFIG_HOME at a temporary folder for one test.
class XdgConfigHome {
public:
    // Members are built in their listed order, so dir exists when the body points the variable at
    // it. m_had is kept because qgetenv gives an empty array both for an unset variable and for
    // one set to empty.
    XdgConfigHome()
        : m_old(qgetenv("XDG_CONFIG_HOME")), m_had(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    }
    // This runs before dir is removed, so the variable is put back, or unset if it was unset,
    // while the folder still exists.
    ~XdgConfigHome() {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QTemporaryDir dir;

private:
    QByteArray m_old;
    bool m_had;
};

TEST(Autostart, ExecQuoting) {
    struct Case {
        QString arg, quoted;
    } cases[] = {
        {QStringLiteral("/usr/bin/kestrelix"), QStringLiteral("/usr/bin/kestrelix")},
        {QStringLiteral("/W:/home/a b/"), QStringLiteral("\"/W:/home/a b/\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \\\"hi\\\"\"")},
        {QStringLiteral("$HOME`x`"), QStringLiteral("\"\\$HOME\\`x\\`\"")},
        {QStringLiteral("a\\b"), QStringLiteral("\"a\\\\b\"")},
        {QStringLiteral("it's"), QStringLiteral("\"it's\"")},
        {QStringLiteral("100%"), QStringLiteral("100%%")},
        {QString(), QStringLiteral("\"\"")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopExecQuote(c.arg), c.quoted) << c.arg.toStdString();
}

// Each argument is quoted, the results are joined by spaces and the whole line is escaped once
// more, which doubles the "a\\b" of a\b again; a newline forces quotes and is written as the two
// characters \n.
TEST(Autostart, ExecLineEscapesBackslashTwice) {
    // A literal backslash is "\\" after quoting and "\\\\" in the file.
    EXPECT_EQ(DesktopExecLine({QStringLiteral("/opt/k x"), QStringLiteral("a\\b")}),
              QStringLiteral("\"/opt/k x\" \"a\\\\\\\\b\""));
    EXPECT_EQ(DesktopExecLine({QStringLiteral("a\nb")}), QStringLiteral("\"a\\nb\""));
}

TEST(Autostart, EntryPathFollowsXdgConfigHome) {
    XdgConfigHome home;
    EXPECT_EQ(AutostartEntryPath(),
              home.dir.path() + QStringLiteral("/autostart/kestrelix.desktop"));
    // A relative value is ignored and the path falls back to .config under the home folder; home's
    // destructor still restores the variable afterwards.
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(AutostartEntryPath(),
              QDir::homePath() + QStringLiteral("/.config/autostart/kestrelix.desktop"));
}

TEST(Autostart, WritesEntryByteForByteAndRemovesIt) {
    XdgConfigHome home;
    const QString exe = QStringLiteral("/opt/Kestrelix/kestrelix");
    const QString folder = QStringLiteral("/home/u/My \"Quotes\" $1/");
    QString error;
    // The folder enters Exec prefixed with /W:, quoted once and then escaped again for the file,
    // so each quote appears as \\" and the dollar as \\$ in the bytes.
    ASSERT_TRUE(SetAutostart(true, exe, folder, &error)) << error.toStdString();
    const QByteArray expected =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Kestrelix\n"
        "Comment=Foreign-exchange quotes terminal\n"
        "Exec=/opt/Kestrelix/kestrelix \"/W:/home/u/My \\\\\"Quotes\\\\\" \\\\$1/\"\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    EXPECT_EQ(test::ReadAll(AutostartEntryPath()), expected);
    EXPECT_TRUE(AutostartEntryExists());

    ASSERT_TRUE(SetAutostart(false, exe, folder, &error));
    EXPECT_FALSE(QFileInfo::exists(AutostartEntryPath()));
    // Removing what is not there is fine.
    EXPECT_TRUE(SetAutostart(false, exe, folder, &error));
}

TEST(Autostart, UnwritableFolderIsReported) {
    XdgConfigHome home;
    // A file where the autostart folder should be.
    test::WriteAll(home.dir.path() + QStringLiteral("/autostart"), "x");
    QString error;
    // With a file in the way the folder cannot be made, so SetAutostart must return false and fill
    // error.
    EXPECT_FALSE(SetAutostart(true, QStringLiteral("/bin/k"), QStringLiteral("/tmp/"), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace kx
