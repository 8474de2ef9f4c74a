// A whole program (its core and main window) over a test's program folder,
// started and stopped as a run of the program would be, for end-to-end
// tests that quit and start again. The settings file and the demo's
// portfolio are put in place first; the context's settings files are
// opened at each start and written and closed at each stop.
#pragma once

#include "kx_TestSupport.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Main.h"
#include "mn_Program.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace kx::test {

// Settings with a language chosen, no first-start questions and only the
// history database, which starts by itself.
inline const char* const kDatabaseOnlyIni = "[Main]\n"
                                            "Lang=0\n"
                                            "SymCheck=2\n"
                                            "ServiceID=1\n"
                                            "\n"
                                            "[Service_1]\n"
                                            "Class=TsrQBase\n"
                                            "Name=History Database\n"
                                            "ServiceType=History Database\n"
                                            "AutoStart=1\n";

class TProgramRun {
public:
    TProgramRun(KxTestEnv& env, TLogPanel& panel, const QByteArray& ini = kDatabaseOnlyIni)
        : m_env(env), m_panel(panel) {
        for (const char* folder : kProgramFolders)
            QDir().mkpath(env.Path(QString::fromLatin1(folder)));
        WriteAll(env.Path(QStringLiteral("Kestrelix.ini")), ini);
        QFile::copy(QStringLiteral(KX_SOURCE_DIR "/data/demo/Kestrelix.sym"),
                    env.Path(QStringLiteral("Kestrelix.sym")));
        env.ctx.SetLogPanel(&panel);
        env.ctx.ConfHide = false;
    }
    ~TProgramRun() {
        if (frm && !frm->Closed()) frm->CloseWithoutQuestion();
        Stop();
        m_env.ctx.SetLogPanel(nullptr);
    }

    // The core and the main window, services loaded (the database opens the
    // workspaces of the last run).
    void Start() {
        TKxContext& ctx = m_env.ctx;
        ctx.Closing = false;
        ctx.Ini = std::make_unique<TKXIniFile>(m_env.Path(QStringLiteral("Kestrelix.ini")));
        ctx.Sym = std::make_unique<TKXIniFile>(m_env.Path(QStringLiteral("Kestrelix.sym")));
        program = std::make_unique<TKxProgram>(ctx);
        frm = std::make_unique<TfrmMain>(&m_panel);
        program->Start();
        frm->AttachProgram(program.get());
        frm->resize(1000, 760);
        frm->show();
        program->MainTick();
        ASSERT_TRUE(program->ServicesLoaded());
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    void Stop() {
        frm.reset();
        program.reset();
        TKxContext& ctx = m_env.ctx;
        if (ctx.Ini) ctx.Ini->UpdateFile();
        if (ctx.Sym) ctx.Sym->UpdateFile();
        ctx.Ini.reset();
        ctx.Sym.reset();
    }

    std::unique_ptr<TKxProgram> program;
    std::unique_ptr<TfrmMain> frm;

private:
    KxTestEnv& m_env;
    TLogPanel& m_panel;
};

} // namespace kx::test
