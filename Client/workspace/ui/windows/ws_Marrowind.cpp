/*
 * Keeps the web page window of a workspace. TMarrowindData holds the record's fields and writes or
 * reads them in one fixed order, with the window itself passed as the file operations.
 * TfrmMarrowind shows the caption, address and status bar, and hands the address to the system
 * browser. The data lives in m_data and ShowData pushes it to the widgets. The edit's text is
 * copied back into m_data when editing ends, before opening and before saving. SaveWS and LoadWS
 * run the base class first, so this block always follows the base record.
 */
#include "ws_Marrowind.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_Utils.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kx {

namespace {

// Overwrites a buffer so that a secret read from a file does not linger.
void Wipe(char* data, int size) {
    // Writing through a volatile pointer keeps the compiler from dropping these stores as dead,
    // since the buffer is never read afterwards.
    volatile char* p = data;
    for (int i = 0; i < size; ++i)
        p[i] = 0;
}

} // namespace

QString MarrowindDefaultAddress() {
    return QStringLiteral("https://galvorin.example/marrowind/login");
}

// ---- The block ----

void TMarrowindData::SaveBlock(TwsFileOperations& ops) const {
    ops.BeginSave();
    // Each string is cut to the limit LoadBlock reads it with, so whatever is written can be read
    // back. The order of these calls is the file layout and must match LoadBlock field by field.
    ops.PutParamStr(Caption.left(kTextLimit), QStringLiteral("Self.Caption"));
    ops.PutParamStr(Address.left(kTextLimit), QStringLiteral("IEAddress.Text"));
    ops.PutParamStr(Encoding.left(kShortLimit), QStringLiteral("WBEncoding"));
    ops.PutInt(FontSize, false, QStringLiteral("WBFontSize"));
    ops.PutBool(StatusBar, false, QStringLiteral("StatusBar.Visible"));
    ops.PutBool(ToolBar, false, QStringLiteral("tbIE.Visible"));
    // Written as true whatever AddressBar holds; ShowMessageBoxes below is written the same way.
    ops.PutBool(true, false, QStringLiteral("cbrAddressBar.Visible"));
    ops.PutBool(ScrollNo, false, QStringLiteral("SCROLL_NO"));
    ops.PutBool(DownloadImages, false, QStringLiteral("DownloadImages"));
    ops.PutBool(DownloadBGSounds, false, QStringLiteral("DownloadBGSounds"));
    ops.PutBool(DownloadVideos, false, QStringLiteral("DownloadVideos"));
    ops.PutBool(true, false, QStringLiteral("ShowMessageBoxes"));
    ops.PutBool(ShowScriptError, false, QStringLiteral("ShowScriptError"));
    ops.PutBool(UseProxy, false, QStringLiteral("UseProxy"));
    ops.PutParamStr(ProxyAddress.left(kTextLimit), QStringLiteral("ProxyAddress"));
    ops.PutInt(ProxyPort, false, QStringLiteral("ProxyPort"));
    ops.PutParamStr(ProxyUserName.left(kShortLimit), QStringLiteral("ProxyUserName"));
    // The password's place stays in the layout, never its text.
    ops.PutParamStr(QString(), QStringLiteral("ProxyPassword"));
    ops.EndSave();
}

