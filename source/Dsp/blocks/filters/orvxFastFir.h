#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"

class OverlapAdd;
class OverlapAddKernel;

// The smallest power of two not below taps + piece - 1: a piece convolved with the kernel
// fits the transform without wrapping. The kernel's gain is set on a transform of this size,
// whichever transform the filter then runs on.
unsigned fastFirFftSize(unsigned taps, unsigned piece);

// One design of a fast-convolution filter, complete with its transforms: built by the
// filter's prepare() wherever allocating is allowed (a setter on the GUI thread, outside the
// lock its owner holds around process()), swapped in by install() under that lock, and the
// design it replaced freed after the lock is let go:
//
//     auto design = filter.prepare(...);           // no lock: design, plan, transform
//     { lock; old = filter.install(std::move(design)); }  // pointers only
//     old.reset();                                 // no lock
struct FastFirDesign
{
    FastFirDesign();
    ~FastFirDesign();
    FastFirDesign(const FastFirDesign&) = delete;
    FastFirDesign& operator=(const FastFirDesign&) = delete;

    double f1 = 0.0;
    double f2 = 0.0;
    unsigned taps = 0;
    unsigned length = 0;
    unsigned decimation = 1;
    int kind = 2;
    std::unique_ptr<OverlapAddKernel> kernel;
};

// Complex band-pass between two normalised edges, run by FFT overlap-add on blocks cut into
// pieces of at most the signal length. Output lags the input by taps/2 - 1 samples.
class FastFirWFM
{
public:
    static constexpr unsigned kCapacity = 16384;

    FastFirWFM();
    ~FastFirWFM();
    FastFirWFM(const FastFirWFM&) = delete;
    FastFirWFM& operator=(const FastFirWFM&) = delete;

    // Edges are clamped to -0.5..0.5. False, with the previous design kept, when the
    // transform the design needs is larger than the buffers or refused by the FFT engine, or
    // the install refused the design. The same as install(prepare(low, high, taps)).
    bool init(double low, double high, unsigned taps);
    // The design init would make, for the present block length and decimation; null
    // (logged) where init refuses. Changes nothing in the filter. Made in spare, a design an
    // install handed back, where its buffers fit (nothing is allocated for them then).
    std::unique_ptr<FastFirDesign> prepare(
        double low, double high, unsigned taps, std::unique_ptr<FastFirDesign> spare = nullptr) const;
    // The same design for this filter, made by another's prepare(): its transforms copied,
    // not made again, into spare's buffers where they fit. Null when this filter's block
    // length or decimation differs from the design's, or memory runs out.
    std::unique_ptr<FastFirDesign> copyOf(const FastFirDesign& design, std::unique_ptr<FastFirDesign> spare = nullptr) const;
    // Takes the design in (a null one changes nothing) and hands the replaced one back,
    // described by its own fields. The tail of earlier input plays out with the kernel it
    // was filtered with. A design the overlap-add core cannot take (the products it must
    // make find no memory) comes back as it was and changes nothing.
    std::unique_ptr<FastFirDesign> install(std::unique_ptr<FastFirDesign> design);
    // Redesigns for a new piece length; a length the buffers cannot take is refused.
    void setSignalLength(unsigned length);
    void clear();
    // In place; false for an empty or null block, a block longer than the buffers, or
    // before the first design.
    bool process(COMPLEX* block, unsigned n);

    // For a filter in front of a decimator: forms every factor-th output only, each phase of
    // the input through its share of the taps on transforms factor times shorter than
    // fftSize(). The factor is a power of two; it is planned here and with every later
    // design (set-up time, not in processDecimated). False, leaving factor 1, when the
    // transform would become shorter than 16 points.
    bool setDecimation(unsigned factor);
    unsigned decimation() const { return m_decimation; }
    // In place: the n samples filtered and every factor-th output (from the first) kept, n /
    // factor of them at the start of the block; the same samples as process followed by
    // keeping every factor-th, to rounding. n and the signal length must be multiples of the
    // factor; false, changing nothing, otherwise and where process refuses.
    bool processDecimated(COMPLEX* block, unsigned n);

