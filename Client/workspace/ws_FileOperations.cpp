/*
 * Implements the positional, little-endian reader and writer that frame each window's record in
 * the open workspace file. A form data block begins with a 4-byte length: BeginSave writes a
 * placeholder, EndSave patches it, and BeginLoad checks it against the file before any value is
 * read. A reserve block is a fixed ZapasSize area starting at Zapas; it is zero-padded on save and
 * skipped to its end on load. Values pass through PutParam/GetParam, so calls must come in file
 * order: BeginSave…EndSave, BeginLoad…EndLoad, ZapasBegin…ZapasEnd. Failures inside KxGuard bodies
 * throw TKxException, while GetParam failures raise EfrmMDILoadWSException after logging.
 */
#include "ws_FileOperations.h"

#include "kx_Cp1251.h"
#include "kx_LeStream.h"
#include "mn_Context.h"
#include "mn_Log.h"
#include "ws_FileUtils.h"
#include "ws_Utils.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

// Each guarded method hands KxGuard this prefix followed by its own name, and its log lines use
// the same text.
const QString kOpsPrefix = QStringLiteral("TwsFileOperations.");

// The width of a numeric value type's little-endian field; 0 for the
// types that are bytes as they are (Byte, Boolean, TSymbolName, ...).
int NumberWidth(int type) {
    // Only widths 2, 4 and 8 get byte-order conversion in EncodeValue/DecodeValue. wtColor and
    // wtSingle share the 4-byte path, so a float travels as its raw 32-bit pattern, and wtDateTime
    // shares the 8-byte path with wtDouble.
    switch (type) {
    case wtWord:
        return 2;
    case wtInteger:
    case wtLongint:
    case wtColor:
    case wtSingle:
        return 4;
    case wtDouble:
    case wtDateTime:
        return 8;
    default:
        return 0;
    }
}

// The file bytes of n bytes of a value of that type in memory.
QByteArray EncodeValue(const void* value, int type, int n) {
    // For numeric types, n is ignored: exactly the type's width is copied out of value and written
    // little-endian. For example, a wtWord holding 0x1234 becomes the bytes 34 12 on any host. All
    // other types copy their n bytes unchanged.
    const char* p = static_cast<const char*>(value);
    QByteArray out;
    TLeWriter w(out);
    switch (NumberWidth(type)) {
    case 2: {
        quint16 v;
        std::memcpy(&v, p, 2);
        w.U16(v);
        break;
    }
    case 4: {
        quint32 v;
        std::memcpy(&v, p, 4);
        w.U32(v);
        break;
    }
    case 8: {
        quint64 v;
        std::memcpy(&v, p, 8);
        w.U64(v);
        break;
    }
    default:
        w.Bytes(QByteArrayView(p, n));
        break;
    }
    return out;
}

// The value in memory of its file bytes (as many as the value takes).
void DecodeValue(const QByteArray& bytes, int type, void* value) {
    // Numeric widths take exactly 2, 4 or 8 bytes through TLeReader and store them in host order.
    // Other types copy all of bytes into value, so the destination must hold bytes.size() bytes;
    // GetParam sizes bytes to n for this reason.
    TLeReader r(bytes);
    switch (NumberWidth(type)) {
    case 2: {
        const quint16 v = r.U16();
        std::memcpy(value, &v, 2);
        break;
    }
    case 4: {
        const quint32 v = r.U32();
        std::memcpy(value, &v, 4);
        break;
    }
    case 8: {
        const quint64 v = r.U64();
        std::memcpy(value, &v, 8);
        break;
    }
    default:
        std::memcpy(value, bytes.constData(), size_t(bytes.size()));
        break;
    }
}

// Used by CheckFits and GetParam when a value would run past the file's end or a read comes back
// short.
QString StreamReadError() {
    return T(QStringLiteral("Ошибка чтения потока."));
}

} // namespace

// ---- Reserve blocks ----

void TwsFileOperations::ZapasBeginSave() {
    // Cleared outside the guard, so a new reserve accepts values again even when no file is open.
    m_zapasFull = false;
    KxGuard(kOpsPrefix + QStringLiteral("ZapasBeginSave: "), [&] {
        if (wsFile) Zapas = qint32(wsFile->pos());
    });
}

