/*
 * Turns media-key requests into auxiliary key codes and hands them to HIDPostAuxKey.
 * SenderKeyToSystem is the shared front, reached through instance(), and forwards its calls to a
 * SenderKeyToSystemMac that it owns and that does the posting. The named send methods post a fixed
 * code, while sendKeyEventToSystem first looks a Qt key up in a table. Press and release calls are
 * forwarded too but end in empty bodies.
 */
#include "SenderKeyToSystem.h"

#include "HIDPostAuxKey.h"

namespace {
// Auxiliary key codes of the media keys.
constexpr unsigned char kSoundUp = 0;
constexpr unsigned char kSoundDown = 1;
constexpr unsigned char kMute = 7;
constexpr unsigned char kPlay = 16;
constexpr unsigned char kNext = 17;
constexpr unsigned char kPrevious = 18;

struct MediaKey
{
    Qt::Key qtKey;
    unsigned char code;
};
// Only sendKeyEventToSystem reads this table, so a row added here makes another key postable
// there; Qt::Key_MediaNext, for instance, gives 17.
constexpr MediaKey kMediaKeys[] = {
    {Qt::Key_VolumeUp, kSoundUp},        {Qt::Key_VolumeDown, kSoundDown}, {Qt::Key_VolumeMute, kMute},
    {Qt::Key_MediaTogglePlayPause, kPlay}, {Qt::Key_MediaNext, kNext},     {Qt::Key_MediaPrevious, kPrevious},
};
} // namespace

SenderKeyToSystemMac::SenderKeyToSystemMac(QObject* parent) : QObject(parent) {}

void SenderKeyToSystemMac::sendPrevKey() { HIDPostAuxKey(kPrevious); }
void SenderKeyToSystemMac::sendNextKey() { HIDPostAuxKey(kNext); }
void SenderKeyToSystemMac::sendPlayPauseKey() { HIDPostAuxKey(kPlay); }
void SenderKeyToSystemMac::sendVolumeUp() { HIDPostAuxKey(kSoundUp); }
void SenderKeyToSystemMac::sendVolumeDown() { HIDPostAuxKey(kSoundDown); }
void SenderKeyToSystemMac::sendVolumeMute() { HIDPostAuxKey(kMute); }

// A key without a row, such as Qt::Key_A, runs through the loop and nothing is posted.
void SenderKeyToSystemMac::sendKeyEventToSystem(Qt::Key key)
{
    for (const MediaKey& m : kMediaKeys)
        if (m.qtKey == key) {
            HIDPostAuxKey(m.code);
            return;
        }
}

// Ordinary keys cannot be posted through the auxiliary-key path.
void SenderKeyToSystemMac::pressKey(Qt::Key) {}
void SenderKeyToSystemMac::releaseKey(Qt::Key) {}

SenderKeyToSystem* SenderKeyToSystem::INSTANCE = nullptr;

// The first call creates the object without a parent, so no QObject tree deletes it.
SenderKeyToSystem* SenderKeyToSystem::instance()
{
    if (!INSTANCE)
        INSTANCE = new SenderKeyToSystem(nullptr);
    return INSTANCE;
}

SenderKeyToSystem::SenderKeyToSystem(QObject* parent) : QObject(parent), m_sender(new SenderKeyToSystemMac(nullptr)) {}

SenderKeyToSystem::~SenderKeyToSystem()
{
    // A separately constructed object must not clear the shared pointer. When the shared one goes,
    // the reset lets a later instance() build a new object instead of returning a dangling
    // pointer.
    if (INSTANCE == this)
        INSTANCE = nullptr;
}

void SenderKeyToSystem::sendPrevKey() { m_sender->sendPrevKey(); }
void SenderKeyToSystem::sendNextKey() { m_sender->sendNextKey(); }
void SenderKeyToSystem::sendPlayPauseKey() { m_sender->sendPlayPauseKey(); }
void SenderKeyToSystem::sendVolumeUp() { m_sender->sendVolumeUp(); }
void SenderKeyToSystem::sendVolumeDown() { m_sender->sendVolumeDown(); }
void SenderKeyToSystem::sendVolumeMute() { m_sender->sendVolumeMute(); }
void SenderKeyToSystem::pressKey(Qt::Key key) { m_sender->pressKey(key); }
void SenderKeyToSystem::releaseKey(Qt::Key key) { m_sender->releaseKey(key); }
