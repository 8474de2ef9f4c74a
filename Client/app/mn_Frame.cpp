/*
 * Prepares a run before the main window exists. ParseArgs turns the command line into TKxArgs;
 * TKxFrame::Init then resolves the program folder and fills the shared TKxContext with folders,
 * version, settings files, fonts, dictionary and log settings. It also settles the language and
 * the single-instance lock, returning Exit with a code and message whenever the run should stop.
 * Shutdown belongs at the very end, since it flushes the settings files and releases the lock.
 */
#include "mn_Frame.h"

#include "kx_InstanceLock.h"
#include "kx_SaveFile.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Translator.h"
#include "mn_Version.h"
#include "ws_FileUtils.h"
#include "ws_Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kx {
namespace {

// Backslashes become slashes and exactly one trailing slash is ensured, so callers append file
// names directly: "/opt/kx" becomes "/opt/kx/".
QString WithSlash(QString dir) {
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

bool WritableDir(const QString& dir) {
    const QFileInfo fi(dir);
    return fi.isDir() && fi.isWritable();
}

} // namespace

const char* const kProgramFolders[6] = {"Log",   "Database", "Database/News", "Database/Quote",
                                        "Chart", "Workspace"};

TKxArgs ParseArgs(const QStringList& args) {
    TKxArgs a;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const QString up = arg.toUpper();
        // Slash switches are compared upper-cased, so "/w:" matches too; the folder keeps its case
        // because it is cut from arg, and only the first "/W:" counts.
        if (up.startsWith(QLatin1String("/W:"))) {
            if (a.programDir.isEmpty()) a.programDir = arg.mid(3);
        } else if (up == QLatin1String("/WD")) {
            a.wd = true;
        } else if (up == QLatin1String("/WHO")) {
            a.who = true;
        } else if (up == QLatin1String("/NA")) {
            a.na = true;
        } else if (up == QLatin1String("/DEBUG")) {
            // The flag is set only when "/DEBUG" is the first argument; later occurrences keep
            // whatever value it already has.
            a.debug = a.debug || i == 0;
        } else if (arg == QLatin1String("--headless")) {
            a.headless = true;
        } else if (arg == QLatin1String("--version")) {
            a.version = true;
        } else if (arg == QLatin1String("--quit-after") || arg == QLatin1String("--screenshot")) {
            if (i + 1 >= args.size()) {
                a.errors << arg + QStringLiteral(" needs a value");
                continue;
            }
            const QString value = args[++i];
            if (arg == QLatin1String("--screenshot")) {
                a.screenshot = value;
                continue;
            }
            bool ok = false;
            const int s = value.toInt(&ok);
            // Non-numeric or negative values are refused and quitAfter stays -1; "--quit-after 30"
            // gives 30, and 0 is accepted.
            if (ok && s >= 0)
                a.quitAfter = s;
            else
                a.errors << QStringLiteral("--quit-after needs a number of seconds, not \"") +
                                value + QLatin1Char('"');
        }
        // Anything else belongs to Qt or to later features; it is ignored.
    }
    return a;
}

QString ResolveProgramDir(const TKxArgs& args, const QString& exeDir, const QString& currentDir,
                          const QString& dataHome) {
    if (!args.programDir.isEmpty()) {
        QString dir = args.programDir;
        dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A relative "/W:" folder is resolved against the current folder: "/W:data" with current
        // folder "/home/u" gives "/home/u/data/".
        return WithSlash(QDir(currentDir).absoluteFilePath(dir));
    }
    const QString exe = WithSlash(exeDir);
    if (args.wd) {
        const QString cur = WithSlash(currentDir);
        // The current folder is taken unless it is the root while the executable lives elsewhere;
        // then the choice falls through to the executable's folder.
        if (cur != QLatin1String("/") || exe == cur) return cur;
    }
    if (WritableDir(exe)) return exe;
    // With dataHome "/home/u/.local/share" this gives "/home/u/.local/share/Kestrelix/".
    return WithSlash(dataHome) + QStringLiteral("Kestrelix/");
}