// Closes a reserve being written: it warns when the position lies before Zapas or fewer than 100
// bytes remain, then pads so the position ends exactly at Zapas + ZapasSize. For example, with
// Zapas = 1000, ZapasSize = 1200 and the position at 1500, it writes 700 zero bytes and stops at
// 2200.
void TwsFileOperations::ZapasEndSave() {
    const QString prefix = kOpsPrefix + QStringLiteral("ZapasEndSave: ");
    KxGuard(prefix, [&] {
        if (!wsFile) return;
        const qint64 pos = wsFile->pos();
        if (pos < Zapas) ErrorLog(prefix + LoadErrStr(5, false));
        const int remainder = GetZapasRemainder();
        // A negative remainder, meaning the position passed the reserve's end, also triggers this
        // warning.
        if (remainder < 100)
            LogMain(prefix + LoadErrStr(6, false) + QString::number(remainder) +
                        QStringLiteral(" b."),
                    true, false);
        const qint64 end = qint64(Zapas) + ZapasSize;
        // A position already at or past the end gets no padding.
        if (pos < end) {
            const QByteArray zeros(int(end - pos), '\0');
            if (wsFile->write(zeros) != zeros.size()) throw TKxException(wsFile->errorString());
        }
    });
    // Reset after the guard, so the next reserve starts fresh even if the guarded body threw.
    m_zapasFull = false;
}

// A file too short to hold the whole reserve is only logged. Reads inside the reserve are still
// bounded by CheckFits against the file size.
void TwsFileOperations::ZapasBeginLoad() {
    const QString prefix = kOpsPrefix + QStringLiteral("ZapasBeginLoad: ");
    KxGuard(prefix, [&] {
        if (!wsFile) return;
        Zapas = qint32(wsFile->pos());
        if (wsFile->size() < qint64(Zapas) + ZapasSize) ErrorLog(prefix + LoadErrStr(1, false));
    });
}

// Seeks to the reserve's end, clamped to the file size, so unread bytes (padding or values this
// reader does not know) are skipped. With check, it gives the same warnings as ZapasEndSave. For
// example, Zapas = 1000 in a file of 1800 bytes leaves the position at 1800, not 2200.
void TwsFileOperations::ZapasEndLoad(bool check) {
    const QString prefix = kOpsPrefix + QStringLiteral("ZapasEndLoad: ");
    KxGuard(prefix, [&] {
        if (!wsFile) return;
        if (check) {
            if (wsFile->pos() < Zapas) ErrorLog(prefix + LoadErrStr(5, false));
            const int remainder = GetZapasRemainder();
            if (remainder < 100)
                LogMain(prefix + LoadErrStr(6, false) + QString::number(remainder) +
                            QStringLiteral(" b."),
                        true, false);
        }
        const qint64 end = qint64(Zapas) + ZapasSize;
        const qint64 size = wsFile->size();
        wsFile->seek(end <= size ? end : size);
    });
}

int TwsFileOperations::GetZapasRemainder() const {
    if (!wsFile) return 0;
    // Zapas is widened to 64 bits before the addition, so the sum cannot overflow qint32. The
    // result is negative once the position passes the reserve's end.
    return int(qint64(Zapas) + ZapasSize - wsFile->pos());
}

// ---- Form data blocks ----

void TwsFileOperations::BeginSave() {
    // The 4 zero bytes reserve room for the block length that EndSave writes, so the stored length
    // includes these 4 bytes.
    KxGuard(kOpsPrefix + QStringLiteral("BeginSave: "), [&] {
        if (!wsFile) return;
        FormDataStart = qint32(wsFile->pos());
        const char placeholder[4] = {0, 0, 0, 0};
        if (wsFile->write(placeholder, 4) != 4) throw TKxException(wsFile->errorString());
    });
}

