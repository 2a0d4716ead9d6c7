#pragma once
#include <memory>

#include "buffers/TamrelComplex.h"

class QMutex;

// One window of one kind and length, kept as float, double and both complex forms, so a
// block of any of those types is scaled by one in-place vector multiplication.
class Window
{
public:
    // Any value outside 1..14 behaves as Rectangular.
    enum WINDOW : int {
        Rectangular = 0,
        Sine = 1,
        Sinc = 2,
        Triangular = 3,
        Hann = 4,
        Hamming = 5,
        Blackman = 6,
        BlackmanHarris = 7,
        Nuttall = 8,
        BlackmanNuttall = 9,
        FlatTop = 10,
        Gauss03 = 11,
        Gauss05 = 12,
        Gauss12 = 13,
        Kaiser = 14,
    };

    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Replaces the table; a length below 1 (or a failed allocation) keeps the previous one.
    // The kind and length it has already keep it as it is; a new one is made in the tables
    // the last replacement let go of when they are long enough, so that a length going back
    // and forth allocates nothing.
    bool init(WINDOW kind, int N);

    // The coefficient at n of a cosine-sum kind (Hann to FlatTop) of length N, the value
    // init's double table holds, without any table: for a one-off window such as a long filter
    // design's, whose four tables would be megabytes written once. 1 for the other kinds.
    static double cosineSum(WINDOW kind, int N, int n);

    // Multiplies p[0..n) in place by the table. Before the first init, or for n beyond the
    // table, the block is left as it is.
    void process(float* p, int n);
    void process(double* p, int n);
    void process(Tamrel::complex<float>* p, int n);
    void process(Tamrel::complex<double>* p, int n);
    // dst[0..n) = src[0..n) rounded to single precision and multiplied by the table from
    // entry from on, in one pass (the same values as converting first and multiplying
    // after). Before the first init, or beyond the table, dst gets the converted samples
    // unwindowed.
    void process(const Tamrel::complex<double>* src, Tamrel::complex<float>* dst, int n, int from = 0);

private:
    // One table in its four forms, room for capacity entries each.
    struct Tables
    {
        float* f32 = nullptr;
        Tamrel::complex<float>* c32 = nullptr;
        double* f64 = nullptr;
        Tamrel::complex<double>* c64 = nullptr;
        int capacity = 0;

        // Room for n entries: kept when there is, else made anew; false (with none) when
        // memory runs out.
        bool reserve(int n);
        void release();
    };

    std::unique_ptr<QMutex> m_mutex;
    WINDOW m_kind = Rectangular;
    int m_length = 0;
    Tables m_tables;
    // The tables the last init replaced: not read by process(), the next init's to fill.
    Tables m_spare;
};

// I0(x) by its power series cut after ten terms (the Kaiser window uses it).
double Bessel(double x);
// I0(x) summed until a term falls below 1e-9 of the sum.
double Izero(double x);