    unsigned signalLength() const { return m_length; }
    // The transform the filter runs on: one of at least taps + length - 1 points, or a
    // smaller one when the kernel is cut into partitions (partitioned()); processDecimated
    // runs on transforms of fftSize() / decimation() points.
    unsigned fftSize() const { return m_fftSize; }
    bool partitioned() const;
    unsigned taps() const { return m_taps; }
    double lowEdge() const { return m_low; }
    double highEdge() const { return m_high; }

private:
    std::unique_ptr<FastFirDesign> prepareFor(double low, double high, unsigned taps, unsigned length,
        unsigned decimation, std::unique_ptr<FastFirDesign> spare = nullptr) const;
    // Installs a design made here and keeps the one it replaced for the next: true when the
    // design runs.
    bool installHere(std::unique_ptr<FastFirDesign> design);

    unsigned m_length = 200;
    double m_low = -0.01;
    double m_high = 0.01;
    unsigned m_fftSize = 0;
    unsigned m_taps = 0;
    std::unique_ptr<OverlapAdd> m_ola;
    unsigned m_decimation = 1;
    // What the last of this filter's own redesigns (init, a new length or decimation) handed
    // back: the next is made in its buffers. Only ever touched by those calls, on the owner's
    // side of its lock.
    std::unique_ptr<FastFirDesign> m_spare;
};

// FIR filter of one of four kinds on blocks cut into pieces of 200 samples; passes blocks
// unchanged until it is designed.
class orvxFastFir
{
public:
    enum class FiterType : int { LowPass = 0, HighPass = 1, BandPass = 2, BandStop = 3 };

    static constexpr unsigned kCapacity = 16384;
    static constexpr unsigned kPiece = 200;

    orvxFastFir();
    ~orvxFastFir();
    orvxFastFir(const orvxFastFir&) = delete;
    orvxFastFir& operator=(const orvxFastFir&) = delete;

    // False, leaving the filter inactive, for an unknown kind, a kernel too long for the
    // buffers or a design the install refused. The same as install(prepare(kind, f1, f2,
    // taps)), inactive when that is null or refused.
    bool init(FiterType kind, double f1, double f2, unsigned taps);
    // The design init would make; null where init refuses (logged unless the kind is
    // unknown). Changes nothing in the filter.
    std::unique_ptr<FastFirDesign> prepare(FiterType kind, double f1, double f2, unsigned taps) const;
    // Takes the design in and makes the filter active (a null design changes nothing); hands
    // the replaced one back, described by its own fields. The tail of earlier input plays
    // out with its own kernel. A design the core refuses comes back as it was.
    std::unique_ptr<FastFirDesign> install(std::unique_ptr<FastFirDesign> design);
    void clear();
    void process(COMPLEX* block, int n);
    // Largest |re| or |im| of the block; 0 for an empty one.
    double absMax(COMPLEX* block, unsigned n);

    bool isActive() const { return m_active; }
    unsigned fftSize() const { return m_fftSize; }
    bool partitioned() const;

    // Puts incoming, designed beside the running filter, in running's place; the old filter
    // comes back in incoming. The convolution tail carries over, as it does when a filter is
    // designed again in place. False, changing nothing, when either is missing.
    static bool exchange(std::unique_ptr<orvxFastFir>& running, std::unique_ptr<orvxFastFir>& incoming);

private:
    bool m_active = false;
    unsigned m_fftSize = 0;
    int m_taps = 2;
    int m_status = 0;
    FiterType m_kind = FiterType::LowPass;
    double m_f1 = 0.0;
    double m_f2 = 0.0;
    std::unique_ptr<OverlapAdd> m_ola;
};