bool TMarrowindData::LoadBlock(TwsFileOperations& ops) {
    if (!ops.BeginLoad()) return false;
    try {
        const int b = wbBlock;
        const TMarrowindData def;
        // Fields are read into the local d and copied to *this only after EndLoad(true), so a
        // failure part way leaves this object as it was.
        TMarrowindData d;
        ops.GetParamStr(d.Caption, 0, def.Caption, QStringLiteral("Self.Caption"), kTextLimit);
        ops.GetParamStr(d.Address, 0, def.Address, QStringLiteral("IEAddress.Text"), kTextLimit);
        ops.GetParamStr(d.Encoding, 0, def.Encoding, QStringLiteral("WBEncoding"), kShortLimit);
        d.FontSize = ops.GetInt(b, QStringLiteral("WBFontSize"));
        d.StatusBar = ops.GetBool(b, QStringLiteral("StatusBar.Visible"));
        d.ToolBar = ops.GetBool(b, QStringLiteral("tbIE.Visible"));
        d.AddressBar = ops.GetBool(b, QStringLiteral("cbrAddressBar.Visible"));
        d.ScrollNo = ops.GetBool(b, QStringLiteral("SCROLL_NO"));
        d.DownloadImages = ops.GetBool(b, QStringLiteral("DownloadImages"));
        d.DownloadBGSounds = ops.GetBool(b, QStringLiteral("DownloadBGSounds"));
        d.DownloadVideos = ops.GetBool(b, QStringLiteral("DownloadVideos"));
        d.ShowMessageBoxes = ops.GetBool(b, QStringLiteral("ShowMessageBoxes"));
        d.ShowScriptError = ops.GetBool(b, QStringLiteral("ShowScriptError"));
        // Files before version 13 end here, and the proxy fields keep their defaults: proxy off,
        // empty address, port 0.
        if (ops.wsVersion >= 13) {
            d.UseProxy = ops.GetBool(b, QStringLiteral("UseProxy"));
            ops.GetParamStr(d.ProxyAddress, 0, def.ProxyAddress, QStringLiteral("ProxyAddress"),
                            kTextLimit);
            d.ProxyPort = ops.GetInt(b, QStringLiteral("ProxyPort"));
            ops.GetParamStr(d.ProxyUserName, 0, def.ProxyUserName, QStringLiteral("ProxyUserName"),
                            kShortLimit);
            // An older program stored the password as plain text: step over
            // it through a buffer that is wiped at once; it is not kept.
            qint32 length = 0;
            // The length is read with kShortLimit as its bound, which is the size of the buffer
            // the text goes into below. When the length is 0, nothing more is read.
            ops.GetParam(&length, 0, kShortLimit, wtLongint, b,
                         QStringLiteral("ProxyPassword (length)"), 0, true);
            if (length > 0) {
                char secret[kShortLimit];
                try {
                    ops.GetParam(secret, wtUnsized, b, QStringLiteral("ProxyPassword (text)"),
                                 length);
                } catch (...) {
                    Wipe(secret, kShortLimit);
                    throw;
                }
                Wipe(secret, kShortLimit);
            }
        }
        ops.EndLoad(true);
        *this = d;
        return true;
    } catch (const EfrmMDILoadWSException&) {
        ops.EndLoad(false);
        throw;
    } catch (const std::exception& e) {
        ops.EndLoad(false);
        throw EfrmMDILoadWSException(ExceptionText(e));
    }
}

QUrl MarrowindUrl(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty()) return QUrl();
    const QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid()) return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return QUrl();
    if (url.host().isEmpty()) return QUrl();
    return url;
}

// ---- The window ----

std::function<bool(const QUrl&)> TfrmMarrowind::OpenUrl = [](const QUrl& url) {
    // The default goes to QDesktopServices. A test can swap in its own function, and OpenInBrowser
    // counts an empty function as a failure.
    return QDesktopServices::openUrl(url);
};

