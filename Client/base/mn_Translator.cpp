/*
 * Reads the tab-separated dictionary into m_dict and looks up texts for language 1. Load clears
 * the old dictionary only after the file has opened. AddPair keeps the first translation of a
 * repeated Russian text. SetProgramLanguage stores the language in the context and emits
 * languageChanged.
 */
#include "mn_Translator.h"

#include "mn_Context.h"

#include <QFile>

namespace kx {

QString MldUnescape(const QString& text) {
    if (!text.contains(QLatin1Char('\\'))) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone backslash at the end of the text is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out.append(c);
            continue;
        }
        // An unknown escape keeps both characters, so \x stays \x; "\\" consumes both, so "\\n"
        // gives a backslash followed by n.
        const QChar n = text.at(++i);
        if (n == QLatin1Char('t'))
            out.append(QLatin1Char('\t'));
        else if (n == QLatin1Char('r'))
            out.append(QLatin1Char('\r'));
        else if (n == QLatin1Char('n'))
            out.append(QLatin1Char('\n'));
        else if (n == QLatin1Char('\\'))
            out.append(QLatin1Char('\\'));
        else
            out.append(c).append(n);
    }
    return out;
}

bool Translator::Load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    m_dict.clear();
    const QString all = QString::fromUtf8(f.readAll());
    for (QStringView line : QStringView(all).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // tab <= 0 also drops lines that have no tab or an empty Russian part.
        if (tab <= 0) continue;
        AddPair(MldUnescape(line.left(tab).toString()), MldUnescape(line.mid(tab + 1).toString()));
    }
    return true;
}

void Translator::AddPair(const QString& russian, const QString& english) {
    if (!russian.isEmpty() && !m_dict.contains(russian)) m_dict.insert(russian, english);
}

QString Translator::Tr(const QString& russian, int language) const {
    if (language != 1) return russian;
    const auto it = m_dict.constFind(russian);
    // An empty English entry counts as missing, and the Russian text is shown instead.
    return it == m_dict.constEnd() || it->isEmpty() ? russian : *it;
}

void SetProgramLanguage(int language) {
    TKxContext& c = Kx();
    // Any value other than 1 becomes 0.
    c.Language = language == 1 ? 1 : 0;
    Q_EMIT c.Tr().languageChanged(c.Language);
}

} // namespace kx
