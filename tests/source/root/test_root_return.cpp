// The transmitter returns to receive when the host takes the plug-in away while a source holds
// it: a transmission from each PTT source, cut short by deinit, by the destruction of the root
// alone, or (for the host's own buttons) by the host's release. Each row ends with the hub and
// the stream channel in receive when transmit/receive control gives up, the host told, and the
// transceiver hearing the transmit switch's 0 after the cut and no 1.
#include "Control/device/Control.h"
#include "Control/trx/TrxControl.h"
#include "RootSim.h"
#include "source/Control/device/LinkRig.h"

using namespace roottest;
using controltest::kInBandHz;
using controltest::ofCode;
using controltest::received;
using controltest::steadyNow;
using controltest::trxModesSince;

namespace
{
using Source = controltest::PttSource;
enum class Cut { Deinit, Destroy, HostRelease };

constexpr quint16 kStop = 0x0002;
} // namespace
Q_DECLARE_METATYPE(controltest::PttSource)
Q_DECLARE_METATYPE(Cut)

class TestRootReturn : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

    // The host's own buttons through the root, the other sources where they arise.
    void press(SimRig& rig, Source s, bool on)
    {
        if (s == Source::Mox)
            ZV_NO_WAIT(rig.root->setTrxMode(0, 0, on));
        else if (s == Source::Tune)
            ZV_NO_WAIT(rig.root->setTonMode(0, 0, on));
        else
            QVERIFY(controltest::press(A::trxControl(*rig.root), *m_sim, s, on));
    }

private slots:
    void init()
    {
        m_sim = controltest::freshSimulator();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
    }

    // Every source meets a teardown; each teardown meets the three ways back (MOX, the
    // transceiver's own CW keying, the tune carrier). A root costs seconds to build under the
    // sanitizers, so the object sources, which return alike, take one teardown each.
    void returnsToReceive_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<Cut>("cut");
        const struct {
            Source source;
            Cut cut;
            const char* name;
        } rows[] = {
            { Source::Mox, Cut::Deinit, "MOX, deinit" },
            { Source::Mox, Cut::Destroy, "MOX, destroyed" },
            { Source::Mox, Cut::HostRelease, "MOX, host's release" },
            { Source::StatusPtt, Cut::Destroy, "status-word PTT, destroyed" },
            { Source::Vox, Cut::Deinit, "VOX, deinit" },
            { Source::SerialPtt, Cut::Destroy, "serial PTT, destroyed" },
            { Source::SerialPtt2, Cut::Deinit, "second serial PTT, deinit" },
            { Source::CwKey, Cut::Deinit, "CW key, deinit" },
            { Source::CwKey, Cut::Destroy, "CW key, destroyed" },
            { Source::Tune, Cut::Deinit, "tune, deinit" },
            { Source::Tune, Cut::Destroy, "tune, destroyed" },
            { Source::Tune, Cut::HostRelease, "tune, host's release" },
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.source << row.cut;
    }
    void returnsToReceive()
    {
        QFETCH(Source, source);
        QFETCH(Cut, cut);
        SimRig rig;
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, kInBandHz)));
        if (source == Source::CwKey) {
            ZV_NO_WAIT(rig.root->setDspMode(0, 0, DeviceFunctionsAbstract::CW));
            SDR::CwParam cw = rig.root->cwParam();
            cw.breakIn = true;
            ZV_NO_WAIT(rig.root->setCwParam(cw));
        }
        QVERIFY(openAndStart(rig, *m_sim));
        TrxControl& t = A::trxControl(*rig.root);
        DspZavrin2DX& hub = A::dsp(*rig.root);
        StreamZavrin2& stream = ControlTestAccess::stream(A::control(*rig.root));
        // After the start, which sends its own VOX state.
        if (source == Source::Vox)
            t.setVoxAvalible(0u, true);

        // Where transmit/receive control lets go, after device control heard it: the hub and the
        // stream channel must be in receive by then (the components are gone after a teardown).
        bool returned = false;
        bool hubInReceive = false;
        bool streamInReceive = false;
        const auto snapshot = [&](bool on) {
            if (on)
                return;
            returned = true;
            hubInReceive = !DspTestAccess::rxTxMode(hub) && !DspTestAccess::toneMode(hub);
            streamInReceive = !stream.isTransmitting();
        };
        connect(&t, source == Source::Tune ? &TrxControl::tone : &TrxControl::mox, this, snapshot);
        QSignalSpy checked(rig.root.get(), &DeviceAbstract::moxChacked);
        QSignalSpy enabled(rig.root.get(), &DeviceAbstract::moxEnable);

        press(rig, source, true);
        QVERIFY2(waitFor([&] { return t.isMox() || t.isTone(); }, 2000), "the source did not key the transmitter");
        QVERIFY(DspTestAccess::rxTxMode(hub));
        if (source != Source::CwKey) {
            QVERIFY(stream.isTransmitting());
            QVERIFY(waitFor([&] { return trxModesSince(*m_sim, 0).contains(1u); }, 1000));
        }

        const std::int64_t cutAt = steadyNow();
        checked.clear();
        enabled.clear();
        switch (cut) {
        case Cut::Deinit:
            rig.root->deinit();
            break;
        case Cut::Destroy:
            rig.root.reset();
            break;
        case Cut::HostRelease:
            press(rig, source, false);
            break;
        }

        QVERIFY2(waitFor([&] { return returned; }, 3000), "the transmitter stayed keyed");
        QVERIFY(hubInReceive);
        QVERIFY(streamInReceive);
        // The host hears of it: MOX unticked, or its button usable again after the tune carrier.
        if (source == Source::Tune) {
            QVERIFY(enabled.contains(QList<QVariant> { 0u, true }));
        } else {
            QVERIFY(!checked.isEmpty());
            QCOMPARE(checked.last(), (QList<QVariant> { 0u, false }));
        }
        QVERIFY2(waitFor([&] { return trxModesSince(*m_sim, cutAt).contains(0u); }, 2000),
            "the transceiver never heard the return to receive");
        QVERIFY(!trxModesSince(*m_sim, cutAt).contains(1u));
        if (cut != Cut::HostRelease) {
            // Stopped and closed before anything was released.
            int stops = 0;
            for (const controltest::Received& r : ofCode(received(*m_sim), kStop))
                stops += r.ns >= cutAt ? 1 : 0;
            QCOMPARE(stops, 1);
            return;
        }
        // The host's next press transmits again.
        const std::int64_t againAt = steadyNow();
        press(rig, source, true);
        QVERIFY(waitFor([&] { return trxModesSince(*m_sim, againAt).contains(1u); }, 1000));
        press(rig, source, false);
        QVERIFY(waitFor([&] { return trxModesSince(*m_sim, againAt).endsWith(0u); }, 2000));
        rig.root->close();
    }
};

QTEST_MAIN(TestRootReturn)
#include "test_root_return.moc"
