/*
 * Implements the cables and the manager that owns the list of them. Lookups past the end give
 * null, and resizing keeps the cables that remain, with their logs and rates.
 */
#include "host/fake/FakeVac.h"

namespace fakehost {

void FakeVac::setCallback(AudioCallback callback)
{
    m_calls.record("setCallback", static_cast<bool>(callback));
    m_audio.setCallback(std::move(callback));
}

VacAbstract::Format FakeVac::format()
{
    m_calls.record("format");
    // Only the rate is filled in; the rest stays as Format's own defaults leave it.
    Format f;
    f.sampleRate = m_rate.load();
    return f;
}

FakeVacManager::FakeVacManager(QObject* parent)
    : VacManagerAbstract(parent)
{
    m_vacs = {std::make_shared<FakeVac>(), std::make_shared<FakeVac>()};
}

std::shared_ptr<FakeVac> FakeVacManager::fakeVac(unsigned int index) const
{
    return index < unsigned(m_vacs.size()) ? m_vacs.at(int(index)) : nullptr;
}

void FakeVacManager::setCount(unsigned int count)
{
    m_calls.record("setCount", count);
    // The loop creates real cables, since resize() alone would add null pointers. From 2 to 4 it
    // appends two; from 4 to 1 it does nothing and resize() drops the last three.
    while (unsigned(m_vacs.size()) < count)
        m_vacs.append(std::make_shared<FakeVac>());
    m_vacs.resize(int(count));
}

std::shared_ptr<VacAbstract> FakeVacManager::vac(unsigned int index)
{
    m_calls.record("vac", index);
    return fakeVac(index);
}

} // namespace fakehost
