#pragma once
#include <cstdint>
#include <memory>

#include "Dsp/blocks/DspTypes.h"

class Spectrum;
namespace tqv {
struct FftSetup_C_64fc;
}

// A kernel laid out for the overlap-add core, with the transforms it runs on (the vector
// layer's set-ups, one per size for the whole process, which the engines share too).
// Building one allocates, plans and transforms, so it is done away from the thread that
// filters (and outside the lock its owner holds while filtering); OverlapAdd::install then
// only swaps pointers.
//
// Two forms. Single: the kernel's spectrum at one transform size N (at least taps + piece
// - 1 points), and a piece costs one forward and one inverse transform of N points. Split:
// the kernel cut into partitions of `partition` taps (a multiple of the block, the longest
// piece), each transformed at `fftSize` (at least block + partition - 1) points; a piece
// costs one forward and one inverse transform of that smaller size and one multiply-
// accumulate per partition, whose products wait in the frequency domain, one spectrum per
// block of output still to come, until their block is due.
class OverlapAddKernel
{
public:
    enum class Form { Single, Split };
    struct Layout
    {
        Form form = Form::Single;
        int fftSize = 0;
        int block = 0;     // the longest piece; the split form's grid
        int partition = 0; // taps per partition (split form), a multiple of block
        int partitions = 1;
        // Frequency-domain spectra of output still to come (split form).
        int spans() const { return form == Form::Split ? (partition / block) * (partitions - 1) + 1 : 0; }
        bool sameGrid(const Layout& o) const
        {
            return form == o.form && fftSize == o.fftSize && block == o.block && partition == o.partition
                && partitions == o.partitions;
        }
    };

    // The cheaper form for taps taps on pieces of at most block samples, by the time a piece
    // of block samples costs in either (transform, multiply and add counts weighted as this
    // machine's kind of processor runs them). The single form only when singleOnly is set or
    // nothing else fits. fftSize 0 when no transform of 16..capacity points fits.
    static Layout choose(int taps, int block, int capacity, bool singleOnly);

    // taps (count of them) are applied as they are: the output is their convolution with
    // the input. decimation > 1 (single form only) also lays out the kernel's phases on
    // transforms of fftSize / decimation points (filterDecimated). Null when a transform
    // cannot be planned.
    // takesOverProducts: the kernel is made for a core whose installed kernel has the same
    // grid (Layout::sameGrid), whose waiting products it takes over, so it makes none of its
    // own (a redesign of the same length: new edges); install makes them after all if it
    // meets another grid.
    // reuse: a kernel an install handed back, whose buffers the new one is made in when it
    // has this grid and decimation (nothing is allocated then); otherwise it is freed.
    static std::unique_ptr<OverlapAddKernel> build(const COMPLEX* taps, int count, const Layout& layout,
        int decimation, bool takesOverProducts = false, std::unique_ptr<OverlapAddKernel> reuse = nullptr);
    // The same kernel for another core (no products waiting, made as build makes them):
    // the spectra copied, not designed again, into reuse's buffers as build would. Null
    // when memory runs out.
    std::unique_ptr<OverlapAddKernel> copy(
        bool takesOverProducts, std::unique_ptr<OverlapAddKernel> reuse = nullptr) const;
    // Whether a kernel of this layout, installed over this one, takes over its products.
    bool sharesGridWith(const Layout& layout) const
    {
        return m_layout.form == Form::Split && layout.form == Form::Split && m_layout.sameGrid(layout);
    }

    ~OverlapAddKernel();
    OverlapAddKernel(const OverlapAddKernel&) = delete;
    OverlapAddKernel& operator=(const OverlapAddKernel&) = delete;

    const Layout& layout() const { return m_layout; }
    int decimation() const { return m_decimation; }

private:
    friend class OverlapAdd;
    OverlapAddKernel() = default;
    // reuse when it fits layout and decimation, else a new kernel without buffers.
    static std::unique_ptr<OverlapAddKernel> shell(
        const Layout& layout, int decimation, std::unique_ptr<OverlapAddKernel> reuse);
    // The zeroed products of a split kernel, unless it has them; false when memory runs out.
    bool makeProducts();

    Layout m_layout;
    int m_decimation = 1;
    const tqv::FftSetup_C_64fc* m_fft = nullptr;
    const tqv::FftSetup_C_64fc* m_shortFft = nullptr;
    COMPLEX* m_spectra = nullptr; // partitions x fftSize, scaled so that raw transforms convolve
    COMPLEX* m_pending = nullptr; // spans x fftSize (split form): products waiting for their block
    COMPLEX* m_phases = nullptr;  // decimation x (fftSize / decimation): the kernel's phases, for the kept outputs
};

