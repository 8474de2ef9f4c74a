// Whole workspace files: byte-exact images written by hand from the layout,
// the load algorithm's refusals and questions, damaged records, kept kinds
// and saving through a temporary file with the .bak rotation.
#include "kx_TestSupport.h"
#include "ws_TestWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace kx::test {
namespace {

// Packs major 1 and minor 0 into the first word and build 1000 into the second, so the version
// 1.0.0.1000 that the program stamp reports can be written into images.
const TWsStamp kStamp{(1u << 16) | 0u, (0u << 16) | 1000u};
// The prompter's expected texts break their lines with CR LF, so the expected strings are joined
// with this.
const QString kCrLf = QStringLiteral("\r\n");

// The quote block of the layout: count, IDs, columns, hidden widths, font.
QByteArray QuoteBlock(qint32 count, const QList<qint32>& ids, int extraBytes = 0,
                      qint32 colCount = 10) {
    // Builds the block body first, because the size prefix written at the end counts the body and
    // itself.
    LeBytes f;
    f.i32(count);
    for (qint32 id : ids)
        f.i32(id);
    // The width loop stops at ten, so a colCount above 10 claims more widths than are written.
    f.i32(colCount);
    const qint32 widths[] = {65, 18, 54, 56, 54, 58, 61, 62, 64, 64};
    for (int i = 0; i < colCount && i < 10; ++i)
        f.i32(widths[i]);
    const qint32 hided[] = {64, 14, 64, 64, 64, 64, 64, 64, 64, 64};
    // Ten hidden widths are always written, whatever colCount says.
    for (qint32 h : hided)
        f.i32(h);
    f.i32(204).u32(0x80000008).i32(16).i32(2).i32(-11);
    f.u8(0).u8(0).u8(0).u8(0);
    // The font name is length-prefixed: 9, then the nine bytes of the name.
    f.i32(9).raw("Arial CYR");
    // Extra zeros lie inside the declared size but past what the reader takes, which triggers the
    // left-over-bytes message.
    f.zeros(extraBytes);
    // The prefix is the body size plus its own 4 bytes. With two IDs the body is 4 + 8 + 4 + 40 +
    // 40 + 20 + 4 + 13 = 133 bytes, so the prefix is 137, as the hand-written image shows.
    return LeBytes().i32(qint32(f.size() + 4)).raw(f.bytes()).bytes();
}

// A quote record is its kind, then the placement reserve (top 20, width 300, height 200), then the
// block. Left is a parameter so neighbouring records can differ.
QByteArray QuoteRecord(const QByteArray& block, qint32 left = 10) {
    return LeBytes().i32(wkQuote).raw(PlacementReserve(left, 20, 300, 200)).raw(block).bytes();
}

// Header, records, and (from the version on that has them) stamp and CRC.
QByteArray WsImage(qint32 version, qint32 count, const QByteArray& records,
                   TWsStamp stamp = kStamp) {
    // The version decides which parts exist. The count starts at version 3, the CRC at 6 and the
    // stamp at 12. A version-5 image is only the version, the count and the records.
    LeBytes b;
    b.i32(version);
    if (version >= 3) b.i32(count);
    b.raw(records);
    if (version >= 12) b.u32(stamp.a).u32(stamp.b);
    QByteArray out = b.bytes();
    // The CRC covers everything before it, stamp included, and is appended last.
    if (version >= 6) out += LeBytes().u32(WsCrc32(out.constData(), out.size())).bytes();
    return out;
}

class WsFileTest : public ::testing::Test {
protected:
    // Log lines go to the fixture's panel, where the assertions read them.
    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        env.ctx.LogSave = false;
    }

