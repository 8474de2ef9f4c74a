#include "ws_ChartModel.h"

#include "kx_Cp1251.h"
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "sr_QBase.h"
#include "sr_Registry.h"
#include "ws_FileOperations.h"
#include "ws_FileUtils.h"
#include "ws_Symbols.h"
#include "ws_Time.h"
#include "ws_Utils.h"
#include "ws_Workspace.h"

#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx {

namespace {

const QString kPrefix = QStringLiteral("TfrmChart.");
constexpr double kEarliestQuoteNow = 43175; // 16 March 2018
constexpr double kEps = 1e-9;
// A slot walk longer than this means LastBarTime is far behind: reload.
constexpr int kMaxSlotSteps = 200000;
// Largest values of the view settings a stored chart may bring.
constexpr qint32 kMaxCcPlus = 1000000;
constexpr qint32 kMaxCcWin = 10000000;
constexpr qint32 kMaxDeltaPx = 100000;
constexpr qint32 kMaxHistoryLen = 1000000;

// Sets a flag for the scope and puts the old value back.
class TFlag {
public:
    explicit TFlag(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~TFlag() { m_flag = m_old; }
    TFlag(const TFlag&) = delete;
    TFlag& operator=(const TFlag&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

// clang-format off
QString NoHistoryText() {
    return T(QStringLiteral("Для построения графика необходим работающий сервис History Database."));
}
QString LongSoundNameText() {
    return T(QStringLiteral("Слишком длинный путь к файлу со звуком оповещения (%d символ(ов))."));
}
// clang-format on

bool ValidInterval(int interval) {
    return interval >= 1 || (interval >= -3 && interval <= -1);
}

double Finite(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

// The symbols a chart can show, in portfolio order.
QList<TSymbolBasic*> ChartSymbols() {
    QList<TSymbolBasic*> out;
    if (const TKxPortfolio* p = Kx().Portfolio)
        for (TSymbolBasic* s : p->SymbolList())
            if (s && !s->Deleted) out.append(s);
    return out;
}

// The margin fraction of an older file: a stored value of 0.5 or more was a
// ratio to the data range; below that it already is the fraction (a 50 %
// margin is kept as 0.4999999 and must stay 50 %).
double LoadedDeltaUpDown(double d) {
    d = std::fabs(Finite(d, 0));
    return d >= 0.5 ? d / (2 * d + 1) : d;
}

// ---- Little-endian fields of the chart stream ----

class TStreamWriter {
public:
    explicit TStreamWriter(QByteArray& out) : m_out(out) {}
    void U8(quint8 v) { m_out.append(char(v)); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void U16(quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        m_out.append(b, 2);
    }
    void U32(quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        m_out.append(b, 4);
    }
    void I32(qint32 v) { U32(quint32(v)); }
    void Text(const QString& s) {
        const QByteArray utf8 = s.left(chartstream::kMaxText).toUtf8();
        U16(quint16(utf8.size()));
        m_out.append(utf8);
    }

private:
    QByteArray& m_out;
};

class TStreamReader {
public:
    TStreamReader(const char* data, qsizetype size) : m_p(data), m_n(size) {}
    qsizetype Left() const { return m_n - m_pos; }
    bool U8(quint8& v) {
        if (Left() < 1) return false;
        v = quint8(m_p[m_pos++]);
        return true;
    }
    bool Bool(bool& v) {
        quint8 b = 0;
        if (!U8(b)) return false;
        v = b != 0;
        return true;
    }
    bool U16(quint16& v) {
        if (Left() < 2) return false;
        v = qFromLittleEndian<quint16>(m_p + m_pos);
        m_pos += 2;
        return true;
    }
    bool U32(quint32& v) {
        if (Left() < 4) return false;
        v = qFromLittleEndian<quint32>(m_p + m_pos);
        m_pos += 4;
        return true;
    }
    bool I32(qint32& v) {
        quint32 u = 0;
        if (!U32(u)) return false;
        v = qint32(u);
        return true;
    }
    bool Text(QString& s) {
        quint16 n = 0;
        if (!U16(n) || n > chartstream::kMaxText * 4 || Left() < n) return false;
        s = QString::fromUtf8(m_p + m_pos, n);
        m_pos += n;
        return true;
    }
    bool Skip(qsizetype n) {
        if (n < 0 || Left() < n) return false;
        m_pos += n;
        return true;
    }
    const char* Here() const { return m_p + m_pos; }

private:
    const char* m_p;
    qsizetype m_n;
    qsizetype m_pos = 0;
};

void WriteFont(TStreamWriter& w, const TChartFont& f) {
    w.Text(f.Name);
    w.I32(f.Size);
    w.U32(f.Color);
    w.Bool(f.Bold);
    w.Bool(f.Italic);
}

// Each field is applied as soon as it is read; false at the first one missing.
bool ReadFont(TStreamReader& r, TChartFont& f) {
    QString name;
    if (!r.Text(name)) return false;
    if (!name.trimmed().isEmpty()) f.Name = name;
    qint32 size = 0;
    if (!r.I32(size)) return false;
    f.Size = std::clamp(size, 1, 72);
    if (!r.U32(f.Color)) return false;
    if (!r.Bool(f.Bold)) return false;
    return r.Bool(f.Italic);
}

void ReadCandleRecord(TStreamReader& r, TBigCandleSeries& c) {
    qint32 width = 0;
    if (r.U32(c.UpCloseColor) && r.U32(c.DownCloseColor) && r.U32(c.SeriesColor) &&
        r.U32(c.PenColor) && r.Bool(c.PenVisible) && r.Bool(c.ShowOpenTick) &&
        r.Bool(c.ShowCloseTick) && r.I32(width))
        c.CandleWidth = std::clamp(width, 1, 50);
}

void ReadBackgroundRecord(TStreamReader& r, TChartSettings& s) {
    qint32 direction = 0, balance = 50;
    if (!(r.U32(s.BackColor) && r.Bool(s.GradientVisible) && r.U32(s.GradientStart) &&
          r.U32(s.GradientEnd)))
        return;
    if (!r.I32(direction)) return;
    s.GradientDirection = std::clamp(direction, 0, 3);
    if (r.I32(balance)) s.GradientBalance = std::clamp(balance, 0, 100);
}

void ReadAxesRecord(TStreamReader& r, TChartSettings& s) {
    const bool complete = r.U32(s.AxisColor) && ReadFont(r, s.BottomFont) &&
                          ReadFont(r, s.RightFont) && r.Bool(s.BottomGridVisible) &&
                          r.U32(s.BottomGridColor) && r.Bool(s.RightGridVisible) &&
                          r.U32(s.RightGridColor);
    Q_UNUSED(complete); // fields read so far are applied either way
}

// ---- The service as a history source ----

class TServiceHistory final : public IChartHistory {
public:
    bool Running() override { return TSrQBase::StartHD(); }
    bool GetHistory(QList<TQBaseHistoryBar*>*& list, int interval, bool fill, double to,
                    double from, double& lastBarDT, int symbolId) override {
        list = nullptr;
        TSrQBase* base = Service();
        if (!base || !base->IsRunning()) return false;
        return base->GetHistory(list, interval, fill, to, from, lastBarDT, symbolId);
    }
    bool CurrentBar(int symbolId, TChartCurrentBar& out) override {
        TSrQBase* base = Service();
        if (!base) return false;
        const TMinuteBar* bar = base->Bars().Current(symbolId);
        if (!bar || bar->LastTime <= 0) return false;
        out.Time = GmtToGmt1(bar->LastTime);
        out.Open = bar->Open;
        out.High = bar->High;
        out.Low = bar->Low;
        out.Close = bar->Close;
        return true;
    }

private:
    static TSrQBase* Service() {
        TKxServices* services = Kx().Services;
        return services ? qobject_cast<TSrQBase*>(services->QBase) : nullptr;
    }
};

} // namespace

// ---- Free functions ----

QString ChartDefaultTemplatePath() {
    return FindPathIgnoringCase(Kx().ProgramDir, kChartDefaultTemplate);
}

TParamsAll TParamsAll::Initial() {
    TParamsAll p;
    auto& b = p.Bytes;
    // Format option slots: JPEG, GIF, BMP, PNG, EMF, then PCX, PDF, EPS.
    b[0] = 0;
    p.SetI32(2, 70); // JPEG quality
    p.SetI32(6, 1);  // JPEG performance: speed
    b[10] = 1;
    p.SetI32(11, 1); // GIF compression: RLE
    b[23] = 2;
    b[29] = 3;
    b[34] = 4;
    b[35] = 1; // EMF enhanced
    b[36] = 5;
    b[37] = 6;
    b[38] = 7;
    p.SetI32(kFormatAt, 1); // GIF
    p.SetI32(kWidthAt, 200);
    p.SetI32(kHeightAt, 100);
    p.SetI32(kIntervalAt, 5);
    return p;
}

qint32 TParamsAll::I32(int at) const {
    return qFromLittleEndian<qint32>(Bytes.data() + at);
}

void TParamsAll::SetI32(int at, qint32 value) {
    qToLittleEndian<qint32>(value, Bytes.data() + at);
}

IChartHistory& ServiceChartHistory() {
    static TServiceHistory history;
    return history;
}

double ChartQuoteNow() {
    return std::max(LocalToGmt1(EncodeDateTime(Kx().LocalNow())), kEarliestQuoteNow);
}

TChartRange ChartHistoryRange(double endDate, int interval, int intervalType, int historyLen,
                              double startDate, double quoteNow) {
    TChartRange r;
    const int days = std::clamp(historyLen, 0, kMaxHistoryLen);
    if (endDate == 0) {
        r.Live = true;
        r.End = quoteNow;
    } else {
        const double day = DayNumber(endDate);
        r.End = interval > 0 ? day + 1 : day;
    }
    if (intervalType == 1)
        r.Start = startDate;
    else if (r.Live)
        r.Start = TradeDays(days, quoteNow);
    else
        r.Start = TradeDays(days + 1, endDate);
    return r;
}

QByteArray SaveChartStream(const TChartModel& m) {
    using namespace chartstream;
    QByteArray out;
    TStreamWriter w(out);
    out.append(kMagic, 4);
    w.U16(kVersion);
    w.U16(3);
    auto record = [&](quint16 tag, const QByteArray& payload) {
        w.U16(tag);
        w.U32(quint32(payload.size()));
        out.append(payload);
    };
    QByteArray p;
    TStreamWriter r(p);
    const TBigCandleSeries& c = m.Candle;
    r.U32(c.UpCloseColor);
    r.U32(c.DownCloseColor);
    r.U32(c.SeriesColor);
    r.U32(c.PenColor);
    r.Bool(c.PenVisible);
    r.Bool(c.ShowOpenTick);
    r.Bool(c.ShowCloseTick);
    r.I32(c.CandleWidth);
    record(tagCandle, p);

    const TChartSettings& s = m.Look;
    p.clear();
    r.U32(s.BackColor);
    r.Bool(s.GradientVisible);
    r.U32(s.GradientStart);
    r.U32(s.GradientEnd);
    r.I32(s.GradientDirection);
    r.I32(s.GradientBalance);
    record(tagBackground, p);

    p.clear();
    r.U32(s.AxisColor);
    WriteFont(r, s.BottomFont);
    WriteFont(r, s.RightFont);
    r.Bool(s.BottomGridVisible);
    r.U32(s.BottomGridColor);
    r.Bool(s.RightGridVisible);
    r.U32(s.RightGridColor);
    record(tagAxes, p);
    return out;
}

bool LoadChartStream(const QByteArray& bytes, TChartModel& m) {
    using namespace chartstream;
    const QString prefix = kPrefix + QStringLiteral("LoadChartStream: ");
    if (bytes.isEmpty()) return true;
    bool ok = false;
    KxGuard(prefix, [&] {
        TStreamReader r(bytes.constData(), bytes.size());
        quint16 version = 0, count = 0;
        if (bytes.size() < 8 || std::memcmp(bytes.constData(), kMagic, 4) != 0) {
            ErrorLog(prefix + QStringLiteral("not a chart stream (%1 bytes); the chart keeps its "
                                             "looks")
                                  .arg(bytes.size()));
            return;
        }
        r.Skip(4);
        r.U16(version);
        r.U16(count);
        if (version == 0 || count > kMaxRecords) {
            ErrorLog(prefix +
                     QStringLiteral("bad header (version %1, %2 records)").arg(version).arg(count));
            return;
        }
        for (int i = 0; i < count; ++i) {
            quint16 tag = 0;
            quint32 length = 0;
            if (!r.U16(tag) || !r.U32(length) || qsizetype(length) > r.Left()) {
                ErrorLog(prefix +
                         QStringLiteral("record %1 of %2 runs past the end").arg(i + 1).arg(count));
                return;
            }
            TStreamReader payload(r.Here(), qsizetype(length));
            switch (tag) {
            case tagCandle:
                ReadCandleRecord(payload, m.Candle);
                break;
            case tagBackground:
                ReadBackgroundRecord(payload, m.Look);
                break;
            case tagAxes:
                ReadAxesRecord(payload, m.Look);
                break;
            default:
                break; // a later version's record
            }
            r.Skip(qsizetype(length));
        }
        ok = true;
    });
    return ok;
}

// ---- The model ----

TChartModel::TChartModel() {
    View.ccWin = 100;
    View.ccPlus = 5;
    View.dblDeltaPx = -1.0;
    View.DeltaPx = 0;
    View.MaxIndex = View.ccPlus;
    View.BottomMinOld = 0;
    View.BottomMaxOld = 0;
    Candle.Name = QStringLiteral("Candle");
    Candle.MarksVisible = false;
    CandleNoNull.Name = QStringLiteral("CandleNoNull");
    CandleNoNull.Active = false;
    CandleNoNull.MarksVisible = false;
    AutoSaveFilePath = Kx().ProgramDir + QStringLiteral("AutoSave/");
    WindowText = kNewChartCaption;
}

TChartModel::~TChartModel() {
    ClearBars();
}

bool& TChartModel::NoHistoryMessageShown() {
    static bool shown = false;
    return shown;
}

namespace {
IChartHistory* g_processHistory = nullptr;
} // namespace

void TChartModel::SetProcessHistory(IChartHistory* history) {
    g_processHistory = history;
}

IChartHistory& TChartModel::History() const {
    if (m_history) return *m_history;
    return g_processHistory ? *g_processHistory : ServiceChartHistory();
}

void TChartModel::ClearBars() {
    qDeleteAll(m_bars);
    m_bars.clear();
}

TSymbolBasic* TChartModel::Symbol() const {
    TSymbolBasic* s = GetSymbolByID(SymbolID);
    return s && !s->Deleted ? s : nullptr;
}

int TChartModel::Decimals() const {
    const TSymbolBasic* s = Symbol();
    return s ? std::clamp(int(s->Round), 0, TSymbolBasic::kMaxRound) : 4;
}

bool TChartModel::TakesLiveQuotes() const {
    return IsLive() || DayNumber(EndDate) == DayNumber(ChartQuoteNow());
}

TChartScene TChartModel::Scene() const {
    TChartScene scene;
    scene.Candle = &Candle;
    scene.View = View;
    scene.Settings = Look;
    scene.Settings.BarType = std::clamp(int(BarType), 0, 3);
    scene.Settings.Interval = Interval;
    scene.Settings.TimeTypeGMT = TimeTypeGMT;
    scene.Settings.Decimals = Decimals();
    scene.Settings.Title = Caption;
    scene.Settings.HighlightIndex = HighlightIndex;
    return scene;
}

QString TChartModel::HintText(int index) const {
    const TSymbolBasic* s = Symbol();
    if (index < 0 || index >= Candle.Count()) return {};
    return ::kx::HintText(s ? s->Name : QString(), Candle, index, Interval, TimeTypeGMT,
                          Decimals());
}

void TChartModel::SetCaptionTexts(const QString& text) {
    const bool changed = Caption != text || WindowText != text;
    Caption = text;
    WindowText = text;
    PendingCaption = text;
    if (changed && CaptionChanged) CaptionChanged();
}

void TChartModel::DoRepaint(bool recalc) {
    if (Repaint) Repaint(recalc);
}

void TChartModel::SetModified() {
    if (Modified && !Loading) Modified();
}

TUpDownInput TChartModel::UpDownInput() const {
    TUpDownInput in;
    in.AxisHeightPx = m_metrics.AxisHeight;
    in.Decimals = Decimals();
    in.BottomGapPx = BottomGap(Interval, Look.DaySep, m_metrics.LabelTextHeight);
    return in;
}

// ---- Loading bars ----

void TChartModel::DataRefresh(bool reposition) {
    Q_UNUSED(reposition);
    if (Refreshing) return;
    TFlag refreshing(Refreshing);
    KxGuard(kPrefix + QStringLiteral("DataRefresh: "), [&] {
        HighlightIndex = -1;
        TSymbolBasic* symbol = Symbol();
        if (!symbol) return;
        PCCIndex = CatalogueIndex(symbol);
        SetCaptionTexts(symbol->Name + QLatin1Char(' ') + IntervalName(Interval) +
                        (Interval > 0 ? QStringLiteral(" min") : QString()));
        // CandleSet: the series as the window shows them.
        Candle.Name = QStringLiteral("Candle");
        Candle.CandleStyle = std::clamp(int(BarType), 0, 3);
        Candle.MarksVisible = false;
        Candle.ValueDecimals = Decimals();
        CandleNoNull.Name = QStringLiteral("CandleNoNull");
        CandleNoNull.Active = false;

        if (!History().Running()) {
            if (!NoHistoryMessageShown()) {
                NoHistoryMessageShown() = true;
                MessageDlg2(NoHistoryText(), TMsgDlgType::Warning, mbOK);
            }
            return;
        }

        const TChartRange range = ChartHistoryRange(EndDate, Interval, IntervalType, HistoryLen,
                                                    StartDate, ChartQuoteNow());
        QList<TQBaseHistoryBar*>* list = nullptr;
        double lastBar = 0;
        const bool made = ValidInterval(Interval) &&
                          History().GetHistory(list, Interval, NullBars == 0, range.End,
                                               range.Start, lastBar, SymbolID);
        ClearBars();
        if (list) {
            m_bars = std::move(*list);
            delete list;
        }
        LastBarTime = lastBar;
        SaveHistoryToPCC(false);
        if (made && !m_bars.isEmpty())
            SaveHistoryToOHLC(m_bars, Candle, NullBars == 0, true, Interval);
        else
            Candle.Clear();

        View.ccPlus = std::clamp(View.ccPlus, 0, kMaxCcPlus);
        View.MaxIndex = Candle.Count() + View.ccPlus;
        const int width = m_metrics.PlotWidth;
        if (m_newWindow || m_templateLoaded) {
            View.ccWin =
                View.dblDeltaPx <= 0.0000001
                    ? DefaultCcWin(width)
                    : int(std::clamp(KxRound(width / View.dblDeltaPx), 0.0, double(kMaxCcWin)));
            // Without a width the rule runs again once the chart has one.
            if (width > 0) m_newWindow = m_templateLoaded = false;
        }
        if (View.ccWin < 2 || View.BottomMax < View.LeftEdge) View.ccWin = DefaultCcWin(width);

        if (Loading) RestoreLoadedBottom(View, Candle.Count());
        RestorePrevScrollPos(View, Candle, Interval, View.PrevScrollPos);
        if (!Loading && width > 0 && View.ccWin != 0) {
            View.dblDeltaPx = std::fabs(double(width) / View.ccWin);
            View.DeltaPx = int(KxTrunc(View.dblDeltaPx));
        }
        ChartMinMax(true, true);
    });
}

void TChartModel::SaveHistoryToPCC(bool refresh) {
    Q_UNUSED(refresh);
    KxGuard(kPrefix + QStringLiteral("SaveHistoryToPCC: "), [&] {
        const TChartRange range = ChartHistoryRange(EndDate, Interval, IntervalType, HistoryLen,
                                                    StartDate, ChartQuoteNow());
        for (int i = 1; i <= TPCCData::kCount; ++i) {
            TBigCandleSeries* s = PCCData.Series(i);
            if (!s || !s->Active) continue;
            s->Title = TPCCData::SymbolName(i);
            if (i == PCCIndex) {
                SaveHistoryToOHLC(m_bars, *s, NullBars == 0, true, Interval);
                continue;
            }
            s->Clear();
            int id = -1;
            if (!CatalogueSymbolID(i, id) || !ValidInterval(Interval)) continue;
            QList<TQBaseHistoryBar*>* list = nullptr;
            double last = 0;
            if (History().GetHistory(list, Interval, NullBars == 0, range.End, range.Start, last,
                                     id) &&
                list)
                SaveHistoryToOHLC(*list, *s, NullBars == 0, true, Interval);
            if (list) {
                qDeleteAll(*list);
                delete list;
            }
        }
    });
}

// ---- Live quotes ----

void TChartModel::AddCandleRD(TBigCandleSeries& series, bool isNull, double time, double close,
                              double low, double high, double open) {
    KxGuard(kPrefix + QStringLiteral("AddCandleRD: "), [&] {
        series.AddCandleRD(isNull, time, open, high, low, close, series.Count());
        if (&series != &Candle) return;
        if (TBigCandleSeries* own = PCCData.Series(PCCIndex); own && own->Active)
            own->AddCandleRD(isNull, time, open, high, low, close, own->Count());
        auto* bar = new TQBaseHistoryBar;
        bar->Symbol = Symbol();
        bar->Time = time;
        if (!isNull) {
            bar->Open = float(open);
            bar->High = float(high);
            bar->Low = float(low);
            bar->Close = float(close);
        }
        m_bars.append(bar);
    });
}

void TChartModel::UpdateCandleRD(TBigCandleSeries& series, int index, double time, double close,
                                 double low, double high, double open) {
    Q_UNUSED(time);
    KxGuard(kPrefix + QStringLiteral("UpdateCandleRD: "), [&] {
        auto merge = [&](TBigCandleSeries& s, int i) {
            if (i < 0 || i >= s.Count()) return;
            double o = open, h = high, l = low;
            if (!s.IsNull(i)) {
                o = s.Open(i);
                h = std::max(s.High(i), high);
                l = std::min(s.Low(i), low);
            }
            s.UpdateCandleRD(i, o <= kNullOpenLimit, o, h, l, close);
        };
        merge(series, index);
        if (&series != &Candle) return;
        if (TBigCandleSeries* own = PCCData.Series(PCCIndex); own && own->Active)
            merge(*own, own->Count() - 1);
        if (!m_bars.isEmpty()) {
            TQBaseHistoryBar* b = m_bars.last();
            if (b->Open > kNullOpenLimit) {
                b->High = std::max(b->High, float(high));
                b->Low = std::min(b->Low, float(low));
            } else {
                b->Open = float(open);
                b->High = float(high);
                b->Low = float(low);
            }
            b->Close = float(close);
        }
    });
}

void TChartModel::QuoteProcess(const TQuote& quote) {
    KxGuard(kPrefix + QStringLiteral("QuoteProcess: "), [&] {
        if (!IsLive() || !Kx().InWeek) return;
        if (quote.SymbolID == SymbolID) {
            // A gap of more than 1.5 bars: quotes were missed, reload.
            if (LastQuoteTime == 0 ||
                std::fabs(quote.Time - LastQuoteTime) > 1.5 * IntervalToDays(Interval))
                DataRefresh(false);
            LastQuoteTime = quote.Time;
            LastQuotePrice = quote.Bid;
            // Bar times and LastBarTime are on the server scale.
            double t = GmtToGmt1(quote.Time);
            if (CutToWorkWeek(t)) {
                if (t <= LastBarTime + kEps) {
                    if (Candle.Count() > 0)
                        UpdateCandleRD(Candle, Candle.Count() - 1, t, quote.Bid, quote.Bid,
                                       quote.Bid, quote.Bid);
                } else {
                    SetLastBar(false);
                }
            }
            const int d = Decimals();
            const QString timeText = ToQDateTime(GmtToGmtX(TimeTypeGMT, quote.Time))
                                         .toString(QStringLiteral("hh:mm:ss"));
            PendingCaption = QStringLiteral("%1 %2 %3 / %4")
                                 .arg(Caption, timeText, f2s(d, quote.Bid), f2s(d, quote.Ask));
            DoRepaint(false);
            // Alerts of the chart's tools follow with the tools.
            return;
        }
        // Another symbol: its percent-change series, when the chart has one.
        const int position =
            CatalogueIndex(quote.Symbol ? quote.Symbol : GetSymbolByID(quote.SymbolID));
        TBigCandleSeries* s = PCCData.Series(position);
        if (!s || !s->Active || s->Empty()) return;
        if (GmtToGmt1(quote.Time) < LastBarTime) {
            UpdateCandleRD(*s, s->Count() - 1, GmtToGmt1(quote.Time), quote.Bid, quote.Bid,
                           quote.Bid, quote.Bid);
            DoRepaint(false);
        }
    });
}

void TChartModel::AppendBar(double time, bool isNull, const TChartCurrentBar& bar) {
    AddCandleRD(Candle, isNull, time, bar.Close, bar.Low, bar.High, bar.Open);
}

void TChartModel::SetLastBar(bool refresh) {
    KxGuard(kPrefix + QStringLiteral("SetLastBar: "), [&] {
        // A symbol outside the catalogue (PCCIndex 0) follows its quotes too;
        // only its own percent-change series is missing.
        if (!IsLive() || !Kx().InWeek || !ValidInterval(Interval)) return;
        const double now = ChartQuoteNow();
        if (now <= LastBarTime + kEps) return;
        // Without a real slot to continue from there is nothing to advance.
        if (LastBarTime <= KXComputerZero) return;

        // The slot of now, continuing the slots of the history answer.
        double e = LastBarTime;
        CeilToMinute(e);
        double s = e;
        int steps = 0;
        while (e < now - kEps) {
            const double before = e;
            TSrQBase::GetNextBarDT(e, s, Interval);
            if (e <= before || ++steps > kMaxSlotSteps) {
                // Far behind (or no progress): the whole history is due.
                DataRefresh(false);
                return;
            }
        }
        LastBarTime = e;
        const double slotStart = s;

        const int n = Candle.Count();
        if (n == 0 || Candle.RealDate(n - 1) < LastBarTime - kEps) {
            double t = LastBarTime;
            if (Interval < 0) CutToWorkWeek(t);
            auto usable = [&](int symbolId, TChartCurrentBar& bar) {
                return History().CurrentBar(symbolId, bar) && bar.Time > slotStart + kEps &&
                       bar.Time <= LastBarTime + kEps;
            };
            TChartCurrentBar own;
            const bool have = usable(SymbolID, own);
            AppendBar(t, !have, have ? own : TChartCurrentBar{});
            for (int i = 1; i <= TPCCData::kCount; ++i) {
                TBigCandleSeries* pcc = PCCData.Series(i);
                if (i == PCCIndex || !pcc || !pcc->Active) continue;
                int id = -1;
                TChartCurrentBar bar;
                const bool ok = CatalogueSymbolID(i, id) && usable(id, bar);
                pcc->AddCandleRD(!ok, t, bar.Open, bar.High, bar.Low, bar.Close, pcc->Count());
            }
            View.MaxIndex += 1;
        }

        if (View.PrevScrollPos == spRightEdge) {
            if (ShiftToFarRightNeeded(View, Candle, Interval))
                CheckAndSetBottomMinMax(View, View.MaxIndex, View.MaxIndex - View.ccWin,
                                        Candle.Count());
            else
                CheckAndSetBottomMinMax(View, View.BottomMax + 1, View.BottomMax + 1 - View.ccWin,
                                        Candle.Count());
        }
        if (refresh) ChartMinMax(true, false);
    });
}

bool TChartModel::ChartTimer() {
    bool changed = false;
    KxGuard(QStringLiteral("ChartTimer: "), [&] {
        if (!IsLive()) return;
        if (!PendingCaption.isEmpty() && PendingCaption != WindowText) {
            WindowText = PendingCaption;
            changed = true;
        }
        if (Kx().InWeek && ChartQuoteNow() > LastBarTime + kEps && LastBarTime > 24002 &&
            NullBars != 1)
            SetLastBar(true);
    });
    return changed;
}

void TChartModel::AfterSleep() {
    KxGuard(kPrefix + QStringLiteral("AfterSleep: "), [&] {
        LastQuoteTime = 0;
        LastQuotePrice = 0;
        if (!IsLive()) return;
        AxisFromScrollPos(View, std::max(View.MaxIndex - View.ccWin, 0));
        ChartMinMax(true, false);
    });
}

bool TChartModel::HistoryAdded(double from, double to) {
    bool reloaded = false;
    KxGuard(kPrefix + QStringLiteral("AddHistory: "), [&] {
        if (from > to) std::swap(from, to);
        double end = 0;
        if (IsLive()) {
            const TSymbolBasic* s = Symbol();
            const double lastQuote = s && s->LastTime > 0 ? LocalToGmt1(s->LastTime) : 0;
            end = DayNumber(std::max(lastQuote, ChartQuoteNow())) + 1;
        } else {
            end = DayNumber(EndDate) + 1;
        }
        const double start =
            IntervalType != 0 ? StartDate - 1
                              : TradeDays(std::clamp(int(HistoryLen), 0, kMaxHistoryLen), end) - 1;
        // Any overlap counts: an import may cover the chart's whole period.
        if (from <= end && to >= start) {
            DataRefresh(false);
            reloaded = true;
        }
    });
    return reloaded;
}

// ---- Symbol ----

void TChartModel::SetSymbolID(qint32 id) {
    if (id == SymbolID) return;
    KxGuard(kPrefix + QStringLiteral("SetSymbolID: "), [&] {
        LastQuoteTime = 0;
        LastQuotePrice = 0;
        SymbolID = id;
        if (!Loading && !ApplyingDialog) {
            DataRefresh(false);
            ChartResize();
        }
    });
}

TSymbolBasic* TChartModel::SymbolAt(int step) const {
    const QList<TSymbolBasic*> list = ChartSymbols();
    if (list.isEmpty()) return nullptr;
    const qsizetype n = list.size();
    qsizetype i = -1;
    for (qsizetype k = 0; k < n; ++k)
        if (list[k]->ID == SymbolID) i = k;
    if (i < 0) return step > 0 ? list.first() : list.last();
    return list[((i + step) % n + n) % n];
}

void TChartModel::SymPrev() {
    TFlag switching(SwitchingSymbol);
    KxGuard(kPrefix + QStringLiteral("SymPrev: "), [&] {
        if (TSymbolBasic* s = SymbolAt(-1)) {
            SetSymbolID(s->ID);
            SetModified();
        }
    });
}

void TChartModel::SymNext() {
    TFlag switching(SwitchingSymbol);
    KxGuard(kPrefix + QStringLiteral("SymNext: "), [&] {
        if (TSymbolBasic* s = SymbolAt(1)) {
            SetSymbolID(s->ID);
            SetModified();
        }
    });
}

// ---- View ----

void TChartModel::ChartMinMax(bool scroll, bool recalc) {
    KxGuard(kPrefix + QStringLiteral("ChartMinMax: "), [&] {
        if (recalc)
            TOHLCNoNullFunction::Calculate(Candle, CandleNoNull, View.BottomMin, View.BottomMax,
                                           kNoIndicatorLookback);
        if (scroll) {
            ScrollBar = ScrollBarFromAxis(View);
            ++ScrollBarChanges;
        }
        const TPriceRange r = CandleMinMax(Candle, View.BottomMin, View.BottomMax);
        if (r.Valid && r.Max >= r.Min)
            CountUpDownPlus(View, false, r.Max, r.Min, UpDownInput());
        else
            CountUpDownPlus(View, false, 0, 0, UpDownInput()); // the axis shows [1, 1]
    });
    DoRepaint(true);
}

void TChartModel::ChartResize() {
    if (Loading || Refreshing || m_metrics.PlotWidth <= 0) return;
    KxGuard(kPrefix + QStringLiteral("ChartResize: "), [&] {
        if (::kx::ChartResize(View, m_metrics.PlotWidth, Candle, Interval)) ChartMinMax(true, true);
    });
}

void TChartModel::ChartInExtended() {
    if (m_metrics.PlotWidth <= 0) return;
    KxGuard(kPrefix + QStringLiteral("ChartInExtended: "), [&] {
        ::kx::ChartInExtended(View, m_metrics.PlotWidth, Candle, Interval);
        ChartMinMax(true, false);
        SetModified();
    });
}

void TChartModel::ChartOutExtended() {
    if (m_metrics.PlotWidth <= 0) return;
    KxGuard(kPrefix + QStringLiteral("ChartOutExtended: "), [&] {
        ::kx::ChartOutExtended(View, m_metrics.PlotWidth, Candle, Interval);
        ChartMinMax(true, false);
        SetModified();
    });
}

void TChartModel::ScrollKey(int key) {
    KxGuard(kPrefix + QStringLiteral("ScrollKey: "), [&] {
        ScrollByKey(View, key);
        DefineScrollPos(View, Candle, Interval, true);
        ChartMinMax(true, false);
    });
}

void TChartModel::ScrollTo(int position, bool define) {
    KxGuard(kPrefix + QStringLiteral("ScrollTo: "), [&] {
        AxisFromScrollPos(View, position);
        if (define) DefineScrollPos(View, Candle, Interval, true);
        ChartMinMax(false, false);
    });
}

bool TChartModel::DragMargins(int dy) {
    if (!DragDeltaUpDown(View, dy)) return false;
    ChartMinMax(false, false);
    SetModified();
    return true;
}

bool TChartModel::SetHighlight(int index) {
    if (index < 0 || index >= Candle.Count() || Candle.IsNull(index)) index = -1;
    if (index == HighlightIndex) return false;
    HighlightIndex = index;
    DoRepaint(false);
    return true;
}

// ---- New charts, templates ----

void TChartModel::ReadNewChartDefaults(TKXIniFile& ini) {
    KxGuard(kPrefix + QStringLiteral("ReadNewChartDefaults: "), [&] {
        const QString& c = kChartsSection;
        Interval = qint32(ini.ReadInteger(c, QStringLiteral("Interval"), 5));
        if (!ValidInterval(Interval)) Interval = 5;
        IntervalType = ini.ReadInteger(c, QStringLiteral("IntervalType"), 0) == 1 ? 1 : 0;
        StartDate = Finite(ini.ReadDateTime(c, QStringLiteral("StartDate"), 0), 0);
        HistoryLen = qint32(std::clamp<qint64>(
            ini.ReadInteger(c, QStringLiteral("HistLen") + QString::number(Interval), 5), 0,
            kMaxHistoryLen));
        qint64 zone = 0;
        if (ini.ValueExists(c, QStringLiteral("TimeTypeGMT")))
            zone = ini.ReadInteger(c, QStringLiteral("TimeTypeGMT"), 0);
        else if (ini.ValueExists(c, QStringLiteral("TimeType")))
            zone = TimeTypeToZone(ini.ReadInteger(c, QStringLiteral("TimeType"), 0) != 0);
        TimeTypeGMT = zone >= -14 && zone <= 14 ? qint32(zone) : 0;
        NullBars = ini.ReadInteger(c, QStringLiteral("NullBars"), 0) == 1 ? 1 : 0;
        BarType =
            qint32(std::clamp<qint64>(ini.ReadInteger(c, QStringLiteral("BarType"), 0), 0, 3));
    });
}

void TChartModel::InitNewChart() {
    KxGuard(kPrefix + QStringLiteral("InitNewChart: "), [&] {
        if (Kx().Ini) ReadNewChartDefaults(*Kx().Ini);
        const QString path = ChartDefaultTemplatePath();
        if (QFileInfo(path).isFile()) TemplateLoaded(path);
        NewChartPending = true;
        m_newWindow = true;
    });
}

bool TChartModel::TemplateLoaded(const QString& fileName) {
    bool ok = false;
    KxGuard(kPrefix + QStringLiteral("TemplateLoaded: "), [&] {
        if (!QFileInfo(fileName).isFile())
            throw TKxException(fileName + QStringLiteral(" not found"));
        TKXIniFile ini(fileName);
        const QString a = QStringLiteral("Addons");
        const QString c = QStringLiteral("Chart");
        auto color = [&](const QString& section, const QString& key, TColor def) {
            return TColor(quint32(ini.ReadInteger(section, key, qint64(def))));
        };
        BarType =
            qint32(std::clamp<qint64>(ini.ReadInteger(a, QStringLiteral("BarType"), 0), 0, 3));
        View.ccPlus =
            int(std::clamp<qint64>(ini.ReadInteger(a, QStringLiteral("ccPlus"), 5), 0, kMaxCcPlus));
        View.dblDeltaPx = Finite(ini.ReadFloat(a, QStringLiteral("dblDeltaPx"), -1.0), -1.0);
        UpDownColorsSync = ini.ReadBool(a, QStringLiteral("UpDownColorsSync"), false);
        Look.DaySep = ini.ReadBool(a, QStringLiteral("DaySeparators"), true);
        Look.ShowDaySepLine = ini.ReadBool(a, QStringLiteral("ShowDaySepLine"), true);
        Look.DaySepColor = color(a, QStringLiteral("DaySepColor"), 0);
        Look.ShowCurrentPrice = ini.ReadBool(a, QStringLiteral("ShowCurrentPrice"), true);
        Look.ShowCurrentPriceLine = ini.ReadBool(a, QStringLiteral("ShowCurrentPriceLine"), true);
        Look.CurrentPriceColor = color(a, QStringLiteral("CurrentPriceColor"), 0xC0C0C0);
        View.DeltaUpDown = LoadedDeltaUpDown(ini.ReadFloat(a, QStringLiteral("DeltaUpDown"), 0));
        View.FixedUpDownOffset = ini.ReadBool(a, QStringLiteral("FixedUpDownOffset"), false);
        AlertSound = ini.ReadBool(a, QStringLiteral("AlertSound"), true);
        AlertMessage = ini.ReadBool(a, QStringLiteral("AlertMessage"), true);
        AlertTop = ini.ReadBool(a, QStringLiteral("AlertTop"), true);

        Candle.UpCloseColor = color(c, QStringLiteral("Candle_UpCloseColor"), 0xFF8000);
        Candle.DownCloseColor = color(c, QStringLiteral("Candle_DownCloseColor"), 0x0000FF);
        if (UpDownColorsSync) Candle.DownCloseColor = Candle.UpCloseColor;
        Look.GradientVisible = ini.ReadBool(c, QStringLiteral("Gradient_Visible"), false);
        if (Look.GradientVisible) {
            Look.GradientStart = color(c, QStringLiteral("Gradient_StartColor"), 0xFF0000);
            Look.GradientEnd = color(c, QStringLiteral("Gradient_EndColor"), 0xFFFFFF);
        } else {
            Look.BackColor = color(c, QStringLiteral("Color"), 0xFFFFFF);
        }
        Look.GradientBalance = int(
            std::clamp<qint64>(ini.ReadInteger(c, QStringLiteral("Gradient_Balance"), 50), 0, 100));
        Look.AxisColor = color(c, QStringLiteral("Axis_Color"), 0);
        auto font = [&](const QString& axis, TChartFont& f) {
            f.Name = ini.ReadString(c, axis + QStringLiteral("_LabelsFont_Name"),
                                    QStringLiteral("Arial"));
            f.Size = int(std::clamp<qint64>(
                ini.ReadInteger(c, axis + QStringLiteral("_LabelsFont_Size"), 6), 1, 72));
            f.Color = color(c, axis + QStringLiteral("_LabelsFont_Color"), 0);
        };
        font(QStringLiteral("BottomAxis"), Look.BottomFont);
        font(QStringLiteral("RightAxis"), Look.RightFont);
        Look.BottomGridVisible = ini.ReadBool(c, QStringLiteral("BottomAxis_Grid_Visible"), true);
        Look.BottomGridColor = color(c, QStringLiteral("BottomAxis_Grid_Color"), 0xC0C0C0);
        Look.RightGridVisible = ini.ReadBool(c, QStringLiteral("RightAxis_Grid_Visible"), true);
        Look.RightGridColor = color(c, QStringLiteral("RightAxis_Grid_Color"), 0xC0C0C0);
        m_templateLoaded = true;
        ok = true;
    });
    return ok;
}

// ---- Workspace ----

void TChartModel::SaveBlock(TwsFileOperations& ops, bool active) {
    const QString prefix = kPrefix + QStringLiteral("SaveWS: ");
    KxGuard(prefix, [&] {
        const bool r = true; // in the reserve
        ops.ZapasBeginSave();
        ops.PutParam(&EndDate, wtDateTime, r, QStringLiteral("EndDate"));
        ops.PutInt(Interval, r, QStringLiteral("Interval"));
        ops.PutInt(HistoryLen, r, QStringLiteral("HistoryLen"));
        ops.PutInt(BarType, r, QStringLiteral("BarType"));
        ops.PutInt(SymbolID, r, QStringLiteral("SymbolID"));
        // A double's place holding ccWin and DeltaPx.
        char slot[8];
        qToLittleEndian<qint32>(View.ccWin, slot);
        qToLittleEndian<qint32>(View.DeltaPx, slot + 4);
        ops.PutParam(slot, wtUnsized, r, QStringLiteral("ccWin"), 8);
        ops.PutDouble(View.BottomMax, r, QStringLiteral("BottomMaxOld"));
        ops.PutDouble(View.BottomMin, r, QStringLiteral("BottomMinOld"));
        ops.PutInt(NullBars, r, QStringLiteral("NullBars"));
        ops.PutInt(ZoneToTimeType(TimeTypeGMT) ? 1 : 0, r, QStringLiteral("TimeType"));
        ops.PutInt(View.ccPlus, r, QStringLiteral("ccPlus"));
        ops.PutInt(IntervalType, r, QStringLiteral("IntervalType"));
        ops.PutParam(&StartDate, wtDateTime, r, QStringLiteral("StartDate"));
        const quint8 j = active ? 1 : 0;
        ops.PutParam(&j, wtByte, r, QStringLiteral("j"));
        ops.PutBool(Look.ShowCurrentPrice, r, QStringLiteral("ShowCurrentPrice"));
        ops.PutBool(Look.DaySep, r, QStringLiteral("DaySep"));
        ops.PutBool(Look.ShowCurrentPriceLine, r, QStringLiteral("ShowCurrentPriceLine"));
        ops.PutParam(&Look.CurrentPriceColor, wtColor, r, QStringLiteral("CurrentPriceColor"));
        ops.PutBool(Look.ShowDaySepLine, r, QStringLiteral("ShowDaySepLine"));
        ops.PutParam(&Look.DaySepColor, wtColor, r, QStringLiteral("DaySepColor"));
        ops.PutDouble(View.UpPlus, r, QStringLiteral("UpPlus"));
        ops.PutDouble(View.DownPlus, r, QStringLiteral("DownPlus"));
        ops.PutDouble(View.DeltaUpDown, r, QStringLiteral("DeltaUpDown"));
        ops.PutDouble(View.dDeltaUpDown, r, QStringLiteral("dDeltaUpDown"));
        const TSymbolBasic* symbol = Symbol();
        const QByteArray name =
            TwsFileOperations::SymbolNameBytes(symbol ? symbol->Name : QString());
        ops.PutParam(name.constData(), wtSymbolName, r, QStringLiteral("SymbolName"));
        ops.PutParam(&View.PrevScrollPos, wtPrevScrollPos, r, QStringLiteral("PrevScrollPos"));
        ops.PutParam(&View.PrevCenterDate, wtDateTime, r, QStringLiteral("PrevCenterDate"));
        ops.PutBool(View.FixedUpDownOffset, r, QStringLiteral("FixedUpDownOffset"));
        SaveOrLoadParamsAll(ops, true);
        ops.PutInt(View.DeltaPx, r, QStringLiteral("DeltaPx"));
        ops.PutDouble(View.dblDeltaPx, r, QStringLiteral("dblDeltaPx"));
        ops.PutBool(UpDownColorsSync, r, QStringLiteral("UpDownColorsSync"));
        ops.PutBool(AlertSound, r, QStringLiteral("AlertSound"));
        ops.PutBool(AlertMessage, r, QStringLiteral("AlertMessage"));
        ops.PutBool(AlertTop, r, QStringLiteral("AlertTop"));
        QByteArray sound;
        if (!AlertSoundFileName.isEmpty())
            sound = StringToCp1251(CheckRelativPath_write(AlertSoundFileName, 0));
        qint32 n = qint32(sound.size());
        if (n > 0 && ops.GetZapasRemainder() <= n + 10) {
            ErrorLog(prefix +
                     LongSoundNameText().replace(QStringLiteral("%d"), QString::number(n)));
            n = 0;
        }
        ops.PutInt(n, r, QStringLiteral("iAlertSoundFileName"));
        if (n > 0)
            ops.PutParam(sound.constData(), wtUnsized, r, QStringLiteral("AlertSoundFileName"), n);
        ops.PutInt(TimeTypeGMT, r, QStringLiteral("TimeTypeGMT"));
        ops.ZapasEndSave();

        const QByteArray stream = SaveChartStream(*this);
        ops.PutInt(qint32(stream.size()), false, QStringLiteral("iChart"));
        if (!stream.isEmpty())
            ops.PutParam(stream.constData(), wtUnsized, false, QStringLiteral("Chart"),
                         int(stream.size()));
    });
}

void TChartModel::SaveOrLoadParamsAll(TwsFileOperations& ops, bool save) {
    const QString prefix = kPrefix + QStringLiteral("SaveOrLoadParamsAll: ");
    const int b = wbReserve;
    if (save) {
        const QByteArray path = StringToCp1251(AutoSaveFilePath);
        const QByteArray list = StringToCp1251(AutoSaveSymList);
        const qint32 total = TParamsAll::kSize + qint32(path.size()) + qint32(list.size()) + 12;
        if (ops.GetZapasRemainder() > total + 10) {
            ops.PutInt(TParamsAll::kSize, true, QStringLiteral("iParamsAll"));
            TParamsAll record = ParamsAll;
            record.SetI32(TParamsAll::kFilePathRefAt, 0);
            record.SetI32(TParamsAll::kSymListRefAt, 0);
            ops.PutParam(record.Bytes.data(), wtUnsized, true, QStringLiteral("ParamsAll"),
                         TParamsAll::kSize);
            ops.PutInt(qint32(path.size()), true, QStringLiteral("iFilePath"));
            if (!path.isEmpty())
                ops.PutParam(path.constData(), wtUnsized, true, QStringLiteral("AutoSaveFilePath"),
                             int(path.size()));
            ops.PutInt(qint32(list.size()), true, QStringLiteral("iSymList"));
            if (!list.isEmpty())
                ops.PutParam(list.constData(), wtUnsized, true, QStringLiteral("AutoSaveSymList"),
                             int(list.size()));
        } else {
            ops.PutInt(-total, true, QStringLiteral("itmp"));
            ErrorLog(prefix + TwsFileOperations::LoadErrStr(21, true) +
                     QString::number(total / 1024.0, 'f', 1) +
                     TwsFileOperations::LoadErrStr(22, true));
        }
        return;
    }
    const qint32 size = ops.GetInt(b, QStringLiteral("iParamsAll"));
    if (size <= 0) {
        ErrorLog(prefix + TwsFileOperations::LoadErrStr(25, true) +
                 TwsFileOperations::LoadErrStr(size < 0 ? 23 : 24, true) +
                 TwsFileOperations::LoadErrStr(26, true) +
                 QString::number(std::abs(double(size)) / 1024.0, 'f', 2) +
                 TwsFileOperations::LoadErrStr(27, true));
        return;
    }
    // The record never reads past its 66 bytes; a longer stored record is
    // skipped to its end, which must lie inside the reserve.
    TParamsAll record = TParamsAll::Initial();
    const int take = std::min<qint32>(size, TParamsAll::kSize);
    ops.GetParam(record.Bytes.data(), wtUnsized, b, QStringLiteral("ParamsAll"), take);
    if (size > TParamsAll::kSize) {
        const qint32 extra = size - TParamsAll::kSize;
        if (extra > ops.GetZapasRemainder()) {
            const QString text = TwsFileOperations::LoadErrStr(7, false);
            ErrorLog(ops.WsCaption() + QStringLiteral(": GetParam (ParamsAll : UnsizedParam): ") +
                     text);
            throw EfrmMDILoadWSException(text);
        }
        QByteArray skipped(extra, '\0');
        ops.GetParam(skipped.data(), wtUnsized, b, QStringLiteral("ParamsAll"), extra);
    }
    record.SetI32(TParamsAll::kFilePathRefAt, 0);
    record.SetI32(TParamsAll::kSymListRefAt, 0);
    auto text = [&](const QString& lengthName, const QString& name) {
        const qint32 n = ops.GetIntRange(0, std::max(ops.GetZapasRemainder(), 0), b, lengthName);
        QByteArray bytes(n, '\0');
        if (n > 0) ops.GetParam(bytes.data(), wtUnsized, b, name, n);
        return Cp1251ToString(bytes);
    };
    const QString path = text(QStringLiteral("iFilePath"), QStringLiteral("AutoSaveFilePath"));
    const QString list = text(QStringLiteral("iSymList"), QStringLiteral("AutoSaveSymList"));
    ParamsAll = record;
    AutoSaveFilePath = path;
    AutoSaveSymList = list;
}

void TChartModel::ReadReserve(TwsFileOperations& ops, bool& active) {
    const int b = wbReserve;
    const int v = ops.wsVersion;
    auto dateTime = [&](const QString& name) {
        double d = 0;
        ops.GetParam(&d, wtDateTime, b, name);
        return d;
    };
    auto prefix = kPrefix + QStringLiteral("LoadWS: ");

    EndDate = Finite(dateTime(QStringLiteral("EndDate")), 0);
    const qint32 interval = ops.GetInt(b, QStringLiteral("Interval"));
    if (ValidInterval(interval)) {
        Interval = interval;
    } else {
        ErrorLog(prefix +
                 QStringLiteral("interval %1 is not a bar interval; 5 is used").arg(interval));
        Interval = 5;
    }
    HistoryLen = std::clamp(ops.GetInt(b, QStringLiteral("HistoryLen")), 0, kMaxHistoryLen);
    BarType = ops.GetInt(b, QStringLiteral("BarType"));
    SetSymbolID(ops.GetInt(b, QStringLiteral("SymbolID")));
    char slot[8];
    ops.GetParam(slot, wtUnsized, b, QStringLiteral("ccWin"), 8);
    View.ccWin = std::clamp(qFromLittleEndian<qint32>(slot), 0, kMaxCcWin);
    View.BottomMaxOld = Finite(ops.GetDouble(b, QStringLiteral("BottomMaxOld")), 0);
    View.BottomMinOld = Finite(ops.GetDouble(b, QStringLiteral("BottomMinOld")), 0);
    NullBars = ops.GetInt(b, QStringLiteral("NullBars")) == 1 ? 1 : 0;
    const qint32 timeType = ops.GetInt(b, QStringLiteral("TimeType"));
    View.ccPlus = std::clamp(ops.GetInt(b, QStringLiteral("ccPlus")), 0, kMaxCcPlus);
    IntervalType = ops.GetInt(b, QStringLiteral("IntervalType")) == 1 ? 1 : 0;
    StartDate = Finite(dateTime(QStringLiteral("StartDate")), 0);
    quint8 j = 0;
    ops.GetParam(&j, wtByte, b, QStringLiteral("j"));
    active = j == 1;
    Look.ShowCurrentPrice = ops.GetBool(b, QStringLiteral("ShowCurrentPrice"));
    Look.DaySep = ops.GetBool(b, QStringLiteral("DaySep"));
    Look.ShowCurrentPriceLine = ops.GetBool(b, QStringLiteral("ShowCurrentPriceLine"));
    ops.GetParam(&Look.CurrentPriceColor, wtColor, b, QStringLiteral("CurrentPriceColor"));
    Look.ShowDaySepLine = ops.GetBool(b, QStringLiteral("ShowDaySepLine"));
    ops.GetParam(&Look.DaySepColor, wtColor, b, QStringLiteral("DaySepColor"));
    View.UpPlus = Finite(ops.GetDouble(b, QStringLiteral("UpPlus")), 0);
    View.DownPlus = Finite(ops.GetDouble(b, QStringLiteral("DownPlus")), 0);
    double delta = Finite(ops.GetDouble(b, QStringLiteral("DeltaUpDown")), 0);
    double step = ops.GetDouble(b, QStringLiteral("dDeltaUpDown"));
    if (!std::isfinite(step) || step <= 0) step = 0.01;
    if (v < 6) delta = delta / 20 / step;
    View.DeltaUpDown = LoadedDeltaUpDown(delta);
    View.dDeltaUpDown = 0.01;

    if (v > 3) {
        QByteArray name(33, '\0');
        ops.GetParam(name.data(), wtSymbolName, b, QStringLiteral("SymbolName"));
        // The name decides the symbol; an unknown one takes the first symbol.
        const QString text = TwsFileOperations::SymbolNameText(name);
        const QList<TSymbolBasic*> symbols = ChartSymbols();
        qint32 id = symbols.isEmpty() ? 0 : symbols.first()->ID;
        for (const TSymbolBasic* s : symbols)
            if (s->Name.compare(text, Qt::CaseInsensitive) == 0) {
                id = s->ID;
                break;
            }
        SetSymbolID(id);
    }
    if (v > 4) {
        quint8 position = 0;
        ops.GetParam(&position, wtPrevScrollPos, b, QStringLiteral("PrevScrollPos"));
        dateTime(QStringLiteral("PrevCenterDate"));
    }
    // A loaded chart starts at its newest bars.
    View.PrevScrollPos = spRightEdge;
    View.PrevCenterDate = -1;
    View.FixedUpDownOffset = v >= 6 ? ops.GetBool(b, QStringLiteral("FixedUpDownOffset")) : false;
    if (v > 8) SaveOrLoadParamsAll(ops, false);
    if (v >= 10) {
        View.DeltaPx = std::clamp(ops.GetInt(b, QStringLiteral("DeltaPx")), 0, kMaxDeltaPx);
        View.dblDeltaPx = Finite(ops.GetDouble(b, QStringLiteral("dblDeltaPx")), -1.0);
    } else {
        View.DeltaPx = 1;
        View.dblDeltaPx = 1.0;
    }
    UpDownColorsSync = v >= 11 ? ops.GetBool(b, QStringLiteral("UpDownColorsSync")) : false;
    if (v >= 14) {
        AlertSound = ops.GetBool(b, QStringLiteral("AlertSound"));
        AlertMessage = ops.GetBool(b, QStringLiteral("AlertMessage"));
        AlertTop = ops.GetBool(b, QStringLiteral("AlertTop"));
        const qint32 n = ops.GetIntRange(0, std::max(ops.GetZapasRemainder(), 0), b,
                                         QStringLiteral("iAlertSoundFileName"));
        QByteArray bytes(n, '\0');
        if (n > 0)
            ops.GetParam(bytes.data(), wtUnsized, b, QStringLiteral("AlertSoundFileName"), n);
        const QString stored = Cp1251ToString(bytes);
        AlertSoundFileName = stored.isEmpty() ? QString() : CheckRelativPath_read(stored, {}, 0);
    } else {
        AlertSound = AlertMessage = AlertTop = true;
        AlertSoundFileName.clear();
    }
    if (v > 19)
        TimeTypeGMT = ops.GetIntRange(-14, 14, b, QStringLiteral("TimeTypeGMT"));
    else
        TimeTypeGMT = timeType == 0 ? kZoneLocal : kZoneServer;
}

bool TChartModel::LoadBlock(TwsFileOperations& ops) {
    const QString prefix = kPrefix + QStringLiteral("LoadWS: ");
    bool active = false;
    TFlag loading(Loading);
    m_newWindow = false;
    ops.ZapasBeginLoad();
    QByteArray stream;
    try {
        ReadReserve(ops, active);
        ops.ZapasEndLoad(true);
        // The chart's bytes lie outside any block; no block limit applies.
        ops.FormDataStart = 0;
        ops.FormDataSize = 1073741824;
        const qint32 size = ops.GetIntRange(0, WsChartMaxBytes, wbBlock, QStringLiteral("iChart"));
        if (size > 0) {
            stream.resize(size);
            ops.GetParam(stream.data(), wtUnsized, wbBlock, QStringLiteral("Chart"), size);
        }
    } catch (const EfrmMDILoadWSException& e) {
        ErrorLog(prefix + e.Message());
        ops.ZapasEndLoad(false);
        throw;
    } catch (const std::exception& e) {
        ErrorLog(prefix + ExceptionText(e));
        ops.ZapasEndLoad(false);
        throw EfrmMDILoadWSException(ExceptionText(e));
    }
    LoadChartStream(stream, *this);
    if (UpDownColorsSync) Candle.DownCloseColor = Candle.UpCloseColor;
    DataRefresh(false);
    return active;
}

} // namespace kx
