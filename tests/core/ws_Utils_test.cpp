/*
 * Tests the general helpers: field and substring lookup, character replacement, line splitting,
 * ini-stored ID counters, reordering lists by a stored ID order, range checks, clearing owned
 * pointer lists, font persistence in the layout file, window geometry and control layout, and
 * starting other programs. Fixtures derived from UtilsTest share one test environment whose
 * context ini file and folder the counter, order and font tests write into. The fixture attaches
 * its log panel to that context for the test's lifetime, so Errors() can count what the helpers
 * logged.
 */
#include "ws_Utils.h"

#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Log.h"

#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class UtilsTest : public ::testing::Test {
protected:
    UtilsTest() { env.ctx.SetLogPanel(&panel); }
    // The context is reset before the members are destroyed, so it never keeps a pointer to the
    // panel once the panel is gone.
    ~UtilsTest() override { env.ctx.SetLogPanel(nullptr); }
    // Rebuilt from the panel on each call, so a second call also sees errors logged after the
    // first.
    QStringList Errors() const { return test::ErrorLines(panel); }

    test::KxTestEnv env;
    TLogPanel panel;
};

// ---- Fields ----

struct FieldCase {
    const char* text;
    // 1-based field index; 0, negative or past-the-end indexes are expected to give an empty
    // string.
    int n;
    const char* expected;
};

// Uses the environment's separator, which these cases show to be ^. Empty fields stay empty rather
// than being skipped: "a^^c" gives "" for field 2 and "c" for field 3. A trailing separator adds
// an empty last field. Text with no separator is its own field 1.
TEST_F(UtilsTest, GipFields) {
    const FieldCase cases[] = {
        {"a^b^c", 3, "c"}, {"a^b^c", 4, ""},  {"abc", 1, "abc"},  {"abc", 2, ""},
        {"a^b^c", 0, ""},  {"a^b^c", -1, ""}, {"a^b^c", 1, "a"},  {"a^b^c", 2, "b"},
        {"a^^c", 2, ""},   {"a^^c", 3, "c"},  {"a^b^", 3, ""},    {"a^b^", 2, "b"},
        {"^b", 1, ""},     {"^b", 2, "b"},    {"^", 1, ""},       {"^", 2, ""},
        {"", 1, ""},       {"", 2, ""},       {"a^b^c", 100, ""}, {"цена^1.2345", 1, "цена"},
    };
    for (const FieldCase& c : cases) {
        // Labels any failure with the input text and index, since all cases share one assertion.
        SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(GIP(QString::fromUtf8(c.text), c.n), QString::fromUtf8(c.expected));
    }
}

TEST_F(UtilsTest, GipUsesTheProgramSeparatorGizAGivenOne) {
    // GIP follows the context's separator, so afterwards ^ is ordinary text and "a;b^c" field 2 is
    // "b^c".
    env.ctx.FieldSeparator = ";";
    EXPECT_EQ(GIP("a;b^c", 2), "b^c");
    EXPECT_EQ(Giz("a|b|c", 2, "|"), "b");
    EXPECT_EQ(Giz("a::b::c", 3, "::"), "c");
    EXPECT_EQ(Giz("a::b::c", 4, "::"), "");
    // Multi-character separators match from the left: "a:::b" splits at the first "::", so field 2
    // is ":b".
    EXPECT_EQ(Giz("a:::b", 2, "::"), ":b");
    // An empty separator leaves the whole text as field 1, and there is no field 2.
    EXPECT_EQ(Giz("a^b", 1, ""), "a^b");
    EXPECT_EQ(Giz("a^b", 2, ""), "");
}

// Positions and start are 1-based; the start character itself is searched, and 0 means not found.
// For example, "b" from 3 in "abcabc" skips the b at 2 and gives 5. A start below 1 or past the
// end, an empty sub or empty text all give 0.
TEST(TextTest, PosEx) {
    const std::tuple<const char*, const char*, int, int> cases[] = {
        // sub, text, start, position
        {"b", "abcabc", 1, 2}, {"b", "abcabc", 2, 2}, {"b", "abcabc", 3, 5},
        {"b", "abcabc", 6, 0}, {"c", "abcabc", 6, 6}, {"c", "abcabc", 7, 0},
        {"x", "abcabc", 1, 0}, {"", "abc", 1, 0},     {"a", "", 1, 0},
        {"a", "abc", 0, 0},    {"a", "abc", -5, 0},   {"bca", "abcabc", 1, 2},
    };
    for (const auto& [sub, text, start, pos] : cases) {
        SCOPED_TRACE(std::string(sub) + " in " + text + " from " + std::to_string(start));
        EXPECT_EQ(PosEx(sub, text, start), pos);
    }
}

