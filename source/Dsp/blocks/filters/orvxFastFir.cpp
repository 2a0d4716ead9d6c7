#include "Dsp/blocks/filters/orvxFastFir.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <vector>

#include "Dsp/blocks/filters/OverlapAdd.h"
#include "Dsp/blocks/spectrum/Window.h"
#include "vector/tqv.h"

namespace
{

constexpr Window::WINDOW kKernelWindow = Window::WINDOW::BlackmanNuttall;
// What a FastFirWFM design is, in FastFirDesign::kind's terms.
constexpr int kBandPassKind = static_cast<int>(orvxFastFir::FiterType::BandPass);

// The FFT engine takes 16..16384 points; the buffers hold 16384 samples.
bool fftSizeUsable(unsigned size, unsigned capacity)
{
    return size >= 16 && size <= capacity;
}

// Work lines for designing, kept per thread and only ever grown, so that a stream of
// redesigns (a setter dragged on the GUI) finds its pages in place: 0 the taps, 1 and 2 the
// gain transform's input and output.
std::vector<COMPLEX>& designLine(int which, std::size_t n)
{
    thread_local std::vector<COMPLEX> lines[3];
    std::vector<COMPLEX>& line = lines[which];
    if (line.size() < n)
        line.resize(n);
    return line;
}

// The windowed taps scaled as the filters have always set their gain: by 1/m, with m the
// largest real or imaginary part (signed, or by magnitude) of the kernel's spectrum on a
// transform of gainSize points (the engine's forward transform, which divides by N), and by
// the 1/N that the transform's way there and back leaves in the output. Made in reuse's
// buffers where they fit (OverlapAddKernel::build). Null when the transform cannot be planned.
std::unique_ptr<OverlapAddKernel> buildKernel(COMPLEX* taps, int count, unsigned gainSize, bool byMagnitude,
    const OverlapAddKernel::Layout& layout, unsigned decimation, bool takesOverProducts = false,
    std::unique_ptr<OverlapAddKernel> reuse = nullptr)
{
    // Kept per thread, as the work lines are: a window of the length it has is not made again.
    thread_local Window window;
    window.init(kKernelWindow, count);
    window.process(taps, count);

    // The engine's forward transform, by the vector layer's call (the engine would also
    // build a window of gainSize points that nothing here reads).
    int order = 0;
    while ((1u << order) < gainSize)
        ++order;
    const tqv::FftSetup_C_64fc* plan = tqv::fftShared_C_64fc(order);
    if (!plan)
        return nullptr;
    COMPLEX* padded = designLine(1, gainSize).data();
    COMPLEX* bins = designLine(2, gainSize).data();
    tqv::copy_64fc(taps, padded, count);
    tqv::zero_64fc(padded + count, static_cast<int>(gainSize) - count);
    tqv::fftFwd_CToC_64fc(padded, bins, plan);
    const double* parts = reinterpret_cast<const double*>(bins);
    double m = byMagnitude ? 0.0 : parts[0];
    for (unsigned i = 0; i < 2 * gainSize; ++i)
        m = std::max(m, byMagnitude ? std::fabs(parts[i]) : parts[i]);
    if (m != 0.0)
        tqv::mulC_64fc_I({ 1.0 / (m * gainSize), 0.0 }, taps, count);
    return OverlapAddKernel::build(
        taps, count, layout, static_cast<int>(decimation), takesOverProducts, std::move(reuse));
}

// The design object to fill: spare, handed back by an install, or a new one.
std::unique_ptr<FastFirDesign> designIn(std::unique_ptr<FastFirDesign> spare)
{
    return spare ? std::move(spare) : std::make_unique<FastFirDesign>();
}

// Offers the design's kernel to core: true when the core took it, and the design then holds
// the kernel it replaced; false when the core handed it back (it could not take over what it
// needs), and the design is as it came.
bool offer(OverlapAdd& core, FastFirDesign& design)
{
    const OverlapAddKernel* offered = design.kernel.get();
    design.kernel = core.install(std::move(design.kernel));
    return design.kernel.get() != offered;
}

} // namespace