// The live half of FFT overlap-add filtering, shared by the fast-convolution filters and the
// FFT equaliser: the convolution's tail (time domain, a ring) and the work buffers. The
// tail carries what earlier pieces add to later outputs, so a new kernel applies to new
// input only and the old kernel's tail plays out, as with one fixed transform. A piece's
// output is complete when its call returns.
class OverlapAdd
{
public:
    // Which step of a piece failed; Ok when none did.
    enum class Step { Ok, Mul, Copy };
    struct Result {
        Step step = Step::Ok;
        int status = 0;
    };

    // capacity: the largest transform, in points.
    explicit OverlapAdd(int capacity);
    ~OverlapAdd();
    OverlapAdd(const OverlapAdd&) = delete;
    OverlapAdd& operator=(const OverlapAdd&) = delete;

    int capacity() const { return m_capacity; }

    // Swaps kernel in and hands the previous one back, for its owner to free outside its
    // lock. Cheap: pointers only, except where a split kernel with products still waiting
    // gives way to one of another layout; those products then go to the tail now, one
    // inverse transform per waiting spectrum (at most spans() of them).
    std::unique_ptr<OverlapAddKernel> install(std::unique_ptr<OverlapAddKernel> kernel);
    const OverlapAddKernel* installed() const { return m_kernel.get(); }
    // Hands the kernel back as it is, waiting products and all, and leaves none installed:
    // for a core that has filtered nothing yet, whose kernel is to run on another core's
    // tail (install there). Pointers only.
    std::unique_ptr<OverlapAddKernel> release() { return std::move(m_kernel); }

    // Filters one piece of n samples (n <= the layout's block) in place with the installed
    // kernel. A null block or n <= 0 fails at the copy-out step and leaves the tail as it
    // is, as does a missing kernel (at the multiply step).
    Result filter(COMPLEX* block, int n);
    // The same piece (single form) with only every factor-th output kept: n / factor samples
    // to out, which may be block itself or lie before it. Each of the factor phases of the
    // piece goes through its share of the taps on a transform of fftSize / factor points and
    // the products are summed, so a piece costs factor short forward transforms and one short
    // way back instead of a long transform. n is a multiple of the kernel's decimation, and
    // pieces start on that grid of the stream; the tail is then kept on that grid, so changing
    // between the two ways (or factors) starts from an empty tail.
    Result filterDecimated(COMPLEX* block, int n, COMPLEX* out);

    // For an owner that keeps its own kernel spectrum (single form, fftSize points, the
    // forward transform's 1/N included) and FFT engine: kernel() is that spectrum's storage
    // and piece() filters one piece of n samples (n + taps - 1 <= fftSize) with it.
    COMPLEX* kernel() { return m_ownKernel; }
    COMPLEX* work() { return m_spectrum; }
    Result piece(Spectrum& fft, COMPLEX* block, int n, int fftSize);

    // Zeroes the convolution tail, waiting products included.
    void clear();

private:
    // The piece at offset in a frame of zeros, forward without the 1/N, into m_spectrum;
    // by the engine (owner's kernel) or the vector layer's set-up.
    bool frameOf(const COMPLEX* block, int n, int offset, int fftSize, Result& r);
    bool spectrumOf(Spectrum& fft, const COMPLEX* block, int n, int offset, int fftSize, Result& r);
    bool spectrumOf(const tqv::FftSetup_C_64fc* fft, const COMPLEX* block, int n, int offset, int fftSize, Result& r);
    // The way back, from in to m_result (n points); a refused transform passes in on.
    void inverse(const tqv::FftSetup_C_64fc* fft, const COMPLEX* in, COMPLEX* out, int n);
    void setGrid(int grid);
    // Adds count results to the tail from ring position at on.
    void addToTail(const COMPLEX* results, int count, std::uint64_t at);
    // Hands out n samples of the tail from the current position and moves past them.
    void takeFromTail(COMPLEX* out, int n);
    Result splitPiece(OverlapAddKernel& k, COMPLEX* block, int n);
    // Every product still waiting in k goes to the tail; the split grid starts again here.
    void flushPending(OverlapAddKernel& k);

    int m_capacity;
    int m_ringSize;
    COMPLEX* m_ring;     // the tail; position m_time's sample is the next output
    COMPLEX* m_frame;    // one piece with zeros around it
    COMPLEX* m_spectrum; // its transform, then the product
    COMPLEX* m_result;   // the way back
    COMPLEX* m_ownKernel;
    int m_frameUsed = 0;     // m_frame holds zeros beyond this
    // Where the furthest addition to the tail ends (stream time): m_ring holds zeros outside
    // m_time .. m_tailEnd, since every output is zeroed as it is taken.
    std::uint64_t m_tailEnd = 0;
    std::uint64_t m_time = 0; // samples handed out (in m_tailGrid steps) since the tail started
    std::uint64_t m_gridOrigin = 0; // where the split form's blocks start counting
    int m_tailGrid = 1;
    std::unique_ptr<OverlapAddKernel> m_kernel;
};

// Complex band-pass from low to high (normalised), count taps with the centre at
// count/2 - 1, gain -2 in the band before normalisation; not windowed.
void designComplexBandPass(COMPLEX* taps, int count, double low, double high);
