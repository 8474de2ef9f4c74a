/*
 * Drives ReportSocketError with a probe service whose window keeps the log lines, and checks how
 * each socket error code is handled. The would-block code gives only a debug line. A set of
 * unreachable-host codes sets the service status, logs it and calls the host-switch callback when
 * switching is asked for. Any other code becomes one service error line that starts with the
 * caller's prefix. The tests also check that the switch happens even with no service, and that
 * WinsockErrorText follows the program language once translations are loaded.
 */
#include "sr_SocketErrors.h"

#include "kx_TestSupport.h"
#include "mn_Translator.h"
#include "sr_Service.h"
#include "ws_Symbols.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Needs nothing beyond an id and a class name to receive logs and status.
class TProbeService : public TService {
public:
    explicit TProbeService(int id) : TService(id) {}
    QString ClassName() const override { return QStringLiteral("TSrNetClient"); }
};

// The service's log page: the text after "hh:mm:ss.zzz | ".
class TLogPage : public IServiceWindow {
public:
    // section(" | ", 1) keeps everything after the first separator. For example, "12:00:00.000 |
    // abc" is stored as "abc", and a line without the separator is stored as an empty string.
    void AppendLog(const QString& line) override {
        Lines << line.section(QStringLiteral(" | "), 1);
    }
    int LogLineCount() const override { return static_cast<int>(Lines.size()); }
    // Trimming and closing do nothing here; no test relies on them.
    void KeepLastLogLines(int) override {}
    void CloseWindow() override {}
    QStringList Lines;
};

class SocketErrorsTest : public ::testing::Test {
protected:
    SocketErrorsTest() {
        // The log panel is attached first so that error lines land where test::ErrorLines reads
        // them.
        env.ctx.SetLogPanel(&panel);
        portfolio = std::make_unique<TKxPortfolio>();
        service = std::make_unique<TProbeService>(7);
        // The service's log output reaches page.Lines through Form.
        service->Form = &page;
    }
    ~SocketErrorsTest() override {
        // Detaching the page and freeing the service in the destructor body happens before any
        // member is destroyed. The service therefore goes while the page and the log panel still
        // exist.
        service->Form = nullptr;
        service.reset();
        env.ctx.SetLogPanel(nullptr);
    }
    // Every report uses the same host and caller prefix. The callback only counts how often a host
    // switch is requested.
    void Report(int code, int own, bool switchHost) {
        ReportSocketError(
            service.get(), code, own, QStringLiteral("quotes.example"), switchHost,
            [this] { ++hostChanges; }, QStringLiteral("Service7.Stop.Cli.Close: "));
    }

    test::KxTestEnv env;
    TLogPanel panel;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TProbeService> service;
    TLogPage page;
    int hostChanges = 0;
};

TEST_F(SocketErrorsTest, WouldBlockIsADebugLineOnly) {
    env.ctx.LogMode = 1;
    // The logged line shows the second argument first and the code after it: "Код: 5, 10035".
    Report(10035, 5, true);
    EXPECT_THAT(page.Lines, IsEmpty()) << "level 2 needs the debug log mode";
    env.ctx.LogMode = 2;
    Report(10035, 5, true);
    EXPECT_THAT(page.Lines,
                ElementsAre("Смена SOCKS: Операция не может быть выполнена немедленно. Код: 5, "
                            "10035"));
    EXPECT_EQ(hostChanges, 0);
    EXPECT_THAT(test::ErrorLines(panel), IsEmpty());
}

TEST_F(SocketErrorsTest, UnreachableHostSetsTheStatusAndSwitchesHost) {
    struct TCase {
        int code, own;
    };
    // The second value differs from the code in the last three cases (0, 3, -1), yet all still
    // count as an unreachable host. The status text is built only from the host and the code.
    const TCase cases[] = {{10022, 10022}, {10050, 10050}, {10060, 10060}, {10061, 10061},
                           {10065, 10065}, {11001, 11001}, {11004, 11004}, {10054, 0},
                           {10053, 3},     {10057, -1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.code);
        page.Lines.clear();
        hostChanges = 0;
        Report(c.code, c.own, true);
        const QString text = QStringLiteral("quotes.example недоступен, код: %1").arg(c.code);
        EXPECT_EQ(service->Status, text);
        EXPECT_THAT(page.Lines, ElementsAre(text));
        EXPECT_EQ(hostChanges, 1);
        // The same code without the flag logs again but does not call the callback.
        Report(c.code, c.own, false);
        EXPECT_EQ(hostChanges, 1) << "no switch without the flag";
    }
    EXPECT_THAT(test::ErrorLines(panel), IsEmpty());
}

TEST_F(SocketErrorsTest, AnyOtherCodeIsOneServiceErrorWithTheCallersText) {
    const QString before = service->Status;
    // Here 10054 comes with 10054 as its second value and takes the error path. In the previous
    // test, {10054, 0} counted as an unreachable host, so the choice depends on both values.
    Report(10054, 10054, true);
    const QString text = QStringLiteral("Service7.Stop.Cli.Close: SocketError: Соединение "
                                        "разорвано удаленной стороной. Код: 10054, 10054");
    EXPECT_THAT(page.Lines, ElementsAre(text));
    const QStringList errors = test::ErrorLines(panel);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_THAT(errors.first().toStdString(), HasSubstr(text.toStdString()));
    EXPECT_EQ(hostChanges, 0);
    // An error of this kind leaves the service status untouched.
    EXPECT_EQ(service->Status, before);
}

// With a null service the unreachable code still calls the callback, while the other code does
// not, so the count ends at 1.
TEST_F(SocketErrorsTest, ANullServiceStillSwitchesHost) {
    ReportSocketError(
        nullptr, 10061, 10061, QStringLiteral("h"), true, [this] { ++hostChanges; }, QString());
    ReportSocketError(
        nullptr, 10054, 10054, QStringLiteral("h"), true, [this] { ++hostChanges; }, QString());
    EXPECT_EQ(hostChanges, 1);
}

TEST_F(SocketErrorsTest, CodeTextsFollowTheLanguage) {
    EXPECT_EQ(WinsockErrorText(10061), QStringLiteral("Подключение отвергнуто"));
    // A code with no text of its own gets the generic text.
    EXPECT_EQ(WinsockErrorText(12345), QStringLiteral("Неизвестная ошибка сети"));
    // Loads the translation file from the source tree, then switches to language 1 so the same
    // codes read in English.
    ASSERT_TRUE(env.ctx.Tr().Load(QStringLiteral(KX_SOURCE_DIR "/data/Kestrelix.mld")));
    env.ctx.Language = 1;
    EXPECT_EQ(WinsockErrorText(10061), QStringLiteral("Connection refused"));
    EXPECT_EQ(WinsockErrorText(11001), QStringLiteral("Host not found"));
    EXPECT_EQ(WinsockErrorText(10060), QStringLiteral("Connection timed out"));
}

} // namespace
} // namespace kx
