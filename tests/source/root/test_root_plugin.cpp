/*
 * Examines a built plug-in from outside, through its file alone: the metadata a loader reads, the
 * symbols it exports, the object it hands out and the methods that object declares. initTestCase
 * opens the file both as a plug-in and as a plain library and notes what held before a root object
 * existed, and later slots judge those notes. The root object is reached through the exported
 * instance function, so the slots share whichever object currently lives. One slot deletes it on
 * purpose, and the last step deletes what remains.
 */
#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QtTest>

#include <elf.h>

#include "CapabilityCounts.h"
#include "LinkCounters.h"
#include "interfaces/DeviceAbstract.h"
#include "interfaces/DeviceFunctionsAbstract.h"

// The built plug-in as the host sees it: loaded from its file, never linked in.
namespace
{
// ZV_PLUGIN_FILE must expand to a string literal, because QStringLiteral builds its data at
// compile time.
const QString kPlugin = QStringLiteral(ZV_PLUGIN_FILE);

using InstanceFunction = QObject* (*)();

// The bytes of one named section of the ELF file, empty when it has none.
QByteArray elfSection(const QByteArray& image, const QByteArray& wanted)
{
    // A shorter file has no complete header, and the field reads below would run past its end.
    if (image.size() < int(sizeof(Elf64_Ehdr)))
        return {};
    // The headers are read in place in the 64-bit layout, so these pointers are good only while
    // image is alive and unchanged.
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.constData());
    // End of the section table in bytes: 30 entries of 64 bytes at offset 1000 end at 2920. The
    // sum is made in 64 bits because the offset is a 64-bit field.
    const qint64 tableEnd = qint64(header->e_shoff) + qint64(header->e_shnum) * sizeof(Elf64_Shdr);
    // This also turns away a file without sections: with e_shnum 0, no name-table index is below
    // the count.
    if (tableEnd > image.size() || header->e_shstrndx >= header->e_shnum)
        return {};
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.constData() + header->e_shoff);
    // This section's contents are the names of the sections, stored as zero-terminated strings.
    const Elf64_Shdr& names = sections[header->e_shstrndx];
    for (int i = 0; i < header->e_shnum; ++i) {
        // sh_name is an offset into the name table, not into the file, hence the two additions.
        const char* name = image.constData() + names.sh_offset + sections[i].sh_name;
        // The comparison covers the whole name up to its terminating zero, so a section whose name
        // merely begins with the wanted one does not match.
        if (wanted == name)
            return image.mid(int(sections[i].sh_offset), int(sections[i].sh_size));
    }
    return {};
}

// What one entry of the meta-object must show. Signatures are in Qt's normalized spelling, without
// spaces or parameter names, as in setRxFreq(int,double), because metaObject() compares them as
// text and by position in the table.
struct Method {
    QMetaMethod::MethodType type;
    QMetaMethod::Access access;
    const char* result;
    const char* signature;
};

constexpr auto S = QMetaMethod::Signal;
constexpr auto L = QMetaMethod::Slot;
constexpr auto Pub = QMetaMethod::Public;
constexpr auto Prv = QMetaMethod::Private;

