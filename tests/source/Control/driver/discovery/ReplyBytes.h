/*
 * Builds reply datagrams of a chosen length for tests, with sound or deliberately short content.
 */
#pragma once
#include <QByteArray>
#include <QtGlobal>

// A discovery reply written out byte by byte, independently of the plug-in's parser.
inline QByteArray replyBytes(
    quint32 serial, quint16 model, const quint8 (&ip)[4], quint16 port, quint16 status, int size = 24)
{
    // At least 24 bytes are filled and cut to size at the end, so a size of 21 needs no bounds
    // checks in between.
    QByteArray b(qMax(size, 24), '\0');
    auto put = [&b](int at, quint8 v) { b[at] = static_cast<char>(v); };
    put(0, 0x32);
    put(1, 0xFF);
    put(2, 0x01);
    put(3, 0x1A);
    for (int i = 0; i < 4; ++i)
        put(4 + i, static_cast<quint8>(serial >> (8 * i)));
    // High byte first, unlike serial, port and status: 0x0021 becomes 00 21.
    put(8, static_cast<quint8>(model >> 8));
    put(9, static_cast<quint8>(model));
    for (int i = 0; i < 4; ++i)
        put(10 + i, ip[i]);
    put(14, 0xAA); // filler, never read
    put(17, 0x55);
    put(18, static_cast<quint8>(port));
    put(19, static_cast<quint8>(port >> 8));
    put(20, static_cast<quint8>(status));
    put(21, static_cast<quint8>(status >> 8));
    b.resize(size);
    return b;
}
