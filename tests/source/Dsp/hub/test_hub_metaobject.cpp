// The hub's meta-object, the interface that the root, the host's manager, the options form
// and device control reach by signals and slots, some of them by signature strings. The
// table is transcribed from the hub's documented interface, not from its header.
#include <QtTest>

#include "HubAccess.h"
#include "ManagerRows.h"
#include "host/fake/FakeDeviceManager.h"

using namespace hubtest;

namespace {
// Compares the hub's meta-object with a hand-kept table, then uses it as callers do: by name
// lookup, by direct invocation and by string-based connections. Each Method row states what one
// entry should be, and methodsInTheirOrder() reads the real entry at methodOffset() plus the row's
// index. lookUpsAndInvocations() uses some of the same indices as bare numbers, so a slot added or
// moved in the hub shifts both the later rows and those numbers. The tests share only constant
// tables, since each builds its own objects.
struct Method {
    // Relative to the hub's own first method; the methods inherited from QObject come before it
    // and are skipped by adding methodOffset().
    int index;
    QMetaMethod::MethodType type;
    QMetaMethod::Access access;
    const char* returnType;
    // Compared byte for byte, so it must be in Qt's normalised form: "uint,bool" without a space.
    // A typedef such as REAL stays under the name used in the declaration.
    const char* signature; // name(types), as the meta-object records it
    // A blank still keeps its comma: dBmMeter has three parameters with the last unnamed, hence
    // "receiver,channel,". An empty string fits both no parameter, as in clearMic(), and a single
    // unnamed one, as in rxSpectrum(uint); the signature tells the two apart.
    const char* names; // parameter names, comma-separated; blank for an unnamed parameter
};

constexpr auto S = QMetaMethod::Signal;
constexpr auto L = QMetaMethod::Slot;
constexpr auto Pub = QMetaMethod::Public;
constexpr auto Pri = QMetaMethod::Private;

// Qt's moc numbers signals before slots, and each group in order of declaration. That gives 0 to 9
// for the signals, 10 to 94 for the public slots and 95 to 127 for the private ones, 128 in all. A
// new signal therefore moves every slot up by one.
const Method kMethods[] = {
    { 0, S, Pub, "void", "clearMic()", "" },
    { 1, S, Pub, "void", "rxSpectrum(uint)", "" },
    { 2, S, Pub, "void", "txSpectrum(uint)", "" },
    { 3, S, Pub, "void", "dBmMeter(uint,uint,REAL)", "receiver,channel," },
    { 4, S, Pub, "void", "adcMeter(uint,uint,REAL,REAL)", "receiver,channel,," },
    { 5, S, Pub, "void", "micMeter(REAL)", "" },
    { 6, S, Pub, "void", "bandscope()", "" },
    { 7, S, Pub, "void", "sTxFilterBand(uint,int,int)", "receiver,low,high" },
    { 8, S, Pub, "void", "sTxVoicePlaying(bool)", "" },
    { 9, S, Pub, "void", "wfmStereo(uint,bool)", "receiver," },
    { 10, L, Pub, "void", "onRnfEnabled(size_t,bool)", "band,state" },
    { 11, L, Pub, "void", "onRnfParam(size_t,size_t,bool,double,double)", "band,id,enable,freq,width" },
    { 12, L, Pub, "void", "soundCardOpen()", "" },
    { 13, L, Pub, "void", "soundCardClose()", "" },
    { 14, L, Pub, "void", "setBin(uint,bool)", "receiver,state" },
    { 15, L, Pub, "void", "setNb1(uint,bool)", "receiver,state" },
    { 16, L, Pub, "void", "setNb2(uint,bool)", "receiver,state" },
    { 17, L, Pub, "void", "setNr(uint,bool)", "receiver,state" },
    { 18, L, Pub, "void", "setAnf(uint,bool)", "receiver,state" },
    { 19, L, Pub, "void", "setApf(uint,bool)", "receiver,state" },
    { 20, L, Pub, "void", "setDse(uint,bool)", "receiver,state" },
    { 21, L, Pub, "void", "onDisconnect()", "" },
    { 22, L, Pub, "void", "onConnect()", "" },
    { 23, L, Pub, "void", "setTxDcBlockEnable(bool)", "state" },
    { 24, L, Pub, "void", "setTxDcBlockTau(uint)", "value" },
    { 25, L, Pub, "void", "setTxNoiseGateEnable(bool)", "state" },
    { 26, L, Pub, "void", "setTxNoiseGateRatio(double)", "value" },
    { 27, L, Pub, "void", "setTxNoiseGateThreshold(int)", "value" },
    { 28, L, Pub, "void", "setTxNoiseGateAttack(uint)", "value" },
    { 29, L, Pub, "void", "setTxNoiseGateRelease(uint)", "value" },
    { 30, L, Pub, "void", "setTxCompEnable(bool)", "state" },
    { 31, L, Pub, "void", "setTxCompRatio(double)", "value" },
    { 32, L, Pub, "void", "setTxCompThreshold(int)", "value" },
    { 33, L, Pub, "void", "setTxCompAttack(uint)", "value" },
    { 34, L, Pub, "void", "setTxCompRelease(uint)", "value" },
    { 35, L, Pub, "void", "setTxCompType(uint)", "value" },
    { 36, L, Pub, "void", "setTxCompKnee(uint)", "value" },
    { 37, L, Pub, "void", "setTxAgcEnable2(bool)", "state" },
    { 38, L, Pub, "void", "setTxAgcAttack(double)", "value" },
    { 39, L, Pub, "void", "setTxAgcRelease(uint)", "value" },
    { 40, L, Pub, "void", "setTxAgcHangTime(uint)", "value" },
    { 41, L, Pub, "void", "setTxAgcMaxAmplitude(int)", "value" },
    { 42, L, Pub, "void", "setTxLimiterEnable(bool)", "state" },
    { 43, L, Pub, "void", "setTxLimiterAttack(double)", "value" },
    { 44, L, Pub, "void", "setTxLimiterRelease(uint)", "value" },
    { 45, L, Pub, "void", "setTxLimiterHangTime(uint)", "value" },
    { 46, L, Pub, "void", "setTxLimiterInputBoost(int)", "value" },
    { 47, L, Pub, "void", "setTxLimiterMaxAmplitude(int)", "value" },
    { 48, L, Pub, "void", "setTxClipperEnable(bool)", "state" },
    { 49, L, Pub, "void", "setTxClipperType(uint)", "value" },
    { 50, L, Pub, "void", "setTxClipperKnee(double)", "value" },
    { 51, L, Pub, "void", "setTxClipperThreshold(int)", "value" },
    { 52, L, Pub, "void", "setTxClipperOutGain(double)", "value" },
    { 53, L, Pub, "void", "onTxFilterEnable(uint,bool)", "filter,state" },
    { 54, L, Pub, "void", "onTxFilterType(uint,uint)", "filter,value" },
    { 55, L, Pub, "void", "onTxFilterFreq(uint,double)", "filter,value" },
    { 56, L, Pub, "void", "onTxFilterQuality(uint,double)", "filter,value" },
    { 57, L, Pub, "void", "onTxFilterGain(uint,double)", "filter,value" },
    { 58, L, Pub, "void", "onTxEqualizerEnable(bool)", "state" },
    { 59, L, Pub, "void", "onTxEqualizerGain(double)", "value" },
    { 60, L, Pub, "void", "onTxEqualizerBandGain(uint,double)", "band,value" },
    { 61, L, Pub, "void", "onTxEqualizerBandFreq(uint,double)", "band,value" },
    { 62, L, Pub, "void", "onTxEqualizerBandQuality(uint,double)", "band,value" },
    { 63, L, Pub, "void", "onTxReverbEnable(bool)", "state" },
    { 64, L, Pub, "void", "onTxReverbMix(double)", "value" },
    { 65, L, Pub, "void", "onTxReverbPreDelay(double)", "value" },
    { 66, L, Pub, "void", "onTxReverbEarlyMix(double)", "value" },
    { 67, L, Pub, "void", "onTxReverbRoomSize(double)", "value" },
    { 68, L, Pub, "void", "onTxReverbDensity(double)", "value" },
    { 69, L, Pub, "void", "onTxReverbFreqBand(double)", "value" },
    { 70, L, Pub, "void", "onTxReverbFreqDump(double)", "value" },
    { 71, L, Pub, "void", "onTxReverbDecay(double)", "value" },
    { 72, L, Pub, "void", "onTxReverbGain(double)", "value" },
    { 73, L, Pub, "void", "onTxRotatorEnable(bool)", "state" },
    { 74, L, Pub, "void", "onTxRotatorTaps(int)", "value" },
    { 75, L, Pub, "void", "onTxRotatorFreq(int)", "Hz" },
    { 76, L, Pub, "void", "setTxPreProcEnable(bool)", "state" },
    { 77, L, Pub, "void", "setTxPreProcAttack(int)", "ms" },
    { 78, L, Pub, "void", "setTxPreProcRelease(int)", "ms" },
    { 79, L, Pub, "void", "setTxPreProcBoost(int)", "dB" },
    { 80, L, Pub, "void", "setTxPreProcMode(int)", "index" },
    { 81, L, Pub, "void", "setWaterfallFilter(bool)", "state" },
    { 82, L, Pub, "void", "setRxToTxDelay(int)", "value" },
    { 83, L, Pub, "void", "setTxToneMode(bool)", "state" },
    { 84, L, Pub, "void", "setToneEnable(bool)", "state" },
    { 85, L, Pub, "void", "setTone1Freq(int)", "value" },
    { 86, L, Pub, "void", "setTone2Freq(int)", "value" },
    { 87, L, Pub, "void", "setTone2Enable(bool)", "state" },
    { 88, L, Pub, "void", "setMicID(uint)", "index" },
    { 89, L, Pub, "uint", "micID()", "" },
    { 90, L, Pub, "void", "setMonitorEnable(bool)", "state" },
    { 91, L, Pub, "void", "setMonitorVoiceEnable(bool)", "state" },
    { 92, L, Pub, "void", "setMonitorValue(REAL)", "value" },
    { 93, L, Pub, "bool", "setZone(int)", "value" },
    { 94, L, Pub, "void", "setRit(uint,uint,REAL)", "receiver,channel,value" },
    { 95, L, Pri, "void", "changedSampleRate(int)", "index" },
    { 96, L, Pri, "void", "changedAgcLong(REAL)", "value" },
    { 97, L, Pri, "void", "changedAgcSlow(REAL)", "value" },
    { 98, L, Pri, "void", "changedAgcMed(REAL)", "value" },
    { 99, L, Pri, "void", "changedAgcFast(REAL)", "value" },
    { 100, L, Pri, "void", "changedAgcUser(REAL)", "value" },
    { 101, L, Pri, "void", "changedFilterTaps39kHz(int)", "value" },
    { 102, L, Pri, "void", "changedTxFilterTaps(int)", "value" },
    { 103, L, Pri, "void", "changedNr(REAL)", "value" },
    { 104, L, Pri, "void", "changedAnf(REAL)", "value" },
    { 105, L, Pri, "void", "changedNb(REAL)", "value" },
    { 106, L, Pri, "void", "onApfGain(int)", "value" },
    { 107, L, Pri, "void", "onApfQuality(int)", "value" },
    { 108, L, Pri, "void", "onSsbApfGain(int)", "value" },
    { 109, L, Pri, "void", "onSsbApfQuality(REAL)", "value" },
    { 110, L, Pri, "void", "onSsbApfFreq(int)", "value" },
    { 111, L, Pri, "void", "onDseTaps(int)", "value" },
    { 112, L, Pri, "void", "onDseSwap(bool)", "state" },
    { 113, L, Pri, "void", "onWfmUsa(bool)", "state" },
    { 114, L, Pri, "void", "setDBmMeter(uint,REAL)", "channel,value" },
    { 115, L, Pri, "void", "setAdcMeter(uint,REAL,REAL)", "channel,i,q" },
    { 116, L, Pri, "void", "changedFilterTxSsb(int)", "value" },
    { 117, L, Pri, "void", "changedFilterTxDigl(int)", "value" },
    { 118, L, Pri, "void", "changedFilterTxDigu(int)", "value" },
    { 119, L, Pri, "void", "changedFilterTxAm(int)", "value" },
    { 120, L, Pri, "void", "changedNfmTxDiviation(int)", "value" },
    { 121, L, Pri, "void", "changedFilterTxNfm(int)", "value" },
    { 122, L, Pri, "void", "changedTxVoiceVolume(int)", "value" },
    { 123, L, Pri, "void", "onWfmStereo(bool)", "state" },
    { 124, L, Pri, "void", "onRxProcess(QVector<COMPLEX>*,int)", "pSrc,rxs" },
    { 125, L, Pri, "void", "onLowlatencyMon(bool)", "state" },
    { 126, L, Pri, "void", "onReadTxAnalyzeSpectrum()", "" },
    { 127, L, Pri, "void", "onFftSizeTxAnalyzeSpectrum(int)", "value" },
};

// Builds at run time what the SIGNAL() macro makes from literal text: the code 2 before the
// signature, so "bandscope()" becomes "2bandscope()". The macro turns its argument into a string
// as written, so it cannot take a signature held in a table.
QByteArray signal(const char* s)
{
    return QByteArray("2") + s;
}
// The counterpart of signal(), with the code 1 that SLOT() puts in front. QObject::connect() reads
// this first character to decide whether to search the receiver's slots or its signals.
QByteArray slot(const char* s)
{
    return QByteArray("1") + s;
}
} // namespace

