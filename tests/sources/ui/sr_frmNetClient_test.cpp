// The internet client's property window: binding, the proxy password kept
// out of the settings file, the ".rt" section, the limits applied on apply,
// restarts, and what the client shows through INetClientView.
#include "sr_frmNetClient.h"
#include "sr_frmRND.h"

#include "kx_Secrets.h"
#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_NetClient.h"
#include "ws_Symbols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kx {
namespace {

// Counts starts and stops; the window finds it by its class name.
class TTestClient : public TsrNetClientFX {
public:
    using TsrNetClientFX::TsrNetClientFX;
    int stops = 0, starts = 0;
    void Stop() override {
        ++stops;
        TsrNetClientFX::Stop();
    }
    void Start(const TStartSource& source) override {
        ++starts;
        TsrNetClientFX::Start(source);
    }
};

// Each test gets a fake secrets backend made current by `secretsScope`, a context whose log goes
// to `panel`, and a local TCP server on a free port. Section "Service_1" points at that server, so
// the client built by `Make()` with id 1 reads it as its own. The portfolio holds symbols 1, 2 and
// 4 live and 3 marked deleted.
class FrmNetClientTest : public ::testing::Test {
protected:
    FrmNetClientTest() : secrets(std::make_unique<TFakeSecretBackend>()), secretsScope(secrets) {
        env.ctx.SetLogPanel(&panel);
        // The property windows are registered before any test asks for one, since `Window()`
        // relies on `ShowServiceProperties` finding a form for the client's class.
        RegisterSourceWindows();
        // Something to connect to, so a started client stays quietly running.
        server.listen(QHostAddress::LocalHost);
        Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("Name"),
                          QStringLiteral("Net"));
        Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("Host"),
                          QStringLiteral("127.0.0.1"));
        Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("Port"),
                          QString::number(server.serverPort()));
        AddSymbol(1, "EURUSD");
        AddSymbol(2, "GBPUSD");
        AddSymbol(3, "USDJPY")->Deleted = true;
        AddSymbol(4, "USDCHF");
    }
    // The client is released first, then pending deferred deletions run, so windows closed with
    // `deleteLater` are destroyed while the log panel is still attached.
    ~FrmNetClientTest() override {
        client.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        env.ctx.SetLogPanel(nullptr);
    }
    TKXIniFile& Ini() { return *env.ctx.Ini; }
    TSymbolBasic* AddSymbol(int id, const char* name) { return test::AddSymbol(portfolio, id, name, test::kRoundUnset); }
    TTestClient& Make() {
        client = std::make_unique<TTestClient>(1);
        client->StopWaitMs = 200;
        return *client;
    }
    // Null when the form the client got is not a `TfrmNetClient`; `page` names the tab to open.
    TfrmNetClient* Window(const QString& page = QString()) {
        ShowServiceProperties(client.get(), page);
        return dynamic_cast<TfrmNetClient*>(client->Form);
    }
    // Finds a list row by the symbol id kept in `Qt::UserRole`; null when no row has that id.
    static QListWidgetItem* Item(QListWidget* list, qint32 id) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toInt() == id) return list->item(i);
        return nullptr;
    }
    // Lets a queued restart run (or show that none comes).
    static void Settle() { QTest::qWait(30); }
    // Searches only the panel's ERROR lines, so ordinary log text with the same words does not
    // count.
    bool ErrorsMention(const QString& text) const {
        for (const QString& line : test::ErrorLines(panel))
            if (line.contains(text)) return true;
        return false;
    }

    TLogPanel panel;
    test::KxTestEnv env;
    KxSecrets secrets;
    KxSecretsScope secretsScope;
    TKxPortfolio portfolio;
    QTcpServer server;
    std::unique_ptr<TTestClient> client;
};

