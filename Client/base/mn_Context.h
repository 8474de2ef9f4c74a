// Process-wide state of one program run: the program folder, the two
// settings files, the language, the log settings, the version texts, the
// shutdown flag and the pluggable user-facing services (prompter, sound,
// log panel). The program owns one context; tests create a fresh one and
// make it current with KxContextScope.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace kx {

class TKXIniFile;
class TLogPanel;
class TKxPortfolio;
class TKxServices;
class TNewsStore;
class IPrompter;
class ISoundPlayer;
class Translator;

struct TKxVersion {
    QString full;  // "1.0.0.1000"
    QString brief; // "1.00": major.minor, the minor number in two digits
    QString build; // "build 1000"
};

class TKxContext {
public:
    TKxContext();
    ~TKxContext();
    TKxContext(const TKxContext&) = delete;
    TKxContext& operator=(const TKxContext&) = delete;

    // Program folder with a trailing "/"; every file of the program is below it.
    QString ProgramDir;
    // The folder of the executable, with a trailing "/".
    QString ExeDir;
    QString LogDir() const { return ProgramDir + QStringLiteral("Log/"); }

    // Kestrelix.ini and Kestrelix.sym; null until the frame opens them.
    std::unique_ptr<TKXIniFile> Ini;
    std::unique_ptr<TKXIniFile> Sym;

    int Language = 0; // 0 Russian, 1 English
    bool LogSave = true;
    qint64 LogSize = 10485760;
    int LogMode = 1; // 0 quiet, 1 normal, 2 debug
    TKxVersion Version;

    bool Closing = false;
    qint64 Seconds = 0;
    bool Headless = false;
    // "/NA": services do not start by themselves.
    bool NoAutoStart = false;

    // Program settings (section Main), read at start-up.
    bool ConfHide = true;
    bool ConfAni = true;
    bool ConfAutoStart = false;
    bool ConfClose = true;
    bool ConfDelService = true;
    bool ConfDelSynonym = true;
    bool ConfDelSymbol = true;
    bool ConfStopService = false;
    bool ConfStopStream = false;
    bool ConfAutoDownloadData = true;
    bool ConfAutoCheckUpdates = true;
    bool ConfAutoWeek = true;
    bool ConfViewData = true;
    bool ConfHint = true;
    bool ConfSound = true;
    QString MainFont = QStringLiteral("Arial");
    int MainFontSize = 8;
    QString FieldSeparator = QStringLiteral("^");

    // Shared by the main log and every service log: the first write of a run
    // appends even to an oversized file; the next one rewrites it.
    bool MainLogFirstWrite = true;
    // The trading-week message waiting to go out with the next main-log line.
    QString PendingWeekMessage;

    // The clock and the local zone every piece of time code reads; tests
    // replace both.
    std::function<QDateTime()> UtcNow = [] { return QDateTime::currentDateTimeUtc(); };
    QTimeZone LocalZone = QTimeZone::systemTimeZone();
    // Now in the local zone.
    QDateTime LocalNow() const { return UtcNow().toTimeZone(LocalZone); }
    // A monotonic clock in milliseconds for measuring elapsed time (never
    // steps with the wall clock); tests replace it.
    std::function<qint64()> MonotonicMs;

    // Offsets between the time scales, in days (0 until detected): GMT -
    // local, server - local, server - GMT.
    double TimeGMT = 0;
    double TimeGMT1 = 0;
    double TimeGMTGMT1 = 0;
    // Trading-week flags and the force flag that makes the next check report.
    bool InWeek = true;
    bool NearWeek = true;
    bool WeekForce = true;

    // The portfolio's registries and tables, owned by whoever loads them
    // (the main window, a tool, a test); null until then.
    TKxPortfolio* Portfolio = nullptr;
    // The service list and its registry; null until loaded.
    TKxServices* Services = nullptr;
    // The news groups and items; null until loaded.
    TNewsStore* News = nullptr;

    // User-facing services. Defaults are headless: the prompter logs and
    // answers with the cancel button, the sound player is silent.
    IPrompter* Prompter() const { return m_prompter; }
    void SetPrompter(IPrompter* p);
    ISoundPlayer* Sound() const { return m_sound; }
    void SetSound(ISoundPlayer* s);
    TLogPanel* LogPanel() const { return m_logPanel; }
    void SetLogPanel(TLogPanel* p) { m_logPanel = p; }
    Translator& Tr() { return *m_translator; }

    // The hooks and registries the layers above keep for one run (hooks into
    // windows, the database check, the window kinds, ...): one record per
    // type, made on first use and gone with the context, so a fresh context
    // is a fresh process state.
    template <class T> T& Hooks() {
        std::shared_ptr<void>& slot = m_hooks[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_hooks;
    std::unique_ptr<IPrompter> m_defaultPrompter;
    std::unique_ptr<ISoundPlayer> m_defaultSound;
    std::unique_ptr<Translator> m_translator;
    IPrompter* m_prompter = nullptr;
    ISoundPlayer* m_sound = nullptr;
    TLogPanel* m_logPanel = nullptr;
};

// The current context. There is always one (a process default).
TKxContext& Kx();

// Makes a context current for its lifetime (tests, tools).
class KxContextScope {
public:
    explicit KxContextScope(TKxContext& ctx);
    ~KxContextScope();
    KxContextScope(const KxContextScope&) = delete;
    KxContextScope& operator=(const KxContextScope&) = delete;

private:
    TKxContext* m_previous;
};

// Translates a user-interface text (Russian in the source) into the current language.
QString T(const QString& russian);

} // namespace kx