    // Every call writes to the same default name unless another is given. The later-version copy
    // is named after this base name.
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("Trade.kxw")) {
        const QString path = env.Path(name);
        WriteAll(path, bytes);
        return path;
    }

    // The Create callback decides each kind's fate. A quote kind always gets a quote window. Other
    // kinds follow unknownMode, where nullptr makes the loader skip the record. Every window is
    // held in owned, so the pointers in loaded and dropped stay valid across several loads.
    TWsLoadResult Load(const QString& path) {
        TWsLoadCallbacks cb;
        cb.Create = [this](qint32 kind) -> IWsWindow* {
            if (kind == wkQuote) {
                auto w = std::make_unique<TTestQuoteWindow>();
                IWsWindow* raw = w.get();
                owned.push_back(std::move(w));
                return raw;
            }
            if (unknownMode == 0) return nullptr;
            auto w = std::make_unique<TTestKeptWindow>(kind, unknownMode == 2);
            IWsWindow* raw = w.get();
            owned.push_back(std::move(w));
            return raw;
        };
        // Loaded and Drop only record the pointers in order. Quote(i) indexes loaded, so dropped
        // windows do not shift it.
        cb.Loaded = [this](IWsWindow* w) { loaded.push_back(w); };
        cb.Drop = [this](IWsWindow* w) { dropped.push_back(w); };
        return WsLoadFile(path, cb);
    }

    // Matches a substring of any panel line, so a check needs only the distinctive part of a
    // message.
    bool Logged(const QString& part) const {
        for (const QString& l : panel.Lines())
            if (l.contains(part)) return true;
        return false;
    }
    // Returns null when the i-th loaded window is not a quote window. at() throws when i is past
    // the end.
    TTestQuoteWindow* Quote(size_t i) { return dynamic_cast<TTestQuoteWindow*>(loaded.at(i)); }

    TLogPanel panel;
    KxTestEnv env;
    std::vector<std::unique_ptr<IWsWindow>> owned;
    std::vector<IWsWindow*> loaded, dropped;
    int unknownMode = 1; // 0 no window, 1 plain window, 2 a window that keeps the data
};

// Twenty bytes are the 4-byte version, the 4-byte count of zero, the 8-byte stamp and the 4-byte
// CRC.
TEST_F(WsFileTest, AnEmptyWorkspaceIsTwentyBytes) {
    // Version 20, count 0, stamp 1.0.0.1000, CRC (computed independently).
    const QByteArray want = QByteArray::fromHex("140000000000000000000100e80300003276c7e8");
    // WsWriteImage takes the stamp given. WsSaveFile uses the program's own stamp, so after
    // loading only stamp.a is compared with WsProgramStamp.
    EXPECT_EQ(WsWriteImage({}, kStamp).toHex(), want.toHex());
    const QString path = env.Path(QStringLiteral("Empty.kxw"));
    ASSERT_TRUE(WsSaveFile(path, {}));
    EXPECT_EQ(ReadAll(path).size(), 20);
    const TWsLoadResult r = Load(path);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.version, 20);
    EXPECT_EQ(r.windowsLoaded, 0);
    EXPECT_EQ(r.stamp.a, WsProgramStamp().a);
    // A matching CRC and a version that is not newer leave nothing to ask.
    EXPECT_TRUE(env.prompter.asked.isEmpty());
}

TEST_F(WsFileTest, ProgramStampComesFromTheVersion) {
    // This build is 1.0.0.1000.
    EXPECT_EQ(WsProgramStamp().Major(), 1);
    EXPECT_EQ(WsProgramStamp().Minor(), 0);
    EXPECT_EQ(WsProgramStamp().Build(), 1000);
}

