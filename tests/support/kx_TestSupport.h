// A fresh program context over a temporary program folder, made current
// for the test's lifetime, with a fixed clock and a scripted prompter.
#pragma once

#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <memory>

namespace kx::test {

class KxTestEnv {
public:
    // Opens Kestrelix.ini and Kestrelix.sym in the folder when openIni.
    explicit KxTestEnv(bool openIni = true);
    ~KxTestEnv();

    QTemporaryDir dir; // outlives the context, whose settings files flush on destruction
    TScriptedPrompter prompter;
    TKxContext ctx;
    // The clock: UTC, and the local zone is UTC too unless a test sets ctx.LocalZone.
    QDateTime now = QDateTime(QDate(2026, 12, 13), QTime(15, 30, 0), QTimeZone::utc());

    QString Path(const QString& relative) const { return ctx.ProgramDir + relative; }

private:
    std::unique_ptr<KxContextScope> m_scope;
};

QByteArray ReadAll(const QString& path);
// The error entries among a log panel's lines.
QStringList ErrorLines(const TLogPanel& panel);
void WriteAll(const QString& path, const QByteArray& bytes);

} // namespace kx::test
