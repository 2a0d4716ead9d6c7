#pragma once
#include <QColor>
#include <QString>

/// Rich text of one coloured span, as the chooser's rows show it.
class StringColor
{
public:
    // text goes in unescaped: callers pass rich text of their own (&nbsp;).
    static QString string(const QString& text, const QColor& color, int pointSize, bool bold, bool lineBreak);
};
