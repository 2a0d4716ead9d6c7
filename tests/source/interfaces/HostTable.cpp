/*
 * Turns a table file of '|'-separated lines into rows whose signatures can be compared as text
 * with those of a QMetaObject. readHostTable cuts a line into columns and passes the parameter
 * list through splitParams and dropName before Qt normalises the result. metaMethodRows then puts
 * the rows in meta-object order, so row i stands for the method at methodOffset() + i.
 */
#include "HostTable.h"

#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>

namespace {
// These words end a type rather than name a parameter: "unsigned int" stays whole, while "uint rx"
// becomes "uint".
const QStringList kTypeWords = {"int", "long", "short", "char", "unsigned", "signed", "double",
                                "float", "bool", "const", "uint", "size_t"};

QString dropName(const QString& param)
{
    static const QRegularExpression rx(QStringLiteral("^(.*?[\\s\\*&>])(\\w+)$"));
    const auto m = rx.match(param.trimmed());
    if (m.hasMatch() && !kTypeWords.contains(m.captured(2)) && !m.captured(1).trimmed().isEmpty())
        return m.captured(1).trimmed();
    return param.trimmed();
}

QStringList splitParams(const QString& text)
{
    QStringList out;
    QString cur;
    // Counts open angle brackets, so that "uint,QMap<int,bool>" splits into two parameters and not
    // three.
    int depth = 0;
    for (QChar c : text) {
        depth += c == '<' ? 1 : c == '>' ? -1 : 0;
        if (c == ',' && depth == 0) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A blank remainder adds nothing, so "open()" gets an empty parameter list.
    if (!cur.trimmed().isEmpty())
        out << cur;
    return out;
}
} // namespace

QVector<HostTableRow> readHostTable(const QString& file)
{
    QVector<HostTableRow> rows;
    QFile f(qEnvironmentVariable("ZV_SOURCE_DIR") + QStringLiteral("/tools/hostgen/") + file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList cols = line.split('|');
        if (cols.size() < 4 || cols[0].trimmed() == QLatin1String("member"))
            continue;
        HostTableRow r;
        r.kind = cols[0].trimmed();
        r.mode = cols[1].trimmed();
        r.body = cols[2].trimmed();
        const QString sig = cols[3].trimmed();
        r.result = cols.size() > 4 ? cols[4].trimmed() : QString();
        const int open = sig.indexOf('(');
        const int close = sig.lastIndexOf(')');
        r.name = sig.left(open);
        QStringList types;
        for (const QString& p : splitParams(sig.mid(open + 1, close - open - 1)))
            types << dropName(p);
        // Qt's normalising turns "const QString&" into "QString", the form that methodSignature()
        // reports.
        r.signature = QMetaObject::normalizedSignature(
            (r.name + '(' + types.join(',') + ')').toLatin1().constData());
        rows << r;
    }
    return rows;
}

// Rows that are neither signal nor slot drop out here, as the meta-object does not list them.
QVector<HostTableRow> metaMethodRows(const QVector<HostTableRow>& rows)
{
    QVector<HostTableRow> out;
    for (const auto& r : rows)
        if (r.kind == QLatin1String("signal"))
            out << r;
    for (const auto& r : rows)
        if (r.kind == QLatin1String("slot"))
            out << r;
    return out;
}
