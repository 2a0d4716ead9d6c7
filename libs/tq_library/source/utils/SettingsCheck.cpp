/*
 * Turns raw QSettings values into booleans and whole numbers, hands back the caller's fallback for
 * what does not parse, and gathers the problems as notes for one warning. iniValuesArePlain()
 * works on the bytes of the file and has to run before a QSettings is built on the path, because
 * that reader rebuilds values while it opens the file. checkFile() and expectGroup() belong before
 * the value reads: a note about the whole file or a group sets m_wholeNoted, which silences the
 * notes on absent keys that would follow. report() writes the notes out, and the destructor calls
 * it for whatever is left.
 */
#include "utils/SettingsCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtDebug>

#include <cmath>
#include <cstring>
#include <limits>

namespace tq
{
namespace utils
{

namespace
{

// Enough to see what kind of damage it is; the rest is counted.
constexpr int kListedNotes = 8;
// Counted in characters of the stored text, before escaping: 40 control characters come out as
// 160.
constexpr int kShownChars = 40;

// Bool is not among these types, so a value stored as a real boolean is no whole number to
// toWhole(), and integer() falls back on it.
bool isIntegerType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// The whole number a stored value stands for, if it is one.
bool toWhole(const QVariant& value, qlonglong& out)
{
    const int type = value.userType();
    bool ok = false;
    // INI values arrive as text. Base 10 is fixed: " 12 " gives 12, while "0x10" and "1.5" fail. A
    // failed parse still writes 0 to out, so the result has to be looked at first.
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        out = value.toString().trimmed().toLongLong(&ok, 10);
        return ok;
    }
    // The conversion to signed would turn 9223372036854775808 into a negative number, so anything
    // above the signed maximum is refused.
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const qulonglong u = value.toULongLong(&ok);
        if (!ok || u > qulonglong(std::numeric_limits<qlonglong>::max()))
            return false;
        out = qlonglong(u);
        return true;
    }
    if (isIntegerType(type)) {
        out = value.toLongLong(&ok);
        return ok;
    }
    // The limit lies just below 2^53, up to which a double holds every whole number exactly. 3.0
    // gives 3; 3.5, infinity and NaN are refused.
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15)
            return false;
        out = qlonglong(d);
        return true;
    }
    return false;
}

} // namespace

SettingsCheck::SettingsCheck(const QSettings& settings, const char* where)
    : m_settings(settings)
    , m_where(QString::fromUtf8(where))
{
}

// The report still asks m_settings for its file name, so the QSettings passed in must outlive this
// object.
SettingsCheck::~SettingsCheck()
{
    report();
}

bool iniValuesArePlain(const QString& path, const char* where)
{
    QFile file(path);
    // Read whole in one call and looked at in place: a settings file is small, and a line read
    // apart, like a buffered QFile, takes a buffer of 16 KiB each time.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true;
    const QByteArray text = file.readAll();
    int number = 0;
    for (int start = 0; start < text.size();) {
        const int newline = text.indexOf('\n', start);
        // The last line may lack its newline; it then ends with the text.
        const int end = newline < 0 ? text.size() : newline + 1;
        ++number;
        const char* line = text.constData() + start;
        if (const auto* equals = static_cast<const char*>(std::memchr(line, '=', std::size_t(end - start)))) {
            const char* value = equals + 1;
            const int length = int(text.constData() + end - value);
            bool escape = false;
            // An escape can spell a letter of the word searched for below: \x56 is V, so
            // \x56ariant( would slip past a plain search. Hexadecimal and octal escapes are
            // therefore refused whatever they spell, while \n or \" pass.
            for (int k = 0; k + 1 < length && !escape; ++k) {
                const char next = value[k + 1];
                escape = value[k] == '\\' && (next == 'x' || next == 'X' || (next >= '0' && next <= '7'));
            }
            if (escape || QByteArray::fromRawData(value, length).contains("Variant(")) {
                qWarning().noquote() << QStringLiteral(
                    "%1: %2: line %3 holds a serialized value, which this file never does; the file is not read")
                                            .arg(QString::fromUtf8(where), path)
                                            .arg(number);
                return false;
            }
        }
        start = end;
    }
    return true;
}

QString SettingsCheck::fileName() const
{
    return m_settings.fileName();
}

