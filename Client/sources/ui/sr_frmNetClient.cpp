/*
 * Builds the internet client's property window on top of the common service window. It adds a
 * network page (server, proxy, six info lines), a remote-source combo and a real-time symbol
 * checklist on the sources page, and hidden edits that carry settings with no visible control.
 * While the window exists it is the client's NetView, so the client pushes host, port, sources,
 * news start, connection state and info lines through the Show* methods. On show, the host list is
 * filled before the base binding runs, then the proxy, password, sources and symbols are loaded
 * from the client. On apply, visible choices are clamped and copied into the hidden edits, the
 * base class stores the bound settings, then the password and ".rt" section are written and a
 * running client may be restarted.
 */
#include "sr_frmNetClient.h"

#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_Registry.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace kx {

namespace {

// Lower bound Clamp applies in cmdApply to the three timeout edits; their upper bound is only
// int's maximum.
const int kMinTimeout = 10; // seconds, connect and no-data restarts
// Upper bound for the news history edit in cmdApply; its lower bound is 1.
const int kMaxNewsHist = 5; // days

// Adds an edit to the hidden panel under a given object name; several callers drop the returned
// pointer and keep the edit only for its name.
QLineEdit* HiddenEdit(QWidget* parent, QVBoxLayout* layout, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    layout->addWidget(e);
    return e;
}

// Same as HiddenEdit, for a check box; no caller keeps the pointer.
QCheckBox* HiddenCheck(QWidget* parent, QVBoxLayout* layout, const char* name) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    layout->addWidget(c);
    return c;
}

// The edit's number kept within [lo, hi]; text that is no number takes lo.
void Clamp(QLineEdit* e, int lo, int hi) {
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    const int c = ok ? qBound(lo, v, hi) : lo;
    // Text is rewritten only when out of range or not a number, so an in-range value keeps its
    // exact text. Example with 1..5: " 7 " trims to 7 and becomes "5"; "abc" becomes "1"; " 3 " is
    // left as typed.
    if (!ok || c != v) e->setText(QString::number(c));
}

} // namespace

// Both pages are built inside KxGuard, so a failure is logged under ".Create" instead of escaping.
// The window becomes NetView only once its widgets exist, and Retranslate runs last because it
// returns early until tsNet and cbRemoteSource are set.
TfrmNetClient::TfrmNetClient(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    KxGuard(Prefix(".Create "), [&] {
        BuildNetPage();
        BuildDataPage();
        if (TSrNetClient* c = Client()) c->NetView = this;
        Retranslate();
    });
}

// NetView is cleared only while it still points at this window, so a newer window that took the
// slot keeps it. The comparison casts to INetClientView* because that base sits at a different
// address than this under multiple inheritance.
TfrmNetClient::~TfrmNetClient() {
    if (TSrNetClient* c = Client())
        if (c->NetView == static_cast<INetClientView*>(this)) c->NetView = nullptr;
}

// Null when the service is not a TSrNetClient; each caller checks before use.
TSrNetClient* TfrmNetClient::Client() const {
    return qobject_cast<TSrNetClient*>(Service());
}

