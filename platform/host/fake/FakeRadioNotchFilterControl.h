#pragma once
#include <QMutex>
#include <QVector>

#include "host/fake/Recorder.h"
#include "interfaces/RadioNotchFilterControlAbstract.h"

namespace fakehost {

// The user's notch lists: a test chooses the bands, the filters of each band and their switches.
class FakeRadioNotchFilterControl : public RadioNotchFilterControlAbstract
{
    Q_OBJECT

public:
    struct Band
    {
        bool enabled = false;
        QVector<Filter> filters;
    };

    using RadioNotchFilterControlAbstract::RadioNotchFilterControlAbstract;

    Recorder& calls() { return m_calls; }
    // Every band must hold the same number of filters (the host's filter count is per list).
    void setBands(const QVector<Band>& bands);
    // Changes one filter or one band's switch and announces it as the host does.
    void changeFilter(std::size_t band, std::size_t id, const Filter& filter);
    void changeEnabled(std::size_t band, bool enabled);

    void reserved0() override { m_calls.record("reserved0"); }
    std::size_t bandCount() override;
    std::size_t filterCount() override;
    void reserved1() override { m_calls.record("reserved1"); }
    bool isEnabled(std::size_t band) override;
    void reserved2() override { m_calls.record("reserved2"); }
    Filter filter(std::size_t band, std::size_t id) override;

private:
    Recorder m_calls;
    mutable QMutex m_mutex;
    QVector<Band> m_bands;
};

} // namespace fakehost
