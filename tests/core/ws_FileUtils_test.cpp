/*
 * Exercises the file helpers on a fresh program folder: backups, deletion, moves, mask-driven
 * size, count and delete, size and folder checks, result texts, size formatting, dated copies, DOS
 * timestamps and paths stored relative to the program folder. Most helpers return a numeric result
 * code, append an error line to the log only when their log flag is set, and some also raise
 * TKxException for codes named in a mask argument. The fixture points the context's log panel at
 * its own TLogPanel so each test reads back exactly the error lines it caused.
 */
#include "ws_FileUtils.h"

#include "kx_TestSupport.h"
#include "mn_Log.h"
#include "mn_Translator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace kx {
namespace {

using test::ReadAll;
using test::WriteAll;
using ::testing::HasSubstr;

// Opening in Append mode keeps the contents; setFileTime needs an open file, so either step
// failing returns false.
bool SetModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    return f.open(QIODevice::Append) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

// A fresh program folder whose error log lands in a panel we can read.
class FileUtilsTest : public ::testing::Test {
protected:
    // env is declared before panel and so outlives it; the destructor detaches the panel before it
    // is destroyed so the context never points at a dead object.
    FileUtilsTest() { env.ctx.SetLogPanel(&panel); }
    ~FileUtilsTest() override { env.ctx.SetLogPanel(nullptr); }

