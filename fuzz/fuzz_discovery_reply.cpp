// Arbitrary bytes as the datagrams a search collects: the whole input as one datagram, then
// the input cut into datagrams by a leading length byte each. Every accepted reply must give
// a well-formed record and the list must keep one record per serial text.
#include <QSet>

#include <cstdint>
#include <cstdlib>

#include "Control/driver/DiscoveryPacket.h"

namespace disc = zavrin2::discovery;

namespace
{
void check(bool ok)
{
    if (!ok)
        std::abort();
}

void take(const QByteArray& datagram, QList<TransceiverZavrin2>& list)
{
    TransceiverZavrin2 r;
    const disc::ReplyKind kind = disc::parseReply(datagram, r);
    check(kind != disc::ReplyKind::Reply || datagram.size() >= disc::kReplyMinSize);
    if (kind != disc::ReplyKind::Reply) {
        check(r.serial.isEmpty() && r.port == 0);
        return;
    }
    check(r.model == disc::kModelName);
    check(!r.serial.isEmpty());
    check(r.serial.size() <= 14);
    check(r.address.protocol() == QAbstractSocket::IPv4Protocol);
    disc::appendUnique(list, r);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray all = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QList<TransceiverZavrin2> list;
    take(QByteArray(all.constData(), all.size()), list);

    list.clear();
    int at = 0;
    while (at < all.size()) {
        const int length = quint8(all[at++]);
        const int n = qMin(length, all.size() - at);
        // A copy of exactly n bytes, so reading past it is caught by the sanitizer.
        take(QByteArray(all.constData() + at, n), list);
        at += n;
    }
    QSet<QString> serials;
    for (const TransceiverZavrin2& r : list) {
        check(!serials.contains(r.serial));
        serials.insert(r.serial);
    }
    return 0;
}
