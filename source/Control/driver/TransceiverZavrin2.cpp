/*
 * Registers the type with Qt and compares all five fields, so one serial at two addresses counts
 * as unequal.
 */
#include "TransceiverZavrin2.h"

void TransceiverZavrin2::registerMetaType()
{
    qRegisterMetaType<TransceiverZavrin2>("TransceiverZavrin2");
}

bool operator==(const TransceiverZavrin2& a, const TransceiverZavrin2& b)
{
    return a.statusClear == b.statusClear && a.model == b.model && a.serial == b.serial
        && a.address == b.address && a.port == b.port;
}
