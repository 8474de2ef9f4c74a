// TfrmNetClient / TfrmNetClientFX: the internet client's property window,
// the common service window plus a page "Сеть" (server, proxy, counters),
// the remote source and the real-time symbols on the data page, and the
// news page. While open, the window is the client's INetClientView.
//
// Promises:
//  - The proxy password is shown only as dots and goes to the secrets
//    store on apply (only when the user typed it); it is never written to
//    the settings file nor logged.
//  - Apply keeps the news history within 1..5 days and the connect and
//    no-data timeouts at 10 seconds or more, rewrites the ".rt" section
//    with only the unchecked symbols (as false), and restarts a running
//    client (through a queued call) when the real-time list, the news
//    request or the remote source (to an ID above 0) changed. A new host
//    takes effect at the next start.
//  - Values the client learns while the window is open (ip1, ip2, host,
//    port) are not overwritten with what the window showed earlier.
#pragma once

#include "sr_NetClient.h"
#include "sr_frmObject.h"

#include <QDateTime>
#include <QList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace kx {

class TfrmNetClient : public TfrmObject, public INetClientView {
    Q_OBJECT
public:
    explicit TfrmNetClient(TService* service, QWidget* parent = nullptr);
    ~TfrmNetClient() override;

    void cmdApply() override;

    // ---- INetClientView ----
    void ShowHost(const QString& host) override;
    void ShowPort(const QString& port, bool realClient) override;
    void ShowSources(const QList<QPair<QString, qint32>>& sources, qint32 selectedId) override;
    void ShowNewsDT(double localTime) override;
    void ShowConnected(bool connected) override;
    void SetInfoLine(int n, const QString& text) override;

    QString InfoLine(int n) const;
    bool ConnectedShown() const { return m_connectedShown; }

    // ---- Widgets (tests reach them) ----
    QWidget* tsNet = nullptr;
    QGroupBox* gbServer = nullptr;
    QComboBox* cbHost = nullptr;
    QLineEdit* edPort = nullptr;
    QCheckBox* chAutoScan = nullptr;
    QCheckBox* chRealClient = nullptr;
    QLabel* lbConnected = nullptr;
    QGroupBox* gbProxy = nullptr;
    QComboBox* cbProxyType = nullptr;
    QLineEdit* edProxyHost = nullptr;
    QLineEdit* edProxyPort = nullptr;
    QLineEdit* edProxyUser = nullptr;
    QLineEdit* edProxyPassword = nullptr;
    QGroupBox* gbInfo = nullptr;
    QList<QLabel*> InfoLines; // 0..5
    QComboBox* cbRemoteSource = nullptr;
    QListWidget* lstRealTime = nullptr;

protected:
    void Retranslate() override;
    void showEvent(QShowEvent* e) override;

private:
    TSrNetClient* Client() const;
    void BuildNetPage();
    void BuildDataPage();
    void FillHosts();
    void FillRealTime();
    void ShowInfo();
    void ProxyTypeChanged();
    // Rewrites ".rt"; true when the requested symbols changed.
    bool SaveRealTime();

    // Settings that work from the settings file alone (bound, hidden).
    QWidget* m_hidden = nullptr;
    QLineEdit* m_edProxy = nullptr;
    QLineEdit* m_edServiceW = nullptr;
    QLineEdit* m_edServiceWName = nullptr;
    QLineEdit* m_edIp1 = nullptr;
    QLineEdit* m_edIp2 = nullptr;
    QDateTime m_shownNewsDT; // the news start as shown, to tell the user's change
    bool m_connectedShown = false;
};

// The form of the class the program registers: the port follows the
// client kind the server reports, so it is read-only here.
class TfrmNetClientFX : public TfrmNetClient {
    Q_OBJECT
public:
    explicit TfrmNetClientFX(TService* service, QWidget* parent = nullptr);
};

// Registers both windows (called from RegisterSourceWindows).
void RegisterNetClientWindows();

// Opens the program's internet client on its news page; false when the
// program has none.
bool ShowNetClientNews();

} // namespace kx