void TwsFileOperations::EndSave() {
    KxGuard(kOpsPrefix + QStringLiteral("EndSave: "), [&] {
        if (!wsFile) return;
        const qint64 back = wsFile->pos();
        // For example, a start of 5000 with 60 bytes of values after the placeholder puts the
        // position at 5064, giving FormDataSize = 64.
        FormDataSize = qint32(back - FormDataStart);
        QByteArray bytes;
        TLeWriter(bytes).I32(FormDataSize);
        // Seeks back to the placeholder, patches it, and returns to back so later writes continue
        // after the block. If any step fails, the method throws.
        if (!wsFile->seek(FormDataStart) || wsFile->write(bytes) != 4 || !wsFile->seek(back))
            throw TKxException(wsFile->errorString());
    });
}

bool TwsFileOperations::BeginLoad() {
    const QString prefix = kOpsPrefix + QStringLiteral("BeginLoad: ");
    bool ok = false;
    // Cleared before the guard, so a call without a file, or one that throws, leaves EndLoad
    // skipping to the file's end.
    m_blockValid = false;
    KxGuard(prefix, [&] {
        if (!wsFile) return;
        const qint64 size = wsFile->size();
        FormDataStart = qint32(wsFile->pos());
        FormDataSize = 0;
        // With fewer than 4 bytes left, FormDataSize stays 0 and the check below refuses it.
        if (size - FormDataStart >= 4) {
            const QByteArray bytes = wsFile->read(4);
            if (bytes.size() == 4) FormDataSize = TLeReader(bytes).I32();
        }
        // The size counts its own 4 bytes; a smaller one (0 or negative)
        // would lead a reader backwards or into a loop.
        ok = FormDataSize >= 4 && FormDataSize <= size &&
             qint64(FormDataStart) + FormDataSize <= size;
        // For example, with a file size of 100, a start of 90 and a stored size of 20, the block
        // would end at 110. It is refused and the file is positioned at 100.
        if (!ok) {
            ErrorLog(prefix + LoadErrStr(1, false));
            // Whatever follows cannot be framed any more.
            wsFile->seek(size);
        }
    });
    m_blockValid = ok;
    return ok;
}

void TwsFileOperations::EndLoad(bool check) {
    const QString prefix = kOpsPrefix + QStringLiteral("EndLoad: ");
    KxGuard(prefix, [&] {
        if (!wsFile) return;
        const qint64 size = wsFile->size();
        // After a refused block, nothing more in the file is read.
        if (!m_blockValid) {
            wsFile->seek(size);
            return;
        }
        // Compares the bytes consumed with FormDataSize. Code 2 means the position never moved
        // past the start, 3 means reading ran beyond the block, and 4 means it stopped short.
        // These are only logged.
        if (check) {
            const qint64 consumed = wsFile->pos() - FormDataStart;
            int code = 0;
            if (consumed <= 0)
                code = 2;
            else if (consumed > FormDataSize)
                code = 3;
            else if (consumed < FormDataSize)
                code = 4;
            if (code) LogMain(prefix + LoadErrStr(code, false), true, false);
        }
        // Jumping to the block's stored end skips any fields a writer added that this reader does
        // not read.
        const qint64 end = qint64(FormDataStart) + FormDataSize;
        wsFile->seek(end <= size ? end : size);
    });
    // Cleared, so a repeated EndLoad without BeginLoad sends the position to the file's end.
    m_blockValid = false;
}

// ---- Values ----

void TwsFileOperations::PutParam(const void* value, int type, bool inReserve, const QString& name,
                                 int size) {
    KxGuard(kOpsPrefix + QStringLiteral("PutParam: "), [&] {
        if (!wsFile) return;
        // A non-positive size or a null value writes nothing and reports nothing.
        const int n = type == wtUnsized ? size : WsTypeSize(type);
        if (n <= 0 || !value) return;
        if (inReserve) {
            // After a value that did not fit, the reserve takes nothing more:
            // a reader must never find a later value in the place of a skipped one.
            if (m_zapasFull) return;
            // The whole value must fit before Zapas + ZapasSize. For example, with Zapas = 1000,
            // ZapasSize = 1200 and the position at 2196, an 8-byte double would end at 2204 and is
            // dropped. Values outside a reserve have no bound.
            if (wsFile->pos() + n > qint64(Zapas) + ZapasSize) {
                m_zapasFull = true;
                ErrorLog(WsCaption() + QStringLiteral(": PutParam (") + name +
                         QStringLiteral(" : ") + QLatin1String(WsTypeName(type)) +
                         QStringLiteral("): ") + LoadErrStr(7, false));
                return;
            }
        }
        const QByteArray bytes = EncodeValue(value, type, n);
        // A short write throws.
        if (wsFile->write(bytes) != n) throw TKxException(wsFile->errorString());
    });
}

