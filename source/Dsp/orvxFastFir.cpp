/*
 * Two FFT filters that share one scheme: taps are designed in the time domain, windowed,
 * transformed and scaled, and the resulting bins stay in the OverlapAdd object, which process()
 * then applies piece by piece. The convolution tail lives there too, so consecutive blocks join
 * into one stream. FastFirWFM checks a new design before it replaces the running one and can fold
 * the spectrum for decimation; orvxFastFir switches itself off at the start of a design and passes
 * blocks through until one succeeds.
 */
#include "Dsp/orvxFastFir.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

#include "Dsp/OverlapAdd.h"
#include "Dsp/Spectrum.h"
#include "Dsp/Window.h"
#include "vector/tqv.h"

namespace
{

constexpr Window::WINDOW kKernelWindow = Window::WINDOW::BlackmanNuttall;

// The FFT engine takes 16..16384 points; the buffers hold 16384 samples.
bool fftSizeUsable(unsigned size, unsigned capacity)
{
    return size >= 16 && size <= capacity;
}

// Scales the N kernel bins so that the pass band ends up near unit gain: by 1/m with m the
// largest real or imaginary part, signed or by magnitude.
void normalise(COMPLEX* bins, unsigned n, bool byMagnitude)
{
    // Real and imaginary parts lie alternately in memory, so N bins are scanned as 2N doubles.
    const double* parts = reinterpret_cast<const double*>(bins);
    double m = byMagnitude ? 0.0 : parts[0];
    for (unsigned i = 0; i < 2 * n; ++i)
        m = std::max(m, byMagnitude ? std::fabs(parts[i]) : parts[i]);
    // With a largest part of 0 there is no scale to apply; the bins stay as they are instead of
    // being divided by zero.
    if (m != 0.0)
        tqv::mulC_64fc_I({ 1.0 / m, 0.0 }, bins, static_cast<int>(n));
}

} // namespace

unsigned fastFirFftSize(unsigned taps, unsigned piece)
{
    // The sum is taken in 64 bits so that large arguments cannot wrap to a small size. Sums below
    // 3 return early because subtracting 2 from 0 or 1 would wrap.
    const unsigned long long span = static_cast<unsigned long long>(taps) + piece;
    if (span < 3)
        return 1;
    unsigned long long v = span - 2;
    // Copies the highest set bit into every lower one, so adding 1 gives a power of two. 57 taps
    // with a piece of 200 give 255 and so 256 points; 58 taps give 256, which fills up to 511 and
    // so needs 512.
    for (unsigned shift = 1; shift < 64; shift <<= 1)
        v |= v >> shift;
    // The cap keeps the result within unsigned; such a size is then refused by fftSizeUsable().
    return v + 1 > 0x80000000ull ? 0x80000000u : static_cast<unsigned>(v + 1);
}

FastFirWFM::FastFirWFM()
    : m_fft(std::make_unique<Spectrum>())
    , m_window(std::make_unique<Window>())
    , m_ola(std::make_unique<OverlapAdd>(kCapacity))
    , m_shortFft(std::make_unique<Spectrum>())
{
}

FastFirWFM::~FastFirWFM() = default;

bool FastFirWFM::init(double low, double high, unsigned taps)
{
    return design(std::max(low, -0.5), std::min(high, 0.5), taps, m_length);
}

bool FastFirWFM::design(double low, double high, unsigned taps, unsigned length)
{
    const unsigned size = fastFirFftSize(taps, length);
    // Tested before any member changes, so a refused design leaves the running one untouched.
    if (taps == 0 || length == 0 || !fftSizeUsable(size, kCapacity)) {
        qWarning().noquote() << "FastFirWFM::init(" << low << "," << high << "," << taps << ") :"
                             << "block length" << length << "needs" << size << "FFT points, refused";
        return false;
    }
    // A plan of the same size is reused. If the engine refuses both the new size and the old one,
    // m_taps becomes 0 and process() refuses blocks, since no plan is left to run them.
    if (size != m_fftSize && !m_fft->init(static_cast<int>(size), false, kKernelWindow)) {
        // The engine dropped its old plan; take the old size back so the old design runs on.
        if (m_fftSize != 0 && !m_fft->init(static_cast<int>(m_fftSize), false, kKernelWindow))
            m_taps = 0;
        return false;
    }
    m_low = low;
    m_high = high;
    m_taps = taps;
    m_length = length;
    m_fftSize = size;
    m_window->init(kKernelWindow, static_cast<int>(taps));

    COMPLEX* kernel = m_ola->kernel();
    // The taps fill just the start of the buffer; the zeros behind them are the padding that keeps
    // the convolution from wrapping around.
    tqv::zero_64fc(kernel, static_cast<int>(size));
    designComplexBandPass(kernel, static_cast<int>(taps), low, high);
    // The window multiplies taps, so it has to run before the transform turns them into bins in
    // the same buffer.
    m_window->process(kernel, static_cast<int>(taps));
    m_fft->dFft(kernel, static_cast<int>(size));
    normalise(kernel, size, false);
    // The folded length follows from m_fftSize, so a new design needs a new short plan; if that
    // fails, the design itself still stands, with decimation 1.
    planShortInverse();
    return true;
}