void TfrmNetClient::BuildNetPage() {
    tsNet = new QWidget(Page);
    tsNet->setObjectName(QStringLiteral("tsNet"));
    auto* v = new QVBoxLayout(tsNet);

    gbServer = new QGroupBox(tsNet);
    gbServer->setObjectName(QStringLiteral("gbServer"));
    {
        auto* f = new QFormLayout(gbServer);
        cbHost = new QComboBox(gbServer);
        cbHost->setObjectName(QStringLiteral("cbHost"));
        // Editable with NoInsert: a typed host stays in the edit text and is not added to the
        // list, which only FillHosts fills from HostList.
        cbHost->setEditable(true);
        cbHost->setInsertPolicy(QComboBox::NoInsert);
        auto* hostRow = new QHBoxLayout;
        hostRow->addWidget(cbHost, 1);
        lbConnected = new QLabel(gbServer);
        lbConnected->setObjectName(QStringLiteral("lbConnected"));
        // Narrow fixed slot for the connection dot that ShowConnected draws.
        lbConnected->setFixedWidth(14);
        hostRow->addWidget(lbConnected);
        auto* lbHost = new QLabel(gbServer);
        lbHost->setObjectName(QStringLiteral("lbHost"));
        f->addRow(lbHost, hostRow);
        edPort = new QLineEdit(gbServer);
        edPort->setObjectName(QStringLiteral("edPort"));
        edPort->setMaximumWidth(70);
        auto* lbPort = new QLabel(gbServer);
        lbPort->setObjectName(QStringLiteral("lbPort"));
        f->addRow(lbPort, edPort);
        chAutoScan = new QCheckBox(gbServer);
        chAutoScan->setObjectName(QStringLiteral("chAutoScan"));
        f->addRow(chAutoScan);
        // Reported by the server at login, not chosen here.
        chRealClient = new QCheckBox(gbServer);
        chRealClient->setObjectName(QStringLiteral("chRealClient"));
        chRealClient->setEnabled(false);
        f->addRow(chRealClient);
    }
    v->addWidget(gbServer);

    gbProxy = new QGroupBox(tsNet);
    gbProxy->setObjectName(QStringLiteral("gbProxy"));
    {
        auto* f = new QFormLayout(gbProxy);
        cbProxyType = new QComboBox(gbProxy);
        cbProxyType->setObjectName(QStringLiteral("cbProxyType"));
        // Index 0 is the "none" entry, named by Retranslate; indexes 1 and 2 are the proxy kinds.
        // The index itself is what m_edProxy stores.
        cbProxyType->addItems({QString(), QStringLiteral("Socks 4"), QStringLiteral("Socks 5")});
        auto add = [&](const char* labelName, QWidget* w) {
            auto* l = new QLabel(gbProxy);
            l->setObjectName(QString::fromLatin1(labelName));
            f->addRow(l, w);
        };
        add("lbProxyType", cbProxyType);
        edProxyHost = new QLineEdit(gbProxy);
        edProxyHost->setObjectName(QStringLiteral("edProxyHost"));
        add("lbProxyHost", edProxyHost);
        edProxyPort = new QLineEdit(gbProxy);
        edProxyPort->setObjectName(QStringLiteral("edProxyPort"));
        edProxyPort->setMaximumWidth(70);
        add("lbProxyPort", edProxyPort);
        edProxyUser = new QLineEdit(gbProxy);
        edProxyUser->setObjectName(QStringLiteral("edProxyUser"));
        add("lbProxyUser", edProxyUser);
        // Not a bound setting: the password lives in the secrets store.
        edProxyPassword = new QLineEdit(gbProxy);
        edProxyPassword->setObjectName(QStringLiteral("edProxyPassword"));
        edProxyPassword->setEchoMode(QLineEdit::Password);
        add("lbProxyPassword", edProxyPassword);
        // Each change of proxy kind enables or disables the four proxy edits; the guard logs any
        // failure under ".ProxyChange".
        connect(cbProxyType, &QComboBox::currentIndexChanged, this,
                [this] { KxGuard(Prefix(".ProxyChange "), [&] { ProxyTypeChanged(); }); });
    }
    v->addWidget(gbProxy);

    gbInfo = new QGroupBox(tsNet);
    gbInfo->setObjectName(QStringLiteral("gbInfo"));
    {
        auto* iv = new QVBoxLayout(gbInfo);
        iv->setSpacing(1);
        for (int i = 0; i < 6; ++i) {
            auto* l = new QLabel(gbInfo);
            l->setObjectName(QStringLiteral("lbInfo") + QString::number(i));
            iv->addWidget(l);
            InfoLines << l;
        }
    }
    v->addWidget(gbInfo);

    // Client settings without a visible control; the binding needs them.
    m_hidden = new QWidget(tsNet);
    m_hidden->setObjectName(QStringLiteral("pnNetHidden"));
    {
        auto* hv = new QVBoxLayout(m_hidden);
        // Only the five edits that cmdApply writes keep a pointer; the other edits and check boxes
        // exist just for their object names.
        m_edProxy = HiddenEdit(m_hidden, hv, "edProxy");
        m_edServiceW = HiddenEdit(m_hidden, hv, "edServiceW");
        m_edServiceWName = HiddenEdit(m_hidden, hv, "edServiceWName");
        m_edIp1 = HiddenEdit(m_hidden, hv, "edip1");
        m_edIp2 = HiddenEdit(m_hidden, hv, "edip2");
        HiddenEdit(m_hidden, hv, "edQTime");
        HiddenEdit(m_hidden, hv, "edQTimeErr");
        HiddenCheck(m_hidden, hv, "chHostTime");
        HiddenCheck(m_hidden, hv, "chCompress");
        HiddenCheck(m_hidden, hv, "chStreamOverride");
        HiddenCheck(m_hidden, hv, "chQTimeControl");
        HiddenCheck(m_hidden, hv, "chQTimeIgnor");
    }
    // Hidden, yet still in the page's widget tree, so the values live on without being shown.
    m_hidden->hide();
    v->addWidget(m_hidden);
    v->addStretch(1);
    AddPage(tsNet, QStringLiteral("Сеть"));
}