    // Creates any missing parent folders first; by default the file holds the single byte "x".
    QString Make(const QString& relative, const QByteArray& bytes = "x") {
        const QString path = env.Path(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteAll(path, bytes);
        return path;
    }
    QString MakeSized(const QString& relative, qint64 size) {
        const QString path = Make(relative, {});
        QFile f(path);
        EXPECT_TRUE(f.resize(size)); // sparse: cheap even for gigabytes
        return path;
    }
    bool Exists(const QString& path) const { return QFileInfo::exists(path); }
    QStringList Errors() const { return test::ErrorLines(panel); }

    test::KxTestEnv env;
    TLogPanel panel;
};

// ---- CreateBakFile ----

TEST_F(FileUtilsTest, CreateBakFileReplacesAnOlderBackup) {
    // On success the file itself is gone and only its contents live on as the .bak, replacing the
    // older backup; logging is on, yet nothing is logged.
    const QString file = Make("a.kxw", "new");
    Make("a.kxw.bak", "old");
    EXPECT_EQ(CreateBakFile(file, true), kOk);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(ReadAll(file + ".bak"), "new");
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(FileUtilsTest, CreateBakFileFailureCodes) {
    // An empty path and a missing file are reported before anything on disk is touched.
    EXPECT_EQ(CreateBakFile(QString(), false), kBakEmptyPath);
    EXPECT_EQ(CreateBakFile(env.Path("missing.kxw"), false), kBakMissing);

    // A backup that cannot be deleted (a folder with contents) keeps the file.
    const QString file = Make("b.kxw", "data");
    // The backup name is taken by a non-empty folder, which cannot be deleted as a file, so the
    // file is kept under its own name.
    Make("b.kxw.bak/inner.txt");
    EXPECT_EQ(CreateBakFile(file, false), kBakDeleteOldFailed);
    EXPECT_EQ(ReadAll(file), "data");

    // The name plus ".bak" is longer than a file name may be.
    const QString longName = Make(QString(252, u'n'), "long");
    // 252 characters plus ".bak" make a 256-character name, so the rename fails and the original
    // stays intact.
    EXPECT_EQ(CreateBakFile(longName, false), kBakRenameFailed);
    EXPECT_EQ(ReadAll(longName), "long");
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(FileUtilsTest, CreateBakFileLogsOnlyWhenAsked) {
    const QString missing = env.Path("missing.kxw");
    CreateBakFile(missing, false);
    EXPECT_TRUE(Errors().isEmpty());
    // The same missing file logs only when the flag is true; the line holds the function name, the
    // message and the path.
    CreateBakFile(missing, true);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_THAT(Errors()[0].toStdString(),
                HasSubstr(("CreateBakFile: Файл отсутствует. " + missing).toStdString()));
}

// ---- DeleteFileCheck ----

TEST_F(FileUtilsTest, DeleteFileCheckCodes) {
    // An empty path counts as success and, as the empty error list below shows, logs nothing even
    // with logging on.
    EXPECT_EQ(DeleteFileCheck(QString(), true), kOk);
    EXPECT_EQ(DeleteFileCheck(env.Path("missing"), false), kDelMissing);

    const QString file = Make("f.txt");
    EXPECT_EQ(DeleteFileCheck(file, false), kOk);
    EXPECT_FALSE(Exists(file));

    QDir().mkpath(env.Path("folder"));
    EXPECT_EQ(DeleteFileCheck(env.Path("folder"), false), kDelFailed);
    EXPECT_TRUE(QFileInfo(env.Path("folder")).isDir());

    // A link to nothing is still an entry that can be removed.
    const QString link = env.Path("dangling");
    // A link whose target does not exist; QFileInfo::exists would call it missing, yet
    // DeleteFileCheck still removes the link.
    ASSERT_TRUE(QFile::link(env.Path("nowhere"), link));
    EXPECT_EQ(DeleteFileCheck(link, false), kOk);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(Errors().isEmpty());

    // The undeletable folder again, now with logging, gives exactly one error line.
    DeleteFileCheck(env.Path("folder"), true);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_THAT(Errors()[0].toStdString(), HasSubstr("DeleteFileCheck: Ошибка удаления файла."));
}

// ---- MoveFileCheck ----

TEST_F(FileUtilsTest, MoveFileCheckArgumentCodes) {
    // Each argument check fails the same way for both methods, and a target in a folder that does
    // not exist gives kMoveFailed with the source left in place.
    const QString file = Make("src.txt");
    for (TMoveMethod method : {TMoveMethod::Rename, TMoveMethod::AnyVolume}) {
        SCOPED_TRACE(static_cast<int>(method));
        EXPECT_EQ(MoveFileCheck(QString(), env.Path("t"), false, method), kMoveEmptySource);
        EXPECT_EQ(MoveFileCheck(file, QString(), false, method), kMoveEmptyTarget);
        EXPECT_EQ(MoveFileCheck(env.Path("missing"), env.Path("t"), false, method),
                  kMoveMissingSource);
        EXPECT_EQ(MoveFileCheck(file, env.Path("no/such/folder/t"), false, method), kMoveFailed);
        EXPECT_TRUE(Exists(file));
    }
}

// The three-argument calls use the default method, which here refuses an existing target: both
// files keep their contents and one error line names both paths.
TEST_F(FileUtilsTest, MoveFileCheckRenameNeverReplacesATarget) {
    const QString from = Make("from.txt", "from");
    const QString to = Make("to.txt", "to");
    EXPECT_EQ(MoveFileCheck(from, to, true), kMoveFailed);
    EXPECT_EQ(ReadAll(from), "from");
    EXPECT_EQ(ReadAll(to), "to");
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_THAT(
        Errors()[0].toStdString(),
        HasSubstr(("MoveFileCheck: Ошибка переименования/перемещения файла. " + from + " " + to)
                      .toStdString()));

    EXPECT_EQ(MoveFileCheck(from, env.Path("moved.txt"), true), kOk);
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(ReadAll(env.Path("moved.txt")), "from");
}

TEST_F(FileUtilsTest, MoveFileCheckAnyVolumeReplacesATarget) {
    const QString from = Make("from.txt", "from");
    const QString to = Make("to.txt", "to");
    // AnyVolume overwrites the existing target with the source's contents.
    EXPECT_EQ(MoveFileCheck(from, to, false, TMoveMethod::AnyVolume), kOk);
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(ReadAll(to), "from");
}

TEST_F(FileUtilsTest, MoveFileCheckAcrossFileSystems) {
    const QString shm = QStringLiteral("/dev/shm");
    // The test needs /dev/shm on a different file system from the program folder; otherwise it is
    // skipped.
    if (!QFileInfo(shm).isDir() || CheckSameDrive(shm, env.ctx.ProgramDir))
        GTEST_SKIP() << "no second file system to move to";
    QTemporaryDir other(shm + "/kx-move-XXXXXX");
    ASSERT_TRUE(other.isValid());
    const QString from = Make("cross.txt", "payload");
    const QString to = other.filePath("cross.txt");
    ASSERT_TRUE(SetModified(from, QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9))));

    // A plain rename cannot cross file systems and leaves the source, while AnyVolume moves the
    // data and keeps the modification time set above.
    EXPECT_EQ(MoveFileCheck(from, to, false, TMoveMethod::Rename), kMoveFailed);
    EXPECT_TRUE(Exists(from));
    EXPECT_EQ(MoveFileCheck(from, to, false, TMoveMethod::AnyVolume), kOk);
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(ReadAll(to), "payload");
    EXPECT_EQ(QFileInfo(to).lastModified(), QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)));
}

// ---- FileMaskOperations ----

class FileMaskTest : public FileUtilsTest {
protected:
    // Only ~GLH1.TMP (5 bytes) and ~glh2.tmp (3 bytes) match "~GLH*.TMP", giving 8 bytes in 2
    // files; the others test case, the whole-name match, the leading "~", and that folders are
    // skipped.
    FileMaskTest() {
        Make("Tmp/~GLH1.TMP", "12345");
        Make("Tmp/~glh2.tmp", "123");    // case ignored
        Make("Tmp/~GLH3.TMP.keep", "1"); // the mask covers the whole name
        Make("Tmp/.~GLH4.TMP", "1");     // does not start with "~"
        Make("Tmp/other.txt", "1");
        Make("Tmp/noext", "1");
        Make("Tmp/~GLHdir.TMP/inside", "1"); // folders are not visited
        // Only the folder part of this path is used; the file name is ignored.
        path = env.Path("Tmp/anything.ini");
    }
    QString path;
};