FastFirDesign::FastFirDesign() = default;
FastFirDesign::~FastFirDesign() = default;

unsigned fastFirFftSize(unsigned taps, unsigned piece)
{
    const unsigned long long span = static_cast<unsigned long long>(taps) + piece;
    if (span < 3)
        return 1;
    unsigned long long v = span - 2;
    for (unsigned shift = 1; shift < 64; shift <<= 1)
        v |= v >> shift;
    return v + 1 > 0x80000000ull ? 0x80000000u : static_cast<unsigned>(v + 1);
}

FastFirWFM::FastFirWFM()
    : m_ola(std::make_unique<OverlapAdd>(kCapacity))
{
}

FastFirWFM::~FastFirWFM() = default;

bool FastFirWFM::init(double low, double high, unsigned taps)
{
    return installHere(prepare(low, high, taps, std::move(m_spare)));
}

bool FastFirWFM::installHere(std::unique_ptr<FastFirDesign> design)
{
    if (!design)
        return false;
    const OverlapAddKernel* kernel = design->kernel.get();
    m_spare = install(std::move(design));
    return m_ola->installed() == kernel;
}

std::unique_ptr<FastFirDesign> FastFirWFM::prepare(
    double low, double high, unsigned taps, std::unique_ptr<FastFirDesign> spare) const
{
    return prepareFor(std::max(low, -0.5), std::min(high, 0.5), taps, m_length, m_decimation, std::move(spare));
}

std::unique_ptr<FastFirDesign> FastFirWFM::prepareFor(double low, double high, unsigned taps, unsigned length,
    unsigned decimation, std::unique_ptr<FastFirDesign> spare) const
{
    const unsigned size = fastFirFftSize(taps, length);
    if (taps == 0 || length == 0 || !fftSizeUsable(size, kCapacity)) {
        qWarning().noquote() << "FastFirWFM::init(" << low << "," << high << "," << taps << ") :"
                             << "block length" << length << "needs" << size << "FFT points, refused";
        return nullptr;
    }
    // A decimating filter shares the whole kernel's single transform out among its phases.
    const bool decimating = decimation > 1;
    OverlapAddKernel::Layout layout = OverlapAddKernel::choose(
        static_cast<int>(taps), static_cast<int>(length), static_cast<int>(kCapacity), decimating);
    if (decimating && layout.fftSize / static_cast<int>(decimation) < 16) {
        qWarning().noquote() << "FastFirWFM::setDecimation(" << decimation << ") :" << layout.fftSize
                             << "FFT points give" << layout.fftSize / static_cast<int>(decimation)
                             << "per phase, too few; decimation 1";
        decimation = 1;
        layout = OverlapAddKernel::choose(
            static_cast<int>(taps), static_cast<int>(length), static_cast<int>(kCapacity), false);
    }
    auto design = designIn(std::move(spare));
    design->f1 = low;
    design->f2 = high;
    design->taps = taps;
    design->length = length;
    design->decimation = decimation;
    design->kind = kBandPassKind;
    COMPLEX* kernel = designLine(0, taps).data();
    designComplexBandPass(kernel, static_cast<int>(taps), low, high);
    // A new band on the same length keeps the running filter's waiting products: making
    // zeroed ones here would be memory the install hands straight back.
    const OverlapAddKernel* running = m_ola->installed();
    design->kernel = buildKernel(kernel, static_cast<int>(taps), size, false, layout, decimation,
        running && running->sharesGridWith(layout), std::move(design->kernel));
    if (!design->kernel) {
        qWarning().noquote() << "FastFirWFM::init(" << low << "," << high << "," << taps << ") :"
                             << "the FFT engine refused" << layout.fftSize << "points";
        return nullptr;
    }
    return design;
}

std::unique_ptr<FastFirDesign> FastFirWFM::copyOf(const FastFirDesign& design, std::unique_ptr<FastFirDesign> spare) const
{
    if (!design.kernel || design.length != m_length || design.decimation != m_decimation)
        return nullptr;
    auto copy = designIn(std::move(spare));
    copy->f1 = design.f1;
    copy->f2 = design.f2;
    copy->taps = design.taps;
    copy->length = design.length;
    copy->decimation = design.decimation;
    copy->kind = design.kind;
    const OverlapAddKernel* running = m_ola->installed();
    copy->kernel = design.kernel->copy(
        running && running->sharesGridWith(design.kernel->layout()), std::move(copy->kernel));
    if (!copy->kernel)
        return nullptr;
    return copy;
}