TEST_F(FrmNetClientTest, OpensWithTheNetPageAndBindsEverySetting) {
    TTestClient& c = Make();
    // With `RealClient` set, the window must show the box checked but disabled.
    c.RealClient = true;
    TfrmNetClient* w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_NE(dynamic_cast<TfrmNetClientFX*>(w), nullptr) << "the FX form for the FX class";
    EXPECT_EQ(c.NetView, static_cast<INetClientView*>(w));
    // A property with no matching control would log this error, and the loop below checks every
    // property got its control.
    EXPECT_FALSE(ErrorsMention(QStringLiteral("Не найден элемент")));
    for (const TServiceProp& p : c.Props())
        EXPECT_NE(p.Control, nullptr) << p.Name.toStdString();

    EXPECT_TRUE(w->Page->isTabVisible(w->Page->indexOf(w->tsNet)));
    EXPECT_EQ(w->Page->tabText(w->Page->indexOf(w->tsNet)), QStringLiteral("Сеть"));
    EXPECT_EQ(w->gbServer->title(), QStringLiteral("Сервер"));
    EXPECT_EQ(w->gbProxy->title(), QStringLiteral("Proxy"));
    EXPECT_EQ(w->gbInfo->title(), QStringLiteral("Инфо"));
    EXPECT_EQ(w->cbHost->currentText(), QStringLiteral("127.0.0.1"));
    QStringList hosts;
    for (int i = 0; i < w->cbHost->count(); ++i)
        hosts << w->cbHost->itemText(i);
    EXPECT_EQ(hosts, c.HostList);
    EXPECT_TRUE(w->cbHost->isEditable());
    EXPECT_TRUE(w->edPort->isReadOnly());
    EXPECT_EQ(w->edPort->text(), QString::number(server.serverPort()));
    EXPECT_TRUE(w->chAutoScan->isChecked());
    EXPECT_EQ(w->chAutoScan->text(), QStringLiteral("Автоматический перебор IP адресов"));
    EXPECT_TRUE(w->chRealClient->isChecked());
    EXPECT_FALSE(w->chRealClient->isEnabled());
    EXPECT_EQ(w->chRealClient->text(), QStringLiteral("Реальный клиент компании"));
    EXPECT_EQ(w->cbProxyType->itemText(0), QStringLiteral("Нет"));
    EXPECT_EQ(w->cbProxyType->itemText(1), QStringLiteral("Socks 4"));
    EXPECT_EQ(w->cbProxyType->itemText(2), QStringLiteral("Socks 5"));
    EXPECT_EQ(w->cbProxyType->currentIndex(), 0);
    // Proxy type index 0 ("Нет") leaves the proxy fields disabled.
    EXPECT_FALSE(w->edProxyHost->isEnabled()) << "no proxy: its fields are off";
    // Remote sources before the server listed them: all.
    ASSERT_EQ(w->cbRemoteSource->count(), 1);
    EXPECT_EQ(w->cbRemoteSource->currentText(), QStringLiteral("Все источники"));
    // The news page opens by name.
    EXPECT_TRUE(w->SelectPage(QStringLiteral("tsNews")));
    EXPECT_EQ(w->PageMainData->currentWidget(), w->tsNews);
    // The plain class gets an editable port.
    w->close();
    Settle();
    auto plain = std::make_unique<TfrmNetClient>(client.get());
    EXPECT_FALSE(plain->edPort->isReadOnly());
}

TEST_F(FrmNetClientTest, PasswordShowsAsDotsAndGoesOnlyToTheSecretsStore) {
    TTestClient& c = Make();
    TfrmNetClient* w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->edProxyPassword->echoMode(), QLineEdit::Password);
    // Index 2 is "Socks 5"; choosing a proxy type enables the password field.
    w->cbProxyType->setCurrentIndex(2);
    EXPECT_TRUE(w->edProxyPassword->isEnabled());
    w->edProxyHost->setText(QStringLiteral("proxy.example"));
    w->edProxyUser->setText(QStringLiteral("alice"));
    // Typed as key clicks so the echo mode applies; the display text must not reveal any part of
    // it.
    QTest::keyClicks(w->edProxyPassword, QStringLiteral("Pa55-word"));
    EXPECT_NE(w->edProxyPassword->displayText(), QStringLiteral("Pa55-word"));
    EXPECT_FALSE(w->edProxyPassword->displayText().contains(QStringLiteral("Pa55")));
    w->cmdApply();

    // After apply the password lives in the client and in the secrets cache under the client's
    // key. The settings file, its ProxyPass key and every log line must not hold it, while the
    // user name is written to the file.
    EXPECT_EQ(c.ProxyPass(), QStringLiteral("Pa55-word"));
    QString cached;
    EXPECT_TRUE(secrets.Cached(TSrNetClient::SecretService(), c.SecretKey(), &cached));
    EXPECT_EQ(cached, QStringLiteral("Pa55-word"));
    EXPECT_EQ(c.Proxy, 2);
    EXPECT_EQ(c.ProxyUser, QStringLiteral("alice"));
    ASSERT_TRUE(Ini().UpdateFile());
    const QByteArray file = test::ReadAll(env.Path(QStringLiteral("Kestrelix.ini")));
    EXPECT_TRUE(file.contains("proxyuser=alice")) << file.constData();
    EXPECT_FALSE(file.contains("Pa55-word"));
    EXPECT_EQ(Ini().ReadString(c.Section, QStringLiteral("ProxyPass"), QString()), QString());
    for (const QString& line : panel.Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("Pa55-word"))) << line.toStdString();

    // A password the user did not touch stays as stored, even when it
    // reached the client only after the window had shown it.
    c.SetProxyPass(QStringLiteral("later"));
    w->cmdApply();
    EXPECT_EQ(c.ProxyPass(), QStringLiteral("later"));
}

