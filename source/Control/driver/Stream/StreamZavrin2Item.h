#pragma once
#include <QByteArray>

#include "_STRHDR.h"

// One stream datagram held by value (deep copies).
class StreamZavrin2Item
{
public:
    StreamZavrin2Item();
    explicit StreamZavrin2Item(const _STRHDR& packet);

    void get(_STRHDR& packet) const;
    void set(const _STRHDR& packet);

private:
    QByteArray m_bytes;
};
