// The scene vocabulary of the simulator's control channel and command line: each kind's
// defaults as the scenes are described (AM a 1 kHz tone at 50 %, NFM a 1 kHz tone at 2.5 kHz
// deviation, WFM left 1 kHz and right 2.5 kHz with a 10 % pilot at 75 kHz), words that read
// back into the same signal, refusals that say what is wrong, the "scene" requests and the
// program's scene options.
#include <QtTest>

#include <string>
#include <vector>

#include "scene/SceneSignal.h"
#include "sim/app/Options.h"
#include "sim/core/SceneSet.h"
#include "sim/core/SceneText.h"
#include "sim/core/StreamResponder.h"

using zvscene::SceneSignal;
using Kind = zvscene::SceneSignal::Kind;

namespace
{
// A refused word does not stop the test here: the warning gives the word and the reason, and the
// caller's comparisons go on with the signal as it stands.
SceneSignal parsed(const std::string& word)
{
    SceneSignal s;
    std::string error;
    if (!zvsim::parseSignal(word, s, error))
        qWarning("%s: %s", word.c_str(), error.c_str());
    return s;
}

// The answer as a QString, so that a mismatch shows both texts.
// A control request to the scenes alone or to the whole stream side, which offers its
// scenes every "scene" request.
template<typename Controlled>
QString ask(Controlled& set, const std::string& line)
{
    // Splits at single spaces, with no quoting: "scene show 1" gives three words. Two spaces in a
    // row would give an empty word between them, a trailing space gives none.
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from < line.size()) {
        const std::size_t space = line.find(' ', from);
        // For the last word space is npos, and the huge count that remains after the subtraction
        // is cut by substr at the end of the line.
        words.push_back(line.substr(from, space - from));
        // The last word has to set from to the end explicitly, as npos + 1 wraps to 0 and would
        // start the line over.
        from = space == std::string::npos ? line.size() : space + 1;
    }
    std::string answer;
    // False means that the request is not for this object at all. A refused request is still
    // taken, and its answer starts with "err".
    if (!set.control(words, answer))
        return "not taken";
    return QString::fromStdString(answer);
}
} // namespace

class TestSimSceneText : public QObject
{
    Q_OBJECT

private slots:
    // A bare kind has to be a complete signal, since a word names only what differs from these
    // values. Changing a default changes the meaning of every word that leaves the key out.
    void defaultsOfEachKind()
    {
        const SceneSignal am = parsed("am");
        QCOMPARE(int(am.kind), int(Kind::Am));
        QCOMPARE(am.toneHz, 1000.0);
        QCOMPARE(am.depth, 0.5);
        QCOMPARE(am.offsetHz, 0.0);
        QCOMPARE(am.levelDbfs, -20.0);
        QVERIFY(!am.absolute);

        QCOMPARE(int(parsed("usb").kind), int(Kind::Usb));
        QCOMPARE(int(parsed("lsb").kind), int(Kind::Lsb));
        QCOMPARE(parsed("lsb").toneHz, 1000.0);

        const SceneSignal cw = parsed("cw");
        QCOMPARE(cw.onMs, 60.0);
        QCOMPARE(cw.offMs, 60.0);
        QCOMPARE(cw.riseMs, 5.0);
        QCOMPARE(cw.fallMs, 5.0);

        const SceneSignal nfm = parsed("nfm");
        QCOMPARE(nfm.toneHz, 1000.0);
        QCOMPARE(nfm.deviationHz, 2500.0);
        QCOMPARE(nfm.ctcssHz, 0.0);
        // The deviation of the sub-tone is preset although ctcss itself is 0, so a word can give
        // ctcss alone and still get a usable value here.
        QCOMPARE(nfm.ctcssDeviationHz, 375.0);

        const SceneSignal wfm = parsed("wfm");
        // The left tone has no field of its own: it uses toneHz, as the single tone of the other
        // kinds does, and only the right one is separate.
        QCOMPARE(wfm.toneHz, 1000.0);
        QCOMPARE(wfm.rightToneHz, 2500.0);
        QCOMPARE(wfm.left, 1.0);
        QCOMPARE(wfm.right, 1.0);
        QCOMPARE(wfm.pilot, 0.1);
        QCOMPARE(wfm.deviationHz, 75000.0);

        const SceneSignal imp = parsed("impulses");
        // 100 bursts a second of 10 us each fill 0.001 s of every second, far below the limit of 1
        // s that the parser sets for width * rate.
        QCOMPARE(imp.burstRateHz, 100.0);
        QCOMPARE(imp.burstWidthUs, 10.0);
    }

