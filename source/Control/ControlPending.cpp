// Operations whose work belongs to later steps of device control: the PA and tuner
// controllers' firmware and commands, the device information, the transmit switching and
// keying, the status word and the rest of the front end. They are wired already and do
// nothing yet.
#include "Control.h"

// Tuner, PA firmware and device information.
void ControlZavrin2::setAtu(bool) { }
void ControlZavrin2::readAtuIndicator() { }
void ControlZavrin2::updatePaFirmware(QString) { }
void ControlZavrin2::updateAtuFirmware(QString) { }
void ControlZavrin2::onDriveAtuCtrl(double) { }
void ControlZavrin2::setAtuEnable(bool) { }
void ControlZavrin2::onAtuReadParam() { }
void ControlZavrin2::onAtuWriteParam() { }
void ControlZavrin2::onAuReadPower() { }
void ControlZavrin2::showInfo() { }
void ControlZavrin2::setIpAddress() { }
void ControlZavrin2::onPaFirmwareClicked() { }
void ControlZavrin2::onPaFirmwareFromFileClicked() { }
void ControlZavrin2::onAtuFirmwareClicked() { }
void ControlZavrin2::readPaInfo() { }
void ControlZavrin2::readAtuInfo() { }
void ControlZavrin2::onAtuDefault() { }
void ControlZavrin2::onAtuTuneStatus(tq::atu::AtuContext::Status) { }

// Front end and button panel.
void ControlZavrin2::changedLna(bool) { }
void ControlZavrin2::setButtons(QByteArray) { }
void ControlZavrin2::setKeyer(unsigned int, bool) { }
void ControlZavrin2::setKeyer(unsigned int, bool, bool) { }
void ControlZavrin2::setKeyer(bool) { }
void ControlZavrin2::setKeyer(bool, bool) { }
void ControlZavrin2::setVoicePlaying(uint, bool) { }
void ControlZavrin2::onMoxChacked(uint, bool) { }
void ControlZavrin2::onRxVhfAntChanged(int) { }
void ControlZavrin2::onTxVhfAntChanged(int) { }
void ControlZavrin2::changedRxToTxDelay(int) { }
void ControlZavrin2::changedTxToRxDelay(int) { }
void ControlZavrin2::changedRxAnt(bool) { }
void ControlZavrin2::changedAntSw(int) { }
void ControlZavrin2::changedVhfLna(bool) { }
void ControlZavrin2::setRxAntSwFromManager(uint) { }
void ControlZavrin2::setTxAntSwFromManager(uint) { }
void ControlZavrin2::changedEnablePaInTone(bool) { }
void ControlZavrin2::changedDisableAudio(bool) { }
void ControlZavrin2::setMox(bool) { }
void ControlZavrin2::setTone(bool) { }
void ControlZavrin2::setPll(bool) { }
void ControlZavrin2::setAutoLpf(bool) { }
void ControlZavrin2::setSampleRateIndex(uint) { }
void ControlZavrin2::setWideFilterFromManager(bool) { }
void ControlZavrin2::setWideFilterAutoFromManager(bool) { }
void ControlZavrin2::setVhfLnaFromManager(bool) { }
void ControlZavrin2::setExternalReference(bool) { }