bool FastFirWFM::planShortInverse()
{
    // Before the first design there is no size to divide; design() calls this again once there is
    // one.
    if (m_decimation <= 1 || m_fftSize == 0)
        return true;
    // 512 points with factor 4 leave 128 bins; with factor 64 they would leave 8, below the
    // engine's 16, and the factor falls back to 1.
    const unsigned bins = m_fftSize / m_decimation;
    if (bins < 16 || !m_shortFft->init(static_cast<int>(bins), false, kKernelWindow)) {
        qWarning().noquote() << "FastFirWFM::setDecimation(" << m_decimation << ") :" << m_fftSize
                             << "FFT points give" << bins << "after folding, too few; decimation 1";
        m_decimation = 1;
        return false;
    }
    return true;
}

bool FastFirWFM::setDecimation(unsigned factor)
{
    // A power of two has a single bit set: 8 & 7 is 0, while 6 & 5 is 4. A refusal here keeps the
    // previous factor, unlike a failed plan, which resets it to 1.
    if (factor == 0 || (factor & (factor - 1)) != 0) {
        qWarning().noquote() << "FastFirWFM::setDecimation(" << factor << ") : not a power of two, refused";
        return false;
    }
    // Stored before planning because planShortInverse() reads it and overwrites it on failure.
    m_decimation = factor;
    return planShortInverse();
}

bool FastFirWFM::processDecimated(COMPLEX* block, unsigned n)
{
    const unsigned d = m_decimation;
    if (d == 1)
        return process(block, n);
    // Both lengths must divide by the factor so that the kept samples of successive pieces follow
    // without a gap: with pieces of 200 and factor 4, the second piece writes from index 50.
    if (!block || n == 0 || m_taps == 0 || n > kCapacity || n % d != 0 || m_length % d != 0)
        return false;
    const int size = static_cast<int>(m_fftSize);
    // Each piece's outputs land before its input, which the piece has already copied out.
    for (unsigned done = 0; done < n; done += m_length)
        m_ola->pieceDecimated(*m_fft, *m_shortFft, block + done,
            static_cast<int>(std::min(m_length, n - done)), size, static_cast<int>(d), block + done / d);
    return true;
}

void FastFirWFM::setSignalLength(unsigned length)
{
    if (length == m_length)
        return;
    if (m_taps == 0) {
        // Nothing designed yet: the length only matters for the first design.
        if (length > 0 && length <= kCapacity)
            m_length = length;
        return;
    }
    // m_length is replaced inside design(), so a refused length leaves the old piece length in
    // force.
    design(m_low, m_high, m_taps, length);
}

void FastFirWFM::clear()
{
    m_ola->clear();
}

bool FastFirWFM::process(COMPLEX* block, unsigned n)
{
    if (!block || n == 0 || m_taps == 0 || n > kCapacity)
        return false;
    const int size = static_cast<int>(m_fftSize);
    // The last piece takes what is left: 500 samples at a piece length of 200 run as 200, 200 and
    // 100.
    for (unsigned done = 0; done < n; done += m_length)
        m_ola->piece(*m_fft, block + done, static_cast<int>(std::min(m_length, n - done)), size);
    return true;
}

orvxFastFir::orvxFastFir()
    : m_window(std::make_unique<Window>())
    , m_fft(std::make_unique<Spectrum>())
    , m_ola(std::make_unique<OverlapAdd>(kCapacity))
{
}

orvxFastFir::~orvxFastFir() = default;

bool orvxFastFir::init(FiterType kind, double f1, double f2, unsigned taps)
{
    // Cleared first so that every early return below leaves process() passing blocks through; set
    // again once the bins are ready.
    m_active = false;
    const unsigned size = fastFirFftSize(taps, kPiece);
    if (taps == 0 || !fftSizeUsable(size, kCapacity)) {
        qWarning().noquote() << "orvxFastFir::init(" << taps << ") :" << size << "FFT points needed, refused";
        return false;
    }
    m_f1 = f1;
    m_f2 = f2;
    m_kind = kind;
    m_taps = static_cast<int>(taps);
    m_fftSize = size;
    COMPLEX* kernel = m_ola->kernel();
    tqv::zero_64fc(kernel, static_cast<int>(kCapacity));
    tqv::zero_64fc(m_ola->work(), static_cast<int>(kCapacity));
    m_window->init(kKernelWindow, m_taps);
    // A cast can bring in a value outside the enum, for which designKernel() would write no taps
    // at all.
    if (static_cast<int>(kind) < 0 || static_cast<int>(kind) > 3)
        return false;

    designKernel(kernel);
    m_window->process(kernel, m_taps);
    if (!m_fft->init(static_cast<int>(size), false, kKernelWindow))
        return false;
    m_fft->dFft(kernel, static_cast<int>(size));
    normalise(kernel, size, true);
    m_active = true;
    return true;
}

