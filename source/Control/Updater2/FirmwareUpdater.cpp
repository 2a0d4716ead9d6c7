/*
 * Runs a firmware update on its own thread: open the command channel if needed, compare versions,
 * enter the boot loader, erase the flash, then send the encrypted image block by block. run()
 * drives this order, and writeAttempt() holds the part that may be repeated. States and progress
 * emitted there reach the dialog through its event loop, and the dialog's retry() comes back to
 * retryUpgrade(), which starts the thread again with the stored address and port. m_finishing
 * tells a run that is ending from one still at work.
 */
#include "FirmwareUpdater.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimerEvent>

#include "tq_checked_connect.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/driver/sdr2_header.h"
#include "CrcTable.h"
#include "FirmwareImage.h"
#include "FirmwareUpdateGui.h"
#include "FirmwareUpdateStates.h"
#include "interfaces/Zavrin2Defaults.h"

namespace {
constexpr quint16 kExpectedMajor = 72;
constexpr quint16 kExpectedMinor = 8;
// Whole erase-and-write passes in a run, while kTries counts the tries of a single command;
// together they allow up to four erase commands.
constexpr int kAttempts = 2;
constexpr int kTries = 2;
constexpr unsigned long kSettleMs = 1000;
// Forces an update even of a transceiver that reports the expected firmware.
const QString kForceArgument = QStringLiteral("veduz");
}

FirmwareUpdater::FirmwareUpdater(UdpCmd2* channel, QObject* parent)
    : QThread(parent)
    , m_channel(channel)
    , m_port(zavrin2::kDefaultCommandPort)
    , m_address(QString::fromLatin1(zavrin2::kDefaultAddress))
    , m_dialog(new FirmwareUpdateGui(nullptr))
{
    CHECKED_CONNECT(this, SIGNAL(state(int)), m_dialog, SLOT(setState(int)));
    CHECKED_CONNECT(this, SIGNAL(progress(int)), m_dialog, SLOT(setProgress(int)));
    CHECKED_CONNECT(m_dialog, SIGNAL(retry()), this, SLOT(retryUpgrade()));
}

FirmwareUpdater::~FirmwareUpdater()
{
    wait();
    // States of the finished run still queued for the dialog would pop up boxes that no
    // updater answers any more.
    QCoreApplication::removePostedEvents(m_dialog, QEvent::MetaCall);
    // The dialog was created without a parent, so no parent widget deletes it.
    m_dialog->deleteLater();
    if (m_animation.isActive())
        m_animation.stop();
}

void FirmwareUpdater::setAddrPort(QHostAddress address, quint16 port)
{
    m_address = address;
    m_port = port;
}

void FirmwareUpdater::Start(uint mask, QHostAddress address, quint16 port)
{
    setAddrPort(address, port);
    if (mask == 0) {
        emit state(FirmwareUpdateState::Done);
        return;
    }
    m_mask = static_cast<int>(mask);
    start(QThread::NormalPriority);
}

void FirmwareUpdater::retryUpgrade()
{
    // The error box that asks for the retry appears once the final state is out; the thread
    // may still be returning from run() then, which is not a running update.
    if (isRunning() && !m_finishing.load())
        return;
    // start() does nothing on a thread that has not finished, so the tail of the old run is waited
    // out first.
    wait();
    start(QThread::NormalPriority);
}

quint32 FirmwareUpdater::Crc32(const uchar* data, quint64 length)
{
    return crc::crc32(data, length);
}

void FirmwareUpdater::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_animation.timerId())
        return QThread::timerEvent(event);
    m_points = (m_points + 1) % 4;
    emit points(m_points);
}

void FirmwareUpdater::finish(int code)
{
    // A channel that was open before the run stays open.
    if (m_openedHere)
        m_channel->Close();
    // Set before the signal goes out: a quick Retry would otherwise find the thread running and be
    // dropped.
    m_finishing.store(true);
    emit state(code);
}