TKxVersion MakeVersion(const QString& full, int major, int minor, int build) {
    return {full,
            QString::number(major) + QLatin1Char('.') +
                QStringLiteral("%1").arg(minor, 2, 10, QLatin1Char('0')),
            QStringLiteral("build ") + QString::number(build)};
}

TKxVersion BuildVersion() {
    return MakeVersion(QStringLiteral(KX_VERSION_FULL), KX_VERSION_MAJOR, KX_VERSION_MINOR,
                       KX_VERSION_BUILD);
}

void WriteWho(const QString& programDir, const TKxVersion& version) {
    DeleteFileCheck(programDir + QStringLiteral("ipub.txt"), true);
    DeleteFileCheck(programDir + QStringLiteral("icorp.txt"), true);
    if (version.full.isEmpty()) return;
    QString error;
    // A failed save is only logged; Init still ends the "/WHO" run with code 0.
    if (!KxSaveWhole(programDir + QStringLiteral("ipub.txt"),
                     version.full.right(4).toUtf8() + "\r\n", &error, TKxSaveFile::Sync::No))
        ErrorLog(QStringLiteral("WriteWho: ") + error);
}

TKxFrame::TKxFrame(TKxContext& ctx) : m_ctx(ctx) {}

TKxFrame::~TKxFrame() = default;

TKxFrame::Start TKxFrame::Init(const TKxArgs& args, const QString& exeDir,
                               const TKxFrameHooks& hooks) {
    m_ctx.ExeDir = WithSlash(exeDir);
    m_ctx.Headless = args.headless;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    m_ctx.ProgramDir = ResolveProgramDir(args, exeDir, QDir::currentPath(), dataHome);
    QDir().mkpath(m_ctx.ProgramDir);
    m_ctx.Version = BuildVersion();

    // "/WHO" stops before the settings files are created, so a later Shutdown has no Ini or Sym to
    // flush.
    if (args.who) {
        WriteWho(m_ctx.ProgramDir, m_ctx.Version);
        m_exitCode = 0;
        return Start::Exit;
    }

    m_ctx.Ini = std::make_unique<TKXIniFile>(m_ctx.ProgramDir + QStringLiteral("Kestrelix.ini"));
    m_ctx.Sym = std::make_unique<TKXIniFile>(m_ctx.ProgramDir + QStringLiteral("Kestrelix.sym"));
    TKXIniFile& ini = *m_ctx.Ini;
    m_ctx.MainFont =
        ini.ReadString(QStringLiteral("Main"), QStringLiteral("MainFont"), QStringLiteral("Arial"));
    m_ctx.MainFontSize = static_cast<int>(
        ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("MainFontSize"), 8));

    // The dictionary beside the program; a program folder may carry its own.
    if (!m_ctx.Tr().Load(m_ctx.ProgramDir + QStringLiteral("Kestrelix.mld")))
        m_ctx.Tr().Load(m_ctx.ExeDir + QStringLiteral("Kestrelix.mld"));

    ReadLogSettings();
    CreateFolders();
    qint64 total = 0;
    FileMaskOperations(m_ctx.ProgramDir, QStringLiteral("~GLH*.TMP"), 1, true, total);

    bool quit = false;
    // The language is settled before the single-instance check, so a first run with windows asks
    // it even when another copy is running.
    ChooseLanguage(hooks, &quit);
    if (quit) {
        m_exitCode = 0;
        return Start::Exit;
    }
    if (!CheckSingleInstance()) {
        m_exitCode = 0;
        m_exitMessage = QStringLiteral("Kestrelix is already running; this copy ends.");
        return Start::Exit;
    }
    // m_started records that the start line was logged, so Shutdown writes the stop line only for
    // a run that reached this point.
    m_started = true;
    LogMain(QStringLiteral("Kestrelix ") + m_ctx.Version.full +
                QStringLiteral(" запущен в папке ") + m_ctx.ProgramDir,
            true, false);
    return Start::Run;
}

