/*
 * Gates a block in place: with threshold -100, level -104 zeroes it and -103 passes it unchanged.
 */
#include "orvxSql.h"

#include <QDebug>

#include "vector/tqv.h"

bool orvxSql::process(COMPLEX* data, int n, REAL level)
{
    if (!enable || !(threshold > level + 3.0))
        return true;
    status = tqv::zero_64fc(data, n);
    if (status != tqv::NoErr)
        qDebug().noquote() << __PRETTY_FUNCTION__ << __LINE__ << ": " << tqv::statusText(status);
    return true;
}