// Every character listed in chars is replaced by with, and a null QChar deletes them: "a,b;c" with
// ",;" and '_' gives "a_b_c". Non-ASCII text is handled per character.
TEST(TextTest, ReplaceChar) {
    const std::tuple<const char*, const char*, QChar, const char*> cases[] = {
        {"a,b;c", ",;", u'_', "a_b_c"},
        {"a,b;c", ",;", QChar(), "abc"},
        {"a_b", "_", u'_', "a_b"},
        {"a_b-c", "_-", u'_', "a_b_c"}, // the replacement among others still replaces
        {"", ",", u'_', ""},
        {"abc", "", u'_', "abc"},
        {"Цена: 1,5", ",", u'.', "Цена: 1.5"},
        {"\"C:\\x\"", "\"", QChar(), "C:\\x"},
    };
    for (const auto& [text, chars, with, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ws_ReplaceChar(QString::fromUtf8(text), QString::fromUtf8(chars), with),
                  QString::fromUtf8(expected));
    }
}

// Empty parts between separators are kept, but one trailing empty part is dropped. So "|" gives
// one empty line, and empty text gives no lines at all.
TEST(TextTest, SplitToLines) {
    EXPECT_THAT(SplitToLines("a|b||c", u'|'), ElementsAre("a", "b", "", "c"));
    EXPECT_THAT(SplitToLines("a|b|", u'|'), ElementsAre("a", "b"));
    EXPECT_THAT(SplitToLines("|", u'|'), ElementsAre(""));
    EXPECT_THAT(SplitToLines("abc", u'|'), ElementsAre("abc"));
    EXPECT_TRUE(SplitToLines("", u'|').isEmpty());
}

// ---- IDs ----

TEST_F(UtilsTest, GetIdIncrementsAndStoresTheCounter) {
    TKXIniFile& ini = *env.ctx.Ini;
    ini.WriteInteger("Main", "ServiceID", 7);
    // The counter is read from section Main, incremented, stored back and returned, so 7 becomes
    // 8.
    EXPECT_EQ(GetID(ini, "ServiceID"), 8);
    EXPECT_EQ(ini.ReadInteger("Main", "ServiceID", 0), 8);
    // Writing the file and reopening it by name shows the new value reached the disk, not just the
    // in-memory copy.
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(TKXIniFile(ini.FileName()).ReadInteger("Main", "ServiceID", 0), 8);

    EXPECT_EQ(GetID(ini, "SymbolID"), 1); // a missing counter starts from 0
    EXPECT_EQ(GetID(ini, "SymbolID"), 2);
}

// Only the ini passed in is touched; the -1 default shows the context's own ini never gained the
// key.
TEST_F(UtilsTest, GetIdWorksOnTheFileItIsGiven) {
    TKXIniFile other(env.Path("other.ini"));
    EXPECT_EQ(GetID(other, "SynonymID"), 1);
    EXPECT_EQ(env.ctx.Ini->ReadInteger("Main", "SynonymID", -1), -1);
}

// At the largest int, incrementing would overflow. GetID returns 0 instead, leaves the stored
// value unchanged and logs one error naming GetID.
TEST_F(UtilsTest, GetIdRefusesAnExhaustedCounter) {
    TKXIniFile& ini = *env.ctx.Ini;
    ini.WriteInteger("Main", "ServiceID", std::numeric_limits<int>::max());
    EXPECT_EQ(GetID(ini, "ServiceID"), 0);
    EXPECT_EQ(ini.ReadInteger("Main", "ServiceID", 0), std::numeric_limits<int>::max());
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_THAT(Errors()[0].toStdString(), HasSubstr("GetID"));
}

struct Item {
    int id;
};

