/*
 * Keeps a device menu and a set of input controls in step, so that tests can work with both. The
 * constructor adopts and fills the controls; wire() then pushes their present states into the menu
 * and connects both directions. A change on one side travels to the other, and the echo ends at
 * the Qt box it came from, which emits nothing when set to the value it already holds. wire()
 * takes no ownership of the menu.
 */
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "Control/driver/DeviceMenuZavrin2.h"

// Stands in for the options panel: its front-end boxes, rate selector, address, port and
// the two buttons, wired to the device menu the way the panel wires it.
class TestPanel : public QWidget
{
public:
    TestPanel()
    {
        // The member initialisers create the controls without a parent. Adopting them here makes
        // the panel delete them and lets findChild() reach them.
        for (QWidget* w : std::initializer_list<QWidget*> { chbLpf, chbAuto, cbVhfLna, chbPll, cbSampleRate,
                 pbSearch, pbZavrin2Info, leSdrAddr, sbPort })
            w->setParent(this);
        chbLpf->setObjectName(QStringLiteral("chbLpf"));
        chbAuto->setObjectName(QStringLiteral("chbAuto"));
        cbVhfLna->setObjectName(QStringLiteral("cbVhfLna"));
        chbPll->setObjectName(QStringLiteral("chbPll"));
        cbSampleRate->addItems({ "39062.5", "78125", "156250", "312500" });
        leSdrAddr->setText(QStringLiteral("198.18.0.2"));
        // The range has to come before the value: a spin box starts with 0 to 99 and would cut
        // 50001 down to 99.
        sbPort->setRange(1, 65535);
        sbPort->setValue(50001);
    }

    QString addressText() const
    {
        return leSdrAddr->text() + QLatin1Char(':') + QString::number(sbPort->value());
    }

    // What the panel does right after building its menu.
    void wire(DeviceMenuZavrin2* menu)
    {
        // The states go over before any connection exists, so these calls cannot echo into the
        // boxes. The rate is not handed over; its box stands at index 0 after addItems().
        menu->setAddress(addressText());
        menu->setLpf(chbLpf->isChecked());
        menu->setLpfAuto(chbAuto->isChecked());
        menu->setVhfLna(cbVhfLna->isChecked());
        menu->setPll(chbPll->isChecked());
        connect(cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged), menu,
            [menu](int index) { menu->setSampleRate(toSampleRateId(index)); });
        connect(menu, &DeviceMenuZavrin2::sampleRateChanged, cbSampleRate, &QComboBox::setCurrentIndex);
        connect(chbLpf, &QCheckBox::toggled, menu, &DeviceMenuZavrin2::setLpf);
        connect(chbAuto, &QCheckBox::toggled, menu, &DeviceMenuZavrin2::setLpfAuto);
        connect(cbVhfLna, &QCheckBox::toggled, menu, &DeviceMenuZavrin2::setVhfLna);
        connect(chbPll, &QCheckBox::toggled, menu, &DeviceMenuZavrin2::setPll);
        connect(menu, &DeviceMenuZavrin2::lpfChanged, chbLpf, &QCheckBox::setChecked);
        connect(menu, &DeviceMenuZavrin2::lpfAutoChanged, chbAuto, &QCheckBox::setChecked);
        connect(menu, &DeviceMenuZavrin2::vhfLnaChanged, cbVhfLna, &QCheckBox::setChecked);
        connect(menu, &DeviceMenuZavrin2::pllChanged, chbPll, &QCheckBox::setChecked);
        connect(menu, &DeviceMenuZavrin2::discover, pbSearch, &QPushButton::click);
        connect(menu, &DeviceMenuZavrin2::info, pbZavrin2Info, &QPushButton::click);
        // textChanged also fires for setText(), not only for typing. With the menu as context
        // object the connection ends when the menu is destroyed.
        connect(leSdrAddr, &QLineEdit::textChanged, menu, [this, menu] { menu->setAddress(addressText()); });
        connect(sbPort, qOverload<int>(&QSpinBox::valueChanged), menu,
            [this, menu] { menu->setAddress(addressText()); });
    }

    QCheckBox* chbLpf = new QCheckBox;
    QCheckBox* chbAuto = new QCheckBox;
    QCheckBox* cbVhfLna = new QCheckBox;
    QCheckBox* chbPll = new QCheckBox;
    QComboBox* cbSampleRate = new QComboBox;
    QPushButton* pbSearch = new QPushButton(QStringLiteral("Discover"));
    QPushButton* pbZavrin2Info = new QPushButton(QStringLiteral("Info"));
    QLineEdit* leSdrAddr = new QLineEdit;
    QSpinBox* sbPort = new QSpinBox;
};