class TestHubMetaObject : public QObject
{
    Q_OBJECT

private slots:
    // Fixes the class's identity and the sizes first, then compares row by row. A failed check
    // returns from the test at once, so the loop runs only when table and class have the same
    // length.
    void methodsInTheirOrder()
    {
        Rig rig;
        const QMetaObject* mo = rig.hub->metaObject();
        QCOMPARE(QByteArray(mo->className()), QByteArray("DspZavrin2DX"));
        // QObject must be the direct base: a class in between with signals or slots of its own
        // would move methodOffset().
        QCOMPARE(mo->superClass(), &QObject::staticMetaObject);
        const int offset = mo->methodOffset();
        // methodCount() includes the inherited methods, so the offset is subtracted to leave the
        // hub's own.
        QCOMPARE(mo->methodCount() - offset, 128);
        // The loop below visits table rows only; without this count, a method missing from the
        // table would go unnoticed.
        QCOMPARE(int(sizeof kMethods / sizeof kMethods[0]), 128);
        // A count equal to its offset means that the hub adds nothing of its own. QObject's
        // objectName property, for example, is in both numbers.
        QCOMPARE(mo->propertyCount(), mo->propertyOffset());
        QCOMPARE(mo->enumeratorCount(), mo->enumeratorOffset());
        QCOMPARE(mo->classInfoCount(), mo->classInfoOffset());
        // Constructors are not inherited, so this count has no offset and is compared with zero
        // directly.
        QCOMPARE(mo->constructorCount(), 0);
        for (const Method& m : kMethods) {
            const QMetaMethod got = mo->method(offset + m.index);
            // Names the failing row in the message, for instance "method 93 setZone(int)", which a
            // bare failure inside a loop would not show.
            const QString where = QString("method %1 %2").arg(m.index).arg(m.signature);
            QVERIFY2(got.methodSignature() == QByteArray(m.signature), qPrintable(where + " is " + got.methodSignature()));
            QVERIFY2(got.methodType() == m.type, qPrintable(where));
            QVERIFY2(got.access() == m.access, qPrintable(where));
            // typeName() returns a plain char pointer; wrapping both sides in QByteArray compares
            // the text and not the addresses.
            QVERIFY2(QByteArray(got.typeName()) == QByteArray(m.returnType), qPrintable(where));
            QStringList names;
            // Unnamed parameters come back as empty strings and are kept, so adcMeter's four names
            // join to "receiver,channel,," as in its row.
            for (const QByteArray& n : got.parameterNames())
                names << QString::fromLatin1(n);
            QVERIFY2(names.join(',') == QString::fromLatin1(m.names), qPrintable(where + " names " + names.join(',')));
        }
    }

