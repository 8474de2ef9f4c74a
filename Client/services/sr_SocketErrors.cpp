/*
 * Turns a Winsock error code into a readable text in the program's language and sorts a socket
 * failure into one of three reactions. The would-block code gets only a debug line. Codes of an
 * unreachable host, and failures whose own socket error is 0, 3 or -1, give a status line and may
 * switch the host. Anything else is logged as a service error with the caller's text in front. The
 * service pointer is optional and only gates the logging; the host switch still runs without it.
 */
#include "sr_SocketErrors.h"

#include "mn_Context.h"
#include "sr_Service.h"
#include "ws_Utils.h"

namespace kx {

// Codes missing from this list fall to one generic text, so a new code needs its own case to be
// shown precisely.
QString WinsockErrorText(int code) {
    switch (code) {
    case 0:
        return T(QStringLiteral("Нет ошибки"));
    case 10013:
        return T(QStringLiteral("Доступ запрещен"));
    case 10022:
        return T(QStringLiteral("Недопустимый аргумент"));
    case 10035:
        return T(QStringLiteral("Операция не может быть выполнена немедленно"));
    case 10036:
        return T(QStringLiteral("Операция выполняется"));
    case 10040:
        return T(QStringLiteral("Слишком длинное сообщение"));
    case 10045:
        return T(QStringLiteral("Операция не поддерживается"));
    case 10047:
        return T(QStringLiteral("Семейство адресов не поддерживается"));
    case 10048:
        return T(QStringLiteral("Адрес уже используется"));
    case 10049:
        return T(QStringLiteral("Запрошенный адрес недоступен"));
    case 10050:
        return T(QStringLiteral("Сеть не работает"));
    case 10051:
        return T(QStringLiteral("Сеть недоступна"));
    case 10053:
        return T(QStringLiteral("Программа разорвала соединение"));
    case 10054:
        return T(QStringLiteral("Соединение разорвано удаленной стороной"));
    case 10055:
        return T(QStringLiteral("Недостаточно места в буфере"));
    case 10057:
        return T(QStringLiteral("Сокет не подключен"));
    case 10060:
        return T(QStringLiteral("Превышено время ожидания соединения"));
    case 10061:
        return T(QStringLiteral("Подключение отвергнуто"));
    case 10065:
        return T(QStringLiteral("Узел недоступен"));
    case 11001:
        return T(QStringLiteral("Узел не найден"));
    case 11002:
        return T(QStringLiteral("Временная ошибка поиска имени"));
    case 11004:
        return T(QStringLiteral("Для имени нет записи нужного типа"));
    default:
        return T(QStringLiteral("Неизвестная ошибка сети"));
    }
}

namespace {

// The listed codes are unreachable regardless of own. For any other code the socket's own error
// decides, so code 10054 with own 0 counts as unreachable, while 10054 with own 5 does not.
bool Unreachable(int code, int own) {
    switch (code) {
    case 10022:
    case 10050:
    case 10060:
    case 10061:
    case 10065:
    case 11001:
    case 11004:
        return true;
    default:
        return own == 0 || own == 3 || own == -1;
    }
}

} // namespace

void ReportSocketError(TService* service, int winsockCode, int socketOwnError, const QString& host,
                       bool switchHost, const std::function<void()>& changeHost,
                       const QString& callerText) {
    KxGuard(QStringLiteral("ReportSocketError: "), [&] {
        const QString own = QString::number(socketOwnError);
        const QString code = QString::number(winsockCode);
        // Tested before Unreachable, so 10035 never switches the host, even when own is 0.
        if (winsockCode == 10035) {
            if (service)
                service->LogLevel(QStringLiteral("Смена SOCKS: %1. Код: %2, %3")
                                      .arg(WinsockErrorText(winsockCode), own, code),
                                  2);
            return;
        }
        if (Unreachable(winsockCode, socketOwnError)) {
            if (service)
                service->LogStatus(QStringLiteral("%1 недоступен, код: %2").arg(host, code));
            // The host switch happens even with a null service, but only when the caller both asks
            // for it and supplies the callback.
            if (switchHost && changeHost) changeHost();
            return;
        }
        if (!service) return;
        QString text = callerText;
        // Separates the caller's text from the fixed part with one space unless it already ends in
        // whitespace, so "Connect:" becomes "Connect: SocketError: …".
        if (!text.isEmpty() && !text.back().isSpace()) text += QLatin1Char(' ');
        service->ServiceError(text + QStringLiteral("SocketError: %1. Код: %2, %3")
                                         .arg(WinsockErrorText(winsockCode), own, code));
    });
}

} // namespace kx
