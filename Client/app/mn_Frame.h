// The program frame: the command line, the program folder, the version
// texts, "/WHO", the settings files, the program's folders, the language,
// the log settings and the single-instance check, in that order, and the
// orderly end of a run. Used by the program's entry with or without windows;
// the window-specific steps (the language dialog) come in as callbacks.
#pragma once

#include "mn_Context.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kx {

class KxInstanceLock;

struct TKxArgs {
    QString programDir; // from the first "/W:" argument, as given
    bool wd = false;    // "/WD": the current folder
    bool who = false;   // "/WHO"
    bool na = false;    // "/NA": no service auto-start
    bool debug = false; // "/DEBUG" as the first argument
    bool headless = false;
    bool version = false;
    int quitAfter = -1; // seconds; -1 when not asked
    QString screenshot;
    QStringList errors; // unusable arguments, one text each
};

// Arguments without the program name. The program's own switches match
// whole arguments only, in any case.
TKxArgs ParseArgs(const QStringList& args);

// The program folder with a trailing "/": "/W:" wins, then "/WD" (the
// current folder, unless it is the root and the executable is elsewhere),
// then the executable's folder when writable, else dataHome + "/Kestrelix".
QString ResolveProgramDir(const TKxArgs& args, const QString& exeDir, const QString& currentDir,
                          const QString& dataHome);

TKxVersion MakeVersion(const QString& full, int major, int minor, int build);
// This build's version texts.
TKxVersion BuildVersion();

// "/WHO": the version's last four characters become the only line of
// "ipub.txt"; "ipub.txt" and "icorp.txt" are deleted first.
void WriteWho(const QString& programDir, const TKxVersion& version);

// The folders every program folder holds.
extern const char* const kProgramFolders[6];

struct TKxFrameHooks {
    // Asked when no language is chosen yet: 0 Russian, 1 English, -1 to end the program.
    // Without it (headless) the language is Russian and not stored.
    std::function<int()> chooseLanguage;
};

class TKxFrame {
public:
    enum class Start { Run, Exit };

    explicit TKxFrame(TKxContext& ctx);
    ~TKxFrame();

    // Runs the entry steps up to the main window. On Exit, exitCode says how.
    Start Init(const TKxArgs& args, const QString& exeDir, const TKxFrameHooks& hooks);
    int ExitCode() const { return m_exitCode; }
    // Why Init ended the program, for the console; empty for a plain end.
    const QString& ExitMessage() const { return m_exitMessage; }

    // The end of a run: the last log line, settings written, instance released.
    void Shutdown();

private:
    void CreateFolders();
    void ChooseLanguage(const TKxFrameHooks& hooks, bool* quit);
    void ReadLogSettings();
    bool CheckSingleInstance();

    TKxContext& m_ctx;
    std::unique_ptr<KxInstanceLock> m_lock;
    int m_exitCode = 0;
    QString m_exitMessage;
    bool m_started = false;
};

} // namespace kx