class IdOrderTest : public UtilsTest {
protected:
    // Writes the layout IDOrder reads: a Count key plus keys "0" to "Count-1", each holding one ID
    // as text.
    void Store(const QString& section, const std::vector<QString>& ids) {
        env.ctx.Ini->WriteInteger(section, "Count", static_cast<qint64>(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i)
            env.ctx.Ini->WriteString(section, QString::number(i), ids[i]);
    }
    // Goes through -> so the same helper reads lists of raw pointers and of unique_ptr.
    template <class List> static std::vector<int> Ids(const List& list) {
        std::vector<int> out;
        for (const auto& item : list)
            out.push_back(item->id);
        return out;
    }
};

// The stored order 5, 99, 2, 5, junk, 4 yields 5, 2, 4: 99 matches no item, the second 5 is a
// repeat and junk is not a number. Items 1 and 3 then follow in their original order.
TEST_F(IdOrderTest, StoredIdsFirstThenTheRestInTheirOrder) {
    Item items[] = {{1}, {2}, {3}, {4}, {5}};
    std::vector<Item*> list = {&items[0], &items[1], &items[2], &items[3], &items[4]};
    // Unknown, repeated and unreadable IDs are skipped.
    Store("ServiceOrder", {"5", "99", "2", "5", "junk", "4"});
    IDOrder(
        list, [](const Item* it) { return it->id; }, *env.ctx.Ini, "ServiceOrder");
    EXPECT_THAT(Ids(list), ElementsAre(5, 2, 4, 1, 3));
}

TEST_F(IdOrderTest, NoStoredOrderKeepsTheList) {
    Item items[] = {{3}, {1}, {2}};
    QList<Item*> list = {&items[0], &items[1], &items[2]};
    const auto id = [](const Item* it) { return it->id; };
    IDOrder(list, id, *env.ctx.Ini, "Missing");
    EXPECT_THAT(Ids(list), ElementsAre(3, 1, 2));
    Store("Zero", {});
    env.ctx.Ini->WriteString("Zero", "0", "2");
    // Count is 0, so the "0" key is never read, even though it names an existing ID.
    IDOrder(list, id, *env.ctx.Ini, "Zero");
    EXPECT_THAT(Ids(list), ElementsAre(3, 1, 2));

    QList<Item*> empty;
    Store("Some", {"1"});
    // A stored order applied to an empty list adds nothing.
    IDOrder(empty, id, *env.ctx.Ini, "Some");
    EXPECT_TRUE(empty.isEmpty());
}

// unique_ptr cannot be copied, so IDOrder has to move entries within the list. The stored 30, 10
// come first, then 20.
TEST_F(IdOrderTest, WorksWithOwningLists) {
    std::vector<std::unique_ptr<Item>> list;
    for (int id : {10, 20, 30})
        list.push_back(std::make_unique<Item>(Item{id}));
    Store("Order", {"30", "10"});
    IDOrder(
        list, [](const std::unique_ptr<Item>& it) { return it->id; }, *env.ctx.Ini, "Order");
    EXPECT_THAT(Ids(list), ElementsAre(30, 10, 20));
}

// ---- Range checks ----

TEST(RangeTest, Integers) {
    // The upper bound is excluded: 3 in 0..3 gives 0. Any miss returns low, so 5 in 1..3 gives 1,
    // and an empty range such as 5..5 always gives 5.
    const std::tuple<qint64, qint64, qint64, qint64> cases[] = {
        // value, low, high, result: [low, high) or else low
        {2, 0, 3, 2}, {0, 0, 3, 0}, {3, 0, 3, 0},        {-1, 0, 3, 0},
        {5, 1, 3, 1}, {7, 5, 5, 5}, {-10, -20, -5, -10},
    };
    for (const auto& [value, low, high, result] : cases)
        EXPECT_EQ(RangeCheckInt(value, low, high), result)
            << value << " in " << low << ".." << high;
}

// Both bounds are included, and values outside them give the default. The check is made on the
// real value before truncation: kMax + 0.5 gives the default, not kMax. NaN and infinity also give
// the default, even when high is infinite.
TEST(RangeTest, Reals) {
    constexpr double kMin = 51200, kMax = 52428800;
    constexpr qint64 kDef = 10485760;
    const std::tuple<double, double, double, qint64, qint64> cases[] = {
        // value, low, high, default, result
        {1048576.9, kMin, kMax, kDef, 1048576},
        {kMin, kMin, kMax, kDef, 51200},
        {kMax, kMin, kMax, kDef, 52428800},
        {kMax + 0.5, kMin, kMax, kDef, kDef},
        {100, kMin, kMax, kDef, kDef},
        {1, 0, 2, 1, 1},
        {2, 0, 2, 1, 2},
        {2.5, 0, 2, 1, 1},
        {-0.5, -1, 2, 7, 0}, // truncation goes towards zero
        {-1, -1, 2, 7, -1},
        {std::nan(""), 0, 2, 1, 1},
        {INFINITY, 0, INFINITY, 1, 1},
    };
    for (const auto& [value, low, high, def, result] : cases)
        EXPECT_EQ(RangeCheckReal(value, low, high, def), result) << value;
}

// ---- Owned lists ----

struct Counted {
    // Every destruction increments the shared counter, so tests can count exactly how many objects
    // were deleted.
    explicit Counted(int* deaths) : deaths(deaths) {}
    virtual ~Counted() { ++*deaths; }
    int* deaths;
};

// Null entries are skipped and the two real ones deleted, so deaths is 2 and the vector ends
// empty.
TEST(ListTest, ListClearDeletesEveryEntry) {
    int deaths = 0;
    std::vector<Counted*> list = {new Counted(&deaths), nullptr, new Counted(&deaths)};
    ListClear(list);
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(list.empty());
}

// The reference form deletes the entries and empties the list. The pointer form with false does
// the same but keeps the list object. With true it also deletes the list and nulls the caller's
// pointer, so the last call on a null pointer must do nothing.
TEST(ListTest, ObjectsListClearFree) {
    int deaths = 0;
    QList<Counted*> held = {new Counted(&deaths), nullptr, new Counted(&deaths)};
    ObjectsListClearFree(held);
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(held.isEmpty());

    auto* kept = new QList<Counted*>{new Counted(&deaths)};
    ObjectsListClearFree(kept, false);
    EXPECT_EQ(deaths, 3);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->isEmpty());
    kept->append(new Counted(&deaths));
    ObjectsListClearFree(kept, true);
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(kept, nullptr);
    ObjectsListClearFree(kept, true); // a null list is left alone
}