TEST_F(FrmNetClientTest, ApplyRewritesTheRealTimeSectionWithOnlyUncheckedSymbols) {
    TTestClient& c = Make();
    // Section setup: 2 off, 4 on, and 99, an id with no symbol. Symbol 1 has no entry and must
    // show checked, so a missing entry means real time is on.
    Ini().WriteBool(c.RtSection(), QStringLiteral("2"), false);
    Ini().WriteBool(c.RtSection(), QStringLiteral("4"), true);
    Ini().WriteBool(c.RtSection(), QStringLiteral("99"), false);
    TfrmNetClient* w = Window();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->lstRealTime->count(), 3) << "deleted symbols are not listed";
    EXPECT_EQ(Item(w->lstRealTime, 3), nullptr);
    EXPECT_EQ(Item(w->lstRealTime, 1)->checkState(), Qt::Checked);
    EXPECT_EQ(Item(w->lstRealTime, 2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Item(w->lstRealTime, 4)->checkState(), Qt::Checked);
    Item(w->lstRealTime, 1)->setCheckState(Qt::Unchecked);
    Item(w->lstRealTime, 2)->setCheckState(Qt::Checked);
    w->cmdApply();
    // After unchecking 1 and checking 2 the section holds only "1=0": ids with real time on are
    // not written and the unknown id 99 is dropped.
    EXPECT_EQ(Ini().ReadSectionValues(c.RtSection()), QStringList{QStringLiteral("1=0")});
    EXPECT_FALSE(c.RealTime(1));
    EXPECT_TRUE(c.RealTime(2));
    EXPECT_EQ(Ini().ReadInteger(c.Section, QStringLiteral("ClientCount"), -1), 0);
}

TEST_F(FrmNetClientTest, ApplyKeepsNewsHistoryAndTimeoutsWithinTheirLimits) {
    TTestClient& c = Make();
    TfrmNetClient* w = Window();
    ASSERT_NE(w, nullptr);
    // Each row gives field texts and the values apply must store and show. The rows expect news
    // history between 1 and 5 (9 gives 5, 0 gives 1), the three timeouts at least 10 (5, 0, 9 and
    // -3 give 10), and text that is not a number, or empty, to give 10. The rows run in turn on
    // the same window.
    struct Case {
        const char *hist, *ctime, *delta1, *delta2;
        int wantHist, wantCTime, wantDelta1, wantDelta2;
    } cases[] = {
        {"9", "5", "0", "9", 5, 10, 10, 10},
        {"0", "abc", "", "-3", 1, 10, 10, 10},
        {"3", "10", "30", "60", 3, 10, 30, 60},
        {"5", "25", "11", "12", 5, 25, 11, 12},
    };
    for (const Case& k : cases) {
        w->edNewsHist->setText(QString::fromLatin1(k.hist));
        w->edcntCTime->setText(QString::fromLatin1(k.ctime));
        w->edcntDelta1->setText(QString::fromLatin1(k.delta1));
        w->edcntDelta2->setText(QString::fromLatin1(k.delta2));
        w->cmdApply();
        EXPECT_EQ(c.NewsHist, k.wantHist) << k.hist;
        EXPECT_EQ(c.cntCTime, k.wantCTime) << k.ctime;
        EXPECT_EQ(c.cntDelta1, k.wantDelta1) << k.delta1;
        EXPECT_EQ(c.cntDelta2, k.wantDelta2) << k.delta2;
        EXPECT_EQ(w->edNewsHist->text(), QString::number(k.wantHist)) << "the window shows it";
        EXPECT_EQ(Ini().ReadInteger(c.Section, QStringLiteral("NewsHist"), -1), k.wantHist);
        EXPECT_EQ(Ini().ReadInteger(c.Section, QStringLiteral("cntCTime"), -1), k.wantCTime);
    }
}

