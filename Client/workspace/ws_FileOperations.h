// TwsFileOperations: the positional, typed reader and writer that every
// workspace window inherits. Values carry no names in the file; the names
// given here appear only in error messages. One reserve block and one form
// data block can be open at a time; they do not nest.
//
// Contracts:
//  - Every length read from the file is checked against the file's size and
//    the open block or reserve before use; a read never reaches past them.
//  - GetParam and GetParamStr raise EfrmMDILoadWSException on any failure
//    (after writing the error log line); the window's LoadWS lets it out so
//    the workspace drops only that window. Every other operation catches its
//    own failures and logs them as "TwsFileOperations.<name>: " + text.
//  - A value that does not fit in the open reserve is not written; nor is
//    any later value of that reserve (no value lands after a gap).
//  - A form data block whose size is below 4 or reaches past the file's end
//    is refused by BeginLoad; the file is then positioned at its end (what
//    follows cannot be framed). Positioning after a block or reserve never
//    goes backwards and never stops short of the file's end.
//  - Values are written and read little-endian whatever the host.
#pragma once

#include "ws_Utils.h"
#include "ws_WsFormat.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

class QIODevice;

namespace kx {

// A window's record could not be read; the workspace drops that window.
class EfrmMDILoadWSException : public std::runtime_error {
public:
    explicit EfrmMDILoadWSException(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& Message() const { return m_message; }

private:
    QString m_message;
};

class TwsFileOperations {
public:
    virtual ~TwsFileOperations() = default;

    // The open workspace file (not owned); set by the workspace around this
    // window's SaveWS/LoadWS, null otherwise.
    QIODevice* wsFile = nullptr;
    // The format version of the file being read (the workspace's Version);
    // set together with wsFile. 20 when writing.
    qint32 wsVersion = WsFormatVersion;
    qint32 Zapas = 0;
    qint32 FormDataSize = 0;
    qint32 FormDataStart = 0;

    // The window's caption, for error messages.
    virtual QString WsCaption() const { return QString(); }

    // ---- Reserve blocks ----
    void ZapasBeginSave();
    void ZapasEndSave();
    void ZapasBeginLoad();
    void ZapasEndLoad(bool check);
    // Zapas + 1200 - position; 0 without a file.
    int GetZapasRemainder() const;

    // ---- Form data blocks ----
    void BeginSave();
    void EndSave();
    bool BeginLoad();
    void EndLoad(bool check);

    // ---- Values ----
    // size only for wtUnsized.
    void PutParam(const void* value, int type, bool inReserve, const QString& name, int size = 0);
    // Reads into value; with checkRange the value must lie in [min, max]
    // (unsigned for Byte/Word, signed for Integer/Longint, as reals for
    // Single/Double/TDateTime). Raises EfrmMDILoadWSException.
    void GetParam(void* value, double min, double max, int type, int bounds, const QString& name,
                  int size = 0, bool checkRange = true);
    void GetParam(void* value, int type, int bounds, const QString& name, int size = 0) {
        GetParam(value, 0, 0, type, bounds, name, size, false);
    }
    // A "Longint" length, then the cp1251 characters; never in a reserve.
    void PutParamStr(const QString& value, const QString& name);
    // Inside a form data block; a length outside [minLength, maxLength] is
    // an error; an empty result becomes def.
    void GetParamStr(QString& value, int minLength, const QString& def, const QString& name,
                     int maxLength);

    // Typed shorthands over PutParam/GetParam.
    void PutInt(qint32 v, bool inReserve, const QString& name) {
        PutParam(&v, wtInteger, inReserve, name);
    }
    void PutBool(bool v, bool inReserve, const QString& name) {
        const quint8 b = v ? 1 : 0;
        PutParam(&b, wtBoolean, inReserve, name);
    }
    void PutDouble(double v, bool inReserve, const QString& name) {
        PutParam(&v, wtDouble, inReserve, name);
    }
    qint32 GetInt(int bounds, const QString& name) {
        qint32 v = 0;
        GetParam(&v, wtInteger, bounds, name);
        return v;
    }
    qint32 GetIntRange(qint32 min, qint32 max, int bounds, const QString& name) {
        qint32 v = 0;
        GetParam(&v, min, max, wtInteger, bounds, name);
        return v;
    }
    bool GetBool(int bounds, const QString& name) {
        quint8 v = 0;
        GetParam(&v, wtBoolean, bounds, name);
        return v != 0;
    }
    double GetDouble(int bounds, const QString& name) {
        double v = 0;
        GetParam(&v, wtDouble, bounds, name);
        return v;
    }

    // A TSymbolName value: length byte (at most 32) and 32 cp1251 bytes.
    static QByteArray SymbolNameBytes(const QString& name);
    // Its text; a length byte above 32 is read as 32.
    static QString SymbolNameText(const QByteArray& bytes);

    // A container message (translated). replace = false prefixes it with
    // "Ошибка рабочего листа." + " ".
    static QString LoadErrStr(int code, bool replace);

private:
    // Logs the GetParam failure line and raises.
    [[noreturn]] void ParamFail(const QString& name, int type, const QString& text);
    // Raises (message 7) when n bytes from the position would pass the block
    // or reserve.
    void CheckFits(qint64 n, int type, int bounds, const QString& name);

    bool m_zapasFull = false;  // a value did not fit: the rest of the reserve is skipped
    bool m_blockValid = false; // BeginLoad accepted the current block
};

// The font fields the quote and news windows keep in their blocks, in file
// order: charset, colour, height, pitch (TFontPitch's values), size
// (Integers), the four style Booleans, the name (a string of 0..255
// characters; empty reads as defaultName). Values are read as stored.
void PutFontFields(TwsFileOperations& ops, const TKxFont& font);
void GetFontFields(TwsFileOperations& ops, TKxFont& font, const QString& defaultName);

} // namespace kx
