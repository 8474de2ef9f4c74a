/*
 * Implements the news add and news list subcommands over a program folder opened headless through
 * TToolFolder. NewsToolRun dispatches on the first argument. Add parses and checks its flags and
 * reads the optional body text before it opens anything. It then loads the news store, picks a
 * free negative source ID, inserts one item and saves the group and the ini file. List opens the
 * store read-only and writes each group followed by its items. All output is collected in a byte
 * array, and only NewsToolMain writes it to stdout and the failure to stderr.
 */
#include "kx_NewsTool.h"
#include "kx_ToolCommon.h"

#include "kx_Cp1251.h"
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "ws_News.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kx {

namespace {

const char kAddUsage[] = "usage: kxtool news add --group ID --title TEXT --time \"YYYY-MM-DD "
                         "HH:MM\" [--file TEXT_FILE] [/W:DIR]";
const char kListUsage[] = "usage: kxtool news list [/W:DIR]";

// The two usage lines joined, with the second indented by seven spaces so it lines up under
// "usage: ".
QString Usage() {
    return QString::fromLatin1(kAddUsage) + QStringLiteral("\n       ") +
           QString::fromLatin1(kListUsage);
}

// A text file's lines, UTF-8 or else Windows-1251.
bool ReadTextLines(const QString& path, QStringList& lines, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    QByteArray bytes = f.readAll();
    // A UTF-8 byte order mark is dropped first so it never becomes part of the first line.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QString text = IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : Cp1251ToString(bytes);
    // CRLF is folded before lone CR, so Windows, old Mac and Unix line ends each give one break;
    // in the other order each CRLF would become two breaks and add empty lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    // One trailing newline is dropped, so "a\nb\n" gives two lines, not a third empty one; an
    // empty file gives no lines at all rather than one empty line.
    if (text.endsWith(u'\n')) text.chop(1);
    lines = text.isEmpty() ? QStringList() : text.split(u'\n');
    // The line limit is checked here, before the folder is opened, so an overlong file changes
    // nothing.
    if (lines.size() > kNewsMaxLines) {
        error = QStringLiteral("%1 has %2 lines; a news item has at most %3")
                    .arg(path)
                    .arg(lines.size())
                    .arg(kNewsMaxLines);
        return false;
    }
    return true;
}

int Add(const QStringList& args, QByteArray& out, QString& error) {
    QString groupText, title, timeText, file;
    bool haveTitle = false;
    QStringList frameArgs;
    auto fail = [&](const QString& message) {
        error = message;
        return 1;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // value consumes the following argument and moves i past it; at the end of the list it
        // returns false, and the caller fails with that flag's own message.
        auto value = [&](QString& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == QLatin1String("--group")) {
            if (!value(groupText)) return fail(QStringLiteral("--group needs an ID"));
        } else if (a == QLatin1String("--title")) {
            if (!value(title)) return fail(QStringLiteral("--title needs a text"));
            // haveTitle is tracked apart from the title's text so that --title "" reaches the "the
            // title is empty" message instead of the usage text.
            haveTitle = true;
        } else if (a == QLatin1String("--time")) {
            if (!value(timeText)) return fail(QStringLiteral("--time needs a time"));
        } else if (a == QLatin1String("--file")) {
            if (!value(file)) return fail(QStringLiteral("--file needs a file name"));
        } else if (a.startsWith(QLatin1Char('/'))) {
            frameArgs << a;
        } else {
            error = QStringLiteral("unknown argument \"") + a + QStringLiteral("\"; ") +
                    QString::fromLatin1(kAddUsage);
            return 1;
        }
    }
    if (groupText.isEmpty() || !haveTitle || timeText.isEmpty()) {
        error = QString::fromLatin1(kAddUsage);
        return 1;
    }
    bool ok = false;
    // Surrounding spaces are trimmed, so " 3 " is accepted; IDs below 1 are refused here, while
    // whether the group exists is checked only after the store loads.
    const int groupId = groupText.trimmed().toInt(&ok);
    if (!ok || groupId < 1) {
        error = QStringLiteral("bad group ID \"") + groupText + QLatin1Char('"');
        return 1;
    }
    if (title.trimmed().isEmpty()) {
        error = QStringLiteral("the title is empty");
        return 1;
    }
    const QDateTime when =
        QDateTime::fromString(timeText.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm"));
    // Years outside 1900..2100 are refused, the same range ParseExportDate applies.
    if (!when.isValid() || when.date().year() < 1900 || when.date().year() > 2100) {
        error =
            QStringLiteral("bad time \"") + timeText + QStringLiteral("\" (\"YYYY-MM-DD HH:MM\")");
        return 1;
    }
    QStringList lines;
    // The text file is read before the folder is opened, so an unreadable or overlong file leaves
    // the folder untouched.
    if (!file.isEmpty() && !ReadTextLines(file, lines, error)) return 1;

    TToolFolder folder;
    if (!folder.Open(frameArgs, error)) return 1;
    TKXIniFile& ini = *folder.ctx.Ini;
    TNewsStore store;
    store.InitNews();
    TNewsGroup* group = store.GroupByID(groupId);
    if (!group) {
        error = QStringLiteral("no news group %1").arg(groupId);
        return 1;
    }
    // Items fed by hand get negative source IDs: the feed's are positive,
    // so an item from the feed never replaces one of these.
    const qint64 lastId = ini.ReadInteger(QStringLiteral("News"), QStringLiteral("ID"), 0);
    // Example: News.ID 41 gives -42; a stored value below 0 counts as 0 and gives -1, and the
    // upper clamp keeps the negated value within qint32.
    qint32 sourceId = -static_cast<qint32>(std::clamp<qint64>(lastId, 0, 0x7FFFFFFE) + 1);
    // This steps down past IDs already used in this group and stops at -0x7FFFFFFF even if that
    // one is taken too.
    while (group->FindBySourceID(sourceId) && sourceId > -0x7FFFFFFF)
        --sourceId;
    const qint64 live =
        ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("NewsLive"), kNewsLiveDefault);
    // The NewsLive setting becomes the keep-days value, clamped into qint32; a negative stored
    // value becomes 0.
    const qint32 keepDays = static_cast<qint32>(std::clamp<qint64>(live, 0, 0x7FFFFFFF));
    TNews* item = store.InsertNews(group->Name, title, sourceId, lines, keepDays,
                                   EncodeDateTime(when.date(), when.time()));
    // The checks short-circuit, so a failed SaveNews leaves the ini file unwritten; the reason,
    // when there is one, is the newest ERROR line gathered in the folder's log panel.
    if (!item || !store.SaveNews(group) || !ini.UpdateFile()) {
        const QString why = LastError(folder.panel);
        error = QStringLiteral("cannot store the news item") +
                (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        return 1;
    }
    out += QStringLiteral("added news %1 to group %2 %3\n")
               .arg(item->ID)
               .arg(group->ID)
               .arg(group->Name)
               .toUtf8();
    return 0;
}

int List(const QStringList& args, QByteArray& out, QString& error) {
    QStringList frameArgs;
    for (const QString& a : args) {
        if (!a.startsWith(QLatin1Char('/'))) {
            error = QStringLiteral("unknown argument \"") + a + QStringLiteral("\"; ") +
                    QString::fromLatin1(kListUsage);
            return 1;
        }
        frameArgs << a;
    }
    TToolFolder folder;
    if (!folder.Open(frameArgs, error)) return 1;
    TNewsStore store;
    store.ReadOnly = true; // expired items are left out, not deleted
    store.InitNews();
    QString text;
    for (const TNewsGroup* group : store.Groups()) {
        text += QString::number(group->ID) + QLatin1Char(' ') + NewsGroupRowText(*group) +
                QLatin1Char('\n');
        for (const TNews* item : group->NewsItems())
            text += QStringLiteral("  ") +
                    ToQDateTime(item->NewsTime).toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                    (item->Unread ? QStringLiteral(" * ") : QStringLiteral("   ")) + item->Title +
                    QLatin1Char('\n');
    }
    out += text.toUtf8();
    return 0;
}

} // namespace

int NewsToolRun(const QStringList& args, QByteArray& out, QString& error) {
    if (args.isEmpty()) {
        error = Usage();
        return 2;
    }
    const QString& command = args.first();
    // The subcommand name is stripped before dispatch, so Add and List see only their own
    // arguments.
    if (command == QLatin1String("add")) return Add(args.mid(1), out, error);
    if (command == QLatin1String("list")) return List(args.mid(1), out, error);
    error = QStringLiteral("unknown news command \"") + command + QStringLiteral("\"\n") + Usage();
    return 2;
}

int NewsToolMain(const QStringList& args) {
    QByteArray out;
    QString error;
    const int status = NewsToolRun(args, out, error);
    if (!out.isEmpty()) std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    // A failed flush turns a success into status 1, since the output may not have reached its
    // reader; after an earlier failure the original error is reported instead.
    if (std::fflush(stdout) != 0 && status == 0) {
        std::fprintf(stderr, "kxtool: cannot write the output\n");
        return 1;
    }
    if (status != 0) std::fprintf(stderr, "kxtool: %s\n", error.toUtf8().constData());
    return status;
}

} // namespace kx