TEST_F(WsFileTest, OneQuoteWindowByteForByte) {
    // Written from the layout by hand; the CRC was computed independently.
    LeBytes f;
    // Version 20, one window, kind 2 written by a quote window. The reserve then runs to offset 12
    // + 1200, so it is 1200 bytes long.
    f.i32(20).i32(1).i32(2);
    f.i32(10).i32(20).i32(300).i32(200).i32(0);             // Left Top Width Height WindowState
    f.i32(10).i32(20).i32(300).i32(200).i32(1000).i32(600); // m-bounds, f-size
    f.u32(0x00C40000).u8(0).padTo(12 + 1200);               // GWL_STYLE, flag_NoResize
    f.i32(137).i32(2).i32(9).i32(12).i32(10);               // FormDataSize, qList, ColCount
    for (qint32 w : {65, 18, 54, 56, 54, 58, 61, 62, 64, 64})
        f.i32(w);
    for (qint32 h : {64, 14, 64, 64, 64, 64, 64, 64, 64, 64})
        f.i32(h);
    f.i32(204).u32(0x80000008).i32(16).i32(2).i32(-11).u8(0).u8(0).u8(0).u8(0);
    f.i32(9).raw("Arial CYR");
    f.u32(0x00010000).u32(1000).u32(0x7A26BCDC);
    // The total is 1212 bytes of header, kind and reserve, plus the 137-byte block, the 8-byte
    // stamp and the 4-byte CRC: 1361.
    ASSERT_EQ(f.size(), 1361);

    TTestQuoteWindow w;
    // The placement is filled with the very values written by hand above, so the writer's output
    // can equal them byte for byte.
    w.placement.Tracked = true;
    w.placement.mLeft = 10;
    w.placement.mTop = 20;
    w.placement.mWidth = 300;
    w.placement.mHeight = 200;
    w.placement.fWidth = 1000;
    w.placement.fHeight = 600;
    w.placement.style = 0x00C40000;
    w.now.bounds = QRect(10, 20, 300, 200);
    w.data.symbolIds = {9, 12};
    w.data.colWidths = {65, 18, 54, 56, 54, 58, 61, 62, 64, 64};
    w.data.hidedColWidths = {64, 14, 64, 64, 64, 64, 64, 64, 64, 64};
    const QByteArray image = WsWriteImage({&w}, kStamp);
    // Hex strings make a mismatch readable as a diff of bytes.
    ASSERT_EQ(image.toHex(), f.bytes().toHex());
    EXPECT_TRUE(ErrorLines(panel).isEmpty());

    const TWsLoadResult r = Load(Write(f.bytes()));
    ASSERT_EQ(r.windowsLoaded, 1);
    TTestQuoteWindow* q = Quote(0);
    // blockRead shows that the window's own reader consumed the kind block.
    EXPECT_TRUE(q->blockRead);
    EXPECT_EQ(q->data.symbolIds, (QList<qint32>{9, 12}));
    EXPECT_EQ(q->data.colWidths, w.data.colWidths);
    EXPECT_EQ(q->data.hidedColWidths, w.data.hidedColWidths);
    EXPECT_EQ(q->data.font.name, QStringLiteral("Arial CYR"));
    EXPECT_EQ(q->data.font.color, qint32(0x80000008));
    EXPECT_EQ(q->loaded.bounds, QRect(10, 20, 300, 200));
    // From version 8 the stored style decides the caption, and this style gives a caption that is
    // set and shown.
    EXPECT_TRUE(q->loaded.setCaption);
    EXPECT_TRUE(q->loaded.captionShown);
    // A clean file logs nothing at all, not even informational lines.
    EXPECT_TRUE(panel.Lines().isEmpty()) << panel.Lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WsFileTest, FileSizeLimitsStopTheLoad) {
    struct Case {
        qint64 size;
        int message;
    };
    // One size sits just under the 12-byte minimum. The other, 10485761, is one byte past 10 MiB.
    // Each is paired with the message number LoadErrStr turns into its text.
    for (const Case& c : {Case{11, 28}, Case{10485761, 19}}) {
        // The fixture is shared by both cases, so the panel and the prompter's record are cleared
        // each round.
        panel.Clear();
        env.prompter.asked.clear();
        QByteArray bytes(int(c.size), '\0');
        const QString path = Write(bytes);
        const TWsLoadResult r = Load(path);
        EXPECT_TRUE(r.stopped) << c.size;
        // The expected message comes from LoadErrStr itself, so its wording is not copied here.
        const QString m = TwsFileOperations::LoadErrStr(c.message, true);
        EXPECT_TRUE(
            Logged(QStringLiteral("LoadWS: ") + m + QStringLiteral(" Рабочий лист: ") + path))
            << c.size;
        ASSERT_EQ(env.prompter.asked.size(), 1);
        EXPECT_EQ(env.prompter.asked[0].text,
                  QStringLiteral("Ошибка загрузки рабочего листа. Загрузка остановлена.") + kCrLf +
                      path);
        EXPECT_EQ(env.prompter.asked[0].kind, TMsgDlgType::Error);
    }
    // The lower limit's message names 12 bytes, so the 11-byte file is one byte under it.
    EXPECT_TRUE(TwsFileOperations::LoadErrStr(28, true).endsWith(QStringLiteral("12 б.")));
}