// The host connects by these signatures and invokes by index.
const Method kOwnMethods[] = {
    { S, Pub, "void", "disconnectSignals()" },
    { S, Pub, "void", "connectSignals()" },
    { L, Pub, "bool", "open()" },
    { L, Pub, "void", "close()" },
    { L, Pub, "bool", "start()" },
    { L, Pub, "void", "stop()" },
    { L, Pub, "bool", "isOpen()" },
    { L, Pub, "bool", "isStart()" },
    { L, Pub, "bool", "setPreamp(uint)" },
    { L, Pub, "void", "setIqRecorder(IqRecorder*)" },
    { L, Pub, "void", "receiverEnabled(uint,bool)" },
    { L, Pub, "void", "receiverChannelEnable(uint,uint,bool)" },
    { L, Pub, "bool", "setRxFreq(int,double)" },
    { L, Pub, "bool", "setTxFreq(int,qulonglong)" },
    { L, Pub, "void", "setMainVolume(int)" },
    { L, Pub, "void", "setVolume(uint,uint,int)" },
    { L, Pub, "void", "setBalance(uint,uint,int)" },
    { L, Pub, "void", "setMute(uint,int,bool)" },
    { L, Pub, "void", "setAgcGain(uint,uint,int)" },
    { L, Pub, "void", "setAgcMode(uint,uint,uint)" },
    { L, Pub, "void", "setDownConverter(uint,uint,double)" },
    { L, Pub, "void", "setBandFilterIf(uint,uint,double,double)" },
    { L, Pub, "void", "setDspMode(uint,uint,uint)" },
    { L, Pub, "void", "setBin(uint,bool)" },
    { L, Pub, "void", "setNb1(uint,bool)" },
    { L, Pub, "void", "setNb2(uint,bool)" },
    { L, Pub, "void", "setNr(uint,bool)" },
    { L, Pub, "void", "setAnf(uint,bool)" },
    { L, Pub, "void", "setEnableCTCSS(int,bool)" },
    { L, Pub, "void", "setToneCTCSS(int,int)" },
    { L, Pub, "void", "setEnableTxCTCSS(int,bool)" },
    { L, Pub, "void", "setToneTxCTCSS(int,int)" },
    { L, Pub, "void", "setSqlEnable(uint,uint,bool)" },
    { L, Pub, "void", "setSqlValue(uint,uint,int)" },
    { L, Pub, "void", "setEqualizerEnable(uint,bool)" },
    { L, Pub, "void", "setEqualizerGains(uint,QList<int>)" },
    { L, Pub, "void", "setWfmStereo(uint,bool)" },
    { L, Pub, "void", "setFftSize(uint)" },
    { L, Pub, "void", "setFftAveragingType(uint)" },
    { L, Pub, "void", "setFftAveragingNum(uint)" },
    { L, Pub, "void", "setFftUpdateTime(uint)" },
    { L, Pub, "bool", "setMicId(uint,uint)" },
    { L, Pub, "bool", "setMicGain(uint,int)" },
    { L, Pub, "bool", "setMonEnable(bool)" },
    { L, Pub, "bool", "setMonValue(int)" },
    { L, Pub, "void", "setMonEnableInSsbForVac(bool)" },
    { L, Pub, "void", "setMonEnableInSsbForVoiceRecorder(bool)" },
    { L, Pub, "bool", "setDrive(uint,uint)" },
    { L, Pub, "bool", "setToneDrive(uint,uint)" },
    { L, Pub, "void", "setTrxMode(uint,uint,bool)" },
    { L, Pub, "void", "setTonMode(uint,uint,bool)" },
    { L, Pub, "void", "setSplit(uint,bool)" },
    { L, Pub, "void", "setPA(uint,bool)" },
    { L, Pub, "void", "setGenTX(bool)" },
    { L, Pub, "void", "setBandScope(bool,qulonglong,uint)" },
    { L, Pub, "void", "writeSettings(QSettings*)" },
    { L, Pub, "void", "readSettings(QSettings*)" },
    { L, Pub, "void", "writeProfile(QSettings*)" },
    { L, Pub, "void", "readProfile(QSettings*)" },
    { L, Pub, "void", "writeIQ(bool,int)" },
    { L, Pub, "void", "setVoxEnable(uint,bool)" },
    { L, Pub, "void", "setKeyer(uint,uint,bool)" },
    { L, Pub, "void", "setKeyer(uint,uint,bool,bool)" },
    { L, Pub, "void", "setVoicePlayPanel(uint,bool)" },
    { L, Pub, "void", "setVoicePlay(uint,bool)" },
    { L, Pub, "void", "setVoiceRec(uint,bool)" },
    { L, Pub, "void", "setRit(uint,uint,double)" },
    { L, Pub, "void", "setXit(uint,uint,double)" },
    { L, Pub, "void", "setBurstToneEnable(uint,bool)" },
    { L, Pub, "void", "setBurstToneParam(uint,double,double)" },
    { L, Prv, "void", "changeSampleRate(int)" },
    { L, Prv, "void", "changedVoxEnable(bool)" },
    { L, Prv, "void", "setEnableSynchDigl(bool)" },
    { L, Prv, "void", "setEnableSynchDigU(bool)" },
    { L, Prv, "void", "changedSdrSearch()" },
    { L, Prv, "void", "useNewTransceiver(TransceiverZavrin2)" },
    { L, Prv, "void", "sensorPower(double)" },
    { L, Prv, "void", "sensorSWR(double)" },
    { L, Prv, "void", "meterMic(double)" },
    { L, Prv, "void", "sensorTemperature(double)" },
    { L, Prv, "void", "sensorUpit(double)" },
    { L, Prv, "void", "sensorIpit(double)" },
    { L, Prv, "void", "preampModeChanged(bool)" },
    { L, Prv, "void", "changedDigOffset(int)" },
    { L, Prv, "void", "setRxAntSw(int)" },
    { L, Prv, "void", "setTxAntSw(int)" },
    { L, Prv, "void", "setCtcssLevel(int)" },
    { L, Prv, "bool", "isDeviceAvalible()" },
    { L, Prv, "void", "on4k(bool)" },
    { L, Prv, "void", "onHideSpectrumSlopes(bool)" },
};
} // namespace

