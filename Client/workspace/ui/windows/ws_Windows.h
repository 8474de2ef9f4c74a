// Registers the window kinds of this folder with the workspace manager.
#pragma once

namespace kx {
void RegisterWorkspaceWindows();
}
