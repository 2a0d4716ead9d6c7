#include "serialport/PortNames.h"

#include <QRegularExpression>

namespace
{

// Every digit of the name joined into one number; 0 when there is none or it overflows.
int digitsOf(QString name)
{
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    return name.remove(nonDigits).toInt();
}

} // namespace

bool compPortName(const QString& a, const QString& b)
{
    return digitsOf(a) < digitsOf(b);
}

bool isContainsStr(QStringList& list, const QString& name)
{
    return list.contains(name, Qt::CaseSensitive);
}
