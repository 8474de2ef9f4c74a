/*
 * The news window holds one TNewsView in window mode and passes its init, defaults, refresh and
 * language calls on to it. The view's Modified hook marks the workspace modified, but not while
 * the window is Loading. Saving writes the view's settings block after the base window's record.
 * Loading reads the block, gives it to the view, lists the stored group and item, then lays out
 * the splitters. RegisterNewsWindows lets the workspace create this window from wkNews.
 */
#include "ws_NewsWindow.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_Kinds.h"
#include "ws_NewsView.h"
#include "ws_Utils.h"

namespace kx {

TfrmNews::TfrmNews(QWidget* parent) : TfrmMDI(parent) {
    KxGuard(QStringLiteral("TfrmNews.FormCreate: "), [&] {
        WinType = wkNews;
        setObjectName(QStringLiteral("frmNews"));
        m_view = new TNewsView(TNewsView::NewsWindow);
        setWidget(m_view);
        // Filling the window while it is made or read is no change of the
        // workspace.
        m_view->Modified = [this] {
            if (!Loading) SetWorkspaceModified();
        };
        // Modified is set before AttachStore lists the groups, so changes reported during listing
        // already go through the hook.
        m_view->AttachStore();
        connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
        Retranslate();
    });
}

TfrmNews::~TfrmNews() = default;

void TfrmNews::Retranslate() {
    setWindowTitle(T(QStringLiteral("Новости")));
    if (m_view) m_view->Retranslate();
}

void TfrmNews::InitNews(qint32 groupId, qint32 itemId) {
    if (m_view) m_view->InitNews(groupId, itemId);
}

// Asks for group and item ID 0, falling back to row 0 when no ID matches, then applies the window
// defaults.
void TfrmNews::InitNew() {
    InitNews(0, 0);
    ApplyDefaulTNewsConfig();
}

void TfrmNews::SaveWS() {
    TfrmMDI::SaveWS();
    KxGuard(QStringLiteral("TfrmNews.SaveWS: "), [&] { m_view->Data().SaveBlock(*this); });
}

void TfrmNews::LoadWS() {
    TfrmMDI::LoadWS();
    try {
        TNewsWindowData d;
        d.LoadBlock(*this); // a record without a block keeps the creation defaults
        m_view->SetData(d);
        // SetData comes first, so the stored font is on the text view before the stored item is
        // shown.
        m_view->InitNews(d.LastNG, d.LastNews);
        m_view->LayoutSplitters();
    } catch (const EfrmMDILoadWSException&) {
        throw; // logged where it happened
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmNews.LoadWS: ") + ExceptionText(e));
        throw EfrmMDILoadWSException(ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("TfrmNews.LoadWS: ") + UnknownExceptionText());
        throw EfrmMDILoadWSException(UnknownExceptionText());
    }
}

void TfrmNews::FormRefresh() {
    KxGuard(QStringLiteral("TfrmNews.FormRefresh: "), [&] { m_view->RefreshLists(); });
}

void TfrmNews::ApplyDefaulTNewsConfig() {
    if (m_view) m_view->ApplyDefaults();
}

void TfrmNews::UpdateDefaulTNewsConfig() {
    if (m_view) m_view->UpdateDefaults();
}

void RegisterNewsWindows() {
    RegisterWsWindowKind(wkNews, [] { return static_cast<TfrmMDI*>(new TfrmNews); });
}

void Main_LoadFromIniDefaultNewsConfig() {
    KxGuard(QStringLiteral("Main_LoadFromIniDefaultNewsConfig: "), [] {
        // Without an ini file the default news config is left as it is.
        if (Kx().Ini) DefaultNewsConfig().Load(*Kx().Ini);
    });
}

} // namespace kx
