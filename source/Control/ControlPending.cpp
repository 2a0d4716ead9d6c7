// Operations whose work belongs to later steps of device control: the PA and tuner
// controllers' firmware and commands and the device information. They are wired already
// and do nothing yet.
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
bool ControlZavrin2::writeAtuParam(const ATU_STATE&) { return false; }
