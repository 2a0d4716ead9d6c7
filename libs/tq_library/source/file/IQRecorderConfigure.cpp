/*
 * Keeps the folder and layout chosen for recordings and builds the full name of a new one from
 * them, without touching the disk.
 */
#include "file/IQRecorderConfigure.h"

#include <QCoreApplication>
#include <utility>

IQRecorderConfigure::IQRecorderConfigure(QObject* parent) : QObject(parent)
{
    // Queued connections and signal spies look the format up by the name in the signature.
    qRegisterMetaType<tq::file::IQFile::Format>("tq::file::IQFile::Format");
}

void IQRecorderConfigure::setPath(QString path)
{
    m_path = std::move(path);
}

void IQRecorderConfigure::setFormat(IQFormat t_format)
{
    // An unchanged layout emits nothing, so a slot that writes the value back through setFormat()
    // ends the exchange instead of looping.
    if (t_format == m_format)
        return;
    m_format = t_format;
    emit formatChanged(m_format);
}

QString IQRecorderConfigure::fileName(const QString& deviceName) const
{
    return fileName(deviceName, QDateTime::currentDateTime());
}

QString IQRecorderConfigure::fileName(const QString& deviceName, const QDateTime& when) const
{
    QString suffix;
    // Own matches neither branch and leaves the suffix empty, so its names end in "_.wav", while
    // Wave gives "_wv.wav" and Hdsdr "_hd.wav".
    if (m_format == tq::file::IQFile::Wave)
        suffix = QStringLiteral("wv");
    else if (m_format == tq::file::IQFile::Hdsdr)
        suffix = QStringLiteral("hd");
    const QString name = QCoreApplication::applicationName() + QLatin1Char('_') + deviceName + QLatin1Char('_')
        + when.toString(QStringLiteral("yyyyMMdd_hh-mm-ss_")) + suffix + QStringLiteral(".wav");
    return m_path + QLatin1Char('/') + name;
}
