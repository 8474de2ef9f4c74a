// kxtool's "lzhuf" commands: the packet codec's compressed body (4-byte
// little-endian length, then the LZHUF stream) to and from a file.
//   lzhuf compress IN OUT
//   lzhuf decompress [--max BYTES] IN OUT
// OUT is written whole through a temporary file, so a failure leaves any
// earlier OUT as it was. Decompression refuses a body under 4 bytes and an
// announced length over --max (default 1 GiB) before it allocates.
#pragma once

#include <QString>
#include <QStringList>

namespace kx {

// args are those after "lzhuf". A failure prints one line "kxtool: " + text
// to stderr. Exit status 0 on success, 1 on failure, 2 on a usage error.
int LzhufToolMain(const QStringList& args);

// The same without printing: the failure's text is handed back.
int LzhufToolRun(const QStringList& args, QString& error);

} // namespace kx