    // Every value checked here differs from the default of its kind, so a key that was accepted
    // but ignored would fail the comparison.
    void keysSetTheirFields()
    {
        // The key at sets both the absolute flag and the frequency. The half hertz shows that the
        // dial frequency is not rounded to whole hertz.
        const SceneSignal s = parsed("nfm,at=145500000.5,l=-73.25,tone=1250,dev=5000,ctcss=88.5,ctcssdev=600");
        QVERIFY(s.absolute);
        QCOMPARE(s.absoluteHz, 145500000.5);
        QCOMPARE(s.levelDbfs, -73.25);
        QCOMPARE(s.toneHz, 1250.0);
        QCOMPARE(s.deviationHz, 5000.0);
        QCOMPARE(s.ctcssHz, 88.5);
        QCOMPARE(s.ctcssDeviationHz, 600.0);
        // The names cross over here: the keys left and right are tone frequencies and fill toneHz
        // and rightToneHz, while la and ra are the amplitudes and fill the fields left and right.
        // The offset also shows that exponent notation is read.
        const SceneSignal w = parsed("wfm,f=-1e5,left=400,right=3000,la=0,ra=0.5,pilot=0,dev=50000");
        QCOMPARE(w.offsetHz, -100000.0);
        QCOMPARE(w.toneHz, 400.0);
        QCOMPARE(w.rightToneHz, 3000.0);
        QCOMPARE(w.left, 0.0);
        QCOMPARE(w.right, 0.5);
        QCOMPARE(w.pilot, 0.0);
        QCOMPARE(w.deviationHz, 50000.0);
        // The limits on the edges include equality, and each edge has its own: fall=80 equals
        // off=80 and passes, although it is longer than on=40.
        const SceneSignal c = parsed("cw,f=700,on=40,off=80,rise=0,fall=80");
        QCOMPARE(c.onMs, 40.0);
        QCOMPARE(c.offMs, 80.0);
        QCOMPARE(c.riseMs, 0.0);
        QCOMPARE(c.fallMs, 80.0);
        // Just inside the overlap limit: 2500 bursts of 399 us take 0.9975 s of each second, where
        // 400 us would take the whole second and be refused.
        const SceneSignal i = parsed("impulses,l=-3,rate=2500,width=399");
        QCOMPARE(i.burstRateHz, 2500.0);
        QCOMPARE(i.burstWidthUs, 399.0);
    }