TEST_F(WsFileTest, NegativeVersionStops) {
    // Sixteen zero bytes after the -1 clear the 12-byte minimum, so the version check, not the
    // size check, stops the load.
    const TWsLoadResult r = Load(Write(LeBytes().i32(-1).zeros(16).bytes()));
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(Logged(QStringLiteral("LoadWS: Отрицательный номер версии рабочего листа.")));
}

TEST_F(WsFileTest, ACrcMismatchAsksAndNoClosesSilentlyWhileYesLoads) {
    QByteArray bytes = WsImage(20, 1, QuoteRecord(QuoteBlock(1, {9})));
    // A single flipped bit in padding breaks the CRC but not the structure, so answering Yes still
    // loads the window.
    bytes[100] = char(bytes[100] ^ 0x01); // inside the reserve's zeros
    const QString path = Write(bytes);

    // The prompter hands out queued answers, one per question.
    env.prompter.answers = {mrNo};
    TWsLoadResult r = Load(path);
    EXPECT_TRUE(r.declined);
    EXPECT_EQ(r.windowsLoaded, 0);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral("Ошибка целостности рабочего листа (несовпадение CRC). Попробовать "
                             "открыть рабочий лист") +
                  kCrLf + path + QStringLiteral(" ?"));
    EXPECT_EQ(env.prompter.asked[0].buttons, TMsgDlgButtons(mbYes | mbNo));
    EXPECT_EQ(env.prompter.asked[0].kind, TMsgDlgType::Error);
    // Declining is silent: not even the LoadWS prefix reaches the log.
    EXPECT_FALSE(Logged(QStringLiteral("LoadWS:")));

    env.prompter.asked.clear();
    env.prompter.answers = {mrYes};
    r = Load(path);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.windowsLoaded, 1);
    // On Yes the CRC question is the only one asked.
    EXPECT_EQ(env.prompter.asked.size(), 1);
}

TEST_F(WsFileTest, OldVersionsHaveNoCrcNoStampOrNoWindows) {
    // Version 5: count and records, no stamp, no CRC: no question.
    TWsLoadResult r = Load(Write(WsImage(5, 1, QuoteRecord(QuoteBlock(1, {9})))));
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.windowsLoaded, 1);
    EXPECT_TRUE(env.prompter.asked.isEmpty());
    EXPECT_FALSE(Quote(0)->loaded.setCaption) << "the style decides the caption from version 8";

    // Version 2: header only, whatever follows.
    r = Load(Write(LeBytes().i32(2).i32(7).zeros(40).bytes()));
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.version, 2);
    EXPECT_EQ(r.windowsLoaded, 0);
    EXPECT_TRUE(env.prompter.asked.isEmpty());
}

TEST_F(WsFileTest, WindowCountLimits) {
    QByteArray records;
    // Each record carries its index as the symbol ID, giving fifty distinct windows.
    for (int i = 0; i < 50; ++i)
        records += QuoteRecord(QuoteBlock(1, {i}));
    TWsLoadResult r = Load(Write(WsImage(20, 50, records)));
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.windowsLoaded, 50);

    for (qint32 count : {51, -1}) {
        panel.Clear();
        // The same fifty records are reused. The count alone is refused before any record is read,
        // whether 51 or -1.
        r = Load(Write(WsImage(20, count, records)));
        EXPECT_TRUE(r.stopped) << count;
        EXPECT_TRUE(Logged(QStringLiteral(
            "LoadWS: Количество окон рабочего листа вышло за допустимые пределы. Рабочий лист: ")));
    }
}

