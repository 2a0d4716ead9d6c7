/*
 * Builds one HTML span from a point size, an optional bold weight and the colour's decimal RGB, so
 * pure red gives "rgb( 255,0,0)"; alpha is dropped.
 */
#include "StringColor.h"

QString StringColor::string(
    const QString& text, const QColor& color, int pointSize, bool bold, bool lineBreak)
{
    QString s = QStringLiteral("<html><span style=\" font-size:") + QString::number(pointSize)
        + QStringLiteral("pt; ");
    if (bold)
        s += QStringLiteral("font-weight:600; ");
    s += QStringLiteral("color:rgb( ") + QString::number(color.red()) + QLatin1Char(',')
        + QString::number(color.green()) + QLatin1Char(',') + QString::number(color.blue())
        + QStringLiteral(");\">") + text;
    // The break goes inside the span, before its closing tag.
    if (lineBreak)
        s += QStringLiteral("<br/>");
    return s + QStringLiteral("</span></html>");
}
