#pragma once
#include <QString>
#include <QStringList>

/// Orders two port names by the number their digits make ("COM3" before "COM10"); names
/// without digits, or with the same number, are equal.
bool compPortName(const QString& a, const QString& b);

/// Whether list holds name exactly, letter case included.
bool isContainsStr(QStringList& list, const QString& name);
