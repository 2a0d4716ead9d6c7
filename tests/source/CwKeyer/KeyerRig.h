#pragma once
// A keyer on the options form, its four ports on scripted backends, and a recorder of what it
// emits. Port numbers are the keyer's creation order, which is also the factory's.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QMenu>

#include <memory>

#include "CwKeyer/CwKeyer.h"
#include "Options/Options.h"
#include "support/serialport/ScriptedSerialPort.h"

namespace keyertest
{

enum Port { Add1 = 0, Second1 = 1, Add2 = 2, Second2 = 3 };

// Every signal of the keyer, in emission order across all six, as "keyer(0,1,0)",
// "keyer(0,1)", "ptt2(1,0)"; with the thread each came on. Thread-safe.
class Recorder : public QObject
{
public:
    explicit Recorder(CwKeyer* keyer)
    {
        auto two = [this](const char* name) {
            return [this, name](unsigned int t, bool a) {
                add(QStringLiteral("%1(%2,%3)").arg(name).arg(t).arg(int(a)));
            };
        };
        auto three = [this](const char* name) {
            return [this, name](unsigned int t, bool a, bool b) {
                add(QStringLiteral("%1(%2,%3,%4)").arg(name).arg(t).arg(int(a)).arg(int(b)));
            };
        };
        const auto direct = Qt::DirectConnection;
        connect(keyer, &CwKeyer::ptt, this, two("ptt"), direct);
        connect(keyer, qOverload<unsigned int, bool>(&CwKeyer::keyer), this, two("keyer"), direct);
        connect(keyer, qOverload<unsigned int, bool, bool>(&CwKeyer::keyer), this, three("keyer"), direct);
        connect(keyer, &CwKeyer::ptt2, this, two("ptt2"), direct);
        connect(keyer, qOverload<unsigned int, bool>(&CwKeyer::keyer2), this, two("keyer2"), direct);
        connect(keyer, qOverload<unsigned int, bool, bool>(&CwKeyer::keyer2), this, three("keyer2"), direct);
    }

    QStringList take()
    {
        QMutexLocker l(&m_mutex);
        QStringList out;
        out.swap(m_log);
        m_threads.clear();
        return out;
    }
    QStringList log() const
    {
        QMutexLocker l(&m_mutex);
        return m_log;
    }
    QList<QThread*> threads() const
    {
        QMutexLocker l(&m_mutex);
        return m_threads;
    }

private:
    void add(const QString& s)
    {
        QMutexLocker l(&m_mutex);
        m_log << s;
        m_threads << QThread::currentThread();
    }

    mutable QMutex m_mutex;
    QStringList m_log;
    QList<QThread*> m_threads;
};

enum class Backend { Scripted, Qt };

struct KeyerRig {
    // bind: hand the keyer the panel at once, as the root does. Scripted backends list
    // `devices`; the Qt backend lists the system's ports, which tests never open.
    explicit KeyerRig(bool bind = true, const QStringList& devices = { "zvKeyA", "zvKeyB" },
        Backend backend = Backend::Scripted)
        : factory(
            backend == Backend::Scripted ? std::make_unique<zvtest::ScriptedSerialFactory>(devices) : nullptr)
        , keyer(std::make_unique<CwKeyer>())
        , recorder(keyer.get())
    {
        if (bind)
            keyer->setOption(&options);
    }

    ~KeyerRig()
    {
        keyer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    zvtest::ScriptedSerialPort& port(Port p)
    {
        zvtest::ScriptedSerialPort* s = factory ? factory->port(p) : nullptr;
        if (s == nullptr)
            qFatal("no scripted backend for port %d", int(p));
        return *s;
    }

    QCheckBox* box(Port p) const
    {
        QCheckBox* const boxes[]
            = { ui.chbEnableAddKey, ui.chbEnableSecondKey, ui.chbEnableAddKey_2, ui.chbEnableSecondKey_2 };
        return boxes[p];
    }
    QComboBox* nameCombo(Port p) const
    {
        QComboBox* const combos[]
            = { ui.cbPortNameAdd, ui.cbPortNameSecond, ui.cbPortNameAdd_2, ui.cbPortNameSecond_2 };
        return combos[p];
    }
    QComboBox* modeCombo(Port p) const { return p == Add1 ? ui.cbDashDotMode : ui.cbDashDotMode_2; }
    QComboBox* pttCombo(Port p) const { return p == Second1 ? ui.cbPttLine : ui.cbPttLine_2; }
    QComboBox* keyCombo(Port p) const { return p == Second1 ? ui.cbKeyLine : ui.cbKeyLine_2; }

    static const char* enableSlot(Port p)
    {
        const char* names[] = { "setEnableAdd", "setEnableSecond", "setEnableAdd2", "setEnableSecond2" };
        return names[p];
    }
    // An opening slot called directly, as a restore or a second check would.
    void invoke(const char* slot, bool state)
    {
        QMetaObject::invokeMethod(keyer.get(), slot, Qt::DirectConnection, Q_ARG(bool, state));
    }

    void setLines(Port p, bool cts, bool dsr)
    {
        port(p).setCts(cts);
        port(p).setDsr(dsr);
    }
    void tick() { keyer->update(); }

    std::unique_ptr<zvtest::ScriptedSerialFactory> factory;
    Options options { nullptr };
    // The panel never deletes its device menu: the root, which this stands in for, does.
    std::unique_ptr<QMenu> optionsMenu { options.menu() };
    Ui_Options& ui = options.ui;
    std::unique_ptr<CwKeyer> keyer;
    Recorder recorder;
};

} // namespace keyertest