// ---- Fonts ----

TEST_F(UtilsTest, FontRoundTripThroughTheLayoutFile) {
    TKxFont font;
    font.charset = 204;
    font.color = 0x00FF8040;
    font.height = -13;
    font.name = "Courier New";
    font.pitch = fpFixed; // the layout file's code for it is 1
    font.size = 10;
    font.bold = true;
    font.strikeout = true;
    // Writes keys named by the prefix, such as Grid_FontName, into the environment's layout file
    // Kestrelix.frm. Flags are written as 0 or 1, and italic is written as 0 even though it was
    // never set.
    SaveFontToIni("Quotes", "Grid", font);

    const QString text = QString::fromUtf8(test::ReadAll(env.Path("Kestrelix.frm")));
    for (const char* line : {"Grid_FontCharset=204", "Grid_FontName=Courier New",
                             "Grid_FontPitch=1", "Grid_FontHeight=-13", "Grid_FontSize=10",
                             "Grid_FontBold=1", "Grid_FontItalic=0", "Grid_FontStrikeout=1"})
        EXPECT_TRUE(text.contains(line)) << line;

    TKxFont read;
    // Preset to another pitch so the round trip proves the stored pitch overwrites it.
    read.pitch = fpVariable;
    ReadFontFromIni("Quotes", "Grid", read);
    EXPECT_EQ(read, font);
    // A well-formed round trip must log nothing.
    EXPECT_TRUE(Errors().isEmpty());
}

