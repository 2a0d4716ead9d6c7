#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

// One row of a host-interface table of tools/hostgen, as the meta-object should show it.
struct HostTableRow
{
    QString kind;      // signal, slot, op or member
    QString mode;      // inline, base, pure
    QString body;      // how an inline or base body behaves
    QString name;
    QByteArray signature; // normalised, parameter names dropped
    QString result;
};

// Reads tools/hostgen/<file> below the source tree (ZV_SOURCE_DIR); empty when missing.
QVector<HostTableRow> readHostTable(const QString& file);
// Signals then slots, in table order: what the meta-object lists after QObject's methods.
QVector<HostTableRow> metaMethodRows(const QVector<HostTableRow>& rows);
