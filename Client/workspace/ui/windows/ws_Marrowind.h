// TfrmMarrowind: the web page window of a workspace (kind 4). It keeps a
// page address, its caption and the page settings of its workspace record,
// and opens the address in the system's browser.
//
// Promises:
//  - The block is read and written field by field in the file's order;
//    every string is bounded by its limit on reading, and cut to it on
//    writing so that what is written can always be read back.
//  - A proxy password is never written (the field stays, empty); one read
//    from an older file is wiped at once and never logged.
//  - Only http and https addresses are handed to the browser.
#pragma once

#include "ws_FileOperations.h"
#include "ws_MDI.h"

#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kx {

// The page address the window starts with.
QString MarrowindDefaultAddress();

// The fields of a web page window's block, with the window's defaults.
struct TMarrowindData {
    QString Caption = QStringLiteral("Marrowind");
    QString Address = MarrowindDefaultAddress();
    QString Encoding; // empty: the default encoding
    qint32 FontSize = 2;
    bool StatusBar = true;
    bool ToolBar = true;
    bool AddressBar = true; // written as true
    bool ScrollNo = false;
    bool DownloadImages = true;
    bool DownloadBGSounds = true;
    bool DownloadVideos = true;
    bool ShowMessageBoxes = true; // written as true
    bool ShowScriptError = false;
    bool UseProxy = false;
    QString ProxyAddress;
    qint32 ProxyPort = 0;
    QString ProxyUserName;

    static constexpr int kTextLimit = 2048;
    static constexpr int kShortLimit = 50;

    // BeginSave ... EndSave. The proxy password is written as "".
    void SaveBlock(TwsFileOperations& ops) const;
    // BeginLoad ... EndLoad(true); false when the block was refused
    // (defaults kept). Proxy fields only from version 13 on (ops.wsVersion).
    // Raises EfrmMDILoadWSException after EndLoad(false).
    bool LoadBlock(TwsFileOperations& ops);
};

// The address as a URL to open: user input completed ("galvorin.example"
// gets "https://"), empty when it is not an http or https address.
QUrl MarrowindUrl(const QString& address);

class TfrmMarrowind : public TfrmMDI {
    Q_OBJECT
public:
    explicit TfrmMarrowind(QWidget* parent = nullptr);
    ~TfrmMarrowind() override;

    // Hands a URL to the system browser; tests replace it.
    static std::function<bool(const QUrl&)> OpenUrl;

    const TMarrowindData& Data() const { return m_data; }
    void SetData(const TMarrowindData& data);
    // A new address (and the caption when given), shown at once.
    void SetAddress(const QString& address, const QString& caption = QString());
    // Opens the address in the browser; false (status text, log) when the
    // address is not one to open or the browser could not be started.
    bool OpenInBrowser();

    void SaveWS() override;
    void LoadWS() override;
    void Retranslate();

    QLineEdit* AddressEdit() const { return m_address; }
    QPushButton* OpenButton() const { return m_open; }
    QLabel* StatusLabel() const { return m_status; }

private:
    void ShowData();

    TMarrowindData m_data;
    QLineEdit* m_address = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace kx