TEST_F(FileMaskTest, ModesSizeDeleteCount) {
    qint64 total = -1;
    // Mode 0 sums sizes (5 + 3 = 8), mode 2 counts (2) and mode 1 deletes the matches.
    EXPECT_EQ(FileMaskOperations(path, "~GLH*.TMP", 0, true, total), kOk);
    EXPECT_EQ(total, 8);
    EXPECT_EQ(FileMaskOperations(path, "~GLH*.TMP", 2, true, total), kOk);
    EXPECT_EQ(total, 2);

    EXPECT_EQ(FileMaskOperations(path, "~GLH*.TMP", 1, true, total), kOk);
    EXPECT_FALSE(Exists(env.Path("Tmp/~GLH1.TMP")));
    EXPECT_FALSE(Exists(env.Path("Tmp/~glh2.tmp")));
    for (const char* kept :
         {"Tmp/~GLH3.TMP.keep", "Tmp/.~GLH4.TMP", "Tmp/other.txt", "Tmp/~GLHdir.TMP/inside"})
        EXPECT_TRUE(Exists(env.Path(kept))) << kept;
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(FileMaskTest, Shorthands) {
    qint64 n = 0;
    EXPECT_EQ(CountFilesByMask(path, "*.*", n, false), kOk);
    // The six are ~GLH1.TMP, ~glh2.tmp, ~GLH3.TMP.keep, .~GLH4.TMP, other.txt and noext; the
    // ~GLHdir.TMP folder is not counted.
    EXPECT_EQ(n, 6); // every file, with or without an extension, hidden ones too
    EXPECT_EQ(CountFilesByMask(path, "~glh?.tmp", n, false), kOk);
    EXPECT_EQ(n, 2);
    // other.txt is the only .txt file and holds one byte.
    EXPECT_EQ(SizeOfFilesByMask(path, "*.txt", n, false), kOk);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(DeleteFilesByMask(path, "~GLH*.TMP", false), kOk);
    // After the two matches are deleted, four of the six files remain.
    EXPECT_EQ(CountFilesByMask(path, "*", n, false), kOk);
    EXPECT_EQ(n, 4);
    // A folder in the mask is followed.
    EXPECT_EQ(CountFilesByMask(env.Path("x"), "Tmp/*.txt", n, false), kOk);
    EXPECT_EQ(n, 1);
    // A missing folder has nothing in it.
    EXPECT_EQ(CountFilesByMask(env.Path("none/x"), "*", n, false), kOk);
    EXPECT_EQ(n, 0);
}

TEST_F(FileMaskTest, FailureCodes) {
    qint64 total = 99;
    // Failure resets total to 0; a path with no folder part counts as an empty path.
    EXPECT_EQ(FileMaskOperations("no-folder-part", "*", 0, false, total), kMaskEmptyPath);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(FileMaskOperations(QString(), "*", 0, false, total), kMaskEmptyPath);
    EXPECT_EQ(FileMaskOperations(path, QString(), 0, false, total), kMaskEmptyMask);
    // Modes outside 0 to 2 are rejected before any file is looked at.
    EXPECT_EQ(FileMaskOperations(path, "*", 3, false, total), kMaskFailure);
    EXPECT_EQ(FileMaskOperations(path, "*", -1, false, total), kMaskFailure);
    EXPECT_EQ(CountFilesByMask(path, "*", total, false), kOk);
    EXPECT_EQ(total, 6); // nothing was touched
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(FileMaskTest, FailedDeletionGivesFourAndIsLogged) {
    // Files of the process file system cannot be removed, even by root.
    if (!QFileInfo::exists("/proc/self/status")) GTEST_SKIP() << "no /proc";
    qint64 total = 0;
    // The folder part is /proc/self and the mask "status" matches one file; mode 1 tries to delete
    // it, fails, and the error line names the full path.
    EXPECT_EQ(FileMaskOperations("/proc/self/x", "status", 1, true, total), kMaskOpFailed);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_THAT(Errors()[0].toStdString(),
                HasSubstr("FileMaskOperations: Ошибка при выполнении операции. /proc/self/status"));
}

// ---- CheckFile ----

struct CheckFileCase {
    // One row of the table below; reportedSize and the four flags are what CheckFile must leave in
    // the TCheckFileInfo.
    const char* name;
    qint64 size; // -1: no file
    qint64 maximum;
    qint64 minimum;
    quint32 code;
    qint64 reportedSize;
    bool exists, over2GB, tooLarge, tooSmall;
};

class CheckFileTest : public FileUtilsTest, public ::testing::WithParamInterface<CheckFileCase> {};

TEST_P(CheckFileTest, Codes) {
    const CheckFileCase& c = GetParam();
    // The file is either missing or made sparse at exactly the wanted size.
    const QString path = c.size < 0 ? env.Path("missing.q1") : MakeSized("file.q1", c.size);
    TCheckFileInfo info;
    // The stale 12345 shows that every outcome overwrites Size, to 0 for a missing file or a bad
    // range.
    info.Size = 12345;
    // The arguments are the path, the info, the log flag, the raise mask, then maximum and
    // minimum.
    EXPECT_EQ(CheckFile(path, info, false, 0, c.maximum, c.minimum), c.code);
    EXPECT_EQ(info.Size, c.reportedSize);
    EXPECT_EQ(info.Exists, c.exists);
    EXPECT_EQ(info.Over2GB, c.over2GB);
    EXPECT_EQ(info.TooLarge, c.tooLarge);
    EXPECT_EQ(info.TooSmall, c.tooSmall);
    if (c.size >= 0) {
        EXPECT_EQ(QFileInfo(path).size(), c.size);
    }
}

// 10 × 1048576 bytes; k11MB is one mebibyte more and so just over the maximum used below.
constexpr qint64 k10MB = 10485760;
constexpr qint64 k11MB = 11 * 1048576;

// The rows show both limits are inclusive; a missing file is kChkTooSmall when the minimum is
// above 0; a maximum below the minimum or a negative minimum clears every output; the over-2 GB
// check applies from k2GB up but only when the maximum is below k2GB, otherwise the plain maximum
// decides.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckFileTest,
    ::testing::Values(
        // name, size, max, min, code, size out, exists, over2GB, tooLarge, tooSmall
        CheckFileCase{"missing", -1, k10MB, 0, kChkMissing, 0, false, false, false, false},
        CheckFileCase{"missingBelowMin", -1, k10MB, 10, kChkTooSmall, 0, false, false, false, true},
        CheckFileCase{"inRange", 100, k10MB, 0, kOk, 100, true, false, false, false},
        CheckFileCase{"atMaximum", k10MB, k10MB, 0, kOk, k10MB, true, false, false, false},
        CheckFileCase{"atMinimum", 10, k10MB, 10, kOk, 10, true, false, false, false},
        CheckFileCase{"tooLarge", k11MB, k10MB, 0, kChkTooLarge, k11MB, true, false, true, false},
        CheckFileCase{"tooSmall", 9, k10MB, 10, kChkTooSmall, 9, true, false, false, true},
        CheckFileCase{"maxBelowMin", 100, 10, 20, kChkBadRange, 0, false, false, false, false},
        CheckFileCase{"negativeMin", 100, 10, -1, kChkBadRange, 0, false, false, false, false},
        CheckFileCase{"over2GB", k2GB + 1, k10MB, 0, kChkOver2GB, k2GB + 1, true, true, false,
                      false},
        CheckFileCase{"exactly2GB", k2GB, k10MB, 0, kChkOver2GB, k2GB, true, true, false, false},
        CheckFileCase{"justBelow2GB", k2GB - 1, k10MB, 0, kChkTooLarge, k2GB - 1, true, false, true,
                      false},
        CheckFileCase{"maxOf2GB", k2GB + 1, k2GB, 0, kChkTooLarge, k2GB + 1, true, false, true,
                      false},
        CheckFileCase{"bigMax", k2GB + 1, 3 * k2GB, 0, kOk, k2GB + 1, true, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileUtilsTest, CheckFileEmptyPath) {
    TCheckFileInfo info;
    EXPECT_EQ(CheckFile(QString(), info, false, 0, k10MB, 0), kChkEmptyPath);
    EXPECT_FALSE(info.Exists);
}

// A mask of all ones would raise any named code, yet the missing, too-small and too-large results
// are neither logged nor raised.
TEST_F(FileUtilsTest, CheckFileLogsAndRaisesOnlyItsNamedCodes) {
    const QString big = MakeSized("big.q1", k11MB);
    const QString huge = MakeSized("huge.q1", k2GB);
    TCheckFileInfo info;

    // 4, 8 and 16 are neither logged nor raised.
    EXPECT_EQ(CheckFile(env.Path("none"), info, true, 0xFFFFFFFF, k10MB, 0), kChkMissing);
    EXPECT_EQ(CheckFile(big, info, true, 0xFFFFFFFF, k10MB, 0), kChkTooLarge);
    // The 11 MB file is below a minimum of k2GB, so it is too small even though the maximum is far
    // away.
    EXPECT_EQ(CheckFile(big, info, true, 0xFFFFFFFF, k2GB * 2, k2GB), kChkTooSmall);
    EXPECT_TRUE(Errors().isEmpty());

    // Logged when asked, not raised outside the mask.
    EXPECT_EQ(CheckFile(huge, info, false, kChkBadRange, k10MB, 0), kChkOver2GB);
    EXPECT_TRUE(Errors().isEmpty());
    EXPECT_EQ(CheckFile(huge, info, true, kChkBadRange, k10MB, 0), kChkOver2GB);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_THAT(Errors()[0].toStdString(),
                HasSubstr(("CheckFile: Размер файла больше 2 Гб. " + huge).toStdString()));

    // Raised after logging, carrying the code.
    try {
        // A maximum of 10 under a minimum of 20 is a bad range, which the mask names, so it is
        // logged first and then raised.
        CheckFile(big, info, true, kChkBadRange | kChkOver2GB, 10, 20);
        ADD_FAILURE() << "not raised";
    } catch (const TKxException& e) {
        EXPECT_EQ(e.Code(), kChkBadRange);
        EXPECT_EQ(e.Message(), "Неверные границы диапазона для размера файла.");
    }
    EXPECT_EQ(Errors().size(), 2);
    // Raising does not depend on logging: the empty path throws with the flag false and adds no
    // line.
    EXPECT_THROW(CheckFile(QString(), info, false, kChkEmptyPath, k10MB, 0), TKxException);
    EXPECT_EQ(Errors().size(), 2);
}

// ---- CheckDir ----

TEST_F(FileUtilsTest, CheckDirCreatesTheFolderPart) {
    // Only the folder part is created; the file named at the end is not made.
    EXPECT_EQ(CheckDir(env.Path("a/b/c/file.txt"), 0, true), kOk);
    EXPECT_TRUE(QFileInfo(env.Path("a/b/c")).isDir());
    EXPECT_FALSE(Exists(env.Path("a/b/c/file.txt")));
    EXPECT_EQ(CheckDir(env.Path("a/b/c/"), 0, true), kOk); // already there
    // Without a trailing "/" the last name counts as the file, so only d is created.
    EXPECT_EQ(CheckDir(env.Path("d/e"), 0, true), kOk);    // "e" is the file part
    EXPECT_TRUE(QFileInfo(env.Path("d")).isDir());
    EXPECT_FALSE(Exists(env.Path("d/e")));
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(FileUtilsTest, CheckDirFailureCodes) {
    EXPECT_EQ(CheckDir(QString(), 0, false), kDirEmptyPath);
    // A name with no folder part counts as an empty path.
    EXPECT_EQ(CheckDir("file-only", 0, false), kDirEmptyPath);
    Make("blocker", "a file where a folder should be");
    // A file named blocker stands where a folder is needed, so the folders cannot be created.
    EXPECT_EQ(CheckDir(env.Path("blocker/sub/x.txt"), 0, false), kDirCreateFailed);
    EXPECT_TRUE(Errors().isEmpty());

    try {
        // The mask names kDirCreateFailed, so with logging on one error line is written and then
        // the exception carries that code.
        CheckDir(env.Path("blocker/sub/x.txt"), kDirCreateFailed, true);
        ADD_FAILURE() << "not raised";
    } catch (const TKxException& e) {
        EXPECT_EQ(e.Code(), kDirCreateFailed);
    }
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_THAT(Errors()[0].toStdString(), HasSubstr("CheckDir: Ошибка создания папки."));
    // kDirEmptyPath is not in the mask, so nothing is raised.
    EXPECT_NO_THROW(CheckDir(QString(), kDirCreateFailed, false));
}

// ---- Code texts ----

struct TextCase {
    // Maps a result code to its text, so plain functions and the lambdas below share one table.
    std::function<QString(quint32)> text;
    quint32 code;
    const char* expected;
};

TEST_F(FileUtilsTest, CodeTexts) {
    const auto mask = [](quint32 c) { return FileMaskOperationsErrStr(c); };
    // The second argument is the maximum and the third the minimum: 1536 bytes prints as 1.50 Кб
    // and 1023 bytes in bytes.
    const auto chk = [](quint32 c) { return CheckFileErrStr(c, 1536, 1023); };
    const TextCase cases[] = {
        {CreateBakFileErrStr, 0, "Успешное завершение операции."},
        {CreateBakFileErrStr, 4, "Ошибка удаления предыдущей *.bak копии файла."},
        {CreateBakFileErrStr, 16, "Сбой при создании *.bak копии файла."},
        {CreateBakFileErrStr, 3, "CreateBakFileErr. Неизвестный код завершения операции."},
        {DeleteFileCheckErrStr, 8, "Сбой при удалении файла."},
        {DeleteFileCheckErrStr, 16, "DeleteFileCheckErr. Неизвестный код завершения операции."},
        {MoveFileCheckErrStr, 2, "Путь к конечному файлу пуст."},
        {MoveFileCheckErrStr, 0xC0000000u,
         "Переименование/перемещение файла отменено пользователем."},
        {MoveFileCheckErrStr, 0x80000000u,
         "MoveFileCheckErr. Неизвестный код завершения операции."},
        {mask, 2, "Пустая маска файлов."},
        {mask, 5, "FileMaskOperationsErr. Неизвестный код завершения операции."},
        {chk, 8, "Размер файла меньше минимального. Минимум: 1023 б."},
        {chk, 16, "Размер файла больше максимального. Максимум: 1.50 Кб."},
        {chk, 32, "Размер файла больше 2 Гб."},
        {chk, 128, "CheckFileErr. Неизвестный код завершения операции."},
        {CheckDirErrStr, 4, "Папка успешно создана."},
        {CheckDirErrStr, 6, "CheckDirErr. Неизвестный код завершения операции."},
    };
    // Besides the codes each function knows, the table covers codes outside them, which get the
    // function's prefix plus the unknown-code text.
    for (const TextCase& c : cases)
        EXPECT_EQ(c.text(c.code), QString::fromUtf8(c.expected));
}

// With language 1 each piece is translated on its own: the unknown-code text after the
// untranslated prefix, and the unit after the number, so 2048 bytes becomes "2.00 KB".
TEST_F(FileUtilsTest, CodeTextsAreTranslated) {
    env.ctx.Tr().AddPair("Файл отсутствует.", "File is missing.");
    env.ctx.Tr().AddPair("Неизвестный код завершения операции.", "Unknown result code.");
    env.ctx.Tr().AddPair("Кб.", "KB");
    env.ctx.Tr().AddPair("Размер файла больше максимального. Максимум: ", "Too large. Max: ");
    env.ctx.Language = 1;
    EXPECT_EQ(DeleteFileCheckErrStr(2), "File is missing.");
    EXPECT_EQ(CheckDirErrStr(99), "CheckDirErr. Unknown result code.");
    EXPECT_EQ(CheckFileErrStr(16, 2048), "Too large. Max: 2.00 KB");
}

// ---- Sizes ----

TEST_F(FileUtilsTest, SizeToStr) {
    // Below 1024 bytes the count is whole; above, each unit is 1024 times the last with two
    // decimals. 1048575 bytes is 1023.999 Кб, shown rounded as 1024.00 without moving to Mб, and
    // terabytes are the largest unit.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 б."},
        {1023, "1023 б."},
        {1024, "1.00 Кб."},
        {1536, "1.50 Кб."},
        {1048575, "1024.00 Кб."}, // rounding does not change the unit
        {1048576, "1.00 Mб."},
        {10485760, "10.00 Mб."},
        {k2GB + k2GB / 2, "3.00 Гб."},
        {qint64(1) << 40, "1.00 Тб."},
        {(qint64(1) << 40) * 2048, "2048.00 Тб."},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(SizeToStr(bytes), QString::fromUtf8(expected));
    // The unit in "Mб." is a Latin M.
    EXPECT_EQ(SizeToStr(1048576).at(5), QChar(u'M'));
}

// The default locale is restored before the check so a failure cannot leak German formatting into
// other tests.
TEST_F(FileUtilsTest, SizeToStrIgnoresTheLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = SizeToStr(1536);
    QLocale::setDefault(saved);
    EXPECT_EQ(text, "1.50 Кб.");
}

// The sparse 4 GB-scale file shows sizes beyond 32 bits; a missing file, a folder and an empty
// path all give 0, and an empty path gives -1 free space.
TEST_F(FileUtilsTest, GetFileSize64AndFreeSpace) {
    EXPECT_EQ(GetFileSize64(MakeSized("s.bin", 5000)), 5000);
    EXPECT_EQ(GetFileSize64(MakeSized("big.bin", k2GB * 2)), k2GB * 2);
    EXPECT_EQ(GetFileSize64(env.Path("missing")), 0);
    EXPECT_EQ(GetFileSize64(env.ctx.ProgramDir), 0);
    EXPECT_EQ(GetFileSize64(QString()), 0);

    EXPECT_EQ(GetFreeSpaceCheck(QString()), -1);
    const qint64 free = GetFreeSpaceCheck(env.ctx.ProgramDir);
    EXPECT_GT(free, 0);
    // A path not yet created is measured on the file system it would be on.
    EXPECT_GT(GetFreeSpaceCheck(env.Path("not/yet/there.txt")), 0);
}

// ---- Copies and dates ----

TEST_F(FileUtilsTest, CopyAndMoveKeepTheDate) {
    // The target is longer than the source, so matching contents show it was replaced as a whole
    // rather than overwritten in place.
    const QDateTime when(QDate(2019, 1, 2), QTime(3, 4, 6));
    const QString from = Make("from.bin", "content");
    ASSERT_TRUE(SetModified(from, when));
    const QString to = Make("to.bin", "older and longer content");

    EXPECT_TRUE(CopyFileWithDate(from, to));
    EXPECT_EQ(ReadAll(to), "content");
    EXPECT_EQ(QFileInfo(to).lastModified(), when);
    EXPECT_TRUE(Exists(from));

    const QString moved = env.Path("sub/moved.bin");
    QDir().mkpath(env.Path("sub"));
    EXPECT_TRUE(MoveFileWithDate(from, moved));
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(ReadAll(moved), "content");
    EXPECT_EQ(QFileInfo(moved).lastModified(), when);
    EXPECT_TRUE(Errors().isEmpty());
}

// Each of the three failures writes one error line and leaves the target's contents as they were.
TEST_F(FileUtilsTest, CopyFailuresLeaveTheTargetAlone) {
    const QString to = Make("to.bin", "keep");
    EXPECT_FALSE(CopyFileWithDate(env.Path("missing"), to));
    EXPECT_EQ(ReadAll(to), "keep");
    EXPECT_FALSE(CopyFileWithDate(to, to)); // would otherwise destroy it
    EXPECT_EQ(ReadAll(to), "keep");
    EXPECT_FALSE(MoveFileWithDate(to, env.Path("no/folder/x")));
    EXPECT_EQ(ReadAll(to), "keep");
    EXPECT_EQ(Errors().size(), 3);
    EXPECT_THAT(Errors()[0].toStdString(), HasSubstr("CopyFileWithDate: "));
}

TEST_F(FileUtilsTest, FileAgeDos) {
    const QString file = Make("dated.txt");
    ASSERT_TRUE(SetModified(file, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 9))));
    // DOS packing: the date holds year - 1980 shifted by 9, month by 5, and the day; the time
    // holds hour by 11, minute by 5, and seconds halved, so 9 s is stored as 4.
    const quint32 date = (2021 - 1980) << 9 | 3 << 5 | 4;
    const quint32 time = 5 << 11 | 6 << 5 | 9 / 2;
    EXPECT_EQ(static_cast<quint32>(FileAgeDos(file)), date << 16 | time);

    ASSERT_TRUE(SetModified(file, QDateTime(QDate(1975, 6, 1), QTime(12, 0))));
    // A date before 1980 comes out as 1 January 1980 with time 0.
    EXPECT_EQ(FileAgeDos(file), (0 << 9 | 1 << 5 | 1) << 16);

    // A missing file and a folder both give -1.
    EXPECT_EQ(FileAgeDos(env.Path("missing")), -1);
    EXPECT_EQ(FileAgeDos(env.ctx.ProgramDir), -1);
}

// ---- Paths ----

TEST(PathTest, SmallPathHelpers) {
    // The separator added is "/" and an empty path stays empty; GetLongPathName_ returns a path
    // unchanged.
    EXPECT_EQ(IncludeTrailingBackSlashCheck(""), "");
    EXPECT_EQ(IncludeTrailingBackSlashCheck("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingBackSlashCheck("/a/"), "/a/");
    EXPECT_EQ(IncludeTrailingBackSlashCheck("/"), "/");
    EXPECT_EQ(GetLongPathName_("/x/PROGRA~1/y"), "/x/PROGRA~1/y");

    // Only the last extension is removed, a dot in a folder name is not an extension, and a
    // trailing "/" leaves an empty name.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        // path, GetFileName, ExtractName, ExtractFilePath
        {"/a/b/file.tar.gz", "file.tar.gz", "file.tar", "/a/b/"},
        {"/a/b/noext", "noext", "noext", "/a/b/"},
        {"/a/b/", "", "", "/a/b/"},
        {"plain.txt", "plain.txt", "plain", ""},
        {"/a.d/name", "name", "name", "/a.d/"},
        {"", "", "", ""},
    };
    for (const auto& [path, name, bare, folder] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(GetFileName(path), name);
        EXPECT_EQ(ExtractName(path), bare);
        EXPECT_EQ(ExtractFilePath(path), folder);
    }

    // Both folders end in "/" and exist.
    const QString temp = GetTempDirectory();
    EXPECT_TRUE(temp.endsWith('/'));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    const QString special = GetSpecialFolder(QStandardPaths::TempLocation);
    EXPECT_TRUE(special.endsWith('/'));
    EXPECT_TRUE(QFileInfo(special).isDir());
}

TEST_F(FileUtilsTest, RelativePathRoundTrip) {
    const QString dir = env.ctx.ProgramDir;
    const QString db = dir + "Database/Database.q1";
    // Writing strips the program folder prefix; reading puts it back and also accepts "\"
    // separators.
    const QString stored = CheckRelativPath_write(db, 0);
    EXPECT_EQ(stored, "Database/Database.q1");
    EXPECT_EQ(CheckRelativPath_read(stored, "default", 0), db);
    // Values written on the other system read the same.
    EXPECT_EQ(CheckRelativPath_read("Database\\Database.q1", "default", 0), db);

    // Folders carry a trailing "/" both ways.
    EXPECT_EQ(CheckRelativPath_write(dir + "Log", 1), "Log/");
    // For a folder the stored value keeps a trailing "/", and reading adds one when it is absent.
    EXPECT_EQ(CheckRelativPath_read("Log/", "", 1), dir + "Log/");
    EXPECT_EQ(CheckRelativPath_read("Log", "", 1), dir + "Log/");
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(FileUtilsTest, RelativePathWriteRules) {
    const QString dir = env.ctx.ProgramDir;
    // The prefix must start the path and match case; quotes of any kind, "?" and "*" are removed
    // while apostrophes stay. The program folder itself stays as written for mode 0 and becomes
    // empty for modes 1 and 2, with or without its trailing "/".
    const std::tuple<QString, int, QString> cases[] = {
        // Outside the program folder: unchanged.
        {"/other/drive/x.q1", 0, "/other/drive/x.q1"},
        {"C:/Data/x.q1", 0, "C:/Data/x.q1"},
        // The program folder inside another path is not its prefix.
        {"/mirror" + dir + "x.q1", 0, "/mirror" + dir + "x.q1"},
        // Names differing in case are different folders here.
        {dir.toUpper() + "x.q1", 0, dir.toUpper() + "x.q1"},
        // Apostrophes are legal in names; quotes, "?" and "*" are not kept.
        {dir + "O'Brien's/file.txt", 0, "O'Brien's/file.txt"},
        {"\"" + dir + "a?b*.txt\"", 0, "ab.txt"},
        {dir + "„q“ ‚s‘ ’e”.txt", 0, "q s e.txt"},
        // The folder itself: kept as it is for a file, empty for a folder.
        {dir, 0, dir},
        {dir, 1, ""},
        {dir.chopped(1), 1, ""},
        {dir, 2, ""},
        {dir + "sub/", 1, "sub/"},
        {"", 0, ""},
        {"", 1, ""},
    };
    for (const auto& [path, mode, expected] : cases) {
        SCOPED_TRACE(path.toStdString() + " mode " + std::to_string(mode));
        EXPECT_EQ(CheckRelativPath_write(path, mode), expected);
    }
}

TEST_F(FileUtilsTest, RelativePathReadRules) {
    const QString dir = env.ctx.ProgramDir;
    const QString file = Make("Database/News/n.dat");
    // An empty stored value gives the default, with "/" added in mode 1 unless that is empty too.
    // A relative value is looked up ignoring case and joined as spelled if nothing matches. An
    // absolute value must exist and be the right kind; drive-letter and UNC paths fall back to the
    // default.
    const std::tuple<QString, QString, int, QString> cases[] = {
        // stored, default, mode, result
        {"", "/def/file", 0, "/def/file"},
        {"", "/def/folder", 1, "/def/folder/"},
        {"", "", 1, ""},
        // A relative value that does not exist as spelled is found ignoring case.
        {"database/NEWS/N.DAT", "", 0, file},
        {"DATABASE\\news\\", "", 1, dir + "Database/News/"},
        {"database/Missing/x.txt", "", 0, dir + "Database/Missing/x.txt"},
        {"new/file.txt", "", 0, dir + "new/file.txt"},
        // Absolute values must exist.
        {file, "/def", 0, file},
        {dir + "Database/News", "/def", 1, dir + "Database/News/"},
        {dir + "Database/News", "/def", 0, "/def"}, // a folder is not a file
        {file, "/def", 1, "/def/"},                 // nor a file a folder
        {dir + "missing.txt", "/def", 0, "/def"},
        {"C:\\Data\\x.q1", "/def", 0, "/def"},
        {"c:/Data/", "/def", 1, "/def/"},
        {"\\\\server\\share\\x.q1", "/def", 0, "/def"},
    };
    for (const auto& [stored, def, mode, expected] : cases) {
        SCOPED_TRACE(stored.toStdString() + " mode " + std::to_string(mode));
        EXPECT_EQ(CheckRelativPath_read(stored, def, mode), expected);
    }
    EXPECT_TRUE(Errors().isEmpty());
}

// Chart and chart are separate folders here, so an exact spelling wins, and only a miss falls back
// to matching case-insensitively.
TEST_F(FileUtilsTest, FindPathIgnoringCasePrefersTheExactSpelling) {
    Make("Chart/a.kct");
    Make("chart/b.kct");
    EXPECT_EQ(FindPathIgnoringCase(env.ctx.ProgramDir, "chart/b.kct"), env.Path("chart/b.kct"));
    EXPECT_EQ(FindPathIgnoringCase(env.ctx.ProgramDir, "Chart/A.KCT"), env.Path("Chart/a.kct"));
}

// The "drive" is the mount point of the file system; a path not yet created resolves to the mount
// of the folder it would sit in, and /proc is its own mount.
TEST_F(FileUtilsTest, DrivesAreFileSystems) {
    EXPECT_EQ(ExtractFileDriveCheck(QString()), "");
    EXPECT_EQ(ExtractFileDriveCheck("/"), "/");
    const QString mount = ExtractFileDriveCheck(env.ctx.ProgramDir);
    ASSERT_FALSE(mount.isEmpty());
    EXPECT_TRUE(QFileInfo(env.ctx.ProgramDir).canonicalFilePath().startsWith(mount));
    EXPECT_EQ(ExtractFileDriveCheck(env.Path("not/yet/there.txt")), mount);

    EXPECT_TRUE(CheckSameDrive(env.ctx.ProgramDir, env.Path("not/yet/there.txt")));
    EXPECT_FALSE(CheckSameDrive(env.ctx.ProgramDir, QString()));
    if (QFileInfo::exists("/proc/self")) {
        EXPECT_EQ(ExtractFileDriveCheck("/proc/self/status"), "/proc");
        EXPECT_FALSE(CheckSameDrive(env.ctx.ProgramDir, "/proc/self"));
    }
}

} // namespace
} // namespace kx