void orvxFastFir::designKernel(COMPLEX* taps)
{
    const int h = m_taps / 2;
    switch (m_kind) {
    case FiterType::BandPass:
        designComplexBandPass(taps, m_taps, m_f1, m_f2);
        break;
    case FiterType::LowPass:
        // The sinc is centred at k = h - 1, where its limit 2 * f1 replaces 0 / 0. With 101 taps
        // and f1 = 0.1 the centre is tap 49 with 0.2, and its neighbours get about 0.187.
        for (int k = 0; k < m_taps; ++k) {
            const int n = k + 1 - h;
            const double v = n == 0 ? 2.0 * m_f1 : std::sin(2.0 * M_PI * n * m_f1) / (M_PI * n);
            taps[k] = { v, v };
        }
        break;
    case FiterType::HighPass:
        // A unit impulse minus the low-pass sinc: for f1 = 0.1 the centre is 0.8 and its
        // neighbours about -0.187. The centre sits at k = h, one tap later than in the other kinds
        // written out here.
        for (int k = 0; k < m_taps; ++k) {
            const int n = k - h;
            const double v = n == 0 ? 1.0 - 2.0 * m_f1 : -std::sin(2.0 * M_PI * n * m_f1) / (M_PI * n);
            taps[k] = { v, v };
        }
        break;
    case FiterType::BandStop:
        for (int k = 0; k < m_taps; ++k) {
            const int n = k + 1 - h;
            // Handled apart because the sinc below divides by n. Away from the centre its shape
            // follows the stop width f2 - f1, and its angle follows the sum of the edges.
            if (n == 0) {
                taps[k] = { 1.0, 0.0 };
                continue;
            }
            const double s = static_cast<float>(std::sin(M_PI * n * (m_f2 - m_f1)) / (M_PI * n));
            const double psi = static_cast<float>(-M_PI * (m_f1 + m_f2) * n);
            taps[k] = { -2.0 * s * std::cos(psi), -2.0 * s * std::sin(psi) };
        }
        break;
    }
}

void orvxFastFir::clear()
{
    m_ola->clear();
}

bool orvxFastFir::exchange(std::unique_ptr<orvxFastFir>& running, std::unique_ptr<orvxFastFir>& incoming)
{
    if (!running || !incoming)
        return false;
    OverlapAdd& from = *running->m_ola;
    OverlapAdd& to = *incoming->m_ola;
    tqv::copy_64fc(from.accumulator(), to.accumulator(), std::min(from.capacity(), to.capacity()));
    // Nothing is destroyed here: the old filter lives on until the caller lets go of incoming.
    running.swap(incoming);
    return true;
}

void orvxFastFir::process(COMPLEX* block, int n)
{
    if (!m_active)
        return;
    const int size = static_cast<int>(m_fftSize);
    const int piece = static_cast<int>(kPiece);
    // A block of up to one piece (also an empty or negative count, which the copy step
    // reports) goes through once; longer ones piece by piece.
    int done = 0;
    do {
        const int len = n - done > piece ? piece : n - done;
        const OverlapAdd::Result r = m_ola->piece(*m_fft, block ? block + done : nullptr, len, size);
        m_status = r.status;
        // A failed step ends the call: earlier pieces are already filtered, later ones stay as
        // they came in, and m_status keeps the code.
        if (r.step != OverlapAdd::Step::Ok) {
            const char* step = r.step == OverlapAdd::Step::Mul ? ") : Mul: " : ") : Copy: ";
            qWarning() << "FastFir::process(" << static_cast<void*>(block) << "," << n << step
                       << tqv::statusText(r.status);
            return;
        }
        done += len;
    } while (done < n);
}

double orvxFastFir::absMax(COMPLEX* block, unsigned n)
{
    double m = 0.0;
    // The null test sits in the loop condition, so a missing block gives 0 whatever n says.
    for (unsigned i = 0; block && i < n; ++i)
        m = std::max({ m, std::fabs(block[i].re), std::fabs(block[i].im) });
    return m;
}
