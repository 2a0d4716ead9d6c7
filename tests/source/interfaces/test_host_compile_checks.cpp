/*
 * Checks at test time what a normal build cannot show: that certain code is refused and that
 * virtual tables keep their layout. initTestCase loads the compiler flags once, compile() starts
 * the compiler with them on one source file, and the tests judge the Outcome it returns. Code that
 * must be refused is compiled a second time in a valid variant, so bad flags or a missing header
 * cannot pass for the expected refusal. For the layout test, vtables() parses both the fresh dump
 * and the golden file, so both go through the same rules.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the project's compiler on small translation units: the virtual tables of the host
// interfaces must match their golden dump, and some code must be refused.
class TestHostCompileChecks : public QObject
{
    Q_OBJECT

    struct Outcome
    {
        // Stays false after a timeout, a failed start or a crash as well as after a compile error.
        bool compiled = false;
        QString errors;
    };

    // One argument per entry; initTestCase fills it before QtTest runs the first test.
    QStringList m_flags;
    QTemporaryDir m_tmp;

    Outcome compile(const QString& file, const QStringList& extra)
    {
        QProcess cc;
        QStringList args = m_flags;
        args << QStringLiteral("-std=c++17") << QStringLiteral("-fPIC") << QStringLiteral("-fsyntax-only") << extra
             << QStringLiteral(ZV_CHECKS_DIR "/compile/") + file;
        cc.start(QStringLiteral(ZV_CXX), args);
        Outcome o;
        // Also returns false when the compiler could not be started, so the message below covers
        // both cases.
        if (!cc.waitForFinished(100000)) {
            o.errors = QStringLiteral("compiler did not finish");
            return o;
        }
        // The exit code has a meaning only after a normal exit, so a crashed compiler counts as
        // not compiled.
        o.compiled = cc.exitStatus() == QProcess::NormalExit && cc.exitCode() == 0;
        o.errors = QString::fromLocal8Bit(cc.readAllStandardError());
        return o;
    }

    // The "Vtable for <class>" blocks of a class dump, keyed by class.
    static QMap<QString, QStringList> vtables(const QString& text)
    {
        QMap<QString, QStringList> out;
        // Empty while outside a block: a title line sets it and a blank line clears it, which
        // skips the other sections of the dump.
        QString current;
        for (const QString& line : text.split('\n')) {
            if (line.startsWith(QLatin1String("Vtable for "))) {
                // mid(10) still starts with the space after "for"; trimmed() takes it off, leaving
                // the bare class name as key.
                current = line.mid(10).trimmed();
                continue;
            }
            if (current.isEmpty())
                continue;
            if (line.trimmed().isEmpty()) {
                current.clear();
                continue;
            }
            out[current] << line.trimmed();
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QFile flags(QStringLiteral(ZV_FLAGS_FILE));
        QVERIFY2(flags.open(QIODevice::ReadOnly | QIODevice::Text), ZV_FLAGS_FILE);
        // A bare -I would take the next argument as its directory, and a blank line would reach
        // the compiler as an empty argument.
        for (const QByteArray& line : flags.readAll().split('\n'))
            // A plain system include root would break the C++ library's #include_next chain.
            if (!line.trimmed().isEmpty() && line.trimmed() != "-I" && line.trimmed() != "-I/usr/include")
                m_flags << QString::fromLocal8Bit(line.trimmed());
        QVERIFY(m_tmp.isValid());
    }

    void virtualTablesMatchTheGolden()
    {
        if (QLatin1String(ZV_CXX_ID) != QLatin1String("GNU"))
            QSKIP("the golden holds g++'s class dump");
        const QString dump = m_tmp.filePath(QStringLiteral("probe.class"));
        const Outcome o = compile(QStringLiteral("vtable_probe.cpp"), {QStringLiteral("-fdump-lang-class=") + dump});
        QVERIFY2(o.compiled, qPrintable(o.errors));
        QFile dumped(dump);
        QVERIFY(dumped.open(QIODevice::ReadOnly | QIODevice::Text));
        const auto actual = vtables(QString::fromUtf8(dumped.readAll()));
        QFile goldenFile(QStringLiteral(ZV_CHECKS_DIR "/host_vtables.golden"));
        QVERIFY(goldenFile.open(QIODevice::ReadOnly | QIODevice::Text));
        const auto golden = vtables(QString::fromUtf8(goldenFile.readAll()));
        // These three checks keep an empty or wrongly parsed golden from passing, since the loop
        // below would then compare little or nothing.
        QVERIFY(golden.contains(QStringLiteral("DeviceProbe")));
        QVERIFY(golden.contains(QStringLiteral("fakehost::RecordingDeviceManager")));
        QVERIFY(golden.size() >= 30);
        // Walks the golden's classes, so further classes in the dump, such as those from library
        // headers, do not matter.
        for (auto it = golden.cbegin(); it != golden.cend(); ++it) {
            QVERIFY2(actual.contains(it.key()), qPrintable(it.key()));
            const QStringList& want = it.value();
            const QStringList& have = actual.value(it.key());
            // Running to the longer list catches added and removed slots: value(i) gives an empty
            // string past the end, which no stored line can equal.
            for (int i = 0; i < qMax(want.size(), have.size()); ++i) {
                const QString w = want.value(i), h = have.value(i);
                QVERIFY2(w == h, qPrintable(QStringLiteral("%1, line %2: want \"%3\", have \"%4\"").arg(it.key()).arg(i).arg(w, h)));
            }
        }
    }

    // The committed headers must be what the tables produce.
    void generatedHeadersAreCurrent()
    {
        QProcess py;
        py.start(QStringLiteral("python3"), {QStringLiteral(ZV_SOURCE_ROOT "/tools/hostgen/gen_host_headers.py"), QStringLiteral("--check")});
        if (!py.waitForStarted(10000))
            QSKIP("python3 is not available");
        QVERIFY(py.waitForFinished(60000));
        QVERIFY2(py.exitCode() == 0, py.readAllStandardOutput().constData());
    }

    void jobSizeLimit()
    {
        // JOB_FITS makes the payload 128 bytes; without it the payload is 129, one byte over the
        // limit.
        const Outcome fits = compile(QStringLiteral("oversize_job.cpp"), {QStringLiteral("-DJOB_FITS")});
        QVERIFY2(fits.compiled, qPrintable(fits.errors));
        const Outcome big = compile(QStringLiteral("oversize_job.cpp"), {});
        QVERIFY(!big.compiled);
        // The text ties the refusal to the size check rather than to some unrelated error.
        QVERIFY2(big.errors.contains(QLatin1String("larger than the job storage")), qPrintable(big.errors));
    }

    void overloadedSignalNeedsItsTypes()
    {
        const Outcome typed = compile(QStringLiteral("ambiguous_signal.cpp"), {QStringLiteral("-DWITH_TYPES")});
        QVERIFY2(typed.compiled, qPrintable(typed.errors));
        const Outcome bare = compile(QStringLiteral("ambiguous_signal.cpp"), {});
        QVERIFY(!bare.compiled);
        QVERIFY2(bare.errors.contains(QLatin1String("txEqualizer")), qPrintable(bare.errors));
    }
};

QTEST_GUILESS_MAIN(TestHostCompileChecks)
#include "test_host_compile_checks.moc"
