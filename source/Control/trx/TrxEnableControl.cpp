/*
 * Works out for each transceiver the frequency it would transmit on and whether that is permitted.
 * Setters store their input and run update, which tests the frequency against the band plan, keeps
 * the result in inBand and emits trxEnable. Frequency setters emit changedTxFreq after that, so
 * its listeners already find the new permission. isTxEnabled reads the stored result, so a changed
 * band plan takes effect there only after another update or emitStates.
 */
#include "TrxEnableControl.h"

#include "FunctionsZavrin2DX.h"
#include "tq_assert.h"

namespace
{
constexpr double kInitialDdsFreq = 1800000.0;
} // namespace

TrxEnableControl::TrxEnableControl(FunctionsZavrin2DX* functions, QObject* parent)
    : QObject(parent)
    , functions(functions)
{
    TQ_ASSERT(functions != nullptr);
    // init does not reset the PA state, so it is set here.
    paOk = true;
    init();
}

void TrxEnableControl::init()
{
    for (unsigned t = 0; t < kTransceivers; ++t) {
        ddsFreq[t].fill(kInitialDdsFreq);
        ifFreq[t].fill(0.0);
        xit[t].fill(0.0);
        txChannel[t] = 0;
        // Until its first update a transceiver counts as in band.
        inBand[t] = true;
    }
    genTx = false;
}

void TrxEnableControl::frequencyChanged(uint trx)
{
    update(trx);
    emit changedTxFreq();
}

void TrxEnableControl::setDdsFreq(uint trx, uint channel, double hz)
{
    if (trx >= kTransceivers || channel >= kChannels)
        return;
    ddsFreq[trx][channel] = hz;
    frequencyChanged(trx);
}

void TrxEnableControl::setIfFreq(uint trx, uint channel, double hz)
{
    if (trx >= kTransceivers || channel >= kChannels)
        return;
    ifFreq[trx][channel] = hz;
    frequencyChanged(trx);
}

void TrxEnableControl::setXit(uint trx, double hz)
{
    if (trx >= kTransceivers)
        return;
    xit[trx][0] = hz;
    // Channel 1 has no XIT, so getTxFreq adds nothing while split is on.
    xit[trx][1] = 0.0;
    frequencyChanged(trx);
}

void TrxEnableControl::setTxSplit(uint trx, bool split)
{
    if (trx >= kTransceivers)
        return;
    txChannel[trx] = split ? 1u : 0u;
    frequencyChanged(trx);
}

void TrxEnableControl::setGenTX(bool on)
{
    genTx = on;
    emitStates();
}

void TrxEnableControl::setPaStatus(PaStatus code)
{
    // Code 1 leaves transmission allowed, code 2 ends it.
    paOk = code < PaStatusFirstTrip;
    emitStates();
}

void TrxEnableControl::emitStates()
{
    for (unsigned t = 0; t < kTransceivers; ++t)
        update(t);
}

double TrxEnableControl::bandTestFreq(uint trx) const
{
    const unsigned c = txChannelOf(trx);
    // A DDS at 14,100,000 Hz with an IF of -5,000 tests 14,095,000.
    return ddsFreq[trx][c] + ifFreq[trx][c];
}

void TrxEnableControl::update(uint trx)
{
    if (trx >= kTransceivers)
        return;
    const double f = bandTestFreq(trx);
    // Asked afresh every time: the band plan's region or country may have changed.
    const auto bands = functions->listAmatureBands();
    bool found = false;
    for (const auto& band : bands) {
        // Both band edges count as inside; an empty list leaves found false.
        if (double(band.low) <= f && f <= double(band.high)) {
            found = true;
            break;
        }
    }
    inBand[trx] = found;
    // Emitted on every call, changed or not. General coverage replaces the band test but cannot
    // override a PA trip.
    emit trxEnable(trx, (inBand[trx] || genTx) && paOk);
}

bool TrxEnableControl::isTxEnabled(uint trx) const
{
    return trx < kTransceivers && (inBand[trx] || genTx);
}

double TrxEnableControl::getTxFreq(uint trx) const
{
    if (trx >= kTransceivers)
        return 0.0;
    return bandTestFreq(trx) + xit[trx][txChannelOf(trx)];
}

double TrxEnableControl::getToneFreq(uint trx) const
{
    // Tune carriers leave XIT out, unlike getTxFreq.
    return trx < kTransceivers ? bandTestFreq(trx) : 0.0;
}
