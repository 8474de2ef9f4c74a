// Run-time translation of the user interface. The dictionary
// "Kestrelix.mld" is UTF-8, one "Russian<TAB>English" pair per line; "\t",
// "\r", "\n" and "\\" inside a text stand for those characters; empty lines
// and lines starting with "#" are ignored. Russian is the source language:
// with language 0, or for a text the dictionary lacks, the text is returned
// unchanged.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace kx {

class Translator : public QObject {
    Q_OBJECT
public:
    // Loads (replacing) the dictionary; false when the file cannot be read.
    bool Load(const QString& path);
    void AddPair(const QString& russian, const QString& english);
    int Count() const { return static_cast<int>(m_dict.size()); }

    // The English text for language 1 when the dictionary has it, else the text.
    QString Tr(const QString& russian, int language) const;

Q_SIGNALS:
    void languageChanged(int language);

private:
    QHash<QString, QString> m_dict;
};

// Sets the program's language (the context's Language) and tells open
// windows to retranslate.
void SetProgramLanguage(int language);

// Decodes the escapes of a dictionary text.
QString MldUnescape(const QString& text);

} // namespace kx