    // The indices 0, 6, 9, 36, 89 and 93 are those of kMethods and must move with it.
    void lookUpsAndInvocations()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        const QMetaObject* mo = hub.metaObject();
        const int offset = mo->methodOffset();
        // quint32 normalises to uint, so the root's signature strings find the slots.
        QCOMPARE(mo->indexOfSlot(QMetaObject::normalizedSignature("setTxCompKnee(quint32)")) - offset, 36);
        QCOMPARE(mo->indexOfSignal("bandscope()") - offset, 6);
        // indexOfSignal() matches the recorded text exactly, so the space after the comma has to
        // be normalised away first.
        QCOMPARE(mo->indexOfSignal(QMetaObject::normalizedSignature("wfmStereo(uint, bool)")) - offset, 9);
        // The pointer-to-member route must end at the same entry as the string lookup.
        // methodIndex() is absolute, hence the subtraction.
        QCOMPARE(QMetaMethod::fromSignal(&DspZavrin2DX::bandscope).methodIndex() - offset, 6);
        QCOMPARE(QMetaMethod::fromSignal(&DspZavrin2DX::clearMic).methodIndex() - offset, 0);
        QCOMPARE(QMetaMethod::fromSignal(&DspZavrin2DX::wfmStereo).methodIndex() - offset, 9);