std::unique_ptr<FastFirDesign> FastFirWFM::install(std::unique_ptr<FastFirDesign> design)
{
    if (!design || !design->kernel)
        return design;
    const unsigned fftSize = static_cast<unsigned>(design->kernel->layout().fftSize);
    if (!offer(*m_ola, *design))
        return design;
    // The design handed back describes the kernel it now holds, the one that ran.
    std::swap(m_low, design->f1);
    std::swap(m_high, design->f2);
    std::swap(m_taps, design->taps);
    std::swap(m_length, design->length);
    std::swap(m_decimation, design->decimation);
    m_fftSize = fftSize;
    return design;
}

bool FastFirWFM::partitioned() const
{
    const OverlapAddKernel* k = m_ola->installed();
    return k && k->layout().form == OverlapAddKernel::Form::Split;
}

bool FastFirWFM::setDecimation(unsigned factor)
{
    if (factor == 0 || (factor & (factor - 1)) != 0) {
        qWarning().noquote() << "FastFirWFM::setDecimation(" << factor << ") : not a power of two, refused";
        return false;
    }
    if (m_taps == 0) {
        // Nothing designed yet: the factor is planned with the first design.
        m_decimation = factor;
        return true;
    }
    if (factor == m_decimation)
        return true;
    auto design = prepareFor(m_low, m_high, m_taps, m_length, factor, std::move(m_spare));
    if (!design)
        return false;
    const bool kept = design->decimation == factor;
    return installHere(std::move(design)) && kept;
}

bool FastFirWFM::processDecimated(COMPLEX* block, unsigned n)
{
    const unsigned d = m_decimation;
    if (d == 1)
        return process(block, n);
    if (!block || n == 0 || m_taps == 0 || n > kCapacity || n % d != 0 || m_length % d != 0)
        return false;
    // Each piece's outputs land before its input, which the piece has already copied out.
    for (unsigned done = 0; done < n; done += m_length)
        m_ola->filterDecimated(block + done, static_cast<int>(std::min(m_length, n - done)), block + done / d);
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
    installHere(prepareFor(m_low, m_high, m_taps, length, m_decimation, std::move(m_spare)));
}

void FastFirWFM::clear()
{
    m_ola->clear();
}

bool FastFirWFM::process(COMPLEX* block, unsigned n)
{
    if (!block || n == 0 || m_taps == 0 || n > kCapacity)
        return false;
    for (unsigned done = 0; done < n; done += m_length)
        m_ola->filter(block + done, static_cast<int>(std::min(m_length, n - done)));
    return true;
}

orvxFastFir::orvxFastFir()
    : m_ola(std::make_unique<OverlapAdd>(kCapacity))
{
}

orvxFastFir::~orvxFastFir() = default;

bool orvxFastFir::init(FiterType kind, double f1, double f2, unsigned taps)
{
    m_active = false;
    auto design = prepare(kind, f1, f2, taps);
    if (!design)
        return false;
    const OverlapAddKernel* kernel = design->kernel.get();
    install(std::move(design));
    m_active = m_ola->installed() == kernel;
    return m_active;
}