TEST_F(FrmNetClientTest, RunningClientRestartsForRealTimeNewsAndSourceNotForTheHost) {
    TTestClient& c = Make();
    // The client is running before the window opens, so applies can trigger restarts.
    c.Start(TStartSource::FromCode(3));
    ASSERT_TRUE(c.IsRunning());
    TfrmNetClient* w = Window();
    ASSERT_NE(w, nullptr);
    // The server-side list is shown with "Все источники" (id 0) selected, so the remote-source
    // case below has something to pick.
    w->ShowSources({{QStringLiteral("Все источники"), 0},
                    {QStringLiteral("Bank A"), 7},
                    {QStringLiteral("Bank B"), 9}},
                   0);
    int starts = c.starts;

    // Only the host: stored, taken at the next start.
    w->cbHost->setEditText(QStringLiteral("quotes2.galvorin.invalid"));
    w->cmdApply();
    Settle();
    EXPECT_EQ(c.starts, starts);
    EXPECT_EQ(c.Host, QStringLiteral("quotes2.galvorin.invalid"));
    EXPECT_EQ(Ini().ReadString(c.Section, QStringLiteral("Host"), QString()),
              QStringLiteral("quotes2.galvorin.invalid"));

    // The cases run in order on one running client, each starting from the previous one's state. A
    // case that restarts must cost one stop and one start, queued until after the apply click
    // returns, and leave the client running. Changing the source back to all, or only the
    // news-kept days, is expected not to restart.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool restarts;
    } cases[] = {
        {"real-time list", [&] { Item(w->lstRealTime, 4)->setCheckState(Qt::Unchecked); }, true},
        {"nothing", [] {}, false},
        {"news request", [&] { w->chNeedNews->setChecked(!w->chNeedNews->isChecked()); }, true},
        {"remote source 9", [&] { w->cbRemoteSource->setCurrentIndex(2); }, true},
        {"remote source back to all", [&] { w->cbRemoteSource->setCurrentIndex(0); }, false},
        {"news kept days only", [&] { w->edNewsLive->setText(QStringLiteral("7")); }, false},
    };
    for (const Case& k : cases) {
        starts = c.starts;
        const int stops = c.stops;
        k.change();
        w->cmdApply();
        EXPECT_EQ(c.starts, starts) << k.what << ": not inside the click";
        Settle();
        EXPECT_EQ(c.starts - starts, k.restarts ? 1 : 0) << k.what;
        EXPECT_EQ(c.stops - stops, k.restarts ? 1 : 0) << k.what;
        EXPECT_TRUE(c.IsRunning()) << k.what;
    }
    // The last case left source id 0 selected, so its name is what the settings file keeps.
    EXPECT_EQ(c.ServiceW, 0);
    EXPECT_EQ(Ini().ReadString(c.Section, QStringLiteral("ServiceWName"), QString()),
              QStringLiteral("Все источники"));
}

TEST_F(FrmNetClientTest, TheClientShowsItsStateThroughTheView) {
    TTestClient& c = Make();
    TfrmNetClient* w = Window();
    ASSERT_NE(w, nullptr);
    c.QuotesReceived = 12;
    c.NewsReceived = 3;
    c.BytesSent = 700;
    c.BytesReceived = 5000;
    // The timer pushes the counters into the info lines; 700 bytes sent shows as 1 Kb and 5000
    // received as 4 Kb.
    c.gTimer();
    EXPECT_EQ(w->InfoLine(1), QStringLiteral("Получено котировок: 12"));
    EXPECT_EQ(w->InfoLine(2), QStringLiteral("Получено новостей: 3"));
    EXPECT_EQ(w->InfoLine(4), QStringLiteral("Отправлено: 1 Kb"));
    EXPECT_EQ(w->InfoLine(5), QStringLiteral("Получено: 4 Kb"));

    c.HostList = {QStringLiteral("a.invalid"), QStringLiteral("b.invalid")};
    // `NextHost` 1 picks "b.invalid" from the two-item list, and `ChangeHost` puts it in the host
    // box.
    c.NextHost = 1;
    c.ChangeHost();
    EXPECT_EQ(w->cbHost->currentText(), QStringLiteral("b.invalid"));

    // Selecting id 7 through the view makes "Bank A" current.
    c.NetView->ShowSources({{QStringLiteral("Все источники"), 0}, {QStringLiteral("Bank A"), 7}},
                           7);
    EXPECT_EQ(w->cbRemoteSource->currentText(), QStringLiteral("Bank A"));
    c.NetView->ShowConnected(true);
    EXPECT_TRUE(w->ConnectedShown());
    c.NetView->ShowPort(QStringLiteral("2595"), true);
    EXPECT_EQ(w->edPort->text(), QStringLiteral("2595"));
    EXPECT_TRUE(w->chRealClient->isChecked());

    // Learned while the window is open: apply keeps the client's value.
    c.ip1 = QStringLiteral("10.1.2.3");
    w->cmdApply();
    EXPECT_EQ(Ini().ReadString(c.Section, QStringLiteral("ip1"), QString()),
              QStringLiteral("10.1.2.3"));

    // Once the closed window is actually deleted, the client's view pointer is cleared and the
    // timer has no window to update.
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c.NetView, nullptr) << "a closed window is no longer the view";
    c.gTimer(); // nothing to write to, no crash
}

} // namespace
} // namespace kx