        bool changed = false;
        // Entry 93 is setZone(int). invoke() reports only whether the call was made; the slot's
        // own answer arrives in changed. The connection has to be direct, as Qt refuses to return
        // a value through a queued call.
        QVERIFY(mo->method(offset + 93).invoke(&hub, Qt::DirectConnection, Q_RETURN_ARG(bool, changed), Q_ARG(int, 1)));
        QVERIFY(changed);
        // The same zone again must answer false. changed still holds true from the first call, so
        // a false can only come from this one.
        QVERIFY(mo->method(offset + 93).invoke(&hub, Qt::DirectConnection, Q_RETURN_ARG(bool, changed), Q_ARG(int, 1)));
        QVERIFY(!changed);
        // The return argument may be left out even though the slot returns bool; the call still
        // takes effect, as the stored zone shows next.
        QVERIFY(mo->method(offset + 93).invoke(&hub, Qt::DirectConnection, Q_ARG(int, 0)));
        QCOMPARE(A::zone(hub), qint64(0));
        // Starts at a value other than the expected 0, so the comparison proves that micID()
        // really wrote its result.
        uint id = 99;
        QVERIFY(mo->method(offset + 89).invoke(&hub, Qt::DirectConnection, Q_RETURN_ARG(uint, id)));
        QCOMPARE(id, 0u);

