#pragma once
#include <QByteArray>
#include <QtGlobal>

/// The address change's request: plain functions, no channel. The new address is read as the
/// address fields are (zavrin2::parseIpv4).
namespace addresschange
{
/// A port the transceiver stays reachable on: its stream port (one above) must exist too.
constexpr bool portUsable(int port)
{
    return port > 0 && port < 0xFFFF;
}
/// 0x12's payload: the address in network order, the port and the port + 1 (mod 65536).
QByteArray payload(quint32 address, quint16 port);
} // namespace addresschange