// Two handles refer to the same file: the loader serves the metadata and instance(), the library
// resolves symbols by name. The system's dynamic linker maps a file once per process, so both see
// the same static data, and an object got through one can be compared with an object got through
// the other.
class TestRootPlugin : public QObject
{
    Q_OBJECT

private:
    QPluginLoader m_loader { kPlugin };
    QLibrary m_library { kPlugin };
    // Stays null when initTestCase fails early, which cleanupTestCase relies on.
    InstanceFunction m_instance = nullptr;
    // The static pointer's value right after loading, before the instance function was first
    // called.
    void* m_keySenderAtLoad = nullptr;
    bool m_typesBeforeConstruction = false;

    // Makes the object on the first call and after a deletion, and otherwise returns the living
    // one. It must not be called before initTestCase has resolved m_instance.
    QObject* root() { return m_instance(); }

private slots:
    void initTestCase()
    {
        // Taken before loading. The type registry belongs to the whole process, so a name
        // registered by the test program itself would make constructionRegistersTypes pass without
        // the plug-in's constructor having done anything.
        m_typesBeforeConstruction = QMetaType::type("TransceiverZavrin2") != QMetaType::UnknownType
            || QMetaType::type("SDR::CwParam") != QMetaType::UnknownType;
        // Loading runs the library's static initialisers but creates no root object; that waits
        // for the instance function.
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
        QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
        // The plug-in's own copy, read before anything of the plug-in runs.
        auto* senderSlot = reinterpret_cast<QObject**>(m_library.resolve("_ZN17SenderKeyToSystem8INSTANCEE"));
        // The symbol is the mangled name of SenderKeyToSystem::INSTANCE. What is resolved is the
        // address of that pointer, so one more read gives the object itself.
        QVERIFY(senderSlot);
        m_keySenderAtLoad = *senderSlot;
        m_instance = reinterpret_cast<InstanceFunction>(m_library.resolve("qt_plugin_instance"));
        QVERIFY(m_instance);
        QVERIFY(m_library.resolve("qt_plugin_query_metadata"));
    }

    void metaData()
    {
        // The loader takes this from the metadata embedded in the file, so no root object is
        // needed.
        const QJsonObject meta = m_loader.metaData();
        QCOMPARE(meta.value("IID").toString(), QString("Tamrel.Orvex2.plugin"));
        QCOMPARE(meta.value("className").toString(), QString("Zavrin2DX"));
        const QJsonObject document { { "dependencies", QJsonArray() }, { "name", "Zavrin2dx" },
            { "version", "0.0.1" } };
        // Whole objects are compared, so an additional key fails as well as a missing or changed
        // one.
        QCOMPARE(meta.value("MetaData").toObject(), document);
    }

