#pragma once
#include <QBasicTimer>
#include <QHostAddress>
#include <QThread>

#include <atomic>

#include "Rc6.h"

class FirmwareUpdateGui;
class UdpCmd2;

// Rewrites the main controller's firmware through the boot loader, on a thread of its own,
// over device control's command channel; shows progress and errors in its own dialog.
class FirmwareUpdater : public QThread
{
    Q_OBJECT
public:
    explicit FirmwareUpdater(UdpCmd2* channel, QObject* parent = nullptr);
    // Waits for a running update: its thread uses the channel and this object to the end.
    ~FirmwareUpdater() override;

    void setAddrPort(QHostAddress address, quint16 port);
    // mask 0 only tells the dialog to hide; otherwise the update thread starts (run() decides
    // whether the transceiver needs it).
    void Start(uint mask, QHostAddress address, quint16 port);

    static quint32 Crc32(const uchar* data, quint64 length);

    FirmwareUpdateGui* dialog() const { return m_dialog; }
    // The parts the last started update was asked to write: bit 0 the first, bit 1 the second
    // version part; 0 before any update started.
    uint mask() const { return static_cast<uint>(m_mask); }

signals:
    void state(int code);
    void progress(int percent);
    void points(int count);

public slots:
    void retryUpgrade();

protected:
    void run() override;
    void timerEvent(QTimerEvent* event) override;

private:
    enum class Outcome { Done, TransferFailed, Stop };
    bool updateNeeded();
    bool enterBootLoader();
    // One erase-and-write attempt; Stop when it emitted a final state of its own.
    Outcome writeAttempt();
    void finish(int code);

    int m_mask = 0;
    UdpCmd2* m_channel;
    quint16 m_port;
    QHostAddress m_address;
    Rc6 m_cipher;
    FirmwareUpdateGui* m_dialog;
    QBasicTimer m_animation;
    int m_points = 0;

    bool m_openedHere = false;     // update thread only
    std::atomic<bool> m_finishing{false}; // the final state is out; run() is returning
};
