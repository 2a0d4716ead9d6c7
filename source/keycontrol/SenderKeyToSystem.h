/*
 * Declares a two-layer media-key sender: a front object shared by the process, and the class that
 * does the posting, to which the front forwards.
 */
#pragma once
#include <QObject>
#include <QScopedPointer>

// Posts media keys to the system through the HID event service.
class SenderKeyToSystemMac : public QObject
{
    Q_OBJECT
public:
    explicit SenderKeyToSystemMac(QObject* parent = nullptr);

    void sendPrevKey();
    void sendNextKey();
    void sendPlayPauseKey();
    void sendVolumeUp();
    void sendVolumeDown();
    void sendVolumeMute();
    void sendKeyEventToSystem(Qt::Key key);
    void pressKey(Qt::Key key);
    void releaseKey(Qt::Key key);
};

// Process-wide media-key sender, created when the library loads.
class SenderKeyToSystem : public QObject
{
    Q_OBJECT
public:
    static SenderKeyToSystem* instance();
    // Set by the first instance() call, not by the constructor, and null again once the object it
    // points to is destroyed.
    static SenderKeyToSystem* INSTANCE;

    explicit SenderKeyToSystem(QObject* parent = nullptr);
    ~SenderKeyToSystem() override;

    void sendPrevKey();
    void sendNextKey();
    void sendPlayPauseKey();
    void sendVolumeUp();
    void sendVolumeDown();
    void sendVolumeMute();
    void pressKey(Qt::Key key);
    void releaseKey(Qt::Key key);

private:
    // Created without a QObject parent, so this pointer is its sole owner and deletes it with the
    // front object.
    QScopedPointer<SenderKeyToSystemMac> m_sender;
};