TEST_F(WsFileTest, AnUnknownKindIsRestoredPlainAndItsBlockSkipped) {
    // Kind 7, then a block whose size 12 counts its own prefix and the two 4-byte words after it.
    const QByteArray unknown = LeBytes()
                                   .i32(7)
                                   .raw(PlacementReserve(30, 40, 200, 100))
                                   .i32(12)
                                   .i32(0x0BADF00D)
                                   .i32(0x0BADF00D)
                                   .bytes();
    const QByteArray bytes = WsImage(20, 2, unknown + QuoteRecord(QuoteBlock(2, {9, 12})));
    const QString path = Write(bytes);

    // Mode 0 gets no window, mode 1 gets a plain window and mode 2 gets a window that keeps the
    // bytes. In every mode the size prefix lets the quote record after it load.
    for (int mode : {0, 1, 2}) {
        unknownMode = mode;
        loaded.clear();
        const TWsLoadResult r = Load(path);
        EXPECT_FALSE(r.stopped);
        ASSERT_EQ(r.windowsLoaded, mode == 0 ? 1 : 2) << mode;
        // Only the record that got no window counts as skipped. It is not counted as dropped.
        EXPECT_EQ(r.windowsSkipped, mode == 0 ? 1 : 0);
        auto* q = dynamic_cast<TTestQuoteWindow*>(loaded.back());
        ASSERT_TRUE(q);
        EXPECT_EQ(q->data.symbolIds, (QList<qint32>{9, 12})) << mode;
        if (mode == 0) continue;
        auto* k = dynamic_cast<TTestKeptWindow*>(loaded.front());
        EXPECT_EQ(k->loaded.bounds, QRect(30, 40, 200, 100));
        if (mode == 2) {
            // The kept bytes are everything after the kind and the reserve, the size prefix
            // included.
            EXPECT_EQ(k->kept, unknown.mid(4 + ZapasSize));
        }
    }
    EXPECT_TRUE(ErrorLines(panel).isEmpty());

    // The kept window writes its record back byte for byte.
    auto* k = dynamic_cast<TTestKeptWindow*>(loaded.front());
    // The writer reads the current placement and bounds, so they are set from what was loaded.
    k->placement = k->loaded.p;
    k->now.bounds = k->loaded.bounds;
    const QByteArray again = WsWriteImage({k}, kStamp);
    // The image begins with 8 bytes of version and count, so the record starts at offset 8.
    EXPECT_EQ(again.mid(8, unknown.size()), unknown);
}

TEST_F(WsFileTest, AnUnknownKindWithoutABlockInOldFiles) {
    // Before version 12 an unknown kind has no kind data at all.
    const QByteArray unknown = LeBytes().i32(9).raw(PlacementReserve(0, 0, 50, 50)).bytes();
    const TWsLoadResult r = Load(Write(WsImage(11, 2, unknown + QuoteRecord(QuoteBlock(1, {5})))));
    EXPECT_EQ(r.windowsLoaded, 2);
    EXPECT_EQ(Quote(1)->data.symbolIds, (QList<qint32>{5}));
}

TEST_F(WsFileTest, AKeptChartRecordComesBackUnchanged) {
    LeBytes chart;
    // The chart body is put together by hand and handed back whole, the quote record after it
    // still loading.
    chart.f64(0).i32(5).i32(5).i32(0).i32(9).padTo(ZapasSize).i32(6).raw("CHART!");
    const QByteArray record =
        LeBytes().i32(wkChart).raw(PlacementReserve(0, 0, 900, 540)).raw(chart.bytes()).bytes();
    unknownMode = 2;
    const TWsLoadResult r = Load(Write(WsImage(20, 2, record + QuoteRecord(QuoteBlock(1, {7})))));
    ASSERT_EQ(r.windowsLoaded, 2);
    auto* k = dynamic_cast<TTestKeptWindow*>(loaded.front());
    EXPECT_EQ(k->kept, chart.bytes());
    EXPECT_EQ(Quote(1)->data.symbolIds, (QList<qint32>{7}));
}

