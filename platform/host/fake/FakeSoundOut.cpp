/*
 * Builds the sound output with a side tone engine already in place and passes the audio callback
 * on to the pump, recording both requests.
 */
#include "host/fake/FakeSoundOut.h"

namespace fakehost {

FakeSoundOut::FakeSoundOut(QObject* parent)
    : SoundOutAbstract(parent)
    , m_cwCore(std::make_shared<FakeCwCore>())
{
}

void FakeSoundOut::setCallback(AudioCallback callback)
{
    // Whether a callback is set must be read before the move below empties it.
    m_calls.record("setCallback", static_cast<bool>(callback));
    m_audio.setCallback(std::move(callback));
}

std::shared_ptr<CwCoreAbstract> FakeSoundOut::cwCore()
{
    m_calls.record("cwCore");
    return m_cwCore;
}

} // namespace fakehost