// An absent file counts as a first run: no note, and missing() stays silent too. Damaged lines
// still give true, since the rest of the file is usable, but they set m_wholeNoted as an unusable
// file does.
bool SettingsCheck::checkFile()
{
    const QFileInfo file(m_settings.fileName());
    if (!file.exists())
        return true;
    if (file.isDir()) {
        m_notes << QStringLiteral("the file is a folder, every value read as its default");
        m_fileUnusable = true;
    } else if (m_settings.status() == QSettings::AccessError || !file.isReadable()) {
        m_notes << QStringLiteral("the file cannot be read, every value read as its default");
        m_fileUnusable = true;
    } else if (file.size() == 0) {
        m_notes << QStringLiteral("the file is empty, every value read as its default");
        m_fileUnusable = true;
    } else if (m_settings.status() == QSettings::FormatError) {
        // The reader keeps what it parsed before and around the damage.
        m_notes << QStringLiteral("the file holds lines that are no INI settings, what could be read "
                                  "is used and the rest read as defaults");
        m_wholeNoted = true;
    }
    m_wholeNoted = m_wholeNoted || m_fileUnusable;
    return !m_fileUnusable;
}

// childGroups() lists what lies directly below the current group, so this has to be called before
// beginGroup(name). Nothing resets m_wholeNoted: after this note, absent keys of other groups go
// unlisted as well.
void SettingsCheck::expectGroup(const QString& name)
{
    if (m_wholeNoted || !QFileInfo(m_settings.fileName()).isFile())
        return;
    if (!m_settings.childGroups().contains(name, Qt::CaseSensitive)) {
        m_notes << QStringLiteral("the file has no group [%1], its values read as their defaults")
                       .arg(fullKey(name));
        m_wholeNoted = true;
    }
}

QString SettingsCheck::fullKey(const QString& key) const
{
    const QString group = m_settings.group();
    return group.isEmpty() ? key : group + QLatin1Char('/') + key;
}

// The cheap tests come first, so the file system is asked only for an absent Expected key that no
// wider note covers.
void SettingsCheck::missing(const QString& key, const QString& used, Presence presence)
{
    if (presence == Expected && !m_wholeNoted && QFileInfo(m_settings.fileName()).isFile())
        m_notes << QStringLiteral("%1 is missing, read as %2").arg(fullKey(key), used);
}

bool SettingsCheck::boolean(const QString& key, bool fallback, Presence presence)
{
    const QVariant value = m_settings.value(key);
    const QString used = fallback ? QStringLiteral("true") : QStringLiteral("false");
    if (!value.isValid()) {
        missing(key, used, presence);
        return fallback;
    }
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    if (value.userType() == QMetaType::QString || value.userType() == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    // Text such as "1" matches neither word above and is settled here; "yes" and "2" end up as a
    // note and the fallback.
    qlonglong number = 0;
    if (toWhole(value, number) && (number == 0 || number == 1))
        return number == 1;
    note(key, QStringLiteral("%1 is not true or false, read as %2").arg(shown(value), used));
    return fallback;
}

qlonglong SettingsCheck::integer(const QString& key, qlonglong fallback, Presence presence)
{
    const QVariant value = m_settings.value(key);
    if (!value.isValid()) {
        missing(key, QString::number(fallback), presence);
        return fallback;
    }
    qlonglong number = 0;
    if (toWhole(value, number))
        return number;
    note(key, QStringLiteral("%1 is not a whole number, read as %2").arg(shown(value)).arg(fallback));
    return fallback;
}

// Only takes the note; the caller has already chosen the replacement. A value of 12 with limits 0
// and 10 reads "12 is outside 0..10", followed by used.
void SettingsCheck::outOfRange(
    const QString& key, qlonglong value, qlonglong lowest, qlonglong highest, const QString& used)
{
    note(key, QStringLiteral("%1 is outside %2..%3, %4").arg(value).arg(lowest).arg(highest).arg(used));
}

void SettingsCheck::note(const QString& key, const QString& problem)
{
    m_notes << fullKey(key) + QStringLiteral(" = ") + problem;
}

QString SettingsCheck::shown(const QVariant& value)
{
    QString text;
    // An INI value with unquoted commas comes back as a list, and toString() on a list of several
    // items gives an empty text, so the items are joined instead.
    if (value.userType() == QMetaType::QStringList)
        text = value.toStringList().join(QStringLiteral(", "));
    else if (value.canConvert<QString>())
        text = value.toString();
    else
        return QStringLiteral("a value of type %1").arg(QString::fromLatin1(value.typeName()));
    QString out;
    for (const QChar c : text.left(kShownChars)) {
        if (c.isPrint())
            out += c;
        else
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    if (text.size() > kShownChars)
        out += QStringLiteral("...");
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Ten notes are written as the first eight and "and 2 more". Clearing them keeps the destructor
// from reporting the same ones again.
void SettingsCheck::report()
{
    if (m_notes.isEmpty())
        return;
    QStringList listed = m_notes.mid(0, kListedNotes);
    if (m_notes.size() > kListedNotes)
        listed << QStringLiteral("and %1 more").arg(m_notes.size() - kListedNotes);
    qWarning().noquote() << m_where + QStringLiteral(": ") + m_settings.fileName() + QStringLiteral(": ")
            + listed.join(QStringLiteral("; "));
    m_notes.clear();
}

} // namespace utils
} // namespace tq