// The layout file keeps the system's pitch code (the low 7 bits of its pitch
// and family byte); the record keeps the windows' code.
TEST_F(UtilsTest, FontPitchCodesOfTheLayoutFile) {
    // Each case has the raw value in the file, the pitch it reads as, and the value saving writes
    // back. For example, 129 and 49 read as fixed and are rewritten as 1, 34 reads as variable and
    // is rewritten as 2, and 3 reads as default and is rewritten as 0.
    const struct {
        const char* stored;
        TFontPitch pitch;
        const char* written;
    } cases[] = {
        {"0", fpDefault, "0"}, {"1", fpFixed, "1"},  {"2", fpVariable, "2"},
        {"129", fpFixed, "1"}, {"49", fpFixed, "1"}, {"34", fpVariable, "2"},
        {"3", fpDefault, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Reopened for each case so every read starts from the value just written.
        TKXIniFile ini(env.Path("pitch.ini"));
        ini.WriteString("S", "P_FontPitch", c.stored);
        TKxFont font;
        ReadFontFromIni(ini, "S", "P", font);
        EXPECT_EQ(font.pitch, c.pitch);
        SaveFontToIni(ini, "S", "P", font);
        EXPECT_EQ(ini.ReadString("S", "P_FontPitch", ""), QString::fromLatin1(c.written));
    }
    TKXIniFile ini(env.Path("pitch.ini"));
    ini.DeleteKey("S", "P_FontPitch");
    // With the key deleted, whatever pitch the record already has survives the read.
    for (const TFontPitch kept : {fpDefault, fpVariable, fpFixed}) {
        TKxFont font;
        font.pitch = kept;
        ReadFontFromIni(ini, "S", "P", font);
        EXPECT_EQ(font.pitch, kept) << "a missing key keeps the pitch";
    }
}

// Missing keys leave name and size as they were, but the style flags are still cleared to false.
TEST_F(UtilsTest, MissingFontKeysGiveAPlainFontWithItsOwnValues) {
    TKxFont font;
    font.name = "Tahoma";
    font.size = 9;
    font.bold = font.italic = font.underline = font.strikeout = true;
    ReadFontFromIni("Nothing", "Here", font);
    EXPECT_EQ(font.name, "Tahoma");
    EXPECT_EQ(font.size, 9);
    EXPECT_FALSE(font.bold || font.italic || font.underline || font.strikeout);
}

// A size too large for the field and a non-numeric height are both ignored, so the fields keep a
// fresh font's defaults.
TEST_F(UtilsTest, FontReadingIgnoresNumbersOutOfRange) {
    TKXIniFile ini(env.Path("fonts.ini"));
    ini.WriteString("S", "P_FontSize", "99999999999");
    ini.WriteString("S", "P_FontHeight", "abc");
    TKxFont font;
    ReadFontFromIni(ini, "S", "P", font);
    EXPECT_EQ(font.size, TKxFont{}.size);
    EXPECT_EQ(font.height, TKxFont{}.height);
}

// ---- Geometry ----

TEST(GeometryTest, CheckSizeAndPosition) {
    // The trailing 150 and 200 act as minimum height and width (50x20 grows to 200x150 when
    // enforced), and 10 is the margin. A window is only moved when less than the margin of it
    // would stay on the desktop. At top -295 only 5 pixels show, so it moves to 0, while top -100
    // is left. Top 1075 leaves 5 pixels and moves to 1080 - 300 = 780. Horizontal misses clamp to
    // the desktop edges, including a desktop starting at -1280.
    const QRect desk(0, 0, 1920, 1080);
    const std::tuple<const char*, QRect, QRect, bool, QRect> cases[] = {
        // name, window, desktop, enforce minimum, result
        {"visible", {100, 100, 400, 300}, desk, false, {100, 100, 400, 300}},
        {"aboveTop", {100, -500, 400, 300}, desk, false, {100, 0, 400, 300}},
        {"barelyAbove", {100, -295, 400, 300}, desk, false, {100, 0, 400, 300}}, // 5 < margin
        {"partlyAbove", {100, -100, 400, 300}, desk, false, {100, -100, 400, 300}},
        {"belowBottom", {100, 1075, 400, 300}, desk, false, {100, 780, 400, 300}},
        {"nearBottom", {100, 1065, 400, 300}, desk, false, {100, 1065, 400, 300}},
        {"leftOfLeft", {-900, 100, 400, 300}, desk, false, {0, 100, 400, 300}},
        {"rightOfRight", {2000, 100, 400, 300}, desk, false, {1520, 100, 400, 300}},
        {"corner", {-900, 2000, 400, 300}, desk, false, {0, 780, 400, 300}},
        {"small", {100, 100, 50, 20}, desk, false, {100, 100, 50, 20}},
        {"smallEnforced", {100, 100, 50, 20}, desk, true, {100, 100, 200, 150}},
        {"secondScreen",
         {-2000, 100, 400, 300},
         QRect(-1280, 0, 3200, 1080),
         false,
         {-1280, 100, 400, 300}},
    };
    for (const auto& [name, window, desktop, enforce, result] : cases)
        EXPECT_EQ(CheckSizeAndPosition(window, desktop, 10, enforce, 150, 200), result) << name;
}

TEST(GeometryTest, RowsAndColumns) {
    const QList<QRect> controls = {{10, 5, 50, 20}, {0, 0, 30, 25}, {99, 99, 40, 20}};
    // Acl makes a row with a gap of 3: the first control stays, and each next x is the previous x
    // plus its width plus 3 (10+50+3 = 63, 63+30+3 = 96), with y unchanged.
    EXPECT_EQ(Acl(controls), (QList<QRect>{{10, 5, 50, 20}, {63, 0, 30, 25}, {96, 99, 40, 20}}));
    // Acb stacks in the same way: 5+20+3 = 28, then 28+25+3 = 56, with x unchanged.
    EXPECT_EQ(Acb(controls), (QList<QRect>{{10, 5, 50, 20}, {0, 28, 30, 25}, {99, 56, 40, 20}}));
    // Alw stretches each width so the right edge lands 3 short of the given width (10+287 = 297).
    // A control already past that edge gets width 0 rather than a negative one.
    EXPECT_EQ(Alw(controls, 300),
              (QList<QRect>{{10, 5, 287, 20}, {0, 0, 297, 25}, {99, 99, 198, 20}}));
    EXPECT_EQ(Alw({{290, 0, 50, 20}}, 200), (QList<QRect>{{290, 0, 0, 20}}));
    // Acr builds the same row but ends it at 297: 257+40 = 297, and 224 = 257-3-30.
    EXPECT_EQ(Acr(controls, 300),
              (QList<QRect>{{171, 5, 50, 20}, {224, 0, 30, 25}, {257, 99, 40, 20}}));
    // 50 + 30 + 40 + 2 * 3 = 126 wide, centred in 300.
    EXPECT_EQ(Ach(controls, 300),
              (QList<QRect>{{87, 5, 50, 20}, {140, 0, 30, 25}, {173, 99, 40, 20}}));
    // Lch keeps the label's x and centres it vertically on the control: 100 + (21-13)/2 = 104, and
    // a taller label moves up, 100 + (20-30)/2 = 95.
    EXPECT_EQ(Lch({5, 0, 40, 13}, {50, 100, 80, 21}), QRect(5, 104, 40, 13));
    EXPECT_EQ(Lch({5, 0, 40, 30}, {50, 100, 80, 20}), QRect(5, 95, 40, 30));
    for (auto* f : {&Acl, &Acb})
        EXPECT_TRUE(f({}).isEmpty());
    EXPECT_TRUE(Ach({}, 100).isEmpty());
}

// ---- Other programs ----

TEST_F(UtilsTest, StartingPrograms) {
    // Returns 0 when no window has that title.
    EXPECT_EQ(FindWindowByTitle("Kestrelix"), 0u);
    // StartProgram reports failure by returning false and logging one error, as both calls here
    // do.
    EXPECT_FALSE(StartProgram(QString()));
    EXPECT_FALSE(StartProgram(env.Path("no-such-program"), {"a b", "c"}));
    EXPECT_EQ(Errors().size(), 2);
    // RunProgram reports a missing program by throwing, and the error count stays at 2.
    EXPECT_THROW(RunProgram(env.Path("no-such-program"), {}), TKxException);
    EXPECT_EQ(Errors().size(), 2); // raised, not logged
    // Only run where /bin/true exists. An argument full of shell punctuation must still let the
    // program start and succeed.
    if (QFile::exists("/bin/true")) {
        EXPECT_TRUE(StartProgram("/bin/true", {"; rm -rf x"}));
    }
}

} // namespace
} // namespace kx