        QCOMPARE(hub.qt_metacast("DspZavrin2DX"), static_cast<void*>(&hub));
        // Cast to QObject first, because a base subobject need not share the address of the whole
        // object and qt_metacast() returns the base's own address.
        QCOMPARE(hub.qt_metacast("QObject"), static_cast<void*>(static_cast<QObject*>(&hub)));
        // qt_metacast() knows only the names that moc recorded along the class chain and gives
        // null for others.
        QVERIFY(hub.qt_metacast("StreamDspAbstract") == nullptr);
        QVERIFY(hub.qt_metacast("orvxResamplerThread") == nullptr);
    }

    // String connections are matched at run time: a misspelt or changed signature still compiles
    // and merely yields an invalid connection. Hence every row is connected for real and its
    // result tested.
    void managerConnectionsBySignature()
    {
        Rig rig;
        DspZavrin2DX* hub = rig.hub.get();
        fakehost::FakeDeviceManager manager;
        // Guards against a shortened list, with which the loop would pass while covering fewer
        // connections.
        QCOMPARE(int(sizeof kManagerRows / sizeof kManagerRows[0]), 58);
        for (const auto& row : kManagerRows) {
            // The temporary byte arrays live until the end of this full expression, so both
            // constData() pointers stay valid during connect().
            const auto c = QObject::connect(&manager, signal(row.first).constData(), hub, slot(row.second).constData());
            QVERIFY2(c, row.second);
        }
        QVERIFY(QObject::connect(&manager, signal("waterfallFilterChanged(bool)"), hub, slot("setWaterfallFilter(bool)")));
        // Written with quint32 and a space, whereas the table records setApf(uint,bool); connect()
        // has to normalise the text to find the slot.
        QVERIFY(QObject::connect(&manager, signal("apfChanged(quint32, bool)"), hub, slot("setApf(quint32, bool)")));
        QVERIFY(QObject::connect(&manager, signal("dseChanged(quint32, bool)"), hub, slot("setDse(quint32, bool)")));
        // The one connection here that runs the other way, from a hub signal to a slot of the
        // manager.
        QVERIFY(QObject::connect(hub, signal("wfmStereo(quint32,bool)"), &manager, slot("onWfmStereo(quint32,bool)")));
    }

    void resamplerThreadMetaObject()
    {
        // Never started: the meta-object can be read without a running thread.
        orvxResamplerThread r;
        const QMetaObject* mo = r.metaObject();
        QCOMPARE(QByteArray(mo->className()), QByteArray("orvxResamplerThread"));
        QCOMPARE(mo->superClass(), &QThread::staticMetaObject);
        // Equal numbers mean no signals or slots of its own; QThread's started() and finished()
        // are counted in both.
        QCOMPARE(mo->methodCount(), mo->methodOffset());
        QCOMPARE(mo->propertyCount(), mo->propertyOffset());
        QCOMPARE(r.qt_metacast("orvxResamplerThread"), static_cast<void*>(&r));
        QCOMPARE(r.qt_metacast("QThread"), static_cast<void*>(static_cast<QThread*>(&r)));
    }
};

QTEST_MAIN(TestHubMetaObject)
#include "test_hub_metaobject.moc"
