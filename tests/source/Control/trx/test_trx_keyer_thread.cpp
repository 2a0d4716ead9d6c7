// The serial keyer's slots run on the host's timer thread while the GUI thread switches the
// channels. This runs without QtTest on purpose: ThreadSanitizer's suppressions drop every
// report with a frame inside Qt's libraries, and a QtTest function (with any thread it starts)
// always runs below Qt's method invocation. Here both threads start from main(), call
// transmit/receive control directly, and nothing orders them but what it does itself: the
// doubles count with relaxed atomics. Exit code 0 when every check holds.
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "TrxFixture.h"

using namespace trxtest;

namespace
{
// A hub that only answers the mode.
class QuietHub : public QObject, public TrxDspAbstract
{
    Q_OBJECT
public:
    Mode mode(unsigned int) override { return DeviceFunctionsAbstract::USB; }
    void setActiveTransmitter(unsigned int, bool) override { }
    void setRxTxMode(bool, bool) override { }
    void setTxToneMode(bool) override { }
    void setTxMute() override { }
    void setTxCwInSsb(bool) override { }
    void setVacPtt(bool) override { }
    void setMonitorEnable(bool) override { }
    QObject* object() override { return this; }
signals:
    void sTxVoicePlaying(bool on);
};

// Counts key presses by thread.
class CountingKeyer : public CwControlAbstract
{
public:
    std::atomic<std::thread::id> keyerThread {};
    std::atomic<int> keyedOnKeyerThread { 0 };
    std::atomic<int> keyedElsewhere { 0 };
    std::atomic<int> releasedElsewhere { 0 };

    void setKeyer(unsigned int, bool, bool) override { }
    void setKeyer(unsigned int, bool) override { }
    void setKeyer(bool dash, bool dot) override { count(dash || dot); }
    void setKeyer(bool state) override { count(state); }

private:
    void count(bool down)
    {
        const bool onKeyer = std::this_thread::get_id() == keyerThread.load(std::memory_order_relaxed);
        if (onKeyer && down)
            keyedOnKeyerThread.fetch_add(1, std::memory_order_relaxed);
        else if (!onKeyer && down)
            keyedElsewhere.fetch_add(1, std::memory_order_relaxed);
        else if (!onKeyer)
            releasedElsewhere.fetch_add(1, std::memory_order_relaxed);
    }
};

struct BareRig {
    TestFunctions functions;
    QuietHub hub;
    MonControl mon { &hub };
    TrxEnableControl enable { &functions };
    TrxControl trx { &enable, &hub, &mon };
    CountingKeyer keyer;
    BareRig()
    {
        functions.bands = regionOneBands();
        trx.setCwControl(&keyer);
        trx.setReceivers(2);
        for (unsigned ch = 0; ch < 2; ++ch) {
            trx.setModulation(ch, DeviceFunctionsAbstract::USB);
            enable.setDdsFreq(ch, 0, kInBand);
            enable.setDdsFreq(ch, 1, kInBand);
        }
    }
};

int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok)
        ++failures;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BareRig rig;
    std::atomic<int> reports { 0 };
    std::atomic<int> badReports { 0 };
    QObject::connect(&rig.trx, qOverload<uint, bool>(&TrxControl::keyerProg), &rig.trx,
        [&](uint trx, bool) {
            reports.fetch_add(1, std::memory_order_relaxed);
            if (trx > 1)
                badReports.fetch_add(1, std::memory_order_relaxed);
        },
        Qt::DirectConnection);
    std::atomic<bool> done { false };
    std::thread keyerThread([&] {
        rig.keyer.keyerThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        // First port on channel 0, second port on transceiver 1, keys and paddles.
        // Keys reach the device only while the GUI thread holds a channel: on a loaded machine
        // the first 20000 rounds may all fall between its rounds, so go on (within a bound)
        // until both have been seen.
        const auto start = std::chrono::steady_clock::now();
        const auto seenBoth = [&] {
            return reports.load(std::memory_order_relaxed) > 0
                && rig.keyer.keyedOnKeyerThread.load(std::memory_order_relaxed) > 0;
        };
        for (int i = 0; i < 20000 || (!seenBoth() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
             ++i) {
            rig.trx.setKeyer_SecondaryKey(0, i % 2 == 0);
            rig.trx.setKeyer_SecondaryKey(0, i % 3 == 0, i % 5 == 0);
            rig.trx.setKeyer_SecondaryKey2(1, i % 2 == 1);
            rig.trx.setKeyer_SecondaryKey2(1, i % 7 == 0, false);
        }
        done.store(true, std::memory_order_relaxed);
    });
    // The GUI thread takes and returns both channels and TUNE meanwhile.
    int rounds = 0;
    while (!done.load(std::memory_order_relaxed) || rounds < 30) {
        const unsigned ch = unsigned(rounds % 3);
        if (ch < 2) {
            rig.trx.setPtt_COM(ch, true);
            rig.trx.setPtt_COM(ch, false);
        } else {
            rig.trx.setTone_GUI(0, true);
            rig.trx.setTone_GUI(0, false);
        }
        ++rounds;
    }
    keyerThread.join();

    check(!rig.trx.isMox() && !rig.trx.isTone(), "the switching ends in receive");
    check(reports.load() > 0 && badReports.load() == 0, "the keyer inputs are reported for channels 0 and 1");
    check(rig.keyer.keyedOnKeyerThread.load() > 0, "the device is keyed on the keyer thread");
    check(rig.keyer.keyedElsewhere.load() == 0, "the GUI thread never keys the device");
    check(rig.keyer.releasedElsewhere.load() > 0, "the returns lift the key from the GUI thread");
    std::printf("Totals: %d failed, %d GUI rounds\n", failures, rounds);
    return failures == 0 ? 0 : 1;
}

#include "test_trx_keyer_thread.moc"