    // Pins the stored bytes, where metaData() sees only what Qt's loader makes of them: a 16-byte
    // header followed by a CBOR map with small integer keys.
    void rawMetaDataSection()
    {
        QFile file(kPlugin);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray section = elfSection(file.readAll(), ".qtmetadata");
        // More than 16 bytes are needed: 12 of magic text and 4 of version and build information,
        // and after them at least one byte of CBOR.
        QVERIFY2(section.size() > 16, "no .qtmetadata section");
        QCOMPARE(section.left(12), QByteArray("QTMETADATA !"));
        QCOMPARE(int(section.at(12)), 0);
        // The Qt major version. The two header bytes after it depend on the Qt that built the
        // plug-in and are left unchecked.
        QCOMPARE(int(section.at(13)), 5);

        const QCborMap map = QCborValue::fromCbor(section.mid(16)).toMap();
        // keys() gives the keys in the order they are stored, so their order is fixed here too.
        // Key 2 holds the interface identifier, 3 the class name and 4 the plug-in's own JSON
        // document.
        QCOMPARE(map.keys(), (QVector<QCborValue> { 2, 3, 4 }));
        QCOMPARE(map.value(2).toString(), QString("Tamrel.Orvex2.plugin"));
        QCOMPARE(map.value(3).toString(), QString("Zavrin2DX"));
        const QCborMap document = map.value(4).toMap();
        QCOMPARE(document.keys(), (QVector<QCborValue> { "dependencies", "name", "version" }));
        QVERIFY(document.value("dependencies").toArray().isEmpty());
        QCOMPARE(document.value("name").toString(), QString("Zavrin2dx"));
        QCOMPARE(document.value("version").toString(), QString("0.0.1"));
    }

    void keySenderExistsFromLoad()
    {
        QVERIFY(m_keySenderAtLoad);
        // Asking the object for its class goes through its virtual table, which shows that a
        // constructed object stands behind the pointer and not merely a non-zero value.
        QCOMPARE(QString(static_cast<QObject*>(m_keySenderAtLoad)->metaObject()->className()),
            QString("SenderKeyToSystem"));
    }

    void carriedFilesRegisteredAtLoad()
    {
        // Paths beginning with ":/" are looked up among the resources registered in the process. A
        // missing one reports size 0, so the same check covers absent and empty files.
        for (const char* name :
            { ":/Zivrin2DX/mcu.mcu", ":/Zivrin2DX/pa.mcu", ":/Zivrin2DX/atu.mcu", ":/Zivrin2DX/strelka.png" })
            QVERIFY2(QFileInfo(name).size() > 0, name);
    }

    void constructionRegistersTypes()
    {
        // Without this precondition the loop below would say nothing about the constructor.
        QVERIFY(!m_typesBeforeConstruction);
        QVERIFY(root());
        for (const char* type : { "TransceiverZavrin2", "SDR::CwParam", "QHostAddress" })
            QVERIFY2(QMetaType::type(type) != QMetaType::UnknownType, type);
    }

    void oneInstanceUntilDeleted()
    {
        QObject* first = root();
        QCOMPARE(root(), first);
        // The loader's own route must lead to the same object as the directly resolved function.
        QCOMPARE(m_loader.instance(), first);
        // A new object may land at the address just freed, so comparing pointers could not tell it
        // from the old one. A dynamic property disappears with its object.
        first->setProperty("zvMarker", true);

        delete first;
        QObject* second = root();
        QVERIFY(second);
        QVERIFY2(!second->property("zvMarker").isValid(), "the deleted object came back");
        QCOMPARE(root(), second);
    }

