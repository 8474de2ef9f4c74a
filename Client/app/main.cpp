// The program's entry: with windows by default, or the services alone with
// --headless until SIGTERM, SIGINT or SIGHUP.
#include "kx_SignalWatcher.h"
#include "mn_Context.h"
#include "mn_Frame.h"
#include "mn_LangDialog.h"
#include "mn_Log.h"
#include "mn_Main.h"
#include "mn_MessageDlgQt.h"
#include "mn_Program.h"
#include "mn_SoundQt.h"
#include "sr_frmNetClient.h"
#include "sr_frmQBase.h"
#include "sr_frmRND.h"
#include "ws_NewsView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPixmap>
#include <QProgressDialog>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void Say(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    using namespace kx;
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const TKxArgs args = ParseArgs(raw);
    if (args.version) {
        std::printf("Kestrelix %s\n", BuildVersion().full.toUtf8().constData());
        return 0;
    }
    for (const QString& e : args.errors)
        Say(QStringLiteral("kestrelix: ") + e);
    if (!args.errors.isEmpty()) return 2;

    const bool windows = !args.headless && !args.who;
    if (windows && !HasDisplay()) {
        Say(QStringLiteral("kestrelix: no display (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                           "Run the services without windows: kestrelix --headless [\"/W:FOLDER\"] "
                           "[--quit-after SECONDS]"));
        return 1;
    }
    std::unique_ptr<QCoreApplication> app;
    if (windows)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrelix"));

    TKxContext& ctx = Kx();
    std::unique_ptr<TQtPrompter> prompter;
    std::unique_ptr<TQtSoundPlayer> sound;
    TKxFrameHooks hooks;
    if (windows) {
        prompter = std::make_unique<TQtPrompter>();
        sound = std::make_unique<TQtSoundPlayer>();
        ctx.SetPrompter(prompter.get());
        ctx.SetSound(sound.get());
        hooks.chooseLanguage = [] { return kx::ChooseLanguage(nullptr); };
    }

    TKxFrame frame(ctx);
    if (frame.Init(args, QCoreApplication::applicationDirPath(), hooks) == TKxFrame::Start::Exit) {
        if (!frame.ExitMessage().isEmpty()) Say(frame.ExitMessage());
        return frame.ExitCode();
    }

    ctx.NoAutoStart = args.na;
    // The order: the core, the window, the core's start, the window on top
    // of it. The window's close writes the layout, then shuts the core down
    // (once); the core's Shutdown below is then a no-op.
    TKxProgram program(ctx);
    TLogPanel panel;
    std::unique_ptr<TfrmMain> mainWindow;
    std::function<void()> finish = [] { QCoreApplication::quit(); };
    if (windows) {
        RegisterSourceWindows();
        RegisterHistoryWindows();
        // "Свойства..." of the news views: the internet client's news page,
        // or the warning when the program has no client.
        NewsPropertiesOpener() = [] { return ShowNetClientNews(); };
        // Hidden to the tray, the program has no window; it ends by its close only.
        QApplication::setQuitOnLastWindowClosed(false);
        ctx.SetLogPanel(&panel);
        mainWindow = std::make_unique<TfrmMain>(&panel);
        QObject::connect(mainWindow.get(), &TfrmMain::closed, app.get(), &QCoreApplication::quit,
                         Qt::QueuedConnection);
        LogMain(QStringLiteral("Kestrelix ") + ctx.Version.full, false, false);
        finish = [&] {
            if (mainWindow->Closed()) return;
            if (!args.screenshot.isEmpty() && !mainWindow->grab().save(args.screenshot))
                ErrorLog(QStringLiteral("Screenshot: не могу сохранить ") + args.screenshot);
            mainWindow->CloseWithoutQuestion();
            QCoreApplication::quit();
        };
    }

    KxSignalWatcher signals;
    QObject::connect(&signals, &KxSignalWatcher::sessionEnd, [&](int signo) {
        LogInfo(QStringLiteral("Сигнал завершения сеанса ") + QString::number(signo));
        finish();
    });
    if (args.quitAfter >= 0) QTimer::singleShot(args.quitAfter * 1000, finish);
    // The desktop session ends: close at once, without the question.
    if (windows)
        QObject::connect(qApp, &QGuiApplication::commitDataRequest,
                         [&](QSessionManager&) { finish(); });

    // The start-up steps in a small window that cannot be cancelled.
    std::unique_ptr<QProgressDialog> progress;
    if (windows) {
        progress = std::make_unique<QProgressDialog>(QString(), QString(), 0, 9);
        progress->setWindowTitle(T(QStringLiteral("Подождите")));
        progress->setMinimumDuration(0);
        program.Progress = [&](int step, const QString& text) {
            progress->setLabelText(text);
            progress->setValue(step);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
    }
    program.Start();
    if (progress) {
        program.Progress(9, T(QStringLiteral("Завершение инициализации")));
        program.Progress = nullptr;
        progress.reset();
    }
    if (mainWindow) {
        mainWindow->AttachProgram(&program);
        mainWindow->show();
    }
    const int rc = app->exec();
    // An end that did not come through the window's close still saves the layout first.
    if (mainWindow && !mainWindow->Closed()) mainWindow->CloseWithoutQuestion();
    program.Shutdown();
    mainWindow.reset();
    ctx.SetLogPanel(nullptr);
    frame.Shutdown();
    ctx.SetPrompter(nullptr);
    ctx.SetSound(nullptr);
    return rc;
}
