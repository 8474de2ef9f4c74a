// The socket error reporter shared by the internet client and the history
// loader, and the readable texts of the Winsock codes the sockets report
// (see kx_Socket.h for how toolkit errors become those codes).
//
// ReportSocketError sorts a failure into one of three reactions:
//  - 10035 (would block): a debug line at level 2,
//    "Смена SOCKS: <text>. Код: <own>, <code>";
//  - the codes of an unreachable host (10022, 10050, 10060, 10061, 10065,
//    11001, 11004) and the cases where the socket's own error is 0, 3 or
//    -1: the status "<host> недоступен, код: <code>", then changeHost when
//    switchHost is set;
//  - anything else: one error entry, the caller's text followed by
//    "SocketError: <text>. Код: <own>, <code>".
// It never throws; a null service only skips the logging.
#pragma once

#include <QString>

#include <functional>

namespace kx {

class TService;

// A system-like text for a Winsock code, in the program's language.
QString WinsockErrorText(int code);

void ReportSocketError(TService* service, int winsockCode, int socketOwnError, const QString& host,
                       bool switchHost, const std::function<void()>& changeHost,
                       const QString& callerText);

} // namespace kx
