// The web page window: its block byte for byte, the proxy password that is
// never written and dropped when read, version 12 files without the proxy
// fields, and opening the address in the browser.
#include "kx_TestSupport.h"
#include "ws_Marrowind.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace kx {
namespace {

// Little-endian pieces of a hand-written block.
QByteArray I32(qint32 v) {
    // Byte i takes bits 8i to 8i+7 of the value, so the lowest byte comes first. For example, 8080
    // (0x1F90) becomes 90 1F 00 00. Going through quint32 keeps the two's-complement bytes of a
    // negative value.
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xFF);
    return b;
}
QByteArray Str(const QByteArray& text) {
    // A text is a four-byte length followed by its bytes, with no terminator. "Web" therefore
    // takes 4 + 3 = 7 bytes.
    return I32(qint32(text.size())) + text;
}
QByteArray Bools(std::initializer_list<int> values) {
    // One byte per flag, so each value must fit in a char.
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The fields of a version-13+ block after FormDataSize, with a password.
QByteArray Fields(const QByteArray& password, bool proxy = true) {
    // Caption 7 bytes, address 4 + 11 = 15, encoding 4, font size 4 and nine flag bytes make 39.
    // The proxy part adds 1 + 9 + 4 + 7 + (4 + password length), which is 25 for an empty
    // password.
    QByteArray b =
        Str("Web") + Str("http://x.io") + Str("") + I32(3) + Bools({1, 0, 1, 0, 1, 0, 1, 1, 0});
    // The flag, address, port, user name and password are left off entirely when proxy is false,
    // which is how a version 12 block looks.
    if (proxy) b += Bools({1}) + Str("p.lan") + I32(8080) + Str("bob") + Str(password);
    return b;
}
QByteArray Block(const QByteArray& fields) {
    // The leading size counts its own four bytes. Block(Fields("")) is therefore 64 + 4 = 68.
    return I32(qint32(fields.size() + 4)) + fields;
}

TMarrowindData Sample() {
    // These values must save to exactly the bytes of Fields(""), which the first test compares in
    // hex. The password is never set here.
    TMarrowindData d;
    d.Caption = QStringLiteral("Web");
    d.Address = QStringLiteral("http://x.io");
    d.Encoding.clear();
    d.FontSize = 3;
    d.StatusBar = true;
    d.ToolBar = false;
    d.ScrollNo = false;
    d.DownloadImages = true;
    d.DownloadBGSounds = false;
    d.DownloadVideos = true;
    d.ShowScriptError = false;
    d.UseProxy = true;
    d.ProxyAddress = QStringLiteral("p.lan");
    d.ProxyPort = 8080;
    d.ProxyUserName = QStringLiteral("bob");
    return d;
}

class MarrowindTest : public ::testing::Test {
protected:
    // LoadBlock's log lines land in log through the context. The destructor unhooks it before the
    // members are destroyed, because log is declared after env and is destroyed first.
    MarrowindTest() { env.ctx.SetLogPanel(&log); }
    ~MarrowindTest() override { env.ctx.SetLogPanel(nullptr); }

    test::KxTestEnv env;
    TLogPanel log;
};

TEST_F(MarrowindTest, BlockIsWrittenAsLaidOutWithAnEmptyPassword) {
    const QByteArray expected = Block(Fields(""));
    // 4 for the size, 39 for the fields before the proxy and 25 for the proxy part with an empty
    // password.
    ASSERT_EQ(expected.size(), 68);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TwsFileOperations ops;
    ops.wsFile = &buffer;
    // The buffer starts empty, so the written bytes start at offset 0 and can be compared whole.
    Sample().SaveBlock(ops);
    EXPECT_EQ(buffer.data().toHex(), expected.toHex());

    // Reading from the start must end exactly at byte 68, the end of the block and nothing more.
    buffer.seek(0);
    TMarrowindData back;
    ASSERT_TRUE(back.LoadBlock(ops));
    EXPECT_EQ(buffer.pos(), 68);
    EXPECT_EQ(back.Caption, QStringLiteral("Web"));
    EXPECT_EQ(back.Address, QStringLiteral("http://x.io"));
    EXPECT_EQ(back.FontSize, 3);
    EXPECT_FALSE(back.ToolBar);
    EXPECT_FALSE(back.DownloadBGSounds);
    EXPECT_TRUE(back.UseProxy);
    EXPECT_EQ(back.ProxyAddress, QStringLiteral("p.lan"));
    EXPECT_EQ(back.ProxyPort, 8080);
    EXPECT_EQ(back.ProxyUserName, QStringLiteral("bob"));
}

TEST_F(MarrowindTest, APasswordFromAnOlderFileIsReadOverAndDropped) {
    // "hunter2" adds 7 bytes, making a 75-byte block. The four bytes after it must stay unread, so
    // the loader has to skip the password by its length.
    const QByteArray old = Block(Fields("hunter2")) + I32(0x5A5A5A5A); // and the next record
    QBuffer buffer;
    buffer.setData(old);
    buffer.open(QIODevice::ReadOnly);
    TwsFileOperations ops;
    ops.wsFile = &buffer;
    // Version 13 is the first whose blocks carry the proxy fields.
    ops.wsVersion = 13;
    TMarrowindData d;
    ASSERT_TRUE(d.LoadBlock(ops));
    EXPECT_EQ(buffer.pos(), old.size() - 4);
    EXPECT_EQ(d.ProxyUserName, QStringLiteral("bob"));
    // Nothing logged while loading may carry the password text.
    for (const QString& line : log.Lines())
        EXPECT_FALSE(line.contains(QLatin1String("hunter2"))) << line.toStdString();

    // Written again, the password's place is empty.
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    ops.wsFile = &out;
    // Saving what was loaded gives the same bytes as an empty password, so the read password is
    // not kept in the data.
    d.SaveBlock(ops);
    EXPECT_FALSE(out.data().contains("hunter2"));
    EXPECT_EQ(out.data().toHex(), Block(Fields("")).toHex());
}

TEST_F(MarrowindTest, AVersion12BlockHasNoProxyFields) {
    // Without the proxy part the fields are 39 bytes and the block 43.
    const QByteArray v12 = Block(Fields("", false));
    QBuffer buffer;
    buffer.setData(v12);
    buffer.open(QIODevice::ReadOnly);
    TwsFileOperations ops;
    ops.wsFile = &buffer;
    // With version 12 the loader must stop before the proxy fields, yet still reach the block's
    // end. UseProxy and ProxyAddress keep their defaults.
    ops.wsVersion = 12;
    TMarrowindData d;
    ASSERT_TRUE(d.LoadBlock(ops));
    EXPECT_EQ(buffer.pos(), v12.size());
    EXPECT_EQ(d.Address, QStringLiteral("http://x.io"));
    EXPECT_FALSE(d.UseProxy);
    EXPECT_TRUE(d.ProxyAddress.isEmpty());
    // The missing proxy fields are expected for this version, so no ERROR line may appear.
    EXPECT_TRUE(log.Lines().filter(QStringLiteral("ERROR")).isEmpty());
}

TEST_F(MarrowindTest, EmptyStringsTakeTheDefaultsAndLongOnesAreRefused) {
    QByteArray fields = Fields("");
    // The first 7 bytes, Str("Web"), become a zero length. The block is rebuilt from the shortened
    // fields, so its size prefix stays right.
    fields.replace(0, 7, Str("")); // no caption
    QBuffer buffer;
    buffer.setData(Block(fields));
    buffer.open(QIODevice::ReadOnly);
    TwsFileOperations ops;
    ops.wsFile = &buffer;
    TMarrowindData d;
    ASSERT_TRUE(d.LoadBlock(ops));
    EXPECT_EQ(d.Caption, TMarrowindData().Caption);

    // A caption length beyond its limit: the window fails, the file is
    // left at the block's end for the next record.
    QByteArray bad = Fields("");
    // Only the caption's length prefix changes, so the block is still 68 bytes. The loader must
    // refuse the length rather than read 5000 bytes, and then go to the block's end by its size
    // prefix.
    bad.replace(0, 4, I32(5000));
    // This trailing I32(7) must remain unread after the failure.
    const QByteArray block = Block(bad) + I32(7);
    QBuffer b2;
    b2.setData(block);
    b2.open(QIODevice::ReadOnly);
    ops.wsFile = &b2;
    TMarrowindData e;
    EXPECT_THROW(e.LoadBlock(ops), EfrmMDILoadWSException);
    EXPECT_EQ(b2.pos(), block.size() - 4);
    // The refused caption leaves the default in place rather than partial text.
    EXPECT_EQ(e.Caption, TMarrowindData().Caption);
}

TEST_F(MarrowindTest, WritingCutsTextsToWhatCanBeReadBack) {
    TMarrowindData d = Sample();
    // The 3000-character caption comes back as 2048 and the 80-character user name as 50. The
    // writer cuts texts so they never exceed the lengths the reader accepts.
    d.Caption = QString(3000, QLatin1Char('c'));
    d.ProxyUserName = QString(80, QLatin1Char('u'));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TwsFileOperations ops;
    ops.wsFile = &buffer;
    d.SaveBlock(ops);
    buffer.seek(0);
    TMarrowindData back;
    ASSERT_TRUE(back.LoadBlock(ops));
    EXPECT_EQ(back.Caption.size(), 2048);
    EXPECT_EQ(back.ProxyUserName.size(), 50);
}

TEST_F(MarrowindTest, WindowKeepsItsAddressAndOpensItInTheBrowser) {
    QList<QUrl> opened;
    // OpenUrl is a static replaceable hook. The lambda records each URL instead of starting a
    // browser, and the saved hook is put back at the end.
    const auto saved = TfrmMarrowind::OpenUrl;
    TfrmMarrowind::OpenUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    auto w = std::make_unique<TfrmMarrowind>();
    // 4 is the WinType this window writes first in its workspace record.
    EXPECT_EQ(w->WinType, 4);
    EXPECT_EQ(w->AddressEdit()->text(), MarrowindDefaultAddress());
    w->SetAddress(QStringLiteral("galvorin.example/rates"), QStringLiteral("Rates"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Rates"));
    w->OpenButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("http://galvorin.example/rates")));

    // Only web addresses reach the browser.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "", "mailto:a@b.c"}) {
        w->AddressEdit()->setText(QString::fromLatin1(address));
        EXPECT_FALSE(w->OpenInBrowser()) << address;
    }
    EXPECT_EQ(opened.size(), 1);

    // Its record after WinType, through a fresh window.
    w->AddressEdit()->setText(QStringLiteral("https://galvorin.example/faq"));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    w->wsFile = &buffer;
    // SaveWS writes WinType first. The seek(4) below skips it, because the workspace reads it
    // itself.
    w->SaveWS();
    w->wsFile = nullptr;
    auto back = std::make_unique<TfrmMarrowind>();
    buffer.seek(4);
    back->wsFile = &buffer;
    back->LoadWS();
    back->wsFile = nullptr;
    // LoadWS must consume the rest of the record exactly.
    EXPECT_EQ(buffer.pos(), buffer.size());
    EXPECT_EQ(back->windowTitle(), QStringLiteral("Rates"));
    // The saved address is the edit's text at save time, not the one given to SetAddress. The
    // title comes from SetAddress.
    EXPECT_EQ(back->AddressEdit()->text(), QStringLiteral("https://galvorin.example/faq"));
    TfrmMarrowind::OpenUrl = saved;
}

} // namespace
} // namespace kx
