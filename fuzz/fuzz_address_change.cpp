// The new address the user types for the address change: only four decimal fields 0..255 pass,
// and what passes prints back as the same four numbers.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "interfaces/Zavrin2Address.h"

namespace
{
void check(bool cond)
{
    if (!cond)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const std::optional<quint32> address = zavrin2::parseIpv4(text);
    if (!address)
        return 0;
    const QString back = zavrin2::dotted(*address);
    check(zavrin2::parseIpv4(back) == address);
    check(text.trimmed().split(QLatin1Char('.')).size() == 4);
    for (const QChar c : text.trimmed())
        check(c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')));
    return 0;
}