bool FirmwareUpdater::updateNeeded()
{
    const QStringList arguments = QCoreApplication::arguments();
    for (const QString& a : arguments)
        if (a.compare(kForceArgument, Qt::CaseInsensitive) == 0)
            return true;
    // A device that answers this boot request is updated whatever its version; getInfo() is tried
    // only when it does not answer.
    if (m_channel->bootReadSN())
        return true;
    sdr2_header info;
    // Without a version to compare, the update goes ahead.
    if (!m_channel->getInfo(&info))
        return true;
    return info.versionMajor() != kExpectedMajor || info.versionMinor() != kExpectedMinor;
}

bool FirmwareUpdater::enterBootLoader()
{
    if (m_channel->bootReadSN())
        return true;
    for (int i = 0; i < kTries; ++i)
        if (m_channel->goToBoot())
            return true;
    return false;
}

FirmwareUpdater::Outcome FirmwareUpdater::writeAttempt()
{
    using namespace FirmwareUpdateState;
    emit state(Erasing);
    bool erased = false;
    for (int i = 0; i < kTries && !erased; ++i)
        erased = m_channel->bootErase();
    if (!erased) {
        finish(EraseFailed);
        return Outcome::Stop;
    }
    msleep(kSettleMs);
    emit state(Writing);

    QFile file(QString::fromLatin1(FirmwareImage::kMainImagePath));
    if (!file.open(QIODevice::ReadOnly)) {
        finish(RevisionOrImageFailed);
        return Outcome::Stop;
    }
    const QByteArray image = file.readAll();
    file.close();
    QByteArray prepared;
    if (!FirmwareImage::prepare(image, prepared)) {
        finish(ImageTooLong);
        return Outcome::Stop;
    }

    QByteArray block(FirmwareImage::kBlockSize, '\0');
    for (int k = 0; k < FirmwareImage::kBlockCount; ++k) {
        const int offset = k * FirmwareImage::kBlockSize;
        // A 1024-byte block is 64 whole cipher blocks, so no tail stays unencrypted. The last one,
        // k = 447, starts at 457728 and ends with the CRC.
        m_cipher.Rc6BufferEncrypt(block.data(), prepared.constData() + offset, FirmwareImage::kBlockSize);
        // No final state is emitted here, which leaves run() free to begin again with a new erase.
        if (!m_channel->bootWriteFlash(block, static_cast<quint32>(offset)))
            return Outcome::TransferFailed;
        emit progress(FirmwareImage::progressAfterBlock(k));
    }
    // The last block only gives 447 * 100 / 448 = 99, so 100 is sent separately.
    emit progress(100);
    emit state(Resetting);
    msleep(kSettleMs);
    m_channel->quitFromBoot();
    return Outcome::Done;
}

void FirmwareUpdater::run()
{
    using namespace FirmwareUpdateState;
    m_finishing.store(false);
    m_openedHere = false;
    emit state(Started);

    if (!m_channel->isOpen()) {
        if (!m_channel->Open(m_port, m_address)) {
            // m_openedHere is still false, so finish() would not close the channel; this path
            // closes it and does the rest of finish() itself.
            m_channel->Close();
            m_finishing.store(true);
            emit state(OpenFailed);
            return;
        }
        m_openedHere = true;
    }
    if (!updateNeeded())
        return finish(UpToDate);

    emit state(UpdateNeeded);
    if (!enterBootLoader())
        return finish(BootLoaderFailed);
    // Checked before the first erase, so a failure ends the run with nothing erased.
    if (m_channel->bootReadRev() < 0)
        return finish(RevisionOrImageFailed);

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (writeAttempt()) {
        case Outcome::Stop:
            // writeAttempt() has already called finish(); calling it again would emit a second
            // final state.
            return;
        case Outcome::Done:
            return finish(Done);
        case Outcome::TransferFailed:
            break;
        }
    }
    finish(TransferFailed);
}
