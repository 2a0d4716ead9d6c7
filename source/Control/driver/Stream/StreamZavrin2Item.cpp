/*
 * Copies whole 1210-byte datagrams into and out of a byte buffer sized once at construction, so
 * get() on a default-constructed item yields all zeros.
 */
#include "StreamZavrin2Item.h"

#include <cstring>

StreamZavrin2Item::StreamZavrin2Item() : m_bytes(StreamLayout::kDatagramBytes, '\0') {}

StreamZavrin2Item::StreamZavrin2Item(const _STRHDR& packet) : StreamZavrin2Item()
{
    set(packet);
}

void StreamZavrin2Item::get(_STRHDR& packet) const
{
    std::memcpy(&packet, m_bytes.constData(), StreamLayout::kDatagramBytes);
}

void StreamZavrin2Item::set(const _STRHDR& packet)
{
    std::memcpy(m_bytes.data(), &packet, StreamLayout::kDatagramBytes);
}
