/*
 * Holds the device settings in members and mirrors them in the page's widgets. A change comes
 * either from a widget or from a caller's setter, and both take the same path: compare with the
 * stored value, store, update the widget, emit. Because the value is stored before the widget is
 * touched, the signal the widget then raises finds nothing new and the loop ends.
 */
#include "DeviceMenuZavrin2.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>

#include "interfaces/Zavrin2Defaults.h"

DeviceMenuZavrin2::DeviceMenuZavrin2(QWidget* parent)
    : QWidget(parent)
{
    setupUi(this);
    // Shown until the owner's first setAddress replaces it.
    lbAddress->setText(QString::fromLatin1(zavrin2::kDefaultAddress) + QLatin1Char(':')
        + QString::number(zavrin2::kDefaultCommandPort));

    connect(cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &DeviceMenuZavrin2::applySampleRate, Qt::DirectConnection);
    connect(chbLpf, &QCheckBox::toggled, this, &DeviceMenuZavrin2::setLpf);
    connect(chbLpfAuto, &QCheckBox::toggled, this, &DeviceMenuZavrin2::setLpfAuto);
    connect(chbVhfLna, &QCheckBox::toggled, this, &DeviceMenuZavrin2::setVhfLna);
    connect(chbPll, &QCheckBox::toggled, this, &DeviceMenuZavrin2::setPll);
    connect(pbInfo, &QPushButton::clicked, this, &DeviceMenuZavrin2::info);
    connect(pbDiscover, &QPushButton::clicked, this, &DeviceMenuZavrin2::discover);
    cbSampleRate->installEventFilter(this);
}

void DeviceMenuZavrin2::setSerial(QStringView serial)
{
    // The signal carries a view of m_serial, so a receiver that keeps the text past the next
    // change must copy it.
    if (applyText(m_serial, serial, lbSerial))
        emit serialChanged(m_serial);
}

void DeviceMenuZavrin2::setAddress(QStringView address)
{
    // m_address starts empty although the label already shows the default, so the first non-empty
    // address is announced even if it equals that default.
    if (applyText(m_address, address, lbAddress))
        emit addressChanged(m_address);
}

void DeviceMenuZavrin2::setSampleRate(SampleRateId id)
{
    applySampleRate(id);
}

void DeviceMenuZavrin2::setLpf(bool on)
{
    if (applyFlag(m_lpf, on, chbLpf))
        emit lpfChanged(m_lpf);
}

void DeviceMenuZavrin2::setLpfAuto(bool on)
{
    if (applyFlag(m_lpfAuto, on, chbLpfAuto))
        emit lpfAutoChanged(m_lpfAuto);
}

void DeviceMenuZavrin2::setVhfLna(bool on)
{
    if (applyFlag(m_vhfLna, on, chbVhfLna))
        emit vhfLnaChanged(m_vhfLna);
}

void DeviceMenuZavrin2::setPll(bool on)
{
    if (applyFlag(m_pll, on, chbPll))
        emit pllChanged(m_pll);
}

void DeviceMenuZavrin2::switchDpi()
{
    for (int i = 0; i < cbSampleRate->count(); ++i) {
        const QString text = cbSampleRate->itemText(i);
        // The placeholder makes each item's text really change, since writing back an identical
        // text could pass for no change. The selected index is not touched.
        cbSampleRate->setItemText(i, QStringLiteral("  "));
        cbSampleRate->setItemText(i, text);
    }
}

bool DeviceMenuZavrin2::eventFilter(QObject* watched, QEvent* event)
{
    // A wheel turned while the pointer crosses the menu must not change the sample rate.
    if (watched == cbSampleRate && event->type() == QEvent::Wheel) {
        // Returning true keeps the event from the combo box; accepting it also keeps it from
        // travelling on to the parent widgets.
        event->accept();
        return true;
    }
    return false;
}

void DeviceMenuZavrin2::applySampleRate(int index)
{
    // An index of -1 becomes SampleRate39kHz, and one above 3 becomes SampleRate312kHz.
    const SampleRateId id = toSampleRateId(index);
    if (id == m_sampleRate)
        return;
    // Must precede setCurrentIndex, whose signal calls this method again and has to return at the
    // comparison above.
    m_sampleRate = id;
    cbSampleRate->setCurrentIndex(m_sampleRate);
    emit sampleRateChanged(m_sampleRate);
}

bool DeviceMenuZavrin2::applyText(QString& stored, QStringView text, QLabel* label)
{
    if (stored == text)
        return false;
    // The member keeps the plain text for later comparisons; the markup goes to the label alone.
    stored = text.toString();
    label->setText(QStringLiteral("<html><head/><body><p align=\"left\">") + stored
        + QStringLiteral("</p></body></html>"));
    return true;
}

bool DeviceMenuZavrin2::applyFlag(bool& stored, bool on, QCheckBox* box)
{
    if (stored == on)
        return false;
    stored = on;
    // Raises toggled, which re-enters the setter; stored already equals on by then, so only the
    // outer call emits.
    box->setChecked(on);
    return true;
}
