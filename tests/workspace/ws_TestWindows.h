// Small windows for the container tests, and a little-endian byte builder
// for writing fixtures straight from the file layout.
#pragma once

#include "ws_FileOperations.h"
#include "ws_Placement.h"
#include "ws_QuoteData.h"
#include "ws_WsFile.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>

namespace kx::test {

// Appends fields little-endian, as the layout states them.
class LeBytes {
public:
    LeBytes& i32(qint32 v) {
        uchar b[4];
        qToLittleEndian<qint32>(v, b);
        m_data.append(reinterpret_cast<const char*>(b), 4);
        return *this;
    }
    LeBytes& u32(quint32 v) { return i32(qint32(v)); }
    LeBytes& u16(quint16 v) {
        uchar b[2];
        qToLittleEndian<quint16>(v, b);
        m_data.append(reinterpret_cast<const char*>(b), 2);
        return *this;
    }
    LeBytes& u8(quint8 v) {
        m_data.append(char(v));
        return *this;
    }
    LeBytes& f64(double v) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        uchar b[8];
        qToLittleEndian<quint64>(bits, b);
        m_data.append(reinterpret_cast<const char*>(b), 8);
        return *this;
    }
    LeBytes& raw(const QByteArray& bytes) {
        m_data.append(bytes);
        return *this;
    }
    LeBytes& zeros(qsizetype n) {
        m_data.append(QByteArray(n, '\0'));
        return *this;
    }
    // Zero-fills to an absolute length (the end of a reserve).
    LeBytes& padTo(qsizetype length) {
        if (m_data.size() < length) zeros(length - m_data.size());
        return *this;
    }
    qsizetype size() const { return m_data.size(); }
    const QByteArray& bytes() const { return m_data; }

private:
    QByteArray m_data;
};

// A base reserve: the given bounds as both the saved and the m-bounds.
inline QByteArray PlacementReserve(qint32 left, qint32 top, qint32 width, qint32 height,
                                   qint32 state = 0, qint32 fWidth = 1000, qint32 fHeight = 600,
                                   quint32 style = 0x00C40000, bool noResize = false) {
    LeBytes b;
    b.i32(left).i32(top).i32(width).i32(height).i32(state);
    b.i32(left).i32(top).i32(width).i32(height).i32(fWidth).i32(fHeight);
    b.u32(style).u8(noResize ? 1 : 0).padTo(ZapasSize);
    return b.bytes();
}

// A quote window without widgets: placement plus the quote block.
class TTestQuoteWindow : public IWsWindow, public TwsFileOperations {
public:
    TWsPlacement placement;
    TWsWindowNow now;
    TQuoteWindowData data;
    TWsPlacementLoaded loaded;
    bool blockRead = false;
    int areaW = 1000, areaH = 600;
    QString caption = QStringLiteral("Котировки");

    qint32 WsWinType() const override { return wkQuote; }
    TwsFileOperations& WsOps() override { return *this; }
    QString WsCaption() const override { return caption; }
    void SaveWS() override {
        PutInt(wkQuote, false, QStringLiteral("WinType"));
        SavePlacement(*this, placement, now);
        data.SaveBlock(*this);
    }
    void LoadWS() override {
        loaded = LoadPlacement(*this, areaW, areaH);
        blockRead = data.LoadBlock(*this);
    }
};

// A window of a kind it keeps without understanding (or a plain window
// when keep is false): placement, then the raw kind data.
class TTestKeptWindow : public IWsWindow, public TwsFileOperations {
public:
    explicit TTestKeptWindow(qint32 kind, bool keep = true) : kind(kind), keep(keep) {}
    qint32 kind;
    bool keep;
    TWsPlacement placement;
    TWsWindowNow now;
    TWsPlacementLoaded loaded;
    QByteArray kept;

    qint32 WsWinType() const override { return keep ? kind : qint32(wkBase); }
    TwsFileOperations& WsOps() override { return *this; }
    void SaveWS() override {
        PutInt(kind, false, QStringLiteral("WinType"));
        SavePlacement(*this, placement, now);
        WsWriteKeptKindData(*this, kept);
    }
    void LoadWS() override {
        loaded = LoadPlacement(*this, 1000, 600);
        if (keep) kept = WsReadKeptKindData(*this, kind);
    }
};

} // namespace kx::test
