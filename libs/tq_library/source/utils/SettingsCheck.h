#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

namespace tq {
namespace utils {

// Whether the INI file at path may be handed to QSettings at all: false, with one warning that
// starts with where and names the file, when a value in it is of the form "@Variant(...)" or
// holds an escape that could spell one. Qt's reader rebuilds such a value through QDataStream
// as it opens the file and trusts the counts inside: a garbled one asks for an allocation no
// machine has and ends the process. Only for files whose values are plain numbers and words.
// A file that does not exist or cannot be read is left to the reader.
bool iniValuesArePlain(const QString& path, const char* where);

// Reads values from one settings store and gathers what is wrong with them, so that a
// damaged store gives one warning naming its file and every value that fell back: neither
// silence nor a line per value (a garbled tuner memory holds some 1800 of them).
class SettingsCheck
{
public:
    // A value or group that every good file of ours holds: its absence is worth a word. Keys
    // a first run has never written are Optional.
    enum Presence { Optional, Expected };

    // where: the reading function's __PRETTY_FUNCTION__, which starts the warning.
    SettingsCheck(const QSettings& settings, const char* where);
    // Reports what is left unreported.
    ~SettingsCheck();
    SettingsCheck(const SettingsCheck&) = delete;
    SettingsCheck& operator=(const SettingsCheck&) = delete;

    // Notes an existing file that is empty, cannot be read or holds lines the INI reader
    // could not take. False when the file is unusable as a whole, so that the values missing
    // from it are not listed one by one.
    bool checkFile();
    // Notes a group of the current group that a non-empty file lacks.
    void expectGroup(const QString& name);

    // "true" or "false" as the store writes them (any case), or 1 and 0; anything else is
    // noted and gives fallback, as does an absent Expected key.
    bool boolean(const QString& key, bool fallback, Presence presence = Optional);
    // A whole number; anything else is noted and gives fallback, as does an absent Expected
    // key. Ranges are the caller's: see outOfRange().
    qlonglong integer(const QString& key, qlonglong fallback, Presence presence = Optional);
    // Notes a value outside lowest..highest; used says what is taken instead ("read as 0").
    void outOfRange(const QString& key, qlonglong value, qlonglong lowest, qlonglong highest, const QString& used);
    // Notes any other problem with a value (key relative to the current group).
    void note(const QString& key, const QString& problem);

    bool hasProblems() const { return !m_notes.isEmpty(); }
    QString fileName() const;
    // The value as the warning shows it: quoted, control bytes escaped, long texts cut.
    static QString shown(const QVariant& value);

    // Logs one warning with every note and forgets them; nothing when all was well.
    void report();

private:
    QString fullKey(const QString& key) const;
    void missing(const QString& key, const QString& used, Presence presence);

    const QSettings& m_settings;
    QString m_where;
    QStringList m_notes;
    bool m_fileUnusable = false;
    // A note about the file or a group as a whole says enough: what is missing from it is
    // not listed value by value.
    bool m_wholeNoted = false;
};

} // namespace utils
} // namespace tq