    // The rows favour the ends of the allowed ranges and fractions without an exact binary form,
    // such as 333.3 and -0.1, where a formatter that writes too few digits would lose something.
    void wordsReadBack_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("tone") << "tone,f=-0.1,l=-200";
        QTest::newRow("am") << "am,f=156250,l=-33.3,tone=333.3,depth=1";
        QTest::newRow("usb on the dial") << "usb,at=7074000,l=-60";
        QTest::newRow("lsb") << "lsb,f=-156250,l=0,tone=50000";
        QTest::newRow("cw") << "cw,f=600,l=-10,on=0.5,off=60000,rise=0.5,fall=0";
        // tone and dev are left out on purpose: their defaults must come through the formatted
        // text as well.
        QTest::newRow("nfm") << "nfm,f=12500,l=-50,ctcss=300,ctcssdev=100000";
        QTest::newRow("wfm") << "wfm,at=500000000,l=-6,la=0.7,pilot=1";
        QTest::newRow("impulses") << "impulses,f=-5,l=-1,rate=10000,width=99.99";
    }
    // Goes from word to signal to text and back to a signal. The two formatted texts are compared
    // with each other and not with the row's word, because the formatter also writes keys that the
    // word left to their defaults.
    void wordsReadBack()
    {
        QFETCH(QString, word);
        SceneSignal first;
        std::string error;
        QVERIFY2(zvsim::parseSignal(word.toStdString(), first, error), error.c_str());
        const std::string again = zvsim::formatSignal(first);
        SceneSignal second;
        // The formatted text goes into the message because the row shows only the original word.
        QVERIFY2(zvsim::parseSignal(again, second, error), (again + ": " + error).c_str());
        QCOMPARE(QString::fromStdString(zvsim::formatSignal(second)), QString::fromStdString(again));
        QCOMPARE(int(second.kind), int(first.kind));
        QCOMPARE(second.absolute, first.absolute);
        // Pointers to members let one loop compare all these fields, even those for which the
        // row's kind has no key. A new numeric field of SceneSignal has to be added to this list,
        // or its loss in the text goes unnoticed.
        for (double SceneSignal::*field : { &SceneSignal::offsetHz, &SceneSignal::absoluteHz, &SceneSignal::levelDbfs,
                 &SceneSignal::toneHz, &SceneSignal::depth, &SceneSignal::deviationHz, &SceneSignal::ctcssHz,
                 &SceneSignal::ctcssDeviationHz, &SceneSignal::rightToneHz, &SceneSignal::left, &SceneSignal::right,
                 &SceneSignal::pilot, &SceneSignal::onMs, &SceneSignal::offMs, &SceneSignal::riseMs,
                 &SceneSignal::fallMs, &SceneSignal::burstRateHz, &SceneSignal::burstWidthUs })
            QCOMPARE(second.*field, first.*field);
    }

    // Whole messages are compared, so a new kind, a changed range or a reworded refusal needs its
    // rows here changed too.
    void refusals_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("error");
        QTest::newRow("no kind") << "" << "\"\" is no signal kind (tone, am, usb, lsb, cw, nfm, wfm, impulses)";
        QTest::newRow("unknown kind") << "fm,f=1" << "\"fm\" is no signal kind (tone, am, usb, lsb, cw, nfm, wfm, impulses)";
        QTest::newRow("key of another kind") << "am,dev=100" << "\"dev\" is no key of am";
        QTest::newRow("unknown key") << "tone,freq=100" << "\"freq\" is no key of tone";
        // The comma promises another key, so the empty piece after it is refused rather than
        // skipped.
        QTest::newRow("empty key") << "tone," << "\"\" is no key of tone";
        QTest::newRow("no value") << "tone,f" << "f needs a number: \"f\"";
        // The whole text after the equals sign must be a number; the leading 1 is not taken on its
        // own.
        QTest::newRow("not a number") << "tone,f=1k" << "f needs a number: \"f=1k\"";
        // The C library reads "nan" as a number, but it compares false with both ends of a range,
        // so it has to be refused before a range check could miss it.
        QTest::newRow("not finite") << "tone,l=nan" << "l needs a number: \"l=nan\"";
        QTest::newRow("above full scale") << "tone,l=0.5" << "l=0.5 is out of range (-200 to 0)";
        // One hertz past the end: 156250 itself is accepted in wordsReadBack.
        QTest::newRow("beyond the widest band") << "am,f=156251" << "f=156251 is out of range (-156250 to 156250)";
        QTest::newRow("negative dial") << "am,at=-1" << "at=-1 is out of range (0 to 500000000)";
        // The lower end is excluded for a tone, hence "above 0" in the text, whereas depth and
        // level include both of their ends.
        QTest::newRow("tone 0") << "usb,tone=0" << "tone=0 is out of range (above 0 to 50000)";
        QTest::newRow("depth over 1") << "am,depth=1.01" << "depth=1.01 is out of range (0 to 1)";
        QTest::newRow("given twice") << "am,l=-3,l=-4" << "l is given twice";
        QTest::newRow("offset and dial") << "tone,f=1,at=7000000"
                                         << "a signal sits at f (an offset) or at (the dial), not both";
        // Only one of the two conditions is broken: fall keeps its default of 5 ms against an off
        // of 60 ms. The next row breaks the other one alone.
        QTest::newRow("rise longer than on") << "cw,on=5,rise=6" << "cw: rise must not exceed on, fall must not exceed off";
        QTest::newRow("fall longer than off") << "cw,off=5,fall=6" << "cw: rise must not exceed on, fall must not exceed off";
        // 10000 bursts of 100 us fill exactly 1 s, and the limit is strict, so bursts that merely
        // touch are refused too.
        QTest::newRow("bursts overlapping") << "impulses,rate=10000,width=100"
                                            << "impulses: each burst must end before the next (width * rate < 1 s)";
        QTest::newRow("spaces are no part of it") << "am, l=-3" << "\" l\" is no key of am";
        // The C library's number functions skip leading blanks, so this has to be refused
        // explicitly.
        QTest::newRow("a blank before a number") << "nfm,at= 7" << "at needs a number: \"at= 7\"";
    }
    void refusals()
    {
        QFETCH(QString, word);
        QFETCH(QString, error);
        // Starts from an offset that is not the default of 0, so that a signal reset or partly
        // filled by the refused word can be told from one left alone.
        SceneSignal s = SceneSignal::tone(123, -45);
        std::string why;
        QVERIFY(!zvsim::parseSignal(word.toStdString(), s, why));
        QCOMPARE(QString::fromStdString(why), error);
        QCOMPARE(s.offsetHz, 123.0); // untouched
    }

    // One set is carried through the whole test, so the order matters: later answers depend on the
    // two signals, the noise and the seed set at receiver 1 further up.
    void sceneRequests()
    {
        zvsim::SceneSet set;
        QCOMPARE(ask(set, "stream stop"), QString("not taken"));
        // A receiver without signals reports the band as its source. The seeds start out
        // different, 2 here and 1 for receiver 0.
        QCOMPARE(ask(set, "scene show 1"), QString("source band\nnoise off\nseed 2\nok\n"));
        QCOMPARE(ask(set, "scene add 1 am,f=-6000,l=-40"), QString("ok\n"));
        QCOMPARE(ask(set, "scene add 1 usb,at=7074000,l=-60"), QString("ok\n"));
        QCOMPARE(ask(set, "scene noise 1 -95.5"), QString("ok\n"));
        QCOMPARE(ask(set, "scene seed 1 4294967295"), QString("ok\n"));
        // The first number is the receiver, the second the signal, counted from 0 in the order
        // added. This moves the usb signal from -60 to -33.
        QCOMPARE(ask(set, "scene level 1 1 -33"), QString("ok\n"));
        QCOMPARE(ask(set, "scene show 1"),
            QString("source scene\nsignal 0 am,f=-6000,l=-40,tone=1000,depth=0.5\n"
                        "signal 1 usb,at=7074000,l=-33,tone=1000\nnoise -95.5\nseed 4294967295\nok\n"));
        QCOMPARE(ask(set, "scene show 0"), QString("source band\nnoise off\nseed 1\nok\n"));
        QCOMPARE(ask(set, "scene noise 1 off"), QString("ok\n"));
        QVERIFY(ask(set, "scene show 1").contains("noise off\n"));

        QCOMPARE(ask(set, "scene add 2 tone"), QString("err scene add|level|noise|seed|clear|show <receiver 0|1> ...\n"));
        QCOMPARE(ask(set, "scene add 0 tone,l=3"), QString("err l=3 is out of range (-200 to 0)\n"));
        // Receiver 1 holds signals 0 and 1, so 2 is the first index past the end; the level itself
        // is valid.
        QCOMPARE(ask(set, "scene level 1 2 -10"), QString("err no signal 2 at receiver 1\n"));
        QCOMPARE(ask(set, "scene level 1 0 1"), QString("err level 1 is not a dBFS value from -200 to 0\n"));
        QCOMPARE(ask(set, "scene noise 0 loud"), QString("err noise loud is neither off nor a dBFS value from -200 to 0\n"));
        // The C library's unsigned conversions accept a minus sign and wrap the value, so -1 must
        // be caught as text or it could pass for a large seed.
        QCOMPARE(ask(set, "scene seed 0 -1"), QString("err seed -1 is not a whole number from 0 to 4294967295\n"));
        QCOMPARE(ask(set, "scene seed 0 1.5"), QString("err seed 1.5 is not a whole number from 0 to 4294967295\n"));
        QCOMPARE(ask(set, "scene transmit loud"), QString("err scene add|level|noise|seed|clear|show <receiver 0|1> ...\n"));
        // What the transmit requests carry is the microphone's ("stream mic"), not the scenes'.
        QCOMPARE(ask(set, "scene transmit blank"), QString("err scene add|level|noise|seed|clear|show <receiver 0|1> ...\n"));
        QCOMPARE(ask(set, "scene"), QString("err scene add|level|noise|seed|clear|show <receiver 0|1> ...\n"));

        // Starts at 2 because receiver 1 already holds two signals; 14 more bring it to the limit
        // of 16. Adding another signal above means raising this start.
        for (std::size_t i = 2; i < zvsim::SceneSet::kMaxSignals; ++i)
            QCOMPARE(ask(set, "scene add 1 tone"), QString("ok\n"));
        QCOMPARE(ask(set, "scene add 1 tone"), QString("err a receiver holds at most 16 signals\n"));

        QCOMPARE(ask(set, "scene clear 1"), QString("ok\n"));
        // Clearing brings back the initial seed of 2 as well, not just an empty list of signals.
        QCOMPARE(ask(set, "scene show 1"), QString("source band\nnoise off\nseed 2\nok\n"));
    }

    // Each option becomes one text request, and an empty error marks a row that must be accepted.
    // The requests of a refused row are not looked at.
    void programOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("error");
        // Requests keep the order of the command line, even across receivers and kinds of option.
        // The option without a value, --transmit-blank, turns into a stream request and not a
        // scene one.
        QTest::newRow("a scene on each receiver")
            << QStringList{ "--scene", "0:am,f=-6000,l=-40", "--scene-noise", "1:-90", "--scene", "1:nfm,at=145500000",
                   "--scene-seed", "0:77", "--transmit-blank", "--scene-noise", "0:off" }
            << QStringList{ "scene add 0 am,f=-6000,l=-40", "scene noise 1 -90", "scene add 1 nfm,at=145500000",
                   "scene seed 0 77", "stream mic silence", "scene noise 0 off" }
            << QString();
        QTest::newRow("receiver 2") << QStringList{ "--scene", "2:tone" } << QStringList()
                                    << "--scene: \"2:tone\" is not RECEIVER:SIGNAL (RECEIVER 0 or 1; SIGNAL such as "
                                       "am,f=-6000,l=-40, see --help)";
        QTest::newRow("no receiver") << QStringList{ "--scene", "tone" } << QStringList()
                                     << "--scene: \"tone\" is not RECEIVER:SIGNAL (RECEIVER 0 or 1; SIGNAL such as "
                                        "am,f=-6000,l=-40, see --help)";
        QTest::newRow("bad signal says why")
            << QStringList{ "--scene", "0:fm" } << QStringList()
            << "--scene: \"0:fm\" is not RECEIVER:SIGNAL (RECEIVER 0 or 1; SIGNAL such as am,f=-6000,l=-40, see "
               "--help) (\"fm\" is no signal kind (tone, am, usb, lsb, cw, nfm, wfm, impulses))";
        QTest::newRow("noise above full scale")
            << QStringList{ "--scene-noise", "0:3" } << QStringList()
            << "--scene-noise: \"0:3\" is not RECEIVER:DBFS (RECEIVER 0 or 1; DBFS -200 to 0, or off)";
        // This is 2 to the power of 32, one more than the largest seed; a conversion that wraps
        // would turn it into 0.
        QTest::newRow("seed beyond 32 bits")
            << QStringList{ "--scene-seed", "1:4294967296" } << QStringList()
            << "--scene-seed: \"1:4294967296\" is not RECEIVER:N (RECEIVER 0 or 1; N 0-4294967295)";
        QTest::newRow("scene missing") << QStringList{ "--scene" } << QStringList()
                                       << "--scene: missing; expected RECEIVER:SIGNAL (RECEIVER 0 or 1; SIGNAL such "
                                          "as am,f=-6000,l=-40, see --help)";
    }
    void programOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, requests);
        QFETCH(QString, error);
        std::vector<std::string> words{ "zavrin2-sim" };
        for (const QString& a : args)
            words.push_back(a.toStdString());
        std::vector<char*> argv;
        // The pointers lead into the strings in words, so that vector must be complete before the
        // first is taken: growing it afterwards could move the strings and leave the pointers
        // dangling.
        for (std::string& w : words)
            argv.push_back(&w[0]);
        zvsim::SimOptions options;
        std::string problem;
        bool help = false;
        const bool ok = zvsim::parseOptions(int(argv.size()), argv.data(), options, problem, help);
        // The text is compared before the result, so that an unexpected refusal shows its reason.
        QCOMPARE(QString::fromStdString(problem), error);
        QCOMPARE(ok, error.isEmpty());
        if (!ok)
            return;
        QStringList got;
        for (const std::string& r : options.startRequests)
            got << QString::fromStdString(r);
        QCOMPARE(got, requests);
        // Each of them is a request the stream side takes.
        zvsim::StreamResponder set;
        // All requests go to one stream side in order, as at a start. A SceneSet alone would not
        // do, since it does not take "stream mic silence".
        for (const std::string& r : options.startRequests)
            QCOMPARE(ask(set, r), QString("ok\n"));
    }
};

QTEST_GUILESS_MAIN(TestSimSceneText)
#include "test_sim_scene_text.moc"
