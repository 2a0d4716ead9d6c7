/*
 * Updates the device in a fixed order on its own thread: reach the boot loader, write the
 * encrypted program image, write the FPGA image, then reset. Each stage returns a Step that tells
 * run() whether to go on, stop at once, or finish without the reset. The stages share one command
 * channel, which enterBootLoader() leaves open for those after it. Listeners follow the run
 * through state codes 0 to 5, a percentage that restarts with each image, and negative error
 * codes.
 */
#include "UdpUpdater.h"

#include <QDebug>
#include <QFile>

#include "Control/driver/CMDHDR.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/UdpCmd2.h"
#include "CrcTable.h"
#include "FirmwareImage.h"

namespace {
constexpr int kDatagramSize = 1218;
constexpr int kConnectRetries = 5;
// The device may never answer in its boot loader; give up after this many restarts into it.
constexpr int kBootRounds = 3;

const char* const kProgramImage = ":/Zivrin2/FwMcu.mcu";
const char* const kFpgaImage = ":/Zivrin2/FwFpga.fpg";

// The older boot loader takes every request as a whole block-sized datagram.
QByteArray datagram(BootCmdCode code, quint16 length = 0, quint32 argument = 0)
{
    return devcmd::padded(devcmd::bootRequest(CMDHDR::kBootProbe, code, length, argument), kDatagramSize);
}
}

UdpUpdater::UdpUpdater(QObject* parent) : QThread(parent) {}

UdpUpdater::~UdpUpdater()
{
    // The run uses the channel and this object to its end.
    wait();
}

void UdpUpdater::setUdpCmd(UdpCmd2* channel)
{
    m_channel = channel;
}

bool UdpUpdater::Start(QString address, quint16 port)
{
    // Both checks come before any field is changed, so a refused call leaves the stored address
    // and port as they were and starts no thread.
    QHostAddress parsed;
    if (!parsed.setAddress(address)) {
        qWarning() << "UdpUpdater::Start(" << address << "," << port << "): Incorrect IP address!";
        return false;
    }
    if (m_channel == nullptr) {
        qWarning() << "UdpUpdater::Start(" << address << "," << port << "): no command channel";
        return false;
    }
    m_address = parsed;
    m_port = port;
    start(QThread::NormalPriority);
    return true;
}

quint32 UdpUpdater::Crc32(const uchar* data, quint32 length)
{
    return crc::crc32(data, length);
}

// d goes out as the request and, when a reply is waited for, comes back holding it. A datagram
// therefore has to be built anew for each request.
bool UdpUpdater::exchange(QByteArray& d, bool wait, int timeoutMs)
{
    return m_channel->Write(d, wait, timeoutMs);
}

bool UdpUpdater::connectChannel(int& retriesLeft)
{
    while (!m_channel->Open(m_port, m_address)) {
        // The count belongs to the caller and is shared by its rounds. Starting from 5, a channel
        // that never opens is tried six times with five pauses of 100 ms; retries used in one
        // round are missing in the next.
        if (retriesLeft-- <= 0)
            return false;
        msleep(100);
    }
    return true;
}

UdpUpdater::Step UdpUpdater::enterBootLoader()
{
    int retriesLeft = kConnectRetries;
    for (int round = 0; round < kBootRounds; ++round) {
        if (!connectChannel(retriesLeft)) {
            emit error(kConnectError);
            qWarning() << "UdpUpdater::run(): Can't open socket! [1]";
            return Step::Stop;
        }
        // The serial request doubles as the test for the boot loader: a reply with content means
        // it is running, and the channel stays open for writeProgram().
        QByteArray serial = datagram(BootCmdCode::Serial);
        if (exchange(serial, true, 300)) {
            if (!serial.isEmpty())
                return Step::Next;
            // An empty reply ends the update at once, without a restart.
            m_channel->Close();
            emit error(kConnectError);
            qWarning() << "UdpUpdater::run(): get empty packed!";
            return Step::Stop;
        }
        m_channel->Close();
        msleep(50);
        if (!m_channel->Open(m_port, m_address)) {
            emit error(kConnectError);
            qWarning() << "UdpUpdater::run(): Can't open socket! [2]";
            return Step::Stop;
        }
        qWarning() << "UdpUpdater::run(): Can't write cmd (Read SN)!";
        // Reached when the serial request got no answer. The device has to acknowledge Stop before
        // it is told to restart into the boot loader.
        QByteArray stop = devcmd::request32(DevCmdCode::Stop, 0);
        if (!exchange(stop, true, 1000)) {
            m_channel->Close();
            emit error(kConnectError);
            qWarning() << "UdpUpdater::run(): Can't write cmd (STOP)!";
            return Step::Stop;
        }
        QByteArray restart = devcmd::padded(devcmd::request(DevCmdCode::GoToBoot), kDatagramSize);
        // No reply is waited for and the result is not used; the next round's serial request shows
        // whether the restart worked.
        exchange(restart, false, 40);
        emit state(1);
        // The device gets five seconds in all before the next round, the last four with the
        // channel closed.
        msleep(1000);
        m_channel->Close();
        msleep(4000);
    }
    emit error(kConnectError);
    qWarning() << "UdpUpdater::run(): no boot loader after" << kBootRounds << "restarts";
    return Step::Stop;
}

