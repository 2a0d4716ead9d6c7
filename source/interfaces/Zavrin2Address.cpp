/*
 * Turns address text into a host-order number and back, refusing text that is not four plain
 * decimal fields.
 */
#include "interfaces/Zavrin2Address.h"

#include <QStringList>

namespace zavrin2
{
namespace
{
constexpr int kFields = 4;
constexpr int kMaxDigits = 3;
constexpr uint kMaxField = 255;
} // namespace

std::optional<quint32> parseIpv4(const QString& text)
{
    const QStringList fields = text.trimmed().split(QLatin1Char('.'));
    if (fields.size() != kFields)
        return std::nullopt;
    quint32 address = 0;
    for (const QString& f : fields) {
        if (f.isEmpty() || f.size() > kMaxDigits)
            return std::nullopt;
        uint v = 0;
        for (const QChar c : f) {
            // Comparing with the ASCII digits refuses signs, inner blanks and the digits of other
            // scripts, which QChar::isDigit would accept.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            v = v * 10 + uint(c.unicode() - '0');
        }
        if (v > kMaxField)
            return std::nullopt;
        address = (address << 8) | v;
    }
    return address;
}

QString dotted(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}
} // namespace zavrin2