void TKxFrame::ReadLogSettings() {
    TKXIniFile& ini = *m_ctx.Ini;
    const QString main = QStringLiteral("Main");
    m_ctx.LogSave = ini.ReadBool(main, QStringLiteral("LogSave"), true);
    m_ctx.LogSize = static_cast<qint64>(RangeCheckReal(
        static_cast<double>(ini.ReadInteger(main, QStringLiteral("LogSize"), 10485760)), 51200,
        52428800, 10485760));
    m_ctx.LogMode = static_cast<int>(RangeCheckReal(
        static_cast<double>(ini.ReadInteger(main, QStringLiteral("LogMode"), 1)), 0, 2, 1));
}

void TKxFrame::CreateFolders() {
    for (const char* name : kProgramFolders) {
        const QString folder = QString::fromLatin1(name);
        if (CheckDir(m_ctx.ProgramDir + folder + QLatin1Char('/'), 0, false) != 0)
            ErrorLog(QStringLiteral("Main.Create.CheckDirectory: Не могу создать каталог ") +
                     folder);
    }
}

void TKxFrame::ChooseLanguage(const TKxFrameHooks& hooks, bool* quit) {
    TKXIniFile& ini = *m_ctx.Ini;
    int lang =
        static_cast<int>(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Lang"), -1));
    // Any stored value other than 0 or 1, including the default -1, counts as no language chosen
    // yet.
    if (lang != 0 && lang != 1) {
        if (!hooks.chooseLanguage) {
            lang = 0; // headless: Russian, and the question stays open for a run with windows
        } else {
            lang = hooks.chooseLanguage();
            if (lang != 0 && lang != 1) {
                *quit = true;
                return;
            }
            // Only a dialog answer is stored; the headless default of 0 is not written, so a later
            // run with windows still asks.
            ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Lang"), lang);
        }
    }
    SetProgramLanguage(lang);
}

bool TKxFrame::CheckSingleInstance() {
    TKXIniFile& ini = *m_ctx.Ini;
    const QString main = QStringLiteral("Main");
    const bool onlyOne = ini.ReadBool(main, QStringLiteral("OnlyOne"), true);
    const bool prompt = ini.ReadBool(main, QStringLiteral("OnlyOnePromt"), true);
    // Writing both values back puts their defaults into the file on the first run, where they can
    // then be edited.
    ini.WriteBool(main, QStringLiteral("OnlyOne"), onlyOne);
    ini.WriteBool(main, QStringLiteral("OnlyOnePromt"), prompt);
    if (!onlyOne) return true;
    // The lock stays in m_lock until Shutdown releases it; with OnlyOne off no lock is taken at
    // all.
    m_lock = std::make_unique<KxInstanceLock>(QStringLiteral("MYPROGRAM_CHECKEXIST"));
    if (m_lock->TryAcquire()) return true;
    // With the prompt off a second copy ends silently; with it on the user may run another copy,
    // which then holds no lock.
    if (!prompt) return false;
    return MessageDlg2(T(QStringLiteral(
                           "Kestrelix уже запущен. Хотите открыть несколько копий \r\nпрограммы?")),
                       TMsgDlgType::Confirmation, mbYes | mbNo) == mrYes;
}

void TKxFrame::Shutdown() {
    // Clearing m_started makes a repeated Shutdown skip the stop line.
    if (m_started) LogMain(QStringLiteral("Kestrelix остановлен"), true, false);
    m_started = false;
    if (m_ctx.Ini) m_ctx.Ini->UpdateFile();
    if (m_ctx.Sym) m_ctx.Sym->UpdateFile();
    if (m_lock) m_lock->Release();
}

} // namespace kx