UdpUpdater::Step UdpUpdater::writeProgram()
{
    emit state(2);
    emit progress(0);
    // The erase comes before the image is even opened, so a failure from here on leaves the
    // program area to be written by another run.
    QByteArray erase = datagram(BootCmdCode::Erase);
    if (!exchange(erase, true, 500)) {
        m_channel->Close();
        emit error(kConnectError);
        qWarning() << "UdpUpdater::run(): Can't write cmd (MCU ERASE)!";
        return Step::Stop;
    }
    QFile file(QString::fromLatin1(kProgramImage));
    if (!file.open(QIODevice::ReadOnly)) {
        m_channel->Close();
        qWarning() << "UdpUpdater::run(): Can't open file!";
        emit error(kProgramImageError);
        return Step::Stop;
    }
    QByteArray prepared;
    if (!FirmwareImage::prepare(file.readAll(), prepared)) {
        m_channel->Close();
        emit error(kProgramImageError);
        qWarning() << "UdpUpdater::run(): Input buffer size error!";
        return Step::Stop;
    }
    for (int k = 0; k < FirmwareImage::kBlockCount; ++k) {
        const quint32 offset = quint32(k * FirmwareImage::kBlockSize);
        QByteArray block = datagram(BootCmdCode::WriteFlash, FirmwareImage::kBlockSize, offset);
        // Encrypted straight into the payload, behind the header; the header itself stays plain.
        m_cipher.Rc6BufferEncrypt(block.data() + CMDHDR::kSize, prepared.constData() + offset, FirmwareImage::kBlockSize);
        // A block without a reply ends the update; it is not sent again.
        if (!exchange(block, true, 40)) {
            m_channel->Close();
            emit error(kProgramBlockError);
            qWarning() << "UdpUpdater::run(): McuWrite error addr: " << offset;
            return Step::Stop;
        }
        emit progress(FirmwareImage::progressAfterBlock(k));
    }
    return Step::Next;
}

UdpUpdater::Step UdpUpdater::writeFpga()
{
    emit state(3);
    emit progress(0);
    QFile file(QString::fromLatin1(kFpgaImage));
    if (!file.open(QIODevice::ReadOnly)) {
        m_channel->Close();
        emit error(kFpgaError);
        qWarning() << "UdpUpdater::run(): Can't open fpga file!";
        return Step::Stop;
    }
    int offset = 0;
    const FpgaResult result = sendFpga(
        file.readAll(), [this](QByteArray& block) { return exchange(block, true, 100); },
        [this](int percent) { emit progress(percent); }, offset);
    // On success the channel stays open, because reset() sends its request over it.
    if (result == FpgaResult::Done)
        return Step::Next;
    emit error(kFpgaError);
    if (result == FpgaResult::Unanswered)
        qWarning() << "UdpUpdater::run(): FpgaWrite error addr: " << offset;
    else
        qWarning() << "UdpUpdater::run(): Timeout error2";
    // Unlike Stop, Finish lets run() emit the last state and close the channel, but skips the
    // reset.
    return Step::Finish;
}

UdpUpdater::FpgaResult UdpUpdater::sendFpga(const QByteArray& image, const std::function<bool(QByteArray&)>& exchange,
    const std::function<void(int)>& progress, int& failedOffset)
{
    // An empty image sends no block and counts as Done. With 2000 bytes there are two blocks, the
    // second carrying 944.
    for (int n = 0; n * kFpgaBlock < image.size(); ++n) {
        const int offset = n * kFpgaBlock;
        // The argument is the block number, not a byte offset as in writeProgram(). The image
        // bytes are copied in without encryption.
        QByteArray block = datagram(BootCmdCode::WriteAt45, kFpgaBlock, quint32(n));
        const QByteArray part = image.mid(offset, kFpgaBlock); // a short last block is zero-filled
        std::copy(part.begin(), part.end(), block.begin() + CMDHDR::kSize);
        if (!exchange(block)) {
            failedOffset = offset;
            return FpgaResult::Unanswered;
        }
        // block now holds the reply, so this reads the device's status and not the request's.
        if (CMDHDR::statusOf(block) != 0) {
            failedOffset = offset;
            return FpgaResult::Refused;
        }
        // 105600 is kFpgaBlock * 100, so this is the share of the image before block n: with 10560
        // bytes, block 3 gives 30 and the last block 90. The 64-bit product keeps large images
        // from overflowing.
        progress(int(qint64(n) * 105600 / image.size()));
    }
    return FpgaResult::Done;
}

void UdpUpdater::reset()
{
    emit progress(100);
    if (!m_channel->isOpen() && !m_channel->Open(m_port, m_address)) {
        emit error(kConnectError);
        qWarning() << "UdpUpdater::run(): Can't open socket2!";
        return;
    }
    emit state(4);
    QByteArray d = datagram(BootCmdCode::Quit);
    // A missing reply is only logged: the pause below and the final state in run() follow all the
    // same.
    if (!exchange(d, true, 500)) {
        m_channel->Close();
        qWarning() << "UdpUpdater::run(): Can't reset!";
    }
    msleep(5000);
}

void UdpUpdater::run()
{
    emit state(0);
    // The || keeps writeProgram() from running unless the boot loader was reached. Both have
    // already emitted their error when they return Stop.
    if (enterBootLoader() == Step::Stop || writeProgram() == Step::Stop)
        return;
    const Step fpga = writeFpga();
    if (fpga == Step::Stop)
        return;
    if (fpga == Step::Next)
        reset();
    // Sent after a failed FPGA transfer too, so it marks the end of the run and not its success.
    emit state(5);
    m_channel->Close();
}