void TfrmNetClient::BuildDataPage() {
    // The source page holds the remote source and the real-time symbols; the
    // client takes no data from other services, so the service list goes.
    lbSources->hide();
    lstSources->hide();
    auto* layout = qobject_cast<QVBoxLayout*>(tsSources->layout());
    // When the sources page has no vertical layout, cbRemoteSource and lstRealTime stay null, and
    // Retranslate then stops after the base call.
    if (!layout) return;
    auto* lbRemote = new QLabel(tsSources);
    lbRemote->setObjectName(QStringLiteral("lbRemoteSource"));
    cbRemoteSource = new QComboBox(tsSources);
    cbRemoteSource->setObjectName(QStringLiteral("cbRemoteSource"));
    auto* lbRt = new QLabel(tsSources);
    lbRt->setObjectName(QStringLiteral("lbRealTime"));
    lstRealTime = new QListWidget(tsSources);
    lstRealTime->setObjectName(QStringLiteral("lstRealTime"));
    // Inserted at positions 0 to 3 above what the base page already holds; the list gets stretch 1
    // so it takes the spare height.
    layout->insertWidget(0, lbRemote);
    layout->insertWidget(1, cbRemoteSource);
    layout->insertWidget(2, lbRt);
    layout->insertWidget(3, lstRealTime, 1);
}

void TfrmNetClient::Retranslate() {
    TfrmObject::Retranslate();
    // Returns until both pages are built; the constructor calls this again after building them.
    if (!tsNet || !cbRemoteSource) return;
    auto setText = [this](const char* name, const QString& text) {
        if (auto* l = findChild<QLabel*>(QString::fromLatin1(name))) l->setText(text);
    };
    gbServer->setTitle(T(QStringLiteral("Сервер")));
    setText("lbHost", T(QStringLiteral("Сервер:")));
    setText("lbPort", T(QStringLiteral("Порт:")));
    chAutoScan->setText(T(QStringLiteral("Автоматический перебор IP адресов")));
    chRealClient->setText(T(QStringLiteral("Реальный клиент компании")));
    // The proxy box title is the same in every language and does not go through T.
    gbProxy->setTitle(QStringLiteral("Proxy"));
    setText("lbProxyType", T(QStringLiteral("Тип:")));
    setText("lbProxyHost", T(QStringLiteral("Сервер:")));
    setText("lbProxyPort", T(QStringLiteral("Порт:")));
    setText("lbProxyUser", T(QStringLiteral("Пользователь:")));
    setText("lbProxyPassword", T(QStringLiteral("Пароль:")));
    cbProxyType->setItemText(0, T(QStringLiteral("Нет")));
    gbInfo->setTitle(T(QStringLiteral("Инфо")));
    setText("lbRemoteSource", T(QStringLiteral("Запрашивать данные источника на сервере:")));
    setText("lbRealTime", T(QStringLiteral("Символы в режиме реального времени:")));
    // The first entry is relabelled only when its data is 0, the "all sources" entry that
    // ShowSources adds.
    if (cbRemoteSource->count() > 0 && cbRemoteSource->itemData(0).toInt() == 0)
        cbRemoteSource->setItemText(0, T(QStringLiteral("Все источники")));
    // Redraws the dot's tooltip in the new language from the last state shown.
    ShowConnected(m_connectedShown);
    ShowInfo();
}

// ---- Showing ----

