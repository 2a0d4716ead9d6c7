/*
 * Declares a device control whose working part is a single current command channel, reached
 * through Open(), Start(), Stop() and Close() in that order. The private fields supply the
 * contents of START. The long list of setters shares no state with them.
 */
#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include "Control/Calibration/CalibrationRecord.h"

// Declarations are enough here, since both types appear only as pointers; the source file includes
// the header of UdpCmd2.
class UdpCmd2;
struct sdr2_header;

/// An older, minimal device control kept for completeness: it opens a command channel and
/// sends START and STOP; every other operation answers success without sending. Nothing
/// constructs it; ControlZavrin2 does this work.
class DevControl : public QObject
{
    Q_OBJECT
public:
    using RootCoefficient = ::RootCoefficient;
    using UserCoefficient = ::UserCoefficient;

    explicit DevControl(QObject* parent = nullptr);

    // Replaces the channel and resets the START fields, so a channel opened earlier is no longer
    // the one in use.
    void createObjects();
    void removeObjects();
    bool Open(QHostAddress address, unsigned short port);
    bool Close();
    bool isOpen();
    // Needs the GUI thread, because a failure opens a modal message box.
    bool Start();
    bool Stop();
    bool isStart();
    void setSampleRate(unsigned int);

    bool setVhfLna(bool);
    bool setPreamp(unsigned int);
    bool setLpfEnable(bool);
    bool setAntSw(unsigned int, unsigned int);
    bool setBandScope(bool, unsigned long long, unsigned int);
    bool setTrxMode(bool);
    bool setTone(bool);
    bool setMonEnable(bool);
    bool setMonValue(unsigned char);
    bool setMicId(unsigned int);
    bool setVoxThreshold(double, double);
    bool setPA(bool);
    bool setDrive(unsigned char);
    bool setRxDdsFreq(unsigned int, double);
    bool setTxDdsFreq(unsigned int, double);
    bool setCw(bool, bool, bool, bool, unsigned int, unsigned int, double, unsigned int, unsigned int);
    bool setKeyer(bool);
    bool setKeyer(bool, bool);
    bool setTermostatEnable(bool, signed char, signed char);
    bool initRS485(unsigned int);
    bool writeToRS485(QByteArray&);
    bool getInfo(sdr2_header*);
    bool writeNewAddrPort(QHostAddress, unsigned short, bool*);
    bool readRootCalibrations(RootCoefficient*, bool*);
    bool wrireRootCalibrations(RootCoefficient*, bool*);
    bool readUserCalibrations(UserCoefficient*, bool*);
    bool wrireUserCalibrations(UserCoefficient*, bool*);
    bool bootReadSN();
    bool goToBoot();
    bool bootErase();
    bool bootWriteFlash(QByteArray&, unsigned int);
    bool bootWriteAT45D(QByteArray&, unsigned int);
    bool quitFromBoot();

    /// The channel START and STOP go through (for tests).
    UdpCmd2* channel() const { return cmd; }

private:
    // Owned through the QObject parent, so it is not deleted by hand. A pointer taken from
    // channel() goes out of date when createObjects() runs.
    UdpCmd2* cmd = nullptr;
    // Start() refuses a value above 2.
    quint32 receivers = 1;
    quint32 rateIndex = 0;
    bool started = false;
};
