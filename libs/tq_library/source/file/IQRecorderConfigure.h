#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>

#include "file/IQFile.h"

// The host's IQ recording settings: the folder for recordings and their layout. The host
// owns the object; the plug-in names new recordings through fileName().
class IQRecorderConfigure : public QObject
{
    Q_OBJECT
public:
    using IQFormat = tq::file::IQFile::Format;

    explicit IQRecorderConfigure(QObject* parent = nullptr);

    QString path() const { return m_path; }
    IQFormat format() const { return m_format; }

    // Full path of a new recording started now: folder, "/", application name, device
    // name, local date and time and the layout's suffix.
    QString fileName(const QString& deviceName) const;
    QString fileName(const QString& deviceName, const QDateTime& when) const;

public slots:
    void setPath(QString path);
    void setFormat(IQFormat t_format);

signals:
    void formatChanged(tq::file::IQFile::Format format);

private:
    QString m_path;
    IQFormat m_format = tq::file::IQFile::Own;
};
