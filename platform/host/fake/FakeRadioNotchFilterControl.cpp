/*
 * Answers notch queries from a band list that a test sets and edits. The queries are recorded, the
 * test's own changes are not. A change is stored under the mutex and announced after it is
 * released, because a directly connected slot may query the object at once and QMutex is not
 * recursive. Indexes past the end change nothing and emit nothing.
 */
#include "host/fake/FakeRadioNotchFilterControl.h"

namespace fakehost {

// Replaces the whole list without a signal; only the two change methods announce.
void FakeRadioNotchFilterControl::setBands(const QVector<Band>& bands)
{
    QMutexLocker lock(&m_mutex);
    m_bands = bands;
}

void FakeRadioNotchFilterControl::changeFilter(std::size_t band, std::size_t id, const Filter& filter)
{
    {
        QMutexLocker lock(&m_mutex);
        // The band is checked first, since the second test already indexes with it.
        if (band >= std::size_t(m_bands.size()) || id >= std::size_t(m_bands[int(band)].filters.size()))
            return;
        m_bands[int(band)].filters[int(id)] = filter;
    }
    emit paramChanged(band, id, filter.enable, filter.freq, filter.width);
}

void FakeRadioNotchFilterControl::changeEnabled(std::size_t band, bool enabled)
{
    {
        QMutexLocker lock(&m_mutex);
        if (band >= std::size_t(m_bands.size()))
            return;
        m_bands[int(band)].enabled = enabled;
    }
    emit enableFiltersChanged(band, enabled);
}

std::size_t FakeRadioNotchFilterControl::bandCount()
{
    m_calls.record("bandCount");
    QMutexLocker lock(&m_mutex);
    return std::size_t(m_bands.size());
}

// The first band speaks for them all, hence the equal-length rule of setBands(); no bands gives 0.
std::size_t FakeRadioNotchFilterControl::filterCount()
{
    m_calls.record("filterCount");
    QMutexLocker lock(&m_mutex);
    return m_bands.isEmpty() ? 0 : std::size_t(m_bands.first().filters.size());
}

bool FakeRadioNotchFilterControl::isEnabled(std::size_t band)
{
    m_calls.record("isEnabled", quint64(band));
    QMutexLocker lock(&m_mutex);
    return band < std::size_t(m_bands.size()) && m_bands.at(int(band)).enabled;
}

RadioNotchFilterControlAbstract::Filter FakeRadioNotchFilterControl::filter(std::size_t band, std::size_t id)
{
    m_calls.record("filter", quint64(band), quint64(id));
    QMutexLocker lock(&m_mutex);
    if (band >= std::size_t(m_bands.size()) || id >= std::size_t(m_bands.at(int(band)).filters.size()))
        return Filter{};
    return m_bands.at(int(band)).filters.at(int(id));
}

} // namespace fakehost
