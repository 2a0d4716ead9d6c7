#pragma once
#include <QString>
#include <QtGlobal>

#include <optional>

namespace zavrin2
{
/// The transceiver's IPv4 address as the address fields hold it: exactly four dot-separated
/// decimal numbers 0..255 of one to three digits, blanks allowed around the whole. A leading
/// zero changes nothing (010 is ten): the general address parser would read it as octal and
/// reach another transceiver than the one the field shows. No hexadecimal, short forms or
/// names. The result is in host order.
std::optional<quint32> parseIpv4(const QString& text);
/// The plain dotted decimal form.
QString dotted(quint32 address);
} // namespace zavrin2
