#pragma once
// The root on the fake host pointed at the simulated transceiver, with the host's main window
// known to the manager.
#include <functional>

#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSpinBox>


#include "RootRig.h"
#include "source/Control/device/ControlWire.h"
#include "support/MessageBoxAnswerer.h"

namespace roottest
{
constexpr int kPort = 50001;
inline QString simAddress()
{
    return QStringLiteral("198.18.0.2");
}

// Every emission a spy caught, as one list to compare with the expected ones.
inline QList<QList<QVariant>> emitted(const QSignalSpy& spy)
{
    QList<QList<QVariant>> out;
    for (const auto& args : spy)
        out << args;
    return out;
}

// Every test sets the simulator's address before open(): the form starts at the
// transceiver's default address, which nothing may send to.
struct SimRig : RootRig {
    explicit SimRig(Step step = Attached)
        : RootRig(Initialised)
    {
        ui().leSdrAddr->setText(simAddress());
        ui().sbPort->setValue(kPort);
        manager.setMainWindow(&mainWindow);
        if (step >= Attached)
            attach();
    }
    QWidget mainWindow;
};
// Opens and starts the root as the host does, again where START's reply left after the
// plug-in's 30 ms for it had passed (support/LateStart.h).
// beforeEachTry clears what a test gathers of the start (its spies), so that a start tried
// again after a late reply is judged by its own try alone.
inline bool openAndStart(SimRig& rig, zvsim::SimControl& sim, const std::function<void()>& beforeEachTry = {})
{
    return zvtest::startAgainAfterLateReply(
        [&] {
            if (beforeEachTry)
                beforeEachTry();
            return rig.root->open() && rig.start();
        },
        [&] {
            rig.root->stop();
            rig.root->close();
        },
        zvtest::commandLogOf(sim));
}
} // namespace roottest