    void casts_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("isRoot");
        QTest::newRow("interface identifier") << QByteArray("Tamrel.Orvex2.plugin") << true;
        QTest::newRow("class") << QByteArray("Zavrin2DX") << true;
        QTest::newRow("base class") << QByteArray("DeviceAbstract") << true;
        QTest::newRow("unrelated") << QByteArray("PluginAbstract") << false;
        // A default-built QByteArray is null and not just empty, and casts() turns that into a
        // null pointer.
        QTest::newRow("null") << QByteArray() << false;
    }
    void casts()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, isRoot);
        QObject* object = root();
        // constData() of a null array points to an empty string, so the null case has to be passed
        // explicitly.
        void* cast = object->qt_metacast(name.isNull() ? nullptr : name.constData());
        // The interface identifier, the class and its base must all yield the object's own
        // address.
        QCOMPARE(cast, isRoot ? static_cast<void*>(object) : nullptr);
    }

    void firstCallsBeforeInit()
    {
        auto* device = qobject_cast<DeviceAbstract*>(root());
        QVERIFY(device);
        QCOMPARE(device->name(), QString("Zavrin2DX"));
        DeviceFunctionsAbstract* f = device->getAvalibleFunctions();
        QVERIFY(f);
        // Asking twice must give the same functions object, not a new one per call.
        QCOMPARE(f, device->getAvalibleFunctions());
        const QStringList problems = capabilityProblems(*f);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(", ")));
    }

    void metaObject()
    {
        const QMetaObject* mo = root()->metaObject();
        QCOMPARE(QString(mo->className()), QString("Zavrin2DX"));
        QCOMPARE(QString(mo->superClass()->className()), QString("DeviceAbstract"));
        // methodCount() includes the inherited methods and methodOffset() is their number, so the
        // difference is what the class itself declares.
        const int own = mo->methodCount() - mo->methodOffset();
        QCOMPARE(own, int(std::size(kOwnMethods)));
        // Holds the table to a fixed length as well: a method removed from both the class and the
        // table would pass the line above but not this one.
        QCOMPARE(own, 90);
        // Nothing else of the root's own: the host's view is the interface's and these methods.
        QCOMPARE(mo->propertyCount() - mo->propertyOffset(), 0);
        QCOMPARE(mo->enumeratorCount() - mo->enumeratorOffset(), 0);
        QCOMPARE(mo->constructorCount(), 0);
        for (int i = 0; i < own; ++i) {
            // Own methods follow the inherited ones, so i = 0 is disconnectSignals() at index
            // methodOffset(). A reordering fails here even when the set of methods is unchanged.
            const QMetaMethod m = mo->method(mo->methodOffset() + i);
            const Method& want = kOwnMethods[i];
            const QByteArray where = QByteArray::number(i) + ": " + m.methodSignature();
            QVERIFY2(m.methodSignature() == want.signature, where.constData());
            QVERIFY2(m.methodType() == want.type, where.constData());
            QVERIFY2(m.access() == want.access, where.constData());
            QVERIFY2(QByteArray(m.typeName()) == want.result, where.constData());
        }
    }

    // The soak's counts come through the library's C entry point, for the root alone.
    void linkCountersEntry()
    {
        const auto entry = reinterpret_cast<zavrin2dx::LinkCountersEntry>(m_library.resolve(zavrin2dx::kLinkCountersEntry));
        QVERIFY2(entry, zavrin2dx::kLinkCountersEntry);
        QVariantMap counts;
        QVERIFY(entry(root(), &counts));
        // QVariantMap keeps its keys sorted, so the expected list has to be alphabetical.
        QCOMPARE(counts.keys(), (QStringList { "answered", "jumps", "misses", "queueDrops", "received", "rejected",
                                    "soundCardBlocks", "soundCardUnderruns" }));
        // No slot of this class opens or starts the device, so there is nothing yet to count.
        for (const QVariant& v : counts)
            QCOMPARE(v.toULongLong(), 0ull);
        // A plain QObject must be refused, and the caller's map left exactly as it was handed in.
        QObject other;
        QVariantMap untouched { { "kept", 1 } };
        QVERIFY(!entry(&other, &untouched));
        QCOMPARE(untouched, (QVariantMap { { "kept", 1 } }));
        QVERIFY(!entry(root(), nullptr));
    }

    void cleanupTestCase()
    {
        // The pointer is null when loading failed. If no object lives at this point the call makes
        // one, which is deleted at once, so the delete is never given a stale pointer.
        if (m_instance)
            delete m_instance();
    }
};

QTEST_MAIN(TestRootPlugin)
#include "test_root_plugin.moc"
