/*
 * Checks how a recording gets its name, folder and layout, and how these choices survive in a
 * settings file. The tests climb from the plain configuration object through the option form with
 * its combo box and folder dialog to the recorder, which owns a form, passes its signals on and
 * reads and writes the settings. A value that cannot be used is expected to leave the earlier one
 * in place, so the tests first set a known state and then look for what did or did not change. The
 * folder for scratch files is shared by the tests.
 */
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QLineEdit>
#include <QSettings>

#include "file/IQRecorderConfigure.h"
#include "file/IqRecorder.h"
#include "file/IqRecorderOption.h"
#include "support/MessageCapture.h"
#include "support/SettingsWarnings.h"
#include "support/TimeFactor.h"

using tq::file::IQFile;


class TestIqRecorderSettings : public QObject
{
    Q_OBJECT
private:
    // Lives as long as the test object and is removed with it. The tests share it, so their file
    // and folder names must differ, and nothing may create "missing" in it.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The application name is the first part of a recording's file name; the expected names
        // below begin with this "A".
        QCoreApplication::setApplicationName(QStringLiteral("A"));
    }

    void fileNameOfARecording_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<IQFile::Format>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hdsdr") << QStringLiteral("/rec") << IQFile::Hdsdr
                               << QStringLiteral("/rec/A_Zavrin2DX_20240305_14-03-07_hd.wav");
        QTest::newRow("wave") << QStringLiteral("/rec") << IQFile::Wave
                              << QStringLiteral("/rec/A_Zavrin2DX_20240305_14-03-07_wv.wav");
        // This layout has no suffix of its own, but the underscore before it stays.
        QTest::newRow("own") << QStringLiteral("/rec") << IQFile::Own
                             << QStringLiteral("/rec/A_Zavrin2DX_20240305_14-03-07_.wav");
        // The folder is taken as given: one "/" is added, none removed.
        QTest::newRow("folder with slash") << QStringLiteral("/rec/") << IQFile::Hdsdr
                                           << QStringLiteral("/rec//A_Zavrin2DX_20240305_14-03-07_hd.wav");
        QTest::newRow("empty folder") << QString() << IQFile::Hdsdr
                                      << QStringLiteral("/A_Zavrin2DX_20240305_14-03-07_hd.wav");
    }
    void fileNameOfARecording()
    {
        QFETCH(QString, folder);
        QFETCH(IQFile::Format, format);
        QFETCH(QString, expected);
        IQRecorderConfigure config;
        config.setPath(folder);
        config.setFormat(format);
        // The 450 ms must not show up: the name carries whole seconds, here 14-03-07.
        const QDateTime at(QDate(2024, 3, 5), QTime(14, 3, 7, 450));
        QCOMPARE(config.fileName(QStringLiteral("Zavrin2DX"), at), expected);
    }

    void fileNameUsesTheCurrentTime()
    {
        IQRecorderConfigure config;
        config.setPath(QStringLiteral("/rec"));
        config.setFormat(IQFile::Hdsdr);
        // The margin of a second on both sides keeps the test from failing when the clock moves on
        // between the calls.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QString name = config.fileName(QStringLiteral("Zavrin2DX"));
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        const QRegularExpression shape(QStringLiteral("^/rec/A_Zavrin2DX_(\\d{8}_\\d{2}-\\d{2}-\\d{2})_hd\\.wav$"));
        const QRegularExpressionMatch m = shape.match(name);
        QVERIFY2(m.hasMatch(), qPrintable(name));
        const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd_hh-mm-ss"));
        // The stamp has no milliseconds, so the lower limit drops them too. With a call at
        // 14:03:07.450 the limit is 14:03:06.000, the stamp 14:03:07 and the upper limit
        // 14:03:08.450.
        QVERIFY2(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after, qPrintable(name));
    }

    void configureSignalsOnlyChanges()
    {
        IQRecorderConfigure config;
        // Four calls give two signals: the repeated Hdsdr is silent, and so is the path as far as
        // this signal goes. The first Hdsdr counts as a change, so a new object must not start
        // with that layout.
        QSignalSpy spy(&config, &IQRecorderConfigure::formatChanged);
        config.setFormat(IQFile::Hdsdr);
        config.setFormat(IQFile::Hdsdr);
        config.setFormat(IQFile::Wave);
        config.setPath(QStringLiteral("/somewhere"));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).value<IQFile::Format>(), IQFile::Hdsdr);
        QCOMPARE(spy.at(1).at(0).value<IQFile::Format>(), IQFile::Wave);
        QCOMPARE(config.format(), IQFile::Wave);
        QCOMPARE(config.path(), QStringLiteral("/somewhere"));
    }

    void optionFormCreatesTheDefaultFolder()
    {
        const QString folder = QDir::homePath() + QStringLiteral("/Orvex2");
        // The folder is removed first, so that finding it afterwards proves that the form's
        // constructor made it.
        QDir(folder).removeRecursively();
        IqRecorderOption form;
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(form.path(), folder);
        // Nothing can be typed into the field, so a path gets in through setPath() or the folder
        // dialog.
        QVERIFY(form.findChild<QLineEdit*>(QStringLiteral("lePath"))->isReadOnly());
    }

    void comboIndexMapsToFormat_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<IQFile::Format>("format");
        // The position in the combo is not the number of the layout: HDSDR stands at index 1 but
        // is stored as 2, and plain WAVE stands at index 2 but is stored as 1. Code that takes one
        // for the other still works for index 0, so that row alone would not notice.
        QTest::newRow("0") << 0 << QStringLiteral("Orvex2") << IQFile::Own;
        QTest::newRow("1") << 1 << QStringLiteral("HDSDR") << IQFile::Hdsdr;
        QTest::newRow("2") << 2 << QStringLiteral("Standart WAVE") << IQFile::Wave;
    }
    void comboIndexMapsToFormat()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(IQFile::Format, format);
        IqRecorderOption form;
        QComboBox* combo = form.findChild<QComboBox*>(QStringLiteral("cbIqFormat"));
        QVERIFY(combo != nullptr);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(index), text);

        // From the combo to the format, announced when the index changes.
        const int other = (index + 1) % 3;
        // The combo announces only a change of index, so it is first moved elsewhere, for index 2
        // to (2 + 1) % 3 = 0. The spy is made after this move and therefore counts the second one
        // alone.
        combo->setCurrentIndex(other);
        QSignalSpy spy(&form, &IqRecorderOption::formathChanged);
        combo->setCurrentIndex(index);
        QCOMPARE(form.format(), format);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<IQFile::Format>(), format);

        // From the format to the combo.
        combo->setCurrentIndex(other);
        // The combo was moved away again, so it is this call that has to bring the index back.
        form.setFormat(format);
        QCOMPARE(combo->currentIndex(), index);
    }

    void optionFormIgnoresInvalidValues()
    {
        IqRecorderOption form;
        const QString start = form.path();
        // A folder that does not exist and an empty path are both refused without effect; the
        // existing folder further down shows that the form still accepts a good one.
        form.setPath(m_dir.filePath(QStringLiteral("missing")));
        QCOMPARE(form.path(), start);
        form.setPath(QString());
        QCOMPARE(form.path(), start);
        form.setPath(m_dir.path());
        QCOMPARE(form.path(), m_dir.path());

        form.setFormat(IQFile::Wave);
        // Valid layouts are 0 to 2. One number above and one below that range must leave Wave
        // selected.
        form.setFormat(static_cast<IQFile::Format>(7));
        form.setFormat(static_cast<IQFile::Format>(-1));
        QCOMPARE(form.format(), IQFile::Wave);

        // The call must not disturb the item texts or the selected layout.
        form.on4K();
        QCOMPARE(form.findChild<QComboBox*>(QStringLiteral("cbIqFormat"))->itemText(2), QStringLiteral("Standart WAVE"));
        QCOMPARE(form.format(), IQFile::Wave);
    }

    // The folder dialog is answered from a timer while it runs modally.
    void openButtonAsksForAFolder_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void openButtonAsksForAFolder()
    {
        // Only the GUI thread of ours runs here; the dialog's file-information thread is Qt's,
        // and hands its listings over through Qt's own lock, which ThreadSanitizer cannot see
        // (a race inside Qt was reported once in a whole pass). The row runs in every other build.
        ZV_SKIP_UNDER_TSAN("the folder dialog's own thread is Qt's, ordered by locks inside Qt");
        QFETCH(bool, accept);
        const QString chosen = m_dir.filePath(QStringLiteral("chosen"));
        // The folder has to exist before it is chosen, because the form ignores a path to a
        // missing one.
        QVERIFY(QDir().mkpath(chosen));
        IqRecorder recorder;
        IqRecorderOption* form = recorder.options();
        const QString start = form->path();
        QSignalSpy relayed(&recorder, &IqRecorder::pathChanged);
        QString title;
        bool answered = false;
        QTimer answer;
        answer.setInterval(10);
        // The click below does not return until the dialog is closed, so the answer has to come
        // from inside the dialog's own event loop. The timer is therefore started before the click
        // and looks every 10 ms until the active modal widget is a file dialog. It then stops
        // itself, so the dialog is answered once.
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            answer.stop();
            answered = true;
            title = dialog->windowTitle();
            if (accept) {
                dialog->setDirectory(chosen);
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        answer.start();
        form->findChild<QPushButton*>(QStringLiteral("pbOpen"))->click();
        // Without this check the cancelled row would also pass if no dialog had opened at all.
        QVERIFY(answered);
        QCOMPARE(title, QStringLiteral("Open Directory"));
        if (accept) {
            QCOMPARE(form->path(), chosen);
            QCOMPARE(relayed.count(), 1);
            QCOMPARE(relayed.at(0).at(0).toString(), chosen);
        } else {
            QCOMPARE(form->path(), start);
            // Cancelling must not announce a path, not even the unchanged one.
            QCOMPARE(relayed.count(), 0);
        }
    }

    void recorderSettingsRoundTrip()
    {
        // The umlaut and the blank show whether the path survives the way through the file
        // unharmed.
        const QString folder = m_dir.filePath(QStringLiteral("Zürich IQ"));
        QVERIFY(QDir().mkpath(folder));
        const QString ini = m_dir.filePath(QStringLiteral("recorder.ini"));
        {
            IqRecorder recorder;
            QSignalSpy formats(&recorder, &IqRecorder::formathChanged);
            recorder.setPath(folder);
            recorder.options()->setFormat(IQFile::Hdsdr);
            QCOMPARE(formats.count(), 1);
            // Leaving the scope destroys this object, which writes its pending changes to the file
            // before the next one opens it.
            QSettings settings(ini, QSettings::IniFormat);
            recorder.writeSettings(&settings);
        }
        {
            QSettings raw(ini, QSettings::IniFormat);
            // Pins the stored form, which files already written depend on: the path as UTF-8 bytes
            // and the layout as its number, 2 for Hdsdr, not as the combo index 1.
            QCOMPARE(raw.value(QStringLiteral("IqRecorder/path")).toByteArray(), folder.toUtf8());
            QCOMPARE(raw.value(QStringLiteral("IqRecorder/format")).toInt(), 2);
        }
        IqRecorder restored;
        QSettings settings(ini, QSettings::IniFormat);
        restored.readSettings(&settings);
        QCOMPARE(restored.path(), folder);
        QCOMPARE(restored.format(), IQFile::Hdsdr);
    }

    void recorderReadsDefaults()
    {
        IqRecorder recorder;
        // Starting from Wave shows that a missing key is read as 0 and applied; a reader that
        // skipped it would leave Wave.
        recorder.options()->setFormat(IQFile::Wave);
        const QString start = recorder.path();
        QSettings empty(m_dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
        recorder.readSettings(&empty);
        QCOMPARE(recorder.path(), start);          // an empty stored path is ignored
        QCOMPARE(recorder.format(), IQFile::Own);  // format defaults to 0
    }

    // A stored layout that is no number reads as the default 0; one the form does not know,
    // and a folder that is gone, leave the recorder as it was. Each is told once, with the
    // store and the value.
    void recorderReadsBadSettings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<IQFile::Format>("format");
        QTest::addColumn<QString>("problem");
        QTest::newRow("sound") << QByteArray("[IqRecorder]\nformat=1\n") << IQFile::Wave << QString();
        // The recorder starts each row with Hdsdr, so Own here means that the word was read as 0,
        // while Hdsdr in the rows below means that the number was refused.
        QTest::newRow("layout a word") << QByteArray("[IqRecorder]\nformat=hdsdr\n") << IQFile::Own
                                       << R"(IqRecorder/format = "hdsdr" is not a whole number, read as 0)";
        QTest::newRow("layout 3") << QByteArray("[IqRecorder]\nformat=3\n") << IQFile::Hdsdr
                                  << "IqRecorder/format = 3 is outside 0..2, the layout stays 2";
        QTest::newRow("layout -1") << QByteArray("[IqRecorder]\nformat=-1\n") << IQFile::Hdsdr
                                   << "IqRecorder/format = -1 is outside 0..2, the layout stays 2";
        // Cut to 32 bits, this number would be 1.
        QTest::newRow("layout 2^32 + 1")
            << QByteArray("[IqRecorder]\nformat=4294967297\n") << IQFile::Hdsdr
            << "IqRecorder/format = 4294967297 is outside 0..2, the layout stays 2";
        // @ByteArray() is the notation of QSettings for bytes in an INI file. The layout is valid,
        // so the folder is the one thing to report. The expected text stops before the folder
        // kept, which depends on the home directory.
        QTest::newRow("folder gone")
            << QByteArray("[IqRecorder]\npath=@ByteArray(/no/such/folder)\nformat=2\n") << IQFile::Hdsdr
            << R"(IqRecorder/path = "/no/such/folder" is no existing folder, recordings stay in )";
        // The length is given because the first byte is zero and would otherwise end the string at
        // once. No layout can be found in these bytes, so the default Own applies.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\x01\xfe", 4) << IQFile::Own << QString();
    }
    void recorderReadsBadSettings()
    {
        QFETCH(QByteArray, file);
        QFETCH(IQFile::Format, format);
        QFETCH(QString, problem);
        const QString ini = m_dir.filePath(QStringLiteral("bad.ini"));
        // The bytes are written directly, since QSettings itself would not produce such contents.
        QVERIFY(zvtest::writeBytes(ini, file));
        IqRecorder recorder;
        recorder.options()->setFormat(IQFile::Hdsdr);
        const QString start = recorder.path();
        QSettings settings(ini, QSettings::IniFormat);
        zvtest::MessageCapture messages;
        recorder.readSettings(&settings);
        QCOMPARE(recorder.format(), format);
        // Holds for every row: either the file names no folder or the one it names is gone.
        QCOMPARE(recorder.path(), start);
        // The helper returns a description of what is wrong with the warnings, so an empty string
        // means that they are as expected.
        const QString said = zvtest::settingsWarningProblem(messages.warnings(), "void IqRecorder::readSettings(QSettings*)", ini, problem);
        QVERIFY2(said.isEmpty(), qPrintable(said));
    }

    void recorderRefusesNoSettings()
    {
        IqRecorder recorder;
        zvtest::MessageCapture messages;
        // A null pointer must be survived by both calls, each giving one warning that names the
        // function.
        recorder.readSettings(nullptr);
        recorder.writeSettings(nullptr);
        QCOMPARE(messages.warnings().size(), 2);
        QVERIFY(
            messages.containsIgnoringBlanks("void IqRecorder::readSettings(QSettings*) no settings given"));
        QVERIFY(
            messages.containsIgnoringBlanks("void IqRecorder::writeSettings(QSettings*) no settings given"));
    }

    void recorderIsOneObject()
    {
        IqRecorder* first = IqRecorder::instance();
        QVERIFY(first != nullptr);
        QCOMPARE(IqRecorder::instance(), first);
        QVERIFY(first->options() != nullptr);
    }
};

// The option form and the folder dialog are widgets and need a full QApplication.
QTEST_MAIN(TestIqRecorderSettings)
#include "test_iq_recorder_settings.moc"