void TwsFileOperations::ParamFail(const QString& name, int type, const QString& text) {
    // The caption, value name and type name in the log line identify the failing field; the throw
    // means callers need no return path.
    ErrorLog(WsCaption() + QStringLiteral(": GetParam (") + name + QStringLiteral(" : ") +
             QLatin1String(WsTypeName(type)) + QStringLiteral("): ") + text);
    throw EfrmMDILoadWSException(text);
}

void TwsFileOperations::CheckFits(qint64 n, int type, int bounds, const QString& name) {
    if (!wsFile) ParamFail(name, type, LoadErrStr(2, false));
    // wbBlock limits the read to the open form data block; any other bounds value limits it to the
    // reserve. The 64-bit sums keep a large length read from the file from overflowing.
    const qint64 limit =
        bounds == wbBlock ? qint64(FormDataStart) + FormDataSize : qint64(Zapas) + ZapasSize;
    const qint64 pos = wsFile->pos();
    if (pos + n > limit) ParamFail(name, type, LoadErrStr(7, false));
    // Checked after the block limit, so a truncated file reports a read error rather than a short
    // read.
    if (pos + n > wsFile->size()) ParamFail(name, type, StreamReadError());
}

void TwsFileOperations::GetParam(void* value, double min, double max, int type, int bounds,
                                 const QString& name, int size, bool checkRange) {
    const int n = type == wtUnsized ? size : WsTypeSize(type);
    // An unsized read of fewer than 1 byte does nothing. A bad size or null value for any other
    // type fails with code 0, which LoadErrStr answers with its default text.
    if (type == wtUnsized && n < 1) return;
    if (n <= 0 || !value) ParamFail(name, type, LoadErrStr(0, true));
    CheckFits(n, type, bounds, name);
    // Reading into a separate buffer means value is written only after all n bytes have arrived.
    QByteArray bytes(n, '\0');
    if (wsFile->read(bytes.data(), n) != n) ParamFail(name, type, StreamReadError());
    DecodeValue(bytes, type, value);
    if (!checkRange) return;
    bool inRange = true;
    // Each type is compared in its own interpretation, promoted to double, so a stored Word 0xFFFF
    // is 65535 rather than -1. Boolean, Color and unsized values are never range-checked.
    switch (type) {
    case wtByte:
        inRange =
            *static_cast<const quint8*>(value) >= min && *static_cast<const quint8*>(value) <= max;
        break;
    case wtWord:
        inRange = *static_cast<const quint16*>(value) >= min &&
                  *static_cast<const quint16*>(value) <= max;
        break;
    case wtInteger:
    case wtLongint:
        inRange =
            *static_cast<const qint32*>(value) >= min && *static_cast<const qint32*>(value) <= max;
        break;
    case wtSingle:
        inRange =
            *static_cast<const float*>(value) >= min && *static_cast<const float*>(value) <= max;
        break;
    case wtDouble:
    case wtDateTime:
        inRange =
            *static_cast<const double*>(value) >= min && *static_cast<const double*>(value) <= max;
        break;
    default:
        break;
    }
    if (!inRange) ParamFail(name, type, LoadErrStr(9, false));
}

void TwsFileOperations::PutParamStr(const QString& value, const QString& name) {
    // The length counts cp1251 bytes, not QString characters. An empty string writes only a zero
    // length, and both parts always go outside a reserve.
    const QByteArray bytes = StringToCp1251(value);
    const qint32 length = qint32(bytes.size());
    PutParam(&length, wtLongint, false, name + QStringLiteral(" (length)"));
    if (length > 0)
        PutParam(bytes.constData(), wtUnsized, false, name + QStringLiteral(" (text)"), length);
}

