#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

/// The address change's input and request: plain functions, no channel.
namespace addresschange
{
/// An IPv4 address written as exactly four dot-separated decimal numbers 0..255 (no octal, no
/// hexadecimal, no short forms, no names), as a host-order value.
std::optional<quint32> parseIpv4(const QString& text);
/// The plain dotted decimal form.
QString dotted(quint32 address);
/// A port the transceiver stays reachable on: its stream port (one above) must exist too.
constexpr bool portUsable(int port)
{
    return port > 0 && port < 0xFFFF;
}
/// 0x12's payload: the address in network order, the port and the port + 1 (mod 65536).
QByteArray payload(quint32 address, quint16 port);
} // namespace addresschange
