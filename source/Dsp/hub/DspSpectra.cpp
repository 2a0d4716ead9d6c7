// Spectrum jobs: the stream threads only add blocks and post a pass once per update
// interval; the passes run on the host's pool under the spectrum's own lock, and their
// signals reach the host on the GUI thread.
#include <QDebug>

#include <utility>

#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "Dsp/blocks/spectrum/Window.h"
#include "Dsp/hub/Dsp.h"
#include "interfaces/SignalAnalyzerAbstract.h"
#include "vector/FpuGuard.h"

void DspZavrin2DX::feedSpectrum(const SafePtr<PanSpectrumZavrin2>& spectrum, const COMPLEX* data, int n)
{
    bool due = false;
    {
        auto locked = spectrum.get_for_write();
        due = locked->addBuffer(data, n);
    }
    if (due)
        postSpectrum(spectrum);
}

bool DspZavrin2DX::postSpectrum(const SafePtr<PanSpectrumZavrin2>& spectrum)
{
    // The job holds its own copy of the safe pointer: the spectrum lives until the pass has
    // run, and the pass holds its lock (which the analysis hand-over takes again).
    SafePtr<PanSpectrumZavrin2> hold = spectrum;
    if (pool.tryPost([hold] { hold.get_for_write()->process(); })) {
        postRefused.store(false);
        return true;
    }
    // The stream thread goes on; this pass is dropped and a later interval posts the next.
    if (!postRefused.exchange(true))
        qWarning() << __PRETTY_FUNCTION__ << "thread pool queue is full; spectrum pass dropped";
    return false;
}

void DspZavrin2DX::processBs(QVector<COMPLEX>& frame)
{
    if (frame.isEmpty())
        return;
    tqv::FlushDenormalsGuard flushToZero;
    COMPLEX* data = frame.data();
    const int n = frame.size();
    // Above 80 MHz the band scope delivers I and Q the other way round.
    if ((zone.load() & 1) != 0) {
        for (int k = 0; k < n; ++k)
            std::swap(data[k].re, data[k].im);
    }
    // addBuffer copies the frame into the spectrum's ring: the stream may reuse it at once.
    feedSpectrum(bandScopeSpectrum, data, n);
}

void DspZavrin2DX::readLines(const std::vector<SafePtr<PanSpectrumZavrin2>>& spectra, unsigned index,
    std::vector<float>& line, std::vector<float>& waterfall)
{
    // The root passes the host's index on unchecked: one beyond the spectra reads nothing.
    if (index >= spectra.size()) {
        line.clear();
        waterfall.clear();
        return;
    }
    spectra[index].get_for_write()->getSpectrum(line, waterfall);
}

void DspZavrin2DX::readSpectrum(unsigned receiver, std::vector<float>& line, std::vector<float>& waterfall)
{
    readLines(rxSpectra, receiver, line, waterfall);
}

void DspZavrin2DX::readTxSpectrum(unsigned transceiver, std::vector<float>& line, std::vector<float>& waterfall)
{
    readLines(txSpectra, transceiver, line, waterfall);
}

void DspZavrin2DX::readBandScopeSpectrum(std::vector<float>& line, std::vector<float>& waterfall)
{
    bandScopeSpectrum.get_for_write()->getSpectrum(line, waterfall);
}

void DspZavrin2DX::setSpectrumSize(unsigned size)
{
    if (size == spectrumSize)
        return;
    // A size the spectra refuse leaves them, and the stored size, as they were. The first
    // panorama, which answers for all, is not made again with the others.
    const PanSpectrumZavrin2* asked = nullptr;
    if (!rxSpectra.empty()) {
        auto first = rxSpectra.front().get_for_write();
        if (!first->init(int(size), Window::WINDOW::BlackmanNuttall))
            return;
        asked = &*first;
    }
    spectrumSize = size;
    forEachPanorama([size, asked](PanSpectrumZavrin2& s) {
        if (&s != asked)
            s.init(int(size), Window::WINDOW::BlackmanNuttall);
    });
}

void DspZavrin2DX::setSpectrumAveraging(unsigned n)
{
    if (n == spectrumAveraging)
        return;
    spectrumAveraging = n;
    forEachPanorama([n](PanSpectrumZavrin2& s) { s.setAverSpectrNum(int(n)); });
}

void DspZavrin2DX::setSpectrumAveragingType(unsigned type)
{
    if (type == spectrumAveragingType)
        return;
    spectrumAveragingType = type;
    forEachPanorama([type](PanSpectrumZavrin2& s) { s.setAverSpectrType(int(type)); });
}

void DspZavrin2DX::setSpectrumUpdateTime(unsigned ms)
{
    if (ms == spectrumUpdateTime)
        return;
    spectrumUpdateTime = ms;
    forEachPanorama([ms](PanSpectrumZavrin2& s) { s.setUpdateInterval(int(ms)); });
    bandScopeSpectrum.get_for_write()->setUpdateInterval(int(ms));
}

void DspZavrin2DX::setHideSpectrumSlopes(bool on)
{
    forEachPanorama([on](PanSpectrumZavrin2& s) { s.setHideSpectrumSlopes(on); });
}

void DspZavrin2DX::setBandscopeEnable(bool on)
{
    bandscopeEnable = on;
    bandScopeSpectrum.get_for_write()->setSendSpectrum(on);
}

void DspZavrin2DX::clearBandScope()
{
    bandScopeSpectrum.get_for_write()->clear();
}

void DspZavrin2DX::clearSpectrum(bool tx)
{
    for (const auto& s : tx ? txSpectra : rxSpectra)
        s.get_for_write()->clear();
}

void DspZavrin2DX::onFftSizeTxAnalyzeSpectrum(int value)
{
    txAnalysisSpectrum.get_for_write()->init(value, Window::WINDOW::BlackmanNuttall);
}

void DspZavrin2DX::onReadTxAnalyzeSpectrum()
{
    {
        auto locked = txAnalysisSpectrum.get_for_write();
        locked->getSpectrum(txAnalysisLine, txAnalysisWaterfall);
    }
    signalAnalyzer.setTxSpectrum(txAnalysisLine);
}
