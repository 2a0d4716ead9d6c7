/*
 * Checks how KnobControl turns knob counts into signals, and how its two value accumulators,
 * KnobAdaptiveValue and KnobFixedValue, gather turns until they are ready. Most tests build a
 * fresh object, attach a QSignalSpy, call the setters and compare what was emitted, so no
 * acceleration or step id leaks from one test into the next. Acceleration and both accumulators
 * depend on the time between turns, so sleeps and waits are part of the input, and the timed tests
 * either measure their own gaps or keep a margin.
 */
#include <QtTest>

#include <QMetaMethod>
#include <QSettings>
#include <atomic>
#include <memory>
#include <thread>

#include "RecordingObserver.h"
#include "keycontrol/KnobControl.h"
#include "support/MessageCapture.h"
#include "support/SettingsWarnings.h"
#include "support/TimingCheck.h"

namespace {
// Starts at methodOffset(), so methods inherited from QObject are left out and the list keeps the
// order of the class's own meta-object. The indices in metaObjectOrder count from there.
QStringList methodsOfType(const QMetaObject& mo, QMetaMethod::MethodType type)
{
    QStringList out;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).methodType() == type)
            out << QString::fromLatin1(mo.method(i).methodSignature());
    return out;
}

// Takes the third signal argument, the count after transceiver and channel. With nothing emitted
// it gives INT_MIN, which matches no expected count, so a missing signal fails the comparison
// instead of reading out of range.
int lastVfo(QSignalSpy& spy)
{
    return spy.isEmpty() ? INT_MIN : spy.last().at(2).toInt();
}
}

