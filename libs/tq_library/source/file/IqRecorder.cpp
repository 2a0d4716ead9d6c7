/*
 * Saves and restores the recording folder and layout under one settings group and forwards other
 * access to the form, whose widgets hold the two values. Reading first checks and reports the
 * stored values, then hands them to the form's setters, which decide whether to take or ignore
 * them. The form's signals are re-emitted, so listeners need only this object.
 */
#include "file/IqRecorder.h"

#include <QFileInfo>
#include <QSettings>
#include <QtDebug>

#include <algorithm>

#include "file/IqRecorderOption.h"
#include "utils/SettingsCheck.h"

namespace {
const QString kGroup = QStringLiteral("IqRecorder");
const QString kPathKey = QStringLiteral("path");
const QString kFormatKey = QStringLiteral("format");
} // namespace

IqRecorder::IqRecorder(QObject* parent) : QObject(parent), m_options(std::make_unique<IqRecorderOption>())
{
    // The form raises pathChanged only for a folder picked in its dialog, so setPath() and
    // readSettings() change the path silently. A layout change is signalled whether the user or a
    // setter caused it.
    connect(m_options.get(), &IqRecorderOption::pathChanged, this, &IqRecorder::pathChanged);
    connect(m_options.get(), &IqRecorderOption::formathChanged, this, &IqRecorder::formathChanged);
}

IqRecorder::~IqRecorder() = default;

IqRecorder* IqRecorder::instance()
{
    // Built on the first call rather than at load time, because the constructor creates a widget
    // and Qt needs the QApplication to exist by then.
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
    if (!settings) {
        qWarning() << __PRETTY_FUNCTION__ << "no settings given, nothing written";
        return;
    }
    settings->beginGroup(kGroup);
    // Stored as UTF-8 bytes, which readSettings() must decode the same way.
    settings->setValue(kPathKey, path().toUtf8());
    settings->setValue(kFormatKey, static_cast<int>(format()));
    settings->endGroup();
}

void IqRecorder::readSettings(QSettings* settings)
{
    if (!settings) {
        qWarning() << __PRETTY_FUNCTION__ << "no settings given, nothing read";
        return;
    }
    using Format = tq::file::IQFile::Format;
    tq::utils::SettingsCheck check(*settings, __PRETTY_FUNCTION__);
    settings->beginGroup(kGroup);
    const QString storedPath = QString::fromUtf8(settings->value(kPathKey, QByteArray()).toByteArray());
    const qlonglong storedFormat = check.integer(kFormatKey, 0);
    // The form ignores a folder that is gone and a layout it does not know: the recorder
    // keeps what it shows, and the user learns why.
    if (!storedPath.isEmpty() && !QFileInfo(storedPath).isDir())
        check.note(kPathKey,
                   QStringLiteral("%1 is no existing folder, recordings stay in %2")
                       .arg(tq::utils::SettingsCheck::shown(storedPath), path()));
    if (storedFormat < tq::file::IQFile::Own || storedFormat > tq::file::IQFile::Hdsdr)
        check.outOfRange(kFormatKey, storedFormat, tq::file::IQFile::Own, tq::file::IQFile::Hdsdr,
                         QStringLiteral("the layout stays %1").arg(static_cast<int>(format())));
    settings->endGroup();
    check.report();
    m_options->setPath(storedPath);
    // Clamping to -1..3 before the cast keeps a huge number from shrinking into a valid layout:
    // 4294967297 would become 1 (Wave) as a 32-bit int, but is clamped to 3, which the form
    // ignores.
    m_options->setFormat(static_cast<Format>(std::clamp<qlonglong>(storedFormat, -1, tq::file::IQFile::Hdsdr + 1)));
}

void IqRecorder::on4K()
{
    m_options->on4K();
}
