/*
 * Logs the IQ and audio blocks handed over and answers state queries from atomics, so a test can
 * change an answer while another thread asks. Only the first sample's real part is kept from a
 * block.
 */
#include "host/fake/FakeServers.h"

namespace fakehost {

void FakeIqServer::writeIq(std::size_t receiver, Tamrel::complex<double>* data, std::size_t count)
{
    // A null or empty block is logged as 0.0 and never dereferenced.
    const double re = data && count ? data[0].re : 0.0;
    m_calls.record("writeIq", quint64(receiver), quint64(count), re);
}

bool FakeIqServer::isActive()
{
    m_calls.record("isActive");
    return m_active.load();
}

int FakeIqServer::mode()
{
    m_calls.record("mode");
    return m_mode.load();
}

// The index is only logged; every index gets the same answer.
bool FakeAudioServer::isActive(unsigned int index)
{
    m_calls.record("isActive", index);
    return m_active.load();
}

void FakeAudioServer::writeRx(unsigned int receiver, Tamrel::complex<double>* data, unsigned int count)
{
    const double re = data && count ? data[0].re : 0.0;
    m_calls.record("writeRx", receiver, count, re);
}

bool FakeAudioServer::readTx(unsigned int transmitter, Tamrel::complex<double>* data, std::size_t count)
{
    m_calls.record("readTx", transmitter, quint64(count));
    if (!m_hasTx.load() || !data)
        return false;
    // Read once, so a block holds one level even if the test changes it meanwhile.
    const double level = m_txLevel.load();
    for (std::size_t i = 0; i < count; ++i)
        data[i] = {level, level};
    return true;
}

} // namespace fakehost