void TfrmNetClient::showEvent(QShowEvent* e) {
    // The host list goes in first: the binding then sets the edit text.
    KxGuard(Prefix(".Show "), [&] { FillHosts(); });
    // The base showEvent sits between the two guarded blocks: hosts before it, and after it
    // everything that reads values the binding has just set, such as m_edProxy.
    TfrmObject::showEvent(e);
    KxGuard(Prefix(".Show "), [&] {
        TSrNetClient* c = Client();
        if (!c) return;
        {
            // Blocks the combo's signal while setting the index; ProxyTypeChanged is then called
            // once, directly.
            const QSignalBlocker block(cbProxyType);
            const int proxy = m_edProxy->text().toInt();
            // Any stored value outside 0..2, or text that is no number (which toInt reads as 0),
            // selects "none".
            cbProxyType->setCurrentIndex(proxy >= 0 && proxy <= 2 ? proxy : 0);
        }
        ProxyTypeChanged();
        edProxyPassword->setText(c->ProxyPass());
        // Cleared modified flag: cmdApply stores the password only if the user edits it after this
        // point.
        edProxyPassword->setModified(false);
        // The news page lives on the data page, shown although no service feeds this one.
        Page->setTabVisible(Page->indexOf(tsData), true);
        ShowSources(c->Sources, c->ServiceW);
        FillRealTime();
        // Baseline taken after the binding has set the date, so cmdApply can tell a user's change
        // from the stored value.
        m_shownNewsDT = dtNewsDT->dateTime();
        ShowConnected(c->Connected);
        ShowInfo();
    });
}

void TfrmNetClient::FillHosts() {
    TSrNetClient* c = Client();
    if (!c) return;
    const QSignalBlocker block(cbHost);
    // Signals are blocked while the list is rebuilt; setEditText then puts back the client's host,
    // which filling the list could have replaced with the first entry.
    cbHost->clear();
    cbHost->addItems(c->HostList);
    cbHost->setEditText(c->Host);
}

void TfrmNetClient::FillRealTime() {
    TSrNetClient* c = Client();
    const QSignalBlocker block(lstRealTime);
    // Cleared before the null checks, so with no client or portfolio the list ends up empty rather
    // than stale.
    lstRealTime->clear();
    TKxPortfolio* p = Kx().Portfolio;
    if (!c || !p) return;
    for (const TSymbolBasic* sym : p->SymbolList()) {
        if (!sym || sym->Deleted) continue;
        auto* item = new QListWidgetItem(sym->Name, lstRealTime);
        // The symbol ID is kept in UserRole; SaveRealTime reads it back from there.
        item->setData(Qt::UserRole, sym->ID);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c->RealTime(sym->ID) ? Qt::Checked : Qt::Unchecked);
    }
}

void TfrmNetClient::ProxyTypeChanged() {
    // Only kinds 1 and 2 enable the fields; "none" (0) and no selection (-1) disable them.
    const bool on = cbProxyType->currentIndex() > 0;
    for (QWidget* w : {static_cast<QWidget*>(edProxyHost), static_cast<QWidget*>(edProxyPort),
                       static_cast<QWidget*>(edProxyUser), static_cast<QWidget*>(edProxyPassword)})
        w->setEnabled(on);
}

void TfrmNetClient::ShowInfo() {
    TSrNetClient* c = Client();
    // Does nothing unless all six labels exist. Each line is a translated caption, ": ", and the
    // client's counter; byte counts pass through KbText with " Kb" appended.
    if (!c || InfoLines.size() < 6) return;
    SetInfoLine(1, T(QStringLiteral("Получено котировок")) + QStringLiteral(": ") +
                       QString::number(c->QuotesReceived));
    SetInfoLine(2, T(QStringLiteral("Получено новостей")) + QStringLiteral(": ") +
                       QString::number(c->NewsReceived));
    SetInfoLine(4, T(QStringLiteral("Отправлено")) + QStringLiteral(": ") +
                       TSrNetClient::KbText(static_cast<quint32>(c->BytesSent)) +
                       QStringLiteral(" Kb"));
    SetInfoLine(5, T(QStringLiteral("Получено")) + QStringLiteral(": ") +
                       TSrNetClient::KbText(static_cast<quint32>(c->BytesReceived)) +
                       QStringLiteral(" Kb"));
}

// ---- INetClientView ----

void TfrmNetClient::ShowHost(const QString& host) {
    // Each Show* checks its widget, so a call from the client before or without that widget does
    // nothing.
    if (cbHost) cbHost->setEditText(host);
}

