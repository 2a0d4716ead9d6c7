#include "support/RxScene.h"

#include <type_traits>

#include "support/AudioMeasure.h"

namespace zvtest
{

// The scene writes I and Q interleaved, which is what an array of Cplx holds.
static_assert(std::is_standard_layout<Cplx>::value && sizeof(Cplx) == 2 * sizeof(double), "Cplx is re then im");

void RxScene::generate(Cplx* out, int n)
{
    zvscene::Scene::generate(reinterpret_cast<double*>(out), n);
}

std::vector<Cplx> RxScene::generate(int n)
{
    std::vector<Cplx> v(static_cast<std::size_t>(n > 0 ? n : 0));
    generate(v.data(), n);
    return v;
}

double toneSinadDb(const Cplx* audio, int n, double toneHz, double rate, bool imaginaryPart)
{
    return realSinadDb(audio, n, toneHz / rate, imaginaryPart);
}

} // namespace zvtest