TfrmMarrowind::TfrmMarrowind(QWidget* parent) : TfrmMDI(parent) {
    KxGuard(QStringLiteral("TfrmMarrowind.FormCreate: "), [&] {
        WinType = wkWeb;
        setObjectName(QStringLiteral("frmMarrowind"));
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        auto* row = new QHBoxLayout;
        m_address = new QLineEdit;
        m_address->setObjectName(QStringLiteral("IEAddress"));
        m_open = new QPushButton;
        m_open->setObjectName(QStringLiteral("cmdOpen"));
        row->addWidget(m_address, 1);
        row->addWidget(m_open);
        layout->addLayout(row);
        m_hint = new QLabel;
        m_hint->setWordWrap(true);
        layout->addWidget(m_hint);
        layout->addStretch(1);
        m_status = new QLabel;
        m_status->setObjectName(QStringLiteral("StatusBar"));
        layout->addWidget(m_status);
        setWidget(body);
        connect(m_open, &QPushButton::clicked, this, [this] { OpenInBrowser(); });
        connect(m_address, &QLineEdit::returnPressed, this, [this] { OpenInBrowser(); });
        // Edits become data only when editing ends with a different text, so leaving the field
        // unchanged does not mark the workspace modified.
        connect(m_address, &QLineEdit::editingFinished, this, [this] {
            if (m_address->text() == m_data.Address) return;
            m_data.Address = m_address->text();
            SetWorkspaceModified();
        });
        connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
        Retranslate();
        ShowData();
    });
}

TfrmMarrowind::~TfrmMarrowind() = default;

void TfrmMarrowind::Retranslate() {
    m_open->setText(T(QStringLiteral("Открыть")));
    m_hint->setText(T(QStringLiteral("Страница открывается в браузере системы.")));
}

void TfrmMarrowind::ShowData() {
    setWindowTitle(m_data.Caption);
    m_address->setText(m_data.Address);
    m_status->setVisible(m_data.StatusBar);
}

void TfrmMarrowind::SetData(const TMarrowindData& data) {
    m_data = data;
    ShowData();
}

void TfrmMarrowind::SetAddress(const QString& address, const QString& caption) {
    m_data.Address = address;
    // An empty caption keeps the current one, so setting only an address leaves the title alone.
    if (!caption.isEmpty()) m_data.Caption = caption;
    ShowData();
    SetWorkspaceModified();
}

bool TfrmMarrowind::OpenInBrowser() {
    bool opened = false;
    KxGuard(QStringLiteral("TfrmMarrowind.OpenInBrowser: "), [&] {
        // The edit's text is taken first, so an address typed but not yet committed by
        // editingFinished is the one opened and saved.
        if (m_address->text() != m_data.Address) {
            m_data.Address = m_address->text();
            SetWorkspaceModified();
        }
        const QUrl url = MarrowindUrl(m_data.Address);
        if (url.isEmpty()) {
            m_status->setText(T(QStringLiteral("Адрес страницы не подходит для браузера.")));
            LogMain(QStringLiteral("TfrmMarrowind.OpenInBrowser: Адрес страницы не подходит "
                                   "для браузера."),
                    false, false);
            return;
        }
        // opened stays false when the address is refused or when OpenUrl is empty or returns
        // false, so the return value and the status text agree.
        opened = OpenUrl && OpenUrl(url);
        m_status->setText(opened ? url.toDisplayString()
                                 : T(QStringLiteral("Не удалось открыть браузер.")));
        if (!opened)
            ErrorLog(QStringLiteral("TfrmMarrowind.OpenInBrowser: Не удалось открыть браузер."));
    });
    return opened;
}

void TfrmMarrowind::SaveWS() {
    TfrmMDI::SaveWS();
    KxGuard(QStringLiteral("TfrmMarrowind.SaveWS: "), [&] {
        // The edit's text is synced so that an address not yet committed is still saved.
        if (m_address->text() != m_data.Address) m_data.Address = m_address->text();
        m_data.SaveBlock(*this);
    });
}

void TfrmMarrowind::LoadWS() {
    TfrmMDI::LoadWS();
    try {
        TMarrowindData d;
        // When LoadBlock returns false, the block was refused and the window keeps its current
        // data. Only a fully read block replaces it.
        if (d.LoadBlock(*this)) SetData(d);
    } catch (const EfrmMDILoadWSException&) {
        throw;
    } catch (const std::exception& e) {
        // Other errors are logged here and rethrown as the single load exception type.
        ErrorLog(QStringLiteral("TfrmMarrowind.LoadWS: ") + ExceptionText(e));
        throw EfrmMDILoadWSException(ExceptionText(e));
    }
}

} // namespace kx
