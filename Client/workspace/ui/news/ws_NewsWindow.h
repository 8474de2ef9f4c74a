// TfrmNews: the news window of a workspace (kind 3, caption "Новости"): a
// news view with its own settings, kept in the workspace file after the
// base record (TNewsWindowData), and the registration of the kind with the
// workspace manager.
//
// Promises: SaveWS writes the window's block whole; LoadWS takes the block
// only when it was read completely, otherwise raises EfrmMDILoadWSException
// so that the workspace drops just this window. A group or item that no
// longer exists shows the first row instead.
#pragma once

#include "ws_MDI.h"
#include "ws_NewsData.h"

namespace kx {

class TNewsView;

class TfrmNews : public TfrmMDI {
    Q_OBJECT
public:
    explicit TfrmNews(QWidget* parent = nullptr);
    ~TfrmNews() override;

    TNewsView* View() const { return m_view; }

    // Lists the group with groupId (the first when none) and shows the item
    // with itemId (the first row when none).
    void InitNews(qint32 groupId, qint32 itemId);
    // A new window: the first group and the default settings.
    void InitNew() override;
    void SaveWS() override;
    void LoadWS() override;
    void FormRefresh() override;

    // The window takes the defaults (DefaultNewsConfig()) / gives them its
    // font and settings, which are written to section "TfrmNews".
    void ApplyDefaulTNewsConfig();
    void UpdateDefaulTNewsConfig();

    void Retranslate();

private:
    TNewsView* m_view = nullptr;
};

// Registers kind 3 (TfrmNews). Safe to call again.
void RegisterNewsWindows();

// Reads the news windows' default settings from Kestrelix.ini (section
// "TfrmNews"); nothing without a settings file.
void Main_LoadFromIniDefaultNewsConfig();

} // namespace kx