TEST_F(WsFileTest, ABlockWithBytesLeftOverLogsMessageFourAndTheNextWindowLoads) {
    const QByteArray records =
        QuoteRecord(QuoteBlock(1, {9}, 4)) + QuoteRecord(QuoteBlock(1, {12}), 0);
    const TWsLoadResult r = Load(Write(WsImage(20, 2, records)));
    ASSERT_EQ(r.windowsLoaded, 2);
    EXPECT_EQ(Quote(1)->data.symbolIds, (QList<qint32>{12}));
    EXPECT_TRUE(Logged(QStringLiteral("TwsFileOperations.EndLoad: Ошибка рабочего листа. Чтение "
                                      "данных формы закончилось раньше, чем ожидалось.")));
}

// Neither an empty symbol list nor sixty symbols is refused, unlike the count of 1000 below.
TEST_F(WsFileTest, QuoteWindowsWithNoSymbolsOrMoreThanFiftyLoad) {
    QList<qint32> many;
    for (int i = 0; i < 60; ++i)
        many << i + 1;
    const QByteArray records = QuoteRecord(QuoteBlock(0, {})) + QuoteRecord(QuoteBlock(60, many));
    const TWsLoadResult r = Load(Write(WsImage(20, 2, records)));
    ASSERT_EQ(r.windowsLoaded, 2);
    EXPECT_TRUE(Quote(0)->data.symbolIds.isEmpty());
    EXPECT_EQ(Quote(1)->data.symbolIds, many);
}

TEST_F(WsFileTest, ABadSymbolCountCostsOnlyItsWindow) {
    // Both counts are refused inside the quote block. The block size still frames the record, so
    // only this window is lost.
    for (qint32 count : {-1, 1000}) {
        panel.Clear();
        loaded.clear();
        dropped.clear();
        env.prompter.asked.clear();
        const QByteArray records =
            QuoteRecord(QuoteBlock(count, {})) + QuoteRecord(QuoteBlock(1, {12}));
        const QString path = Write(WsImage(20, 2, records));
        const TWsLoadResult r = Load(path);
        EXPECT_FALSE(r.stopped);
        EXPECT_EQ(r.windowsLoaded, 1) << count;
        EXPECT_EQ(r.windowsDropped, 1) << count;
        ASSERT_EQ(dropped.size(), 1u);
        // The failed window went to dropped, not loaded, so index 0 is the second record's window.
        EXPECT_EQ(Quote(0)->data.symbolIds, (QList<qint32>{12}));
        const QStringList errors = ErrorLines(panel);
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors[0].contains(QStringLiteral(
            "Котировки: GetParam (qList.Count : Integer): Ошибка рабочего листа. Значение "
            "переменной вышло за допустимые пределы.")))
            << errors[0].toStdString();
        EXPECT_TRUE(Logged(
            QStringLiteral("LoadWS: Ошибка загрузки одного из окон рабочего листа ") + path));
        ASSERT_EQ(env.prompter.asked.size(), 1);
        EXPECT_EQ(env.prompter.asked[0].text,
                  QStringLiteral("Ошибка загрузки одного из окон рабочего листа") + kCrLf + path);
        // One warning for the lost window, and the load carries on.
        EXPECT_EQ(env.prompter.asked[0].kind, TMsgDlgType::Warning);
    }
}