void TwsFileOperations::GetParamStr(QString& value, int minLength, const QString& def,
                                    const QString& name, int maxLength) {
    qint32 length = 0;
    // The length is range-checked as a Longint against [minLength, maxLength], so a negative
    // length fails whenever minLength is 0 or more.
    GetParam(&length, minLength, maxLength, wtLongint, wbBlock, name + QStringLiteral(" (length)"),
             0, true);
    QByteArray bytes;
    if (length > 0) {
        const QString textName = name + QStringLiteral(" (text)");
        // Checked before the buffer is made: the length came from the file.
        CheckFits(length, wtUnsized, wbBlock, textName);
        bytes.resize(length);
        GetParam(bytes.data(), wtUnsized, wbBlock, textName, length);
    }
    // Both a zero length and text that decodes to empty become def, so a stored empty string
    // cannot be told apart from the default.
    value = Cp1251ToString(bytes);
    if (value.isEmpty()) value = def;
}

QByteArray TwsFileOperations::SymbolNameBytes(const QString& name) {
    // The result is always 33 bytes: a length byte, then up to 32 cp1251 bytes, zero-padded, with
    // longer text cut at 32. For example, "ABC" becomes 03 41 42 43 followed by 29 zeros.
    QByteArray text = StringToCp1251(name).left(32);
    QByteArray out(33, '\0');
    out[0] = char(text.size());
    std::memcpy(out.data() + 1, text.constData(), size_t(text.size()));
    return out;
}

QString TwsFileOperations::SymbolNameText(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    // The length is the smallest of the stored length byte, 32, and the bytes after the first. For
    // example, a length byte of 200 in a 33-byte buffer gives 32 characters, and in a 10-byte
    // buffer gives 9.
    const int length = std::min<int>(quint8(bytes[0]), std::min<int>(32, int(bytes.size()) - 1));
    return Cp1251ToString(bytes.constData() + 1, length);
}

void PutFontFields(TwsFileOperations& ops, const TKxFont& font) {
    // No names are stored with the values, so this order must match GetFontFields exactly. Pitch
    // goes through qint32 and is written as a 4-byte Integer.
    ops.PutInt(font.charset, false, QStringLiteral("Font.Charset"));
    ops.PutInt(font.color, false, QStringLiteral("Font.Color"));
    ops.PutInt(font.height, false, QStringLiteral("Font.Height"));
    ops.PutInt(qint32(font.pitch), false, QStringLiteral("Font.Pitch"));
    ops.PutInt(font.size, false, QStringLiteral("Font.Size"));
    ops.PutBool(font.bold, false, QStringLiteral("fsBold in Font.Style"));
    ops.PutBool(font.italic, false, QStringLiteral("fsItalic in Font.Style"));
    ops.PutBool(font.underline, false, QStringLiteral("fsUnderline in Font.Style"));
    ops.PutBool(font.strikeout, false, QStringLiteral("fsStrikeout in Font.Style"));
    // A longer name could never be read back.
    ops.PutParamStr(font.name.left(255), QStringLiteral("Font.Name"));
}

void GetFontFields(TwsFileOperations& ops, TKxFont& font, const QString& defaultName) {
    // Every read is bounded by the open form data block, and a failure propagates
    // EfrmMDILoadWSException to the caller. Only the name's length is range-checked here.
    const int b = wbBlock;
    font.charset = ops.GetInt(b, QStringLiteral("Font.Charset"));
    font.color = ops.GetInt(b, QStringLiteral("Font.Color"));
    font.height = ops.GetInt(b, QStringLiteral("Font.Height"));
    font.pitch = TFontPitch(ops.GetInt(b, QStringLiteral("Font.Pitch")));
    font.size = ops.GetInt(b, QStringLiteral("Font.Size"));
    font.bold = ops.GetBool(b, QStringLiteral("fsBold in Font.Style"));
    font.italic = ops.GetBool(b, QStringLiteral("fsItalic in Font.Style"));
    font.underline = ops.GetBool(b, QStringLiteral("fsUnderline in Font.Style"));
    font.strikeout = ops.GetBool(b, QStringLiteral("fsStrikeout in Font.Style"));
    ops.GetParamStr(font.name, 0, defaultName, QStringLiteral("Font.Name"), 255);
}

