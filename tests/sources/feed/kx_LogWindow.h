// A service window for tests that keeps the service's log lines.
#pragma once

#include "sr_Service.h"

#include <QStringList>

namespace kx::test {

class TLogWindow : public IServiceWindow {
public:
    QStringList lines;
    void AppendLog(const QString& line) override { lines << line; }
    int LogLineCount() const override { return static_cast<int>(lines.size()); }
    void KeepLastLogLines(int) override {}
    void CloseWindow() override {}
    bool Has(const QString& text) const {
        for (const QString& l : lines)
            if (l.contains(text)) return true;
        return false;
    }
};

} // namespace kx::test