std::unique_ptr<FastFirDesign> orvxFastFir::prepare(FiterType kind, double f1, double f2, unsigned taps) const
{
    const unsigned size = fastFirFftSize(taps, kPiece);
    if (taps == 0 || !fftSizeUsable(size, kCapacity)) {
        qWarning().noquote() << "orvxFastFir::init(" << taps << ") :" << size << "FFT points needed, refused";
        return nullptr;
    }
    if (static_cast<int>(kind) < 0 || static_cast<int>(kind) > 3)
        return nullptr;
    const int count = static_cast<int>(taps);
    const int h = count / 2;
    COMPLEX* kernel = designLine(0, taps).data();
    switch (kind) {
    case FiterType::BandPass:
        designComplexBandPass(kernel, count, f1, f2);
        break;
    case FiterType::LowPass:
        for (int k = 0; k < count; ++k) {
            const int n = k + 1 - h;
            const double v = n == 0 ? 2.0 * f1 : std::sin(2.0 * M_PI * n * f1) / (M_PI * n);
            kernel[k] = { v, v };
        }
        break;
    case FiterType::HighPass:
        for (int k = 0; k < count; ++k) {
            const int n = k - h;
            const double v = n == 0 ? 1.0 - 2.0 * f1 : -std::sin(2.0 * M_PI * n * f1) / (M_PI * n);
            kernel[k] = { v, v };
        }
        break;
    case FiterType::BandStop:
        for (int k = 0; k < count; ++k) {
            const int n = k + 1 - h;
            if (n == 0) {
                kernel[k] = { 1.0, 0.0 };
                continue;
            }
            const double s = static_cast<float>(std::sin(M_PI * n * (f2 - f1)) / (M_PI * n));
            const double psi = static_cast<float>(-M_PI * (f1 + f2) * n);
            kernel[k] = { -2.0 * s * std::cos(psi), -2.0 * s * std::sin(psi) };
        }
        break;
    }
    const auto layout = OverlapAddKernel::choose(count, static_cast<int>(kPiece), static_cast<int>(kCapacity), false);
    auto design = std::make_unique<FastFirDesign>();
    design->f1 = f1;
    design->f2 = f2;
    design->taps = taps;
    design->length = kPiece;
    design->kind = static_cast<int>(kind);
    design->kernel = buildKernel(kernel, count, size, true, layout, 1);
    if (!design->kernel)
        return nullptr;
    return design;
}

std::unique_ptr<FastFirDesign> orvxFastFir::install(std::unique_ptr<FastFirDesign> design)
{
    if (!design || !design->kernel)
        return design;
    const unsigned fftSize = static_cast<unsigned>(design->kernel->layout().fftSize);
    if (!offer(*m_ola, *design))
        return design;
    // The design handed back describes the kernel it now holds, the one that ran.
    std::swap(m_f1, design->f1);
    std::swap(m_f2, design->f2);
    const int kind = static_cast<int>(m_kind);
    m_kind = static_cast<FiterType>(design->kind);
    design->kind = kind;
    const unsigned taps = static_cast<unsigned>(m_taps);
    m_taps = static_cast<int>(design->taps);
    design->taps = taps;
    m_fftSize = fftSize;
    m_active = true;
    return design;
}

bool orvxFastFir::partitioned() const
{
    const OverlapAddKernel* k = m_ola->installed();
    return k && k->layout().form == OverlapAddKernel::Form::Split;
}

void orvxFastFir::clear()
{
    m_ola->clear();
}

bool orvxFastFir::exchange(std::unique_ptr<orvxFastFir>& running, std::unique_ptr<orvxFastFir>& incoming)
{
    if (!running || !incoming)
        return false;
    // The new kernel goes onto the running core, whose tail (and waiting products, on the
    // same grid) it then carries on; the old kernel leaves with the old filter's settings.
    std::unique_ptr<OverlapAddKernel> old = running->m_ola->install(incoming->m_ola->release());
    incoming->m_ola->install(std::move(old));
    std::swap(running->m_ola, incoming->m_ola);
    running.swap(incoming);
    return true;
}

void orvxFastFir::process(COMPLEX* block, int n)
{
    if (!m_active)
        return;
    const int piece = static_cast<int>(kPiece);
    // A block of up to one piece (also an empty or negative count, which the copy step
    // reports) goes through once; longer ones piece by piece.
    int done = 0;
    do {
        const int len = n - done > piece ? piece : n - done;
        const OverlapAdd::Result r = m_ola->filter(block ? block + done : nullptr, len);
        m_status = r.status;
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
    for (unsigned i = 0; block && i < n; ++i)
        m = std::max({ m, std::fabs(block[i].re), std::fabs(block[i].im) });
    return m;
}
