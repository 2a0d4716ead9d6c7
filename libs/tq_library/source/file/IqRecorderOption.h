#pragma once
#include <QWidget>

#include <memory>

#include "file/IQFile.h"

namespace Ui {
class IqRecorderOption;
}

// Settings form of the IQ recorder: the recordings' folder and their layout.
class IqRecorderOption : public QWidget
{
    Q_OBJECT
public:
    explicit IqRecorderOption(QWidget* parent = nullptr);
    ~IqRecorderOption() override;

    // An empty text or a folder that does not exist is ignored; no signal.
    void setPath(const QString& path);
    QString path() const;
    // Formats outside Own..Hdsdr are ignored.
    void setFormat(tq::file::IQFile::Format format);
    tq::file::IQFile::Format format() const;
    void on4K();

public slots:
    void onOpenPath();

signals:
    void pathChanged(QString path);
    void formathChanged(tq::file::IQFile::Format format);

private:
    std::unique_ptr<Ui::IqRecorderOption> m_ui;
};
