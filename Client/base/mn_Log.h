// The main log, the error log and the log-file writer shared by every part
// of the program. No log operation ever throws or stops the caller.
//
// Log lines are date + " " + time + "  " + text. Log files are UTF-8 with
// CRLF line ends; a file larger than LogSize is rewritten (header, empty
// line, the line) by the next write, except the first write of a run,
// which still appends (the shared first-write flag).
#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kx {

inline constexpr char kMainLogFile[] = "Kestrelix.log";
inline constexpr char kMainLogHeader[] = "Kestrelix main log";

// Cyrillic letters to Latin ("Ошибка" -> "Oshibka"); other characters kept.
QString Translit(const QString& text);
// Transliterates when the language is English.
QString LogText(const QString& text);
// date + " " + time + "  " + text.
QString LogLine(const QDateTime& when, const QString& text);

void LogMain(const QString& text, bool toFile, bool showPanel);
void LogDebug(const QString& text);
void LogInfo(const QString& text);
void LogError(const QString& text);
// The error log every operation writes its failures to: prefix + ": " + message.
void ErrorLog(const QString& text);

// Appends line (or, with separatorOnly, a separator) to the log folder's
// fileName; see the rotation rule above. Only when LogSave. Returns true
// when written; firstWrite is cleared after a successful write.
bool WriteLogFile(const QString& line, const QString& fileName, const QString& header,
                  bool separatorOnly, bool& firstWrite);

// An alert: logged with the service's name; then, for no service or a
// service that counts alerts, the log panel's buttons decide whether the
// program is brought forward or sound 3 plays.
void AlertAdd(const QString& text);
void AlertAdd(const QString& serviceName, bool serviceCntUp, const QString& text);

// The log panel of the main window, as a model: at most 400 lines (past
// that, the last 200 are kept), two toggle buttons of which at most one is
// down, and the "only errors" filter.
class TLogPanel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 400;
    static constexpr int kKeepLines = 200;

    explicit TLogPanel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QStringList& Lines() const { return m_lines; }
    void Append(const QString& line);
    void Clear();
    // Removes every line that does not contain "ERROR" (compared in upper case).
    void OnlyErrors();

    // "Звуковое уведомление" and "Активизировать приложение".
    bool SoundAlert() const { return m_soundAlert; }
    bool ActivateApp() const { return m_activateApp; }
    void SetSoundAlert(bool down);
    void SetActivateApp(bool down);

    void RequestShow() { Q_EMIT showRequested(); }
    void RequestActivate() { Q_EMIT activateRequested(); }

Q_SIGNALS:
    void showRequested();
    void activateRequested();
    void buttonsChanged();

private:
    QStringList m_lines;
    bool m_soundAlert = false;
    bool m_activateApp = true;
};

} // namespace kx
