#pragma once
// What the receiver tests need beyond the public interface: the processing mutex (to hold the
// thread), the rings' fill levels and the blocks' settings. The receiver names this struct
// as its friend.
#include <QtTest>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "FmSoft/FmDecode.h"
#include "support/DspMeasure.h"

struct ReceiverTestAccess {
    using R = orvxReceiverZavrin2;
    static std::mutex& mutex(R& r) { return r.m_mutex; }
    static int settersWaiting(R& r) { return r.m_settersWaiting.load(); }
    static unsigned inputStored(R& r) { return r.m_in.readAvailable(); }
    static unsigned outputStored(R& r) { return r.m_out.readAvailable(); }
    static auto& channel(R& r, int i) { return r.m_ch[static_cast<std::size_t>(i)]; }
    static R::ModulationSwitcher& switcher(R& r) { return r.m_switcher; }
    static double antiAliasLow(R& r) { return r.m_antiAliasLow; }
    static double antiAliasHigh(R& r) { return r.m_antiAliasHigh; }
    static FmDecoder* fm(R& r) { return r.m_fm.get(); }
    static std::size_t agcQueued(R& r) { return r.m_agcQueue.size(); }
    static bool wfmStereoFlag(R& r) { return r.m_wfmStereoOn; }
    static bool channelB(R& r) { return r.m_channelB; }
    static bool multiRx(R& r) { return r.m_multiRx; }
    static std::shared_ptr<CircularBuffer<COMPLEX>> vacOutRing(R& r) { return r.m_vacOut->buffer(); }
    static std::shared_ptr<CircularBuffer<COMPLEX>> lineRxRing(R& r) { return r.m_lineRx->buffer(); }
    static bool vacOutOpen(R& r) { return r.m_vacOut->isOpen() && r.m_vacIn->isOpen(); }
    static double vacRate(R& r) { return r.m_vacRate; }
    static orvxResamplerThread& vacOut(R& r) { return *r.m_vacOut; }
    static orvxResamplerThread& lineRx(R& r) { return *r.m_lineRx; }
    static bool lineOutOpen(R& r) { return r.m_lineRx->isOpen() && r.m_lineTx->isOpen(); }
    // Returns once the running thread has made a pass, with both rings emptied under the
    // processing mutex: nothing is left for the thread to do but sleep.
    static bool settle(R& r, int timeoutMs = 5000)
    {
        std::vector<zvtest::Cplx> in(200), out(200);
        QElapsedTimer t;
        t.start();
        while (r.m_out.readAvailable() == 0) {
            if (t.elapsed() > timeoutMs)
                return false;
            if (r.m_in.readAvailable() < 2048)
                r.process(in.data(), out.data(), 200);
            QThread::usleep(200);
        }
        std::lock_guard<std::mutex> lock(r.m_mutex);
        r.m_in.clear();
        r.m_out.clear();
        return true;
    }
    // Everything the output ring holds, read out.
    static std::vector<zvtest::Cplx> drainOutput(R& r)
    {
        std::vector<zvtest::Cplx> x(r.m_out.readAvailable());
        if (!x.empty() && !r.m_out.read(x.data(), static_cast<unsigned>(x.size())))
            x.clear();
        return x;
    }
    // setAgcParam as it acts while the thread runs (queued behind a fade), with the passes
    // still run synchronously by the test.
    static void setAgcParamWhileRunning(R& r, double attack, double decay, int hang, bool enable)
    {
        r.m_started.store(true);
        r.setAgcParam(attack, decay, hang, enable);
        r.m_started.store(false);
    }
    static bool dspProcess(R& r)
    {
        std::lock_guard<std::mutex> lock(r.m_mutex);
        return r.dspProcess();
    }
};

namespace rxtest
{
using zvtest::Cplx;
using R = orvxReceiverZavrin2;
constexpr double kAudioRate = 39062.5;
constexpr int kPacket = 200;

// Polls `done` every millisecond; false when it has not come true within `ms`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Feeds IQ in packets through the synchronous hand-over and collects every audio block that
// comes back.
inline std::vector<Cplx> runInline(R& r, std::vector<Cplx>& iq, int packet = kPacket)
{
    std::vector<Cplx> audio;
    audio.reserve(iq.size());
    std::vector<Cplx> out(static_cast<std::size_t>(packet));
    for (std::size_t i = 0; i + static_cast<std::size_t>(packet) <= iq.size();
         i += static_cast<std::size_t>(packet)) {
        if (r.processInline(iq.data() + i, out.data(), packet))
            audio.insert(audio.end(), out.begin(), out.end());
    }
    return audio;
}
} // namespace rxtest