TEST_F(WsFileTest, ADamagedBlockSizeIsRefusedNeverFollowed) {
    struct Case {
        const char* what;
        qint32 size;
    };
    for (const Case& c : {Case{"negative", -1300}, Case{"tiny", 2}, Case{"overlong", 100000}}) {
        panel.Clear();
        loaded.clear();
        QByteArray first = QuoteRecord(QuoteBlock(1, {9}));
        const QByteArray size = LeBytes().i32(c.size).bytes();
        // The size prefix sits right after the 4-byte kind and the reserve. A negative size, one
        // smaller than the prefix and one past the end of the file are each written over it.
        first.replace(4 + ZapasSize, 4, size);
        const TWsLoadResult r =
            Load(Write(WsImage(20, 2, first + QuoteRecord(QuoteBlock(1, {12})))));
        EXPECT_FALSE(r.stopped) << c.what;
        // The window keeps its defaults; nothing after it can be framed.
        ASSERT_EQ(r.windowsLoaded, 1) << c.what;
        EXPECT_FALSE(Quote(0)->blockRead);
        EXPECT_TRUE(Quote(0)->data.symbolIds.isEmpty());
        EXPECT_TRUE(r.truncated) << c.what;
        EXPECT_TRUE(Logged(QStringLiteral("TwsFileOperations.BeginLoad: Ошибка рабочего листа. "
                                          "Неверное значение FormDataSize.")));
    }
}

TEST_F(WsFileTest, AFailingReaderDoesNotMisframeTheNextRecord) {
    // The first window fails in its placement (a short quote block would
    // not do: this one throws on purpose); the next record is found by
    // the first record's framing.
    struct Thrower : TTestQuoteWindow {
        void LoadWS() override { throw std::runtime_error("boom"); }
    };
    const QByteArray records = QuoteRecord(QuoteBlock(1, {9})) + QuoteRecord(QuoteBlock(1, {12}));
    const QString path = Write(WsImage(20, 2, records));
    // Only the first window created is the thrower. Create ignores the kind, since both records
    // are quotes.
    bool first = true;
    TWsLoadCallbacks cb;
    cb.Create = [&](qint32) -> IWsWindow* {
        std::unique_ptr<TTestQuoteWindow> w;
        if (first)
            w = std::make_unique<Thrower>();
        else
            w = std::make_unique<TTestQuoteWindow>();
        first = false;
        IWsWindow* raw = w.get();
        owned.push_back(std::move(w));
        return raw;
    };
    cb.Loaded = [&](IWsWindow* w) { loaded.push_back(w); };
    const TWsLoadResult r = WsLoadFile(path, cb);
    // No Drop callback is set here, yet the failed window is still counted as dropped.
    EXPECT_EQ(r.windowsDropped, 1);
    ASSERT_EQ(r.windowsLoaded, 1);
    EXPECT_EQ(Quote(0)->data.symbolIds, (QList<qint32>{12}));
    // The exception's message follows the path in the log line.
    EXPECT_TRUE(Logged(QStringLiteral("LoadWS: Ошибка загрузки одного из окон рабочего листа ") +
                       path + QStringLiteral(" boom")));
}

TEST_F(WsFileTest, MissingRecordsKeepWhatWasRead) {
    // The count promises three records but one is present: what was read stays loaded, the load is
    // not stopped, and it is marked truncated.
    const TWsLoadResult r = Load(Write(WsImage(20, 3, QuoteRecord(QuoteBlock(1, {9})))));
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.windowsLoaded, 1);
}

TEST_F(WsFileTest, AFileOfALaterVersionWarnsAndLeavesACopy) {
    // Major 5, minor 12, build 1500. These numbers name the copy and appear in the warning text.
    const TWsStamp later{(5u << 16) | 12u, 1500u};
    const QByteArray bytes = WsImage(21, 1, QuoteRecord(QuoteBlock(1, {9})), later);
    const QString path = Write(bytes);
    const TWsLoadResult r = Load(path);
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(r.newer);
    EXPECT_EQ(r.windowsLoaded, 1);
    const QString copy = env.Path(QStringLiteral("Trade_(KX_v_5_12_1500).kxw"));
    EXPECT_EQ(r.backupPath, copy);
    EXPECT_EQ(ReadAll(copy), bytes);
    // The copy is taken beside the file; the file itself is not rewritten by loading.
    EXPECT_EQ(ReadAll(path), bytes) << "loading leaves the file as it was";
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral("Рабочий лист  ") + path + kCrLf +
                  QStringLiteral("создан в более поздней версии Kestrelix  v.5.12 build 1500:  "
                                 "Для бэкапа данных создана его копия:  ") +
                  kCrLf + copy);
    EXPECT_EQ(env.prompter.asked[0].kind, TMsgDlgType::Warning);
    // Saved again, it is a version-20 file.
    EXPECT_EQ(WsWriteImage({Quote(0)}, kStamp).left(4), LeBytes().i32(20).bytes());
}

