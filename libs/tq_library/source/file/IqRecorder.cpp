#include "file/IqRecorder.h"

#include <QSettings>

#include "file/IqRecorderOption.h"

namespace {
const QString kGroup = QStringLiteral("IqRecorder");
const QString kPathKey = QStringLiteral("path");
const QString kFormatKey = QStringLiteral("format");
} // namespace

IqRecorder::IqRecorder(QObject* parent) : QObject(parent), m_options(std::make_unique<IqRecorderOption>())
{
    connect(m_options.get(), &IqRecorderOption::pathChanged, this, &IqRecorder::pathChanged);
    connect(m_options.get(), &IqRecorderOption::formathChanged, this, &IqRecorder::formathChanged);
}

IqRecorder::~IqRecorder() = default;

IqRecorder* IqRecorder::instance()
{
    static IqRecorder recorder;
    return &recorder;
}

void IqRecorder::setPath(const QString& path)
{
    m_options->setPath(path);
}

QString IqRecorder::path() const
{
    return m_options->path();
}

tq::file::IQFile::Format IqRecorder::format() const
{
    return m_options->format();
}

void IqRecorder::writeSettings(QSettings* settings)
{
    settings->beginGroup(kGroup);
    settings->setValue(kPathKey, path().toUtf8());
    settings->setValue(kFormatKey, static_cast<int>(format()));
    settings->endGroup();
}

void IqRecorder::readSettings(QSettings* settings)
{
    settings->beginGroup(kGroup);
    const QString storedPath = QString::fromUtf8(settings->value(kPathKey, QByteArray()).toByteArray());
    const int storedFormat = settings->value(kFormatKey, 0).toInt();
    settings->endGroup();
    m_options->setPath(storedPath);
    m_options->setFormat(static_cast<tq::file::IQFile::Format>(storedFormat));
}

void IqRecorder::on4K()
{
    m_options->on4K();
}
