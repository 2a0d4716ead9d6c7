/*
 * Gives the program one access point to the recording folder and layout, backed by a form that it
 * owns.
 */
#pragma once
#include <QObject>
#include <QString>

#include <memory>

#include "file/IQFile.h"

class IqRecorderOption;
class QSettings;

// Holder of the IQ recorder's settings (folder and layout), kept in its form.
class IqRecorder : public QObject
{
    Q_OBJECT
public:
    explicit IqRecorder(QObject* parent = nullptr);
    // Defined in the .cpp, where IqRecorderOption is a complete type, as unique_ptr needs that to
    // delete the form.
    ~IqRecorder() override;

    static IqRecorder* instance();

    // The recorder keeps ownership; the pointer is valid only as long as the recorder lives.
    IqRecorderOption* options() const { return m_options.get(); }
    void setPath(const QString& path);
    QString path() const;
    tq::file::IQFile::Format format() const;

    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);
    void on4K();

signals:
    void pathChanged(QString path);
    void formathChanged(tq::file::IQFile::Format format);

private:
    std::unique_ptr<IqRecorderOption> m_options;
};
