// The main window's layout in the settings: its bounds (normal and
// maximised), the selection panel's place and width, the current page and
// whether the pages show, the log panel's state and height, the news
// page's splitters and the language. Written at close, read at start; a
// layout of another version ("Main"/"frm") is reset first (the grids'
// sections and Kestrelix.frm go). Failures are logged, never thrown.
#pragma once

namespace kx {

class TfrmMain;
struct TNewsWindowData;

void SaveMainLayout(TfrmMain& window);
// InitInterface's layout steps and the first showing's.
void RestoreMainLayout(TfrmMain& window);
// The news page's splitter positions as kept into data; one not kept, or
// outside 1 .. 100000, is shown's. Without a settings file data stays.
void ReadNewsSplitters(TNewsWindowData& data, const TNewsWindowData& shown);

} // namespace kx