// QtTest runs the private slots in the order they are declared and feeds each one the rows of its
// _data partner. The singleton test has to stay first: once another slot has called instance(),
// its threads would no longer race for the first call.
class TestKnobControl : public QObject
{
    Q_OBJECT
private slots:
    void singletonUnderConcurrentFirstCalls()
    {
        std::atomic<bool> go{false};
        KnobControl* seen[8] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                // Spinning on the flag holds the threads until all eight have been created, so
                // their calls to instance() overlap as closely as possible. Without it the first
                // thread could finish before the last one starts.
                while (!go.load()) {
                }
                // Each thread writes only its own element, and the array is read after the joins,
                // so it needs no lock.
                seen[i] = KnobControl::instance();
            });
        go = true;
        for (auto& t : threads)
            t.join();
        for (KnobControl* k : seen)
            QCOMPARE(k, KnobControl::instance());
    }

    void metaObjectOrder()
    {
        const QMetaObject& mo = KnobControl::staticMetaObject;
        QCOMPARE(QString(mo.className()), QString("KnobControl"));
        const QStringList signalList = methodsOfType(mo, QMetaMethod::Signal);
        const QStringList slotList = methodsOfType(mo, QMetaMethod::Slot);
        // Counts and positions are both pinned, so adding, removing or moving a signal or slot in
        // the class fails here. With 23 signals at indices 0 to 22, the first slot sits at offset
        // 23, which the last check relies on.
        QCOMPARE(signalList.size(), 23);
        QCOMPARE(slotList.size(), 25);
        QCOMPARE(signalList.first(), QString("vfoChanged(uint,uint,int)"));
        QCOMPARE(signalList.at(11), QString("stepsPwrChanged(int)"));
        QCOMPARE(signalList.at(20), QString("stepChanged(int)"));
        QCOMPARE(signalList.last(), QString("stepsXitChanged(uint,int)"));
        QCOMPARE(slotList.first(), QString("setStepsVFO(uint,uint,int)"));
        QCOMPARE(slotList.at(20), QString("setShowSettings(bool)"));
        QCOMPARE(slotList.last(), QString("currentStep()"));
        // Signals come first, then the slots.
        QCOMPARE(mo.method(mo.methodOffset() + 23).methodSignature(), QByteArray("setStepsVFO(uint,uint,int)"));
    }

    void stepIds_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("hz");
        // Id 0 is the one row where the two answers differ: currentStep() gives 1 while
        // getStepHz() gives 100.
        QTest::newRow("0") << 0 << 1 << 100;
        QTest::newRow("1") << 1 << 1 << 1;
        QTest::newRow("2") << 2 << 10 << 10;
        QTest::newRow("3") << 3 << 50 << 50;
        QTest::newRow("4") << 4 << 100 << 100;
    }
    void stepIds()
    {
        QFETCH(int, id);
        QFETCH(int, step);
        QFETCH(int, hz);
        KnobControl k;
        k.setCurrentStepId(id);
        QCOMPARE(k.currentStep(), step);
        // The argument does not select the row: the current id does.
        QCOMPARE(k.getStepHz(KnobControl::Step0), hz);
        QCOMPARE(k.getStepHz(KnobControl::Step100), hz);
    }

    // From the initial id 0, five switches announce 1, 2, 3, 4 and then 0, so the id wraps after
    // 4. The signal carries the id, not the step in hertz.
    void switchingSteps()
    {
        KnobControl k;
        QSignalSpy spy(&k, &KnobControl::stepChanged);
        for (int i = 0; i < 5; ++i)
            k.switchStep();
        QCOMPARE(spy.size(), 5);
        const int expected[] = {1, 2, 3, 4, 0};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(spy.at(i).at(0).toInt(), expected[i]);
        // Ids outside 0..4 are accepted and pulled into range: 9 gives step 100, that of id 4, and
        // -2 gives step 1. Setting an id directly emits nothing, so the spy still holds the five
        // switches.
        k.setCurrentStepId(9);
        QCOMPARE(k.currentStep(), 100);
        k.setCurrentStepId(-2);
        QCOMPARE(k.currentStep(), 1);
        QCOMPARE(spy.size(), 5);
    }

    // A missing, garbled or out-of-range step id reads as 0, as ever, and a bad one is told
    // once, naming the store and the value.
    void settings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("problem");
        QTest::newRow("3") << QByteArray("[KnobControl]\nStepID=3\n") << 3 << QString();
        QTest::newRow("4") << QByteArray("[KnobControl]\nStepID=4\n") << 4 << QString();
        QTest::newRow("7") << QByteArray("[KnobControl]\nStepID=7\n") << 0
                           << "KnobControl/StepID = 7 is outside 0..4, read as 0";
        QTest::newRow("-1") << QByteArray("[KnobControl]\nStepID=-1\n") << 0
                            << "KnobControl/StepID = -1 is outside 0..4, read as 0";
        QTest::newRow("abc") << QByteArray("[KnobControl]\nStepID=abc\n") << 0
                             << R"(KnobControl/StepID = "abc" is not a whole number, read as 0)";
        QTest::newRow("2.5") << QByteArray("[KnobControl]\nStepID=2.5\n") << 0
                             << R"(KnobControl/StepID = "2.5" is not a whole number, read as 0)";
        // An unquoted comma makes QSettings read the value as a list, so this row covers a value
        // that is not a plain string.
        QTest::newRow("a list") << QByteArray("[KnobControl]\nStepID=1, 2\n") << 0
                                << R"(KnobControl/StepID = "1, 2" is not a whole number, read as 0)";
        QTest::newRow("cut after the key") << QByteArray("[KnobControl]\nStepID=") << 0
                                           << R"(KnobControl/StepID = "" is not a whole number, read as 0)";
        QTest::newRow("missing") << QByteArray("[KnobControl]\n") << 0 << QString();
        // The length is given because the data begins with a zero byte; without it QByteArray
        // would stop there and the file would be empty.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\x01\xfe", 4) << 0 << QString();
    }
    void settings()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, id);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath("knob_settings.ini");
        QVERIFY(zvtest::writeBytes(path, file));
        QSettings s(path, QSettings::IniFormat);
        KnobControl k;
        // The control already holds the expected id before reading, so the single signal below
        // shows that readSettings emits even when nothing changes.
        k.setCurrentStepId(id); // unchanged ids still announce themselves
        QSignalSpy spy(&k, &KnobControl::stepChanged);
        // Has to exist before readSettings runs, or the warning would be missed.
        zvtest::MessageCapture messages;
        k.readSettings(&s);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), id);
        // Returns an empty text when the captured warnings fit the row. An empty problem stands
        // for a file that must be read without complaint.
        const QString said = zvtest::settingsWarningProblem(messages.warnings(), "void KnobControl::readSettings(QSettings*)", path, problem);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        k.setCurrentStepId(2);
        k.writeSettings(&s);
        // The type is checked as well as the value, since a string "2" would also pass toInt().
        QCOMPARE(s.value("KnobControl/StepID").type(), QVariant::Int);
        QCOMPARE(s.value("KnobControl/StepID").toInt(), 2);
    }

    // With step id 0 a small count passes unchanged, 3 giving 3, while 30 is multiplied by 5 and
    // then by 10 in an unbroken run. The 130 ms waits end a run: after the second one, -30 gives
    // -150, again five times the count with its sign kept.
    void accelerationFirstEvents()
    {
        KnobControl k;
        QSignalSpy spy(&k, &KnobControl::vfoChanged);
        k.setStepsVFO(0, 0, 3);
        QCOMPARE(spy.last(), (QList<QVariant>{0u, 0u, 3}));
        QTest::qWait(130);
        k.setStepsVFO(0, 0, 30);
        QCOMPARE(lastVfo(spy), 150);
        k.setStepsVFO(0, 0, 30);
        QCOMPARE(lastVfo(spy), 300);
        QTest::qWait(130);
        k.setStepsVFO(0, 0, -30);
        QCOMPARE(lastVfo(spy), -150);
    }

    void accelerationRunAndFallBack_data()
    {
        QTest::addColumn<uint>("channel");
        QTest::newRow("channel 0") << 0u;
        QTest::newRow("channel 1") << 1u;
    }
    void accelerationRunAndFallBack()
    {
        QFETCH(uint, channel);
        KnobControl k;
        QSignalSpy spy(&k, &KnobControl::vfoChanged);
        QList<int> multipliers;
        // There is no wait between events, since a pause would restart the multiplier at 5. It
        // climbs by four or five an event and stays at 100 from the 21st on.
        for (int i = 0; i < 25; ++i) {
            k.setStepsVFO(3, channel, 30);
            // The integer division drops the fraction, so a listed 49 stands for any output from
            // 1470 to 1499.
            multipliers << lastVfo(spy) / 30;
        }
        const QList<int> expected{5, 10, 15, 20, 25, 30, 35, 40, 45, 49, 54, 59, 64, 68, 73, 77, 82, 87, 91, 96,
                                  100, 100, 100, 100, 100};
        QCOMPARE(multipliers, expected);
        QList<int> slow;
        for (int i = 0; i < 6; ++i) {
            // A count of 1 makes the output equal to the multiplier. The run decays through 100,
            // 96, 86, 78 and 70, and the sixth slow event drops straight to the plain count.
            k.setStepsVFO(3, channel, 1);
            slow << lastVfo(spy);
        }
        QCOMPARE(slow, (QList<int>{100, 96, 86, 78, 70, 1}));
        QVERIFY(spy.last().at(1).toUInt() == channel);
        // The other channel kept its own state: a first event there is not accelerated.
        k.setStepsVFO(3, 1 - channel, 30);
        // 150 is 30 times 5, the first multiplier of a run, although the busy channel had already
        // climbed to 100.
        QCOMPARE(lastVfo(spy), 150);
    }

    void channelsAndTransceiversOutOfRange()
    {
        KnobControl k;
        QSignalSpy vfo(&k, &KnobControl::vfoChanged);
        QSignalSpy ifs(&k, &KnobControl::ifChanged);
        // Channel 2 and transceiver 10 lie just past the last valid values, and such events are
        // dropped without a signal while step id 0 is set.
        k.setStepsVFO(0, 2, 5);
        k.setStepsVFO(10, 0, 5);
        k.setStepsIF(10, 0, 5);
        QCOMPARE(vfo.size(), 0);
        QCOMPARE(ifs.size(), 0);
        k.setStepsVFO(9, 0, 5); // the last transceiver with an averager
        QCOMPARE(vfo.size(), 1);
        // The IF knob accelerates on its own averagers.
        for (int i = 0; i < 3; ++i)
            k.setStepsVFO(1, 0, 30);
        // Three VFO turns have brought that knob to a multiplier of 15. If the IF knob shared its
        // averager, this turn would give 20 times 30, or 600, instead of 150.
        k.setStepsIF(1, 0, 30);
        QCOMPARE(ifs.last().at(2).toInt(), 150);
    }

    // With step ids 2 and 3 the counts leave through vfoChanged2 and ifChanged2, neither
    // accelerated nor range-checked: channel 2 and transceiver 12 pass here, though both are
    // refused at step id 0.
    void rawCounts()
    {
        KnobControl k;
        QSignalSpy vfo2(&k, &KnobControl::vfoChanged2);
        QSignalSpy if2(&k, &KnobControl::ifChanged2);
        QSignalSpy vfo(&k, &KnobControl::vfoChanged);
        k.setCurrentStepId(2);
        k.setStepsVFO(1, 2, -7);
        QCOMPARE(vfo2.last(), (QList<QVariant>{1u, 2u, -7}));
        k.setCurrentStepId(3);
        k.setStepsIF(1, 1, -7);
        QCOMPARE(if2.last(), (QList<QVariant>{1u, 1u, -7}));
        k.setStepsVFO(12, 0, 4); // raw counts pass for any transceiver
        QCOMPARE(vfo2.size(), 2);
        QCOMPARE(vfo.size(), 0);
    }

    void parameterKnobs_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<bool>("perTransceiver");
        // SHIFT and WIDTH are the two knobs whose counts are multiplied by ten, so -3 becomes -30;
        // the other rows expect the count unchanged.
        QTest::newRow("SHIFT") << "setStepsSHIFT" << "stepsSHIFTChanged" << -3 << -30 << true;
        QTest::newRow("WIDTH") << "setStepsWIDTH" << "stepsWIDTHChanged" << 4 << 40 << true;
        QTest::newRow("AF") << "setStepsAF" << "stepsAFChanged" << -3 << -3 << true;
        QTest::newRow("RF") << "setStepsRF" << "stepsRFChanged" << 2 << 2 << true;
        QTest::newRow("SQL") << "setStepsSQL" << "stepsSQLChanged" << 2 << 2 << true;
        QTest::newRow("TNFP") << "setStepsTNFP" << "stepsTNFPChanged" << 2 << 2 << true;
        QTest::newRow("TNFW") << "setStepsTNFW" << "stepsTNFWChanged" << 2 << 2 << true;
        QTest::newRow("Rit") << "setStepsRit" << "stepsRitChanged" << 5 << 5 << true;
        QTest::newRow("Xit") << "setStepsXit" << "stepsXitChanged" << 5 << 5 << true;
        QTest::newRow("multi") << "setMultiStep" << "multiStep" << 6 << 6 << true;
        QTest::newRow("Mic") << "setStepsMic" << "stepsMicChanged" << -1 << -1 << false;
        QTest::newRow("CW") << "setStepsCW" << "stepsCWChanged" << 1 << 1 << false;
        QTest::newRow("MON") << "setStepsMON" << "stepsMONChanged" << 1 << 1 << false;
        QTest::newRow("Power") << "setStepsPower" << "stepsPwrChanged" << 9 << 9 << false;
    }
    void parameterKnobs()
    {
        QFETCH(QString, slot);
        QFETCH(QString, signal);
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(bool, perTransceiver);
        KnobControl k;
        const QMetaObject& mo = KnobControl::staticMetaObject;
        // Slot and signal are found by name at run time, so one body serves every row. A signal
        // name that does not resolve leaves the spy invalid, and a wrong slot name or argument
        // type makes invokeMethod return false; both are checked.
        const QByteArray sig = QMetaObject::normalizedSignature(
            qPrintable(signal + (perTransceiver ? "(uint,int)" : "(int)")));
        QSignalSpy spy(&k, mo.method(mo.indexOfSignal(sig)));
        QVERIFY(spy.isValid());
        if (perTransceiver)
            QVERIFY(QMetaObject::invokeMethod(&k, qPrintable(slot), Q_ARG(uint, 1u), Q_ARG(int, in)));
        else
            QVERIFY(QMetaObject::invokeMethod(&k, qPrintable(slot), Q_ARG(int, in)));
        // The object lives in this thread, so invokeMethod calls the slot directly and the signal
        // has been caught by the time it returns.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).last().toInt(), out);
        if (perTransceiver)
            QCOMPARE(spy.at(0).first().toUInt(), 1u);
    }

    void observerKnobsEmitAndReachObservers()
    {
        KnobControl k;
        RecordingObserver o;
        k.addControlItem(&o);
        // A null item is registered next to the real one, and the four calls that follow must
        // still reach the observer.
        k.addControlItem(nullptr);
        QSignalSpy vox(&k, &KnobControl::stepsVOXChanged);
        QSignalSpy nb2(&k, &KnobControl::stepsNB2Changed);
        k.setStepsVOX(4);
        k.setStepsCOMP(-2);
        k.setStepsNB1(1);
        k.setStepsNB2(3);
        QCOMPARE(vox.last().at(0).toInt(), 4);
        QCOMPARE(nb2.last().at(0).toInt(), 3);
        // Each call reaches the observer once, in call order and with its count unscaled.
        QCOMPARE(o.calls, (QStringList{"stepsVOX(4)", "stepsCOMP(-2)", "stepsNB1(1)", "stepsNB2(3)"}));
        k.setShowSettings(true);
        QVERIFY(k.showSettings());
    }

    void adaptiveValueSlowTurns()
    {
        KnobAdaptiveValue v;
        for (int i = 0; i < 10; ++i) {
            // Each turn comes more than 400 ms after the one before. Ten such turns of one count
            // add up to an offset of 1, about 0.1 each, and only the tenth makes the value ready.
            QTest::qSleep(405);
            v.setSteps(1);
            QCOMPARE(v.ready(), i == 9);
        }
        // getOffset() hands out the gathered offset and clears it, so it is called before offset()
        // is compared with 0.
        QVERIFY(qAbs(v.getOffset() - 1.0f) < 1e-4f);
        QCOMPARE(v.offset(), 0.0f);
    }

    void adaptiveValueFastTurns()
    {
        // Turns count as fast only within 40 ms of each other; a loaded machine can hold
        // this thread off for longer, so a run whose gaps came out too long is made again.
        const float speeds[] = {0.18f, 0.3492f, 0.508248f};
        const float offsets[] = {0.18f, 0.5292f, 1.037448f};
        std::unique_ptr<KnobAdaptiveValue> fast;
        float measuredSpeed[3] = {};
        float measuredOffset[3] = {};
        for (int attempt = 0; attempt < 20 && !fast; ++attempt) {
            QElapsedTimer gap;
            gap.start();
            // A new object for each attempt, so turns from a run that was too slow leave no speed
            // or offset behind.
            auto v = std::make_unique<KnobAdaptiveValue>();
            bool inTime = true;
            for (int i = 0; i < 3; ++i) {
                QTest::qSleep(5);
                v->setSteps(3);
                // The limit of 35 ms stays below the 40 ms that count as fast, which leaves room
                // for the time between a turn and this reading.
                inTime = inTime && gap.restart() < 35;
                measuredSpeed[i] = v->speed();
                measuredOffset[i] = v->offset();
            }
            if (inTime)
                fast = std::move(v);
        }
        // QSKIP returns from the test, so fast is not null when it is dereferenced below.
        if (!fast)
            QSKIP("the machine never let three turns come within 35 ms");
        KnobAdaptiveValue& v = *fast;
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(qAbs(measuredSpeed[i] - speeds[i]) < 1e-5f, qPrintable(QString::number(measuredSpeed[i])));
            QVERIFY2(qAbs(measuredOffset[i] - offsets[i]) < 1e-5f, qPrintable(QString::number(measuredOffset[i])));
        }
        QVERIFY(v.ready());
        v.setSteps(-3); // the other way: speed and offset start again
        QVERIFY2(qAbs(v.speed() - 0.18f) < 1e-5f, qPrintable(QString::number(v.speed())));
        QVERIFY2(qAbs(v.offset() - 0.18f) < 1e-5f, qPrintable(QString::number(v.offset())));
        // speed() and offset() stay positive in either direction; getOffset() supplies the sign,
        // here -0.18.
        QVERIFY(qAbs(v.getOffset() + 0.18f) < 1e-5f);
    }

    void fixedValue()
    {
        // Each turn 100 ms after the one before, inside the 400 ms pause that starts the value
        // again, by the clock: from before one turn to after the next.
        QElapsedTimer sincePrevious;
        sincePrevious.start();
        KnobFixedValue v;
        // Each value is 1.9 times the one before plus 0.01 for a turn of one count: 1.9 × 0.01 +
        // 0.01 = 0.029, then 1.9 × 0.029 + 0.01 = 0.0651. The eighth passes 1, which makes the
        // value ready.
        const float expected[] = {0.01f, 0.029f, 0.0651f, 0.13369f, 0.264011f, 0.511621f, 0.98208f, 1.875952f};
        for (int i = 0; i < 8; ++i) {
            QTest::qSleep(100);
            QElapsedTimer sinceThis;
            sinceThis.start();
            // The last turn goes the other way, yet the value keeps growing along the same series.
            // The direction shows only in getOffset().
            v.setSteps(i == 7 ? -1 : 1);
            const qint64 gapMs = sincePrevious.elapsed();
            ZV_VERIFY_PACED(qAbs(v.value() - expected[i]) < 1e-5f, gapMs < 400,
                qPrintable(
                    QStringLiteral("%1 after a turn %2 ms after the one before").arg(v.value()).arg(gapMs)));
            QCOMPARE(v.ready(), i == 7);
            // Carries over the clock started before this turn, so the next gap is measured
            // slightly too long, never too short. A gap under 400 ms therefore proves the turns
            // were close enough.
            sincePrevious = sinceThis;
        }
        // getOffset() gives a whole step in the direction of the last turn, not the gathered
        // 1.875952, and sets the value back to 0.
        QCOMPARE(v.getOffset(), -1.0f);
        QCOMPARE(v.value(), 0.0f);

        KnobFixedValue w;
        // A turn of five counts adds 0.5, so the second gives 1.9 × 0.5 + 0.5 = 1.45, and
        // getOffset() again returns just 1.
        w.setSteps(5);
        QVERIFY(qAbs(w.value() - 0.5f) < 1e-6f);
        w.setSteps(5);
        QVERIFY(qAbs(w.value() - 1.45f) < 1e-6f);
        QCOMPARE(w.getOffset(), 1.0f);
        // Leaves 0.5 behind for the pause to clear. Without the pause the next turn would reach
        // 1.45 again.
        w.setSteps(5);
        QTest::qSleep(410); // a pause starts again from 0
        w.setSteps(5);
        QVERIFY(qAbs(w.value() - 0.5f) < 1e-6f);
    }
};

QTEST_GUILESS_MAIN(TestKnobControl)
#include "test_knob_control.moc"
