#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QThread>

#include <functional>

#include "Rc6.h"

class UdpCmd2;

// The older updater of the main controller's program and FPGA configuration, speaking the
// boot loader's 0xFF00 datagrams over the command channel. Kept with its dialog (Updater);
// the plug-in updates through FirmwareUpdater.
class UdpUpdater : public QThread
{
    Q_OBJECT
public:
    explicit UdpUpdater(QObject* parent = nullptr);
    ~UdpUpdater() override;

    void setUdpCmd(UdpCmd2* channel);
    // false, with a warning, for an address that does not parse; otherwise the thread starts.
    bool Start(QString address, quint16 port);

    static quint32 Crc32(const uchar* data, quint32 length);

    static constexpr int kConnectError = -1000;
    static constexpr int kProgramImageError = -994;
    static constexpr int kProgramBlockError = -997;
    static constexpr int kFpgaError = -996;
    static constexpr int kFpgaBlock = 1056;

    // The FPGA image's transfer: block n carries the image's bytes from n * kFpgaBlock, and
    // exchange() puts the reply in place of the block (false when none came). A reply whose
    // status word is not 0 refuses the block. failedOffset: the refused or unanswered block's
    // offset.
    enum class FpgaResult { Done, Unanswered, Refused };
    static FpgaResult sendFpga(const QByteArray& image, const std::function<bool(QByteArray&)>& exchange,
        const std::function<void(int)>& progress, int& failedOffset);

signals:
    void state(int code);
    void progress(int percent);
    void error(int code);

protected:
    void run() override;

private:
    enum class Step { Next, Stop, Finish };
    bool connectChannel(int& retriesLeft);
    Step enterBootLoader();
    Step writeProgram();
    Step writeFpga();
    void reset();
    bool exchange(QByteArray& datagram, bool wait, int timeoutMs);

    quint16 m_port = 0;
    QHostAddress m_address;
    Rc6 m_cipher;
    UdpCmd2* m_channel = nullptr;
};