TEST_F(WsFileTest, SavingRotatesTheBackupAndNeverLeavesAHalfFile) {
    const QString path = env.Path(QStringLiteral("Trade.kxw"));
    TTestQuoteWindow w;
    w.data.symbolIds = {1};
    // The first save has nothing to rotate, so no .bak appears.
    ASSERT_TRUE(WsSaveFile(path, {&w}));
    const QByteArray first = ReadAll(path);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bak")));
    w.data.symbolIds = {1, 2};
    ASSERT_TRUE(WsSaveFile(path, {&w}));
    // Each later save moves the previous file into .bak before the new one takes its name.
    EXPECT_EQ(ReadAll(path + QStringLiteral(".bak")), first);
    const QByteArray second = ReadAll(path);
    ASSERT_TRUE(WsSaveFile(path, {}));
    EXPECT_EQ(ReadAll(path + QStringLiteral(".bak")), second);
    // Saving no windows gives the 20-byte empty image.
    EXPECT_EQ(ReadAll(path).size(), 20);
    // No temporary file stays behind.
    EXPECT_EQ(QDir(env.ctx.ProgramDir).entryList({QStringLiteral("Trade*")}, QDir::Files).size(),
              2);

    // A file that cannot be written leaves what was there.
    const QString missing = env.Path(QStringLiteral("NoSuchFolder/Trade.kxw"));
    // The folder does not exist, so the save fails and creates nothing.
    EXPECT_FALSE(WsSaveFile(missing, {&w}));
    EXPECT_FALSE(QFileInfo::exists(missing));
    const QString folder = env.Path(QStringLiteral("Folder.kxw"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A directory in place of the file makes the save fail. The directory stays, and no .bak is
    // made from it.
    EXPECT_FALSE(WsSaveFile(folder, {&w}));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".bak")));
    // Each of the two failed saves logs one error.
    EXPECT_EQ(ErrorLines(panel).size(), 2);
}

TEST_F(WsFileTest, AWindowThatFailsToSaveIsLeftOutWholly) {
    struct Broken : TTestQuoteWindow {
        // The window writes part of its record before throwing. The identical image below shows
        // that the partial bytes are discarded, not left in the file.
        void SaveWS() override {
            PutInt(wkQuote, false, QStringLiteral("WinType"));
            throw std::runtime_error("disk gremlin");
        }
    };
    TTestQuoteWindow a, c;
    a.data.symbolIds = {1};
    c.data.symbolIds = {3};
    Broken b;
    const QByteArray image = WsWriteImage({&a, &b, &c}, kStamp);
    EXPECT_EQ(image, WsWriteImage({&a, &c}, kStamp));
    // The failed window costs one error line; the save itself goes on.
    EXPECT_EQ(ErrorLines(panel).size(), 1);
}

TEST_F(WsFileTest, NoMoreThanFiftyWindowsAreWritten) {
    std::vector<std::unique_ptr<TTestQuoteWindow>> windows;
    QList<IWsWindow*> list;
    for (int i = 0; i < 52; ++i) {
        windows.push_back(std::make_unique<TTestQuoteWindow>());
        list << windows.back().get();
    }
    const QString path = env.Path(QStringLiteral("Many.kxw"));
    // Fifty-two windows still save. The two over the limit are left out with one error, and a
    // reload finds fifty.
    ASSERT_TRUE(WsSaveFile(path, list));
    EXPECT_EQ(ErrorLines(panel).size(), 1);
    const TWsLoadResult r = Load(path);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.windowsLoaded, 50);
}

} // namespace
} // namespace kx::test