void TfrmNetClient::ShowPort(const QString& port, bool realClient) {
    if (edPort) edPort->setText(port);
    if (chRealClient) chRealClient->setChecked(realClient);
}

void TfrmNetClient::ShowSources(const QList<QPair<QString, qint32>>& sources, qint32 selectedId) {
    if (!cbRemoteSource) return;
    const QSignalBlocker block(cbRemoteSource);
    cbRemoteSource->clear();
    for (const auto& [name, id] : sources) {
        // ID 0 always shows the translated "all sources" text, whatever name came with it.
        if (id == 0)
            cbRemoteSource->addItem(T(QStringLiteral("Все источники")), 0);
        else
            cbRemoteSource->addItem(name, id);
    }
    // Example: selectedId 7 absent from the list gets appended under the client's ServiceWName (or
    // "7" with no client) and selected. An absent 0 gets nothing appended, and index -1 leaves the
    // combo empty.
    int at = cbRemoteSource->findData(selectedId);
    // The server has not listed its sources yet: keep the chosen one.
    if (at < 0 && selectedId > 0) {
        TSrNetClient* c = Client();
        cbRemoteSource->addItem(c ? c->ServiceWName : QString::number(selectedId), selectedId);
        at = cbRemoteSource->count() - 1;
    }
    cbRemoteSource->setCurrentIndex(at);
}

void TfrmNetClient::ShowNewsDT(double localTime) {
    if (!dtNewsDT) return;
    dtNewsDT->setDateTime(ToQDateTime(localTime));
    // The baseline moves too, so a date pushed by the client is not taken for a user change on
    // apply.
    m_shownNewsDT = dtNewsDT->dateTime();
}

void TfrmNetClient::ShowConnected(bool connected) {
    // The state is stored before the widget check, so Retranslate can redraw it later even if the
    // label did not exist yet.
    m_connectedShown = connected;
    if (!lbConnected) return;
    // One filled-circle glyph, green when connected and grey otherwise; the tooltip says the same
    // in words.
    lbConnected->setText(QStringLiteral("\u25CF"));
    lbConnected->setStyleSheet(connected ? QStringLiteral("color: #20a020")
                                         : QStringLiteral("color: #a0a0a0"));
    lbConnected->setToolTip(connected ? T(QStringLiteral("Связь установлена"))
                                      : T(QStringLiteral("Нет связи")));
}

void TfrmNetClient::SetInfoLine(int n, const QString& text) {
    // Out-of-range line numbers are ignored; InfoLine returns an empty string for them.
    if (n >= 0 && n < InfoLines.size()) InfoLines[n]->setText(text);
}

QString TfrmNetClient::InfoLine(int n) const {
    return n >= 0 && n < InfoLines.size() ? InfoLines[n]->text() : QString();
}

// ---- Apply ----

bool TfrmNetClient::SaveRealTime() {
    TSrNetClient* c = Client();
    TKXIniFile* ini = Kx().Ini.get();
    // Nothing is written and false is returned when there is no client or settings file.
    if (!c || !ini) return false;
    bool changed = false;
    QList<qint32> unchecked;
    for (int i = 0; i < lstRealTime->count(); ++i) {
        const QListWidgetItem* item = lstRealTime->item(i);
        const qint32 id = item->data(Qt::UserRole).toInt();
        const bool on = item->checkState() == Qt::Checked;
        // Each item's check is compared with the client's current RealTime before the section is
        // rewritten.
        if (on != c->RealTime(id)) changed = true;
        if (!on) unchecked << id;
    }
    // The section is erased and then holds only unchecked IDs as false. Example: if the client has
    // every symbol on and the user unchecks ID 12, the section ends as "12=false" and the method
    // returns true.
    ini->EraseSection(c->RtSection());
    for (qint32 id : std::as_const(unchecked))
        ini->WriteBool(c->RtSection(), QString::number(id), false);
    return changed;
}

