#include "Dsp/blocks/filters/OverlapAdd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include "Dsp/blocks/spectrum/Spectrum.h"
#include "vector/tqv.h"

namespace
{

constexpr int kMinFft = 16;
// Split layouts tried: partitions of 1..kMaxBlocksPerPartition blocks.
constexpr int kMaxBlocksPerPartition = 8;
// The waiting products of a split layout stay within this many complex samples (4 MiB).
constexpr long kMaxPendingSamples = 1L << 18;

int nextPowerOfTwo(long v)
{
    int p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// What a piece of a full block costs, in nanoseconds as measured for double-precision
// transforms and the vector loops on the processors this runs on (x86-64 with AVX2): a
// transform of n points about 0.22·n·log2(n), a multiply-accumulate of one bin 0.45, a
// complex add, copy or zeroing 0.12 per sample. Only the ranking matters.
double transformCost(int n)
{
    return 0.22 * n * std::log2(static_cast<double>(n));
}
constexpr double kMacCost = 0.45;
constexpr double kMoveCost = 0.12;

double singleCost(int fftSize, int taps, int block)
{
    // Frame, transform, product, way back, tail.
    return 2 * transformCost(fftSize) + kMacCost * fftSize + kMoveCost * (fftSize + block + taps + block);
}

double splitCost(const OverlapAddKernel::Layout& l, int taps)
{
    (void)taps;
    return 2 * transformCost(l.fftSize) + kMacCost * l.partitions * l.fftSize
        + kMoveCost * (2 * l.fftSize + l.block + l.partition + l.block);
}

// work *= kernel * scale, bin by bin; written out for two arrays that never overlap, so
// that it vectorises without the overlap checks of the generic call. The forward
// transform's 1/N comes in here as scale: a power of two, so scaling the product gives the
// bits scaling the transform would.
void multiplySpectra(const COMPLEX* __restrict kernel, COMPLEX* __restrict work, int n, double scale)
{
    for (int i = 0; i < n; ++i) {
        const COMPLEX a = kernel[i];
        const COMPLEX b = work[i];
        work[i] = { (a.re * b.re - a.im * b.im) * scale, (a.re * b.im + a.im * b.re) * scale };
    }
}

// The same product into another array.
void multiplySpectra(
    const COMPLEX* __restrict kernel, const COMPLEX* __restrict work, int n, double scale, COMPLEX* __restrict to)
{
    for (int i = 0; i < n; ++i) {
        const COMPLEX a = kernel[i];
        const COMPLEX b = work[i];
        to[i] = { (a.re * b.re - a.im * b.im) * scale, (a.re * b.im + a.im * b.re) * scale };
    }
}

void releaseSamples(COMPLEX*& p)
{
    tqv::free(p);
    p = nullptr;
}

// The live buffers are sized for the largest transform, but most filters run far smaller
// ones, and a receiver holds one filter per mode of which only one runs. Fresh anonymous
// pages from the kernel read as zero and cost nothing until touched, so memory is paid for
// (and faulted in) only where a filter actually works, and building a receiver zeroes no
// megabytes. calloc does not promise that: the allocator clears a block it takes from freed
// heap memory, and the sanitizers clear and shadow all of it (ThreadSanitizer eight times
// slower than the mapping). One block for all of a filter's buffers, the first aligned like
// the vector layer's; the last ends where a page the process may not touch begins, so a write
// past the buffers faults at once. The mapping's start and length are kept just below the first.
COMPLEX* zeroedSamples(std::size_t count)
{
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t used = count * sizeof(COMPLEX);
    // Room below the buffers for the two words, rounded to the buffers' alignment.
    const std::size_t below = 2 * sizeof(void*) + tqv::kAlignment;
    const std::size_t body = (used + below + page - 1) / page * page;
    void* raw = ::mmap(nullptr, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    char* guard = static_cast<char*>(raw) + body;
    if (::mprotect(guard, page, PROT_NONE) != 0) {
        ::munmap(raw, body + page);
        return nullptr;
    }
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(guard) - used)
        & ~static_cast<std::uintptr_t>(tqv::kAlignment - 1);
    reinterpret_cast<void**>(at)[-1] = raw;
    reinterpret_cast<std::size_t*>(at)[-2] = body + page;
    return reinterpret_cast<COMPLEX*>(at);
}

void releaseZeroed(COMPLEX* p)
{
    if (p)
        ::munmap(reinterpret_cast<void**>(p)[-1], reinterpret_cast<std::size_t*>(p)[-2]);
}

// A work line for building kernels, kept per thread and only ever grown, so that a stream
// of redesigns (a setter dragged on the GUI) allocates nothing for it; aligned as the vector
// layer's buffers are, so that its transforms take the path a fresh buffer's would. Null
// when memory runs out.
COMPLEX* buildLine(int n)
{
    struct Line
    {
        COMPLEX* samples = nullptr;
        int size = 0;
        ~Line() { tqv::free(samples); }
    };
    thread_local Line line;
    if (line.size < n) {
        COMPLEX* grown = tqv::malloc_64fc(n);
        if (!grown)
            return nullptr;
        tqv::free(line.samples);
        line.samples = grown;
        line.size = n;
    }
    return line.samples;
}

// Whether a slot of waiting products holds nothing, as an idle filter's do: its transform
// back would add only zeros to the tail, and a redesign of a filter that is not running (the
// transmitter's, while receiving) need not hold its owner's lock for those transforms.
bool holdsNothing(const COMPLEX* slot, int size)
{
    for (int i = 0; i < size; ++i)
        if (slot[i].re != 0.0 || slot[i].im != 0.0)
            return false;
    return true;
}

} // namespace

OverlapAddKernel::Layout OverlapAddKernel::choose(int taps, int block, int capacity, bool singleOnly)
{
    Layout best;
    if (taps <= 0 || block <= 0)
        return best;
    const long singleSize = nextPowerOfTwo(static_cast<long>(taps) + block - 1);
    double bestCost = 1e300;
    if (singleSize <= capacity) {
        best.form = Form::Single;
        best.fftSize = static_cast<int>(std::max<long>(singleSize, kMinFft));
        best.block = block;
        best.partition = taps;
        best.partitions = 1;
        bestCost = singleCost(best.fftSize, taps, block);
    }
    if (singleOnly)
        return best;
    // The tail ring holds the outputs of every waiting spectrum and one transform.
    const long ring = 2L * capacity;
    for (int r = 1; r <= kMaxBlocksPerPartition; ++r) {
        Layout l;
        l.form = Form::Split;
        l.block = block;
        l.partition = r * block;
        if (l.partition >= taps)
            break;
        l.partitions = (taps + l.partition - 1) / l.partition;
        l.fftSize = std::max(nextPowerOfTwo(static_cast<long>(block) + l.partition - 1), kMinFft);
        if (l.fftSize > capacity)
            break;
        const long spans = l.spans();
        if (spans * l.fftSize > kMaxPendingSamples || (spans + 1) * block + l.fftSize > ring)
            continue;
        const double cost = splitCost(l, taps);
        if (cost < bestCost) {
            bestCost = cost;
            best = l;
        }
    }
    return best;
}

std::unique_ptr<OverlapAddKernel> OverlapAddKernel::shell(
    const Layout& layout, int decimation, std::unique_ptr<OverlapAddKernel> reuse)
{
    if (reuse && reuse->m_layout.sameGrid(layout) && reuse->m_decimation == decimation) {
        // Its buffers have the sizes this grid needs and are written over; products it
        // holds are zeroed, as made ones are.
        if (reuse->m_pending)
            tqv::zero_64fc(reuse->m_pending, layout.spans() * layout.fftSize);
        return reuse;
    }
    std::unique_ptr<OverlapAddKernel> k(new OverlapAddKernel);
    k->m_layout = layout;
    k->m_decimation = decimation;
    return k;
}

std::unique_ptr<OverlapAddKernel> OverlapAddKernel::build(const COMPLEX* taps, int count, const Layout& layout,
    int decimation, bool takesOverProducts, std::unique_ptr<OverlapAddKernel> reuse)
{
    if (!taps || count <= 0 || layout.fftSize < kMinFft || layout.partitions < 1)
        return nullptr;
    std::unique_ptr<OverlapAddKernel> k
        = shell(layout, layout.form == Form::Single ? std::max(decimation, 1) : 1, std::move(reuse));
    const int size = layout.fftSize;
    auto orderOf = [](int n) {
        int order = 0;
        while ((1 << order) < n)
            ++order;
        return order;
    };
    k->m_fft = tqv::fftShared_C_64fc(orderOf(size));
    if (!k->m_fft)
        return nullptr;
    if (k->m_decimation > 1) {
        k->m_shortFft = size / k->m_decimation < kMinFft ? nullptr : tqv::fftShared_C_64fc(orderOf(size / k->m_decimation));
        if (!k->m_shortFft)
            return nullptr;
    }
    const int perPartition = layout.form == Form::Single ? count : layout.partition;
    if (!k->m_spectra)
        k->m_spectra = tqv::malloc_64fc(layout.partitions * size);
    if (!k->m_spectra)
        return nullptr;
    tqv::zero_64fc(k->m_spectra, layout.partitions * size);
    // Each partition's spectrum by the forward transform with its 1/N, which lets the
    // pieces go forward unscaled and back without a pass of their own.
    COMPLEX* scratch = buildLine(size);
    if (!scratch)
        return nullptr;
    for (int p = 0; p < layout.partitions; ++p) {
        const int first = p * perPartition;
        const int len = std::min(perPartition, count - first);
        tqv::zero_64fc(scratch, size);
        if (len > 0)
            tqv::copy_64fc(taps + first, scratch, len);
        tqv::fftFwd_CToC_64fc(scratch, k->m_spectra + static_cast<long>(p) * size, k->m_fft);
    }
    if (k->m_decimation > 1) {
        // The phases of a decimating filter: input phase t (the samples t, t + d, t + 2d, ...
        // of a piece) meets the taps t' = (d - t) mod d, t' + d, t' + 2d, ...; for t > 0 its
        // outputs fall one kept sample later, a leading zero. Each at size / d points, with
        // that transform's 1/N.
        const int d = k->m_decimation;
        const int shortSize = size / d;
        if (!k->m_phases)
            k->m_phases = tqv::malloc_64fc(size);
        if (!k->m_phases)
            return nullptr;
        for (int t = 0; t < d; ++t) {
            tqv::zero_64fc(scratch, shortSize);
            const int first = (d - t) % d;
            const int lead = t > 0 ? 1 : 0;
            for (int i = 0; first + i * d < count && lead + i < shortSize; ++i)
                scratch[lead + i] = taps[first + i * d];
            tqv::fftFwd_CToC_64fc(scratch, k->m_phases + static_cast<long>(t) * shortSize, k->m_shortFft);
        }
    }
    if (!takesOverProducts && !k->makeProducts())
        return nullptr;
    return k;
}

bool OverlapAddKernel::makeProducts()
{
    if (m_layout.form != Form::Split || m_pending)
        return true;
    const int pending = m_layout.spans() * m_layout.fftSize;
    m_pending = tqv::malloc_64fc(pending);
    if (!m_pending)
        return false;
    tqv::zero_64fc(m_pending, pending);
    return true;
}

std::unique_ptr<OverlapAddKernel> OverlapAddKernel::copy(
    bool takesOverProducts, std::unique_ptr<OverlapAddKernel> reuse) const
{
    std::unique_ptr<OverlapAddKernel> k = shell(m_layout, m_decimation, std::move(reuse));
    k->m_fft = m_fft;
    k->m_shortFft = m_shortFft;
    const auto copied = [](const COMPLEX* from, int count, COMPLEX*& to) {
        if (!from)
            return true;
        if (!to)
            to = tqv::malloc_64fc(count);
        if (!to)
            return false;
        tqv::copy_64fc(from, to, count);
        return true;
    };
    if (!copied(m_spectra, m_layout.partitions * m_layout.fftSize, k->m_spectra)
        || !copied(m_phases, m_layout.fftSize, k->m_phases))
        return nullptr;
    if (!takesOverProducts && !k->makeProducts())
        return nullptr;
    return k;
}

OverlapAddKernel::~OverlapAddKernel()
{
    releaseSamples(m_spectra);
    releaseSamples(m_pending);
    releaseSamples(m_phases);
}

OverlapAdd::OverlapAdd(int capacity)
    : m_capacity(capacity)
    , m_ringSize(nextPowerOfTwo(2L * capacity))
    , m_ring(zeroedSamples(static_cast<std::size_t>(m_ringSize) + 4 * static_cast<std::size_t>(capacity)))
    , m_frame(m_ring ? m_ring + m_ringSize : nullptr)
    , m_spectrum(m_frame ? m_frame + capacity : nullptr)
    , m_result(m_spectrum ? m_spectrum + capacity : nullptr)
    , m_ownKernel(m_result ? m_result + capacity : nullptr)
{
}

OverlapAdd::~OverlapAdd()
{
    releaseZeroed(m_ring);
}

std::unique_ptr<OverlapAddKernel> OverlapAdd::install(std::unique_ptr<OverlapAddKernel> kernel)
{
    const bool sameGrid = kernel && m_kernel && m_kernel->sharesGridWith(kernel->m_layout);
    // Made to take over products that are not here (another kernel came in between): it
    // makes its own now, or is handed back with the installed one kept.
    if (kernel && !sameGrid && !kernel->makeProducts())
        return kernel;
    std::unique_ptr<OverlapAddKernel> old = std::move(m_kernel);
    const bool oldSplit = old && old->m_layout.form == OverlapAddKernel::Form::Split;
    const bool newSplit = kernel && kernel->m_layout.form == OverlapAddKernel::Form::Split;
    if (sameGrid) {
        // The same grid: the waiting products simply stay where they are.
        std::swap(old->m_pending, kernel->m_pending);
    } else {
        if (oldSplit)
            flushPending(*old);
        if (newSplit) {
            setGrid(1);
            m_gridOrigin = m_time;
        }
    }
    m_kernel = std::move(kernel);
    return old;
}

void OverlapAdd::flushPending(OverlapAddKernel& k)
{
    const OverlapAddKernel::Layout& l = k.m_layout;
    const int size = l.fftSize;
    const int spans = l.spans();
    const std::uint64_t elapsed = m_time - m_gridOrigin;
    // The block the next sample falls in; its own spectrum was taken by an earlier piece
    // when the block has begun, and waits untouched when it has not.
    const std::uint64_t next = elapsed / static_cast<std::uint64_t>(l.block);
    for (int i = 0; i < spans; ++i) {
        const std::uint64_t j = next + static_cast<std::uint64_t>(i);
        COMPLEX* slot = k.m_pending + static_cast<long>(j % static_cast<std::uint64_t>(spans)) * size;
        const std::uint64_t start = m_gridOrigin + j * static_cast<std::uint64_t>(l.block);
        if (start < m_time) {
            // Its block has begun: the slot was emptied then.
            continue;
        }
        if (holdsNothing(slot, size))
            continue;
        inverse(k.m_fft, slot, m_result, size);
        addToTail(m_result, l.block + l.partition - 1, start);
        tqv::zero_64fc(slot, size);
    }
    m_gridOrigin = m_time;
}

void OverlapAdd::setGrid(int grid)
{
    if (grid == m_tailGrid)
        return;
    clear();
    m_tailGrid = grid;
}

bool OverlapAdd::frameOf(const COMPLEX* block, int n, int offset, int fftSize, Result& r)
{
    // Nothing can be written back: the piece would add zeros to the tail and move nothing.
    if (!block || n <= 0) {
        r.step = Step::Copy;
        r.status = !block ? tqv::NullPtrErr : tqv::SizeErr;
        return false;
    }
    if (fftSize <= 0 || fftSize > m_capacity || offset + n > fftSize) {
        r.step = Step::Mul;
        r.status = tqv::SizeErr;
        return false;
    }
    // The frame holds the piece at offset with zeros around it; only what an earlier piece
    // left there needs clearing.
    if (offset > 0)
        tqv::zero_64fc(m_frame, std::min(offset, m_frameUsed));
    tqv::copy_64fc(block, m_frame + offset, n);
    if (m_frameUsed > offset + n)
        tqv::zero_64fc(m_frame + offset + n, m_frameUsed - offset - n);
    m_frameUsed = offset + n;
    return true;
}

// The transforms run between the buffers, not in place, which saves the engine's copies in
// and out. A refused transform passes its input on, as one done in place would leave it.
bool OverlapAdd::spectrumOf(Spectrum& fft, const COMPLEX* block, int n, int offset, int fftSize, Result& r)
{
    if (!frameOf(block, n, offset, fftSize, r))
        return false;
    if (!fft.dFftUnscaled(m_frame, m_spectrum, fftSize))
        tqv::copy_64fc(m_frame, m_spectrum, fftSize);
    return true;
}

bool OverlapAdd::spectrumOf(
    const tqv::FftSetup_C_64fc* fft, const COMPLEX* block, int n, int offset, int fftSize, Result& r)
{
    if (!frameOf(block, n, offset, fftSize, r))
        return false;
    if (tqv::fftFwdUnscaled_CToC_64fc(m_frame, m_spectrum, fft) != tqv::NoErr)
        tqv::copy_64fc(m_frame, m_spectrum, fftSize);
    return true;
}

void OverlapAdd::inverse(const tqv::FftSetup_C_64fc* fft, const COMPLEX* in, COMPLEX* out, int n)
{
    if (tqv::fftInv_CToC_64fc(in, out, fft) != tqv::NoErr)
        tqv::copy_64fc(in, out, n);
}

void OverlapAdd::addToTail(const COMPLEX* results, int count, std::uint64_t at)
{
    const int mask = m_ringSize - 1;
    int pos = static_cast<int>(at & static_cast<std::uint64_t>(mask));
    const int first = std::min(count, m_ringSize - pos);
    m_tailEnd = std::max(m_tailEnd, at + static_cast<std::uint64_t>(count));
    tqv::add_64fc_I(results, m_ring + pos, first);
    if (count > first)
        tqv::add_64fc_I(results + first, m_ring, count - first);
}

void OverlapAdd::takeFromTail(COMPLEX* out, int n)
{
    const int mask = m_ringSize - 1;
    int pos = static_cast<int>(m_time & static_cast<std::uint64_t>(mask));
    const int first = std::min(n, m_ringSize - pos);
    tqv::copy_64fc(m_ring + pos, out, first);
    tqv::zero_64fc(m_ring + pos, first);
    if (n > first) {
        tqv::copy_64fc(m_ring, out + first, n - first);
        tqv::zero_64fc(m_ring, n - first);
    }
    m_time += static_cast<std::uint64_t>(n);
}

OverlapAdd::Result OverlapAdd::piece(Spectrum& fft, COMPLEX* block, int n, int fftSize)
{
    Result r;
    if (!spectrumOf(fft, block, n, 0, fftSize, r))
        return r;
    setGrid(1);
    multiplySpectra(m_ownKernel, m_spectrum, fftSize, 1.0 / fftSize);
    if (!fft.iFft(m_spectrum, m_result, fftSize))
        tqv::copy_64fc(m_spectrum, m_result, fftSize);
    addToTail(m_result, fftSize, m_time);
    takeFromTail(block, n);
    return r;
}

OverlapAdd::Result OverlapAdd::filter(COMPLEX* block, int n)
{
    if (!m_kernel) {
        Result r;
        r.step = !block || n <= 0 ? Step::Copy : Step::Mul;
        r.status = !block ? tqv::NullPtrErr : tqv::SizeErr;
        return r;
    }
    OverlapAddKernel& k = *m_kernel;
    if (k.m_layout.form == OverlapAddKernel::Form::Split)
        return splitPiece(k, block, n);
    Result r;
    const int size = k.m_layout.fftSize;
    if (!spectrumOf(k.m_fft, block, n, 0, size, r))
        return r;
    setGrid(1);
    multiplySpectra(k.m_spectra, m_spectrum, size, 1.0);
    inverse(k.m_fft, m_spectrum, m_result, size);
    addToTail(m_result, std::min(size, n + k.m_layout.partition - 1), m_time);
    takeFromTail(block, n);
    return r;
}

OverlapAdd::Result OverlapAdd::splitPiece(OverlapAddKernel& k, COMPLEX* block, int n)
{
    Result r;
    if (!block || n <= 0) {
        r.step = Step::Copy;
        r.status = !block ? tqv::NullPtrErr : tqv::SizeErr;
        return r;
    }
    setGrid(1);
    const OverlapAddKernel::Layout& l = k.m_layout;
    const int size = l.fftSize;
    const auto spans = static_cast<std::uint64_t>(l.spans());
    const auto blocksPerPartition = static_cast<std::uint64_t>(l.partition / l.block);
    int done = 0;
    // A piece that crosses into the next block of the grid goes as two.
    while (done < n) {
        const std::uint64_t elapsed = m_time - m_gridOrigin;
        const std::uint64_t j = elapsed / static_cast<std::uint64_t>(l.block);
        const int offset = static_cast<int>(elapsed % static_cast<std::uint64_t>(l.block));
        const int len = std::min(n - done, l.block - offset);
        if (!spectrumOf(k.m_fft, block + done, len, offset, size, r))
            return r;
        // Later partitions add to the spectra of the blocks they reach; the first one joins
        // what earlier blocks left for this one, which then goes back to the time domain.
        for (int p = l.partitions - 1; p >= 1; --p) {
            const std::uint64_t slot = (j + blocksPerPartition * static_cast<std::uint64_t>(p)) % spans;
            tqv::addProduct_64fc(k.m_spectra + static_cast<long>(p) * size, m_spectrum,
                k.m_pending + static_cast<long>(slot) * size, size);
        }
        COMPLEX* due = k.m_pending + static_cast<long>(j % spans) * size;
        tqv::addProduct_64fc(k.m_spectra, m_spectrum, due, size);
        inverse(k.m_fft, due, m_result, size);
        tqv::zero_64fc(due, size);
        // Before offset lie outputs already handed out; the products hold nothing there.
        addToTail(m_result + offset, l.block + l.partition - 1 - offset, m_time);
        takeFromTail(block + done, len);
        done += len;
    }
    return r;
}

OverlapAdd::Result OverlapAdd::filterDecimated(COMPLEX* block, int n, COMPLEX* out)
{
    Result r;
    if (!m_kernel || m_kernel->m_layout.form != OverlapAddKernel::Form::Single || m_kernel->m_decimation <= 1) {
        r.step = Step::Mul;
        r.status = tqv::ContextErr;
        return r;
    }
    OverlapAddKernel& k = *m_kernel;
    const int factor = k.m_decimation;
    const int bins = k.m_layout.fftSize / factor;
    const int kept = n / factor;
    if (!block || n <= 0) {
        r.step = Step::Copy;
        r.status = !block ? tqv::NullPtrErr : tqv::SizeErr;
        return r;
    }
    if (n % factor != 0 || n > k.m_layout.fftSize) {
        r.step = Step::Mul;
        r.status = tqv::SizeErr;
        return r;
    }
    setGrid(factor);
    // Only the kept outputs are formed: each input phase through its share of the taps, on
    // a transform factor times shorter, the products summed where they meet.
    if (m_frameUsed > kept)
        tqv::zero_64fc(m_frame + kept, m_frameUsed - kept);
    m_frameUsed = kept;
    COMPLEX* sum = m_result;
    for (int t = 0; t < factor; ++t) {
        for (int j = 0; j < kept; ++j)
            m_frame[j] = block[j * factor + t];
        if (tqv::fftFwdUnscaled_CToC_64fc(m_frame, m_spectrum, k.m_shortFft) != tqv::NoErr)
            tqv::copy_64fc(m_frame, m_spectrum, bins);
        const COMPLEX* phase = k.m_phases + static_cast<long>(t) * bins;
        if (t == 0)
            multiplySpectra(phase, m_spectrum, bins, 1.0, sum);
        else
            tqv::addProduct_64fc(phase, m_spectrum, sum, bins);
    }
    inverse(k.m_shortFft, sum, m_spectrum, bins);
    addToTail(m_spectrum, bins, m_time);
    takeFromTail(out, kept);
    return r;
}

void OverlapAdd::clear()
{
    // Only what is still to come can be other than zeros: a few blocks and a kernel's length,
    // not the whole ring (half a megabyte per filter, cleared at every switch to transmit).
    // A tail nothing was added to is left alone; its pages may never have been touched.
    if (m_tailEnd > m_time) {
        const int mask = m_ringSize - 1;
        const int pos = static_cast<int>(m_time & static_cast<std::uint64_t>(mask));
        const int n = static_cast<int>(std::min<std::uint64_t>(m_tailEnd - m_time, static_cast<std::uint64_t>(m_ringSize)));
        const int first = std::min(n, m_ringSize - pos);
        tqv::zero_64fc(m_ring + pos, first);
        if (n > first)
            tqv::zero_64fc(m_ring, n - first);
    }
    m_tailEnd = 0;
    if (m_kernel && m_kernel->m_pending)
        tqv::zero_64fc(m_kernel->m_pending, m_kernel->m_layout.spans() * m_kernel->m_layout.fftSize);
    m_time = 0;
    m_gridOrigin = 0;
}

void designComplexBandPass(COMPLEX* taps, int count, double low, double high)
{
    const int h = count / 2;
    for (int k = 0; k < count; ++k) {
        const int n = k + 1 - h;
        const double v = n == 0 ? 2.0 * (low - high) : 2.0 * std::sin(M_PI * n * (low - high)) / (M_PI * n);
        const double phi = M_PI * (low + high) * n;
        taps[k] = { v * std::cos(phi), v * std::sin(phi) };
    }
}
