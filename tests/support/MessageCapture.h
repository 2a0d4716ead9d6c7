#pragma once
#include <QStringList>
#include <QtGlobal>

namespace zvtest {

// Records every Qt message (qDebug/qWarning/...) while it lives; thread-safe.
// Tests compare texts with blanks removed where a function signature is involved.
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    QStringList messages() const;
    QStringList warnings() const;
    bool contains(const QString& part) const;
    // true when some message, with all blanks removed, contains part with blanks removed
    bool containsIgnoringBlanks(const QString& part) const;
    int count(const QString& part) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg);
    QtMessageHandler m_previous;
};

QString withoutBlanks(QString s);

} // namespace zvtest
