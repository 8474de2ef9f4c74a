// TLogBatch: while one lives, lines written to log files are collected in
// memory and each file gets them in one append when the outermost batch
// ends. A burst of quotes from the network then costs one open, size check,
// write and close per file instead of one per line. The files' rotation
// rule is applied once per file at that moment. Lines of a batch are lost
// only if the program dies inside it (one handler call).
//
// LogNow() is the time stamped on log lines: the batch's start inside a
// batch (its lines belong to one moment), the local clock otherwise.
#pragma once

#include <QDateTime>

namespace kx {

class TLogBatch {
public:
    TLogBatch();
    ~TLogBatch();
    TLogBatch(const TLogBatch&) = delete;
    TLogBatch& operator=(const TLogBatch&) = delete;
};

QDateTime LogNow();
// Writes the collected lines now (the outermost batch's end does it too).
void FlushLogBatch();

} // namespace kx