void TfrmNetClient::cmdApply() {
    TSrNetClient* c = Client();
    if (!c) {
        // Without a net client only the common settings are applied.
        TfrmObject::cmdApply();
        return;
    }
    // Old values are taken before the base apply overwrites them; the second block compares
    // against them to decide on a restart.
    const qint32 oldServiceW = c->ServiceW;
    const bool oldNeedNews = c->NeedNews;
    const qint32 oldNewsHist = c->NewsHist;
    const QString oldHost = c->Host;
    KxGuard(Prefix(".cmdApply "), [&] {
        // Example: a history of "0" becomes "1", "9" becomes "5"; a timeout of "3" becomes "10".
        Clamp(edNewsHist, 1, kMaxNewsHist);
        for (QLineEdit* e : {edcntCTime, edcntDelta1, edcntDelta2})
            Clamp(e, kMinTimeout, std::numeric_limits<int>::max());
        // qMax turns "no selection" (-1) into 0, the "none" kind.
        m_edProxy->setText(QString::number(qMax(0, cbProxyType->currentIndex())));
        const int at = cbRemoteSource->currentIndex();
        // No selection stores 0, the "all sources" ID.
        const qint32 id = at < 0 ? 0 : cbRemoteSource->itemData(at).toInt();
        m_edServiceW->setText(QString::number(id));
        // The name stays in Russian in the file, whatever the language shown.
        m_edServiceWName->setText(id == 0 ? QStringLiteral("Все источники")
                                          : cbRemoteSource->itemText(at));
        // Learned by the client meanwhile: keep its values, not the window's.
        m_edIp1->setText(c->ip1);
        m_edIp2->setText(c->ip2);
    });
    // Runs between the two guarded blocks: the first prepares the hidden edits this call stores,
    // and the second acts on the values it has stored.
    TfrmObject::cmdApply();
    KxGuard(Prefix(".cmdApply "), [&] {
        if (edProxyPassword->isModified()) {
            c->SetProxyPass(edProxyPassword->text());
            edProxyPassword->setModified(false);
        }
        const bool rtChanged = SaveRealTime();
        TKXIniFile* ini = Kx().Ini.get();
        // ClientCount is reset to 0 on every apply.
        if (ini) ini->WriteInteger(c->Section, QStringLiteral("ClientCount"), 0);
        // The host list is rebuilt only when the host itself changed; per the header, the new host
        // applies at the next start.
        if (c->Host != oldHost) c->BuildHostList();
        const bool newsChanged = c->NeedNews != oldNeedNews || c->NewsHist != oldNewsHist ||
                                 dtNewsDT->dateTime() != m_shownNewsDT;
        // The new date becomes the baseline, so a second apply with no edits sees no news change.
        m_shownNewsDT = dtNewsDT->dateTime();
        // A switch to 0 ("all sources") does not on its own trigger a restart.
        const bool sourceChanged = c->ServiceW != oldServiceW && c->ServiceW > 0;
        if (c->IsRunning() && (rtChanged || newsChanged || sourceChanged)) {
            // Not from inside the click: Stop lets events run while it waits.
            QPointer<TSrNetClient> client(c);
            // Bound to c as context and guarded by QPointer, so the queued call is dropped if the
            // client is gone, and skipped if it stopped meanwhile.
            QTimer::singleShot(0, c, [client] {
                if (!client || !client->IsRunning()) return;
                client->Stop();
                client->Start(TStartSource::FromService(client));
            });
        }
    });
}

// ---- FX ----

TfrmNetClientFX::TfrmNetClientFX(TService* service, QWidget* parent)
    : TfrmNetClient(service, parent) {
    // Checked for null because construction runs under a guard that can leave widgets unbuilt.
    if (edPort) edPort->setReadOnly(true);
}

// ---- Registration ----

void RegisterNetClientWindows() {
    // Windows are registered by service class name; the second name's spelling must match what the
    // FX service reports.
    RegisterServiceWindow(QStringLiteral("TSrNetClient"),
                          [](TService* s) -> TfrmObject* { return new TfrmNetClient(s); });
    RegisterServiceWindow(QStringLiteral("TsrNetClientFX"),
                          [](TService* s) -> TfrmObject* { return new TfrmNetClientFX(s); });
}

// Opens the registered net client's properties on the "tsNews" page; false when there is no
// service registry or no net client.
bool ShowNetClientNews() {
    TKxServices* reg = Kx().Services;
    TService* net = reg ? reg->NetClient : nullptr;
    if (!net) return false;
    ShowServiceProperties(net, QStringLiteral("tsNews"));
    return true;
}

} // namespace kx