QString TwsFileOperations::LoadErrStr(int code, bool replace) {
    // Codes 6, 14, 21–27 and others are fragments that callers join with numbers or other codes.
    // Codes 19 and 28 append a formatted size limit, and code 0, 8 and unknown codes give the
    // default text. Any exception while building the text is logged and an empty string is
    // returned.
    try {
        QString text;
        // clang-format off
        switch (code) {
        case 1:
            text = T(QStringLiteral("Неверное значение FormDataSize."));
            break;
        case 2:
            text = T(QStringLiteral("Неверная позиция в файле."));
            break;
        case 3:
            text = T(QStringLiteral("Неожиданный конец данных формы. Причина: разница версий рабочих листов."));
            break;
        case 4:
            text = T(QStringLiteral("Чтение данных формы закончилось раньше, чем ожидалось. Причина: разница версий рабочих листов."));
            break;
        case 5:
            text = T(QStringLiteral("wsFile.Position < Zapas."));
            break;
        case 6:
            text = T(QStringLiteral("Внимание! Размер блока резерва составляет = "));
            break;
        case 7:
            text = T(QStringLiteral("Данные переменной лежат за блоком резерва."));
            break;
        case 9:
            text = T(QStringLiteral("Значение переменной вышло за допустимые пределы."));
            break;
        case 10:
            text = T(QStringLiteral("Отрицательный номер версии рабочего листа."));
            break;
        case 11:
            text = T(QStringLiteral("Количество окон рабочего листа вышло за допустимые пределы."));
            break;
        case 12:
            text = T(QStringLiteral("Ошибка целостности рабочего листа (несовпадение CRC). Попробовать открыть рабочий лист"));
            break;
        case 13:
            text = T(QStringLiteral("Невозможно создать копию исходной версии файла "));
            break;
        case 14:
            text = T(QStringLiteral(", ошибка Windows № "));
            break;
        case 15:
            text = T(QStringLiteral("Рабочий лист"));
            break;
        case 16:
            text = T(QStringLiteral("создан в более поздней версии Kestrelix"));
            break;
        case 17:
            text = T(QStringLiteral("Для бэкапа данных создана его копия"));
            break;
        case 18:
            text = T(QStringLiteral("Ошибка загрузки рабочего листа. Загрузка остановлена."));
            break;
        case 19:
            text = T(QStringLiteral("Размер файла больше максимального. Максимум: ")) +
                   SizeToStr(WsMaxFileSize);
            break;
        case 20:
            text = T(QStringLiteral("Ошибка загрузки одного из окон рабочего листа"));
            break;
        case 21:
            text = T(QStringLiteral("Слишком большой блок данных автосохранения ParamsAll (размер: "));
            break;
        case 22:
            text = T(QStringLiteral(" Кб). Проверьте путь автосохранения и имена символов."));
            break;
        case 23:
            text = T(QStringLiteral(" слишком большой "));
            break;
        case 24:
            text = T(QStringLiteral(" слишком маленький "));
            break;
        case 25:
            text = T(QStringLiteral("Блок данных автосохранения ParamsAll был"));
            break;
        case 26:
            text = T(QStringLiteral("(размер: "));
            break;
        case 27:
            text = T(QStringLiteral(" Кб). ParamsAll не был сохранен в рабочий лист."));
            break;
        case 28:
            text = T(QStringLiteral("Размер файла меньше минимального. Минимум: ")) +
                   SizeToStr(WsMinFileSize);
            break;
        default:
            text = T(QStringLiteral("Неизвестная ошибка."));
            break;
        }
        // clang-format on
        if (!replace) text = T(QStringLiteral("Ошибка рабочего листа.")) + QLatin1Char(' ') + text;
        return text;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("LoadErrStr: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("LoadErrStr: ") + UnknownExceptionText());
    }
    return {};
}

} // namespace kx
