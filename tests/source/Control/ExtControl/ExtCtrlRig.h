#pragma once
// External control on the options panel with the fake host manager. The emitted states and
// the manager's calls land in one ordered log (the manager's recorder), so a test sees which
// came first. Boxes are found by the object names the page's naming rule gives, never through
// the class's own tables.
#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

#include "Control/ExtControl/ExtControl.h"
#include "Options/Options.h"
#include "host/fake/FakeDeviceManager.h"

namespace exttest
{

// Row index 0..12 and its band part in the boxes' names.
inline const QStringList kBandParts { "160", "80", "60", "40", "30", "20", "17", "15", "12", "10", "6", "2",
    "Gen" };
constexpr int kRows = 13;
constexpr int kOutputs = 7;
constexpr int kBytes = 26;

enum Dir { Rx, Tx };

inline QString boxName(Dir dir, int row, int output)
{
    return QStringLiteral("chbExtCtrl%1%2_%3")
        .arg(dir == Rx ? QStringLiteral("Rx") : QStringLiteral("Tx"), kBandParts.at(row))
        .arg(output);
}

// The byte and bit of a box as the transceiver reads them: receive rows first, bit n is
// output n+1.
inline int byteOf(Dir dir, int row)
{
    return (dir == Rx ? 0 : kRows) + row;
}
inline quint8 bitOf(int output)
{
    return quint8(1u << (output - 1));
}

inline QByteArray bytes(const QVector<quint8>& state)
{
    return QByteArray(reinterpret_cast<const char*>(state.constData()), state.size());
}
// 26 zero bytes with the listed bytes set: {{3, 0x04}}.
inline QByteArray stateWith(std::initializer_list<std::pair<int, int>> set)
{
    QByteArray s(kBytes, '\0');
    for (const auto& [at, value] : set)
        s[at] = char(value);
    return s;
}

inline const QString kEmitted = QStringLiteral("emitted extCtrl");

// Each emitted state goes into the recorder beside the manager's calls.
inline void recordEmissions(ExtControl& ext, fakehost::Recorder& into)
{
    QObject::connect(
        &ext, &ExtControl::extCtrl, [&into](QVector<quint8> state) { into.record(kEmitted, bytes(state)); });
}

inline QStringList logOf(const fakehost::Recorder& recorder)
{
    QStringList out;
    for (const fakehost::Call& c : recorder.all()) {
        QStringList words { c.name };
        for (const QVariant& a : c.args)
            words << (a.type() == QVariant::ByteArray ? QString::fromLatin1(a.toByteArray().toHex())
                                                      : a.toString());
        out << words.join(' ');
    }
    return out;
}

class Rig
{
public:
    Options options { nullptr };
    Ui_Options& ui = options.ui;
    // The panel never deletes its device menu: the root, which the rig stands in for, does.
    std::unique_ptr<QMenu> menu { options.menu() };
    fakehost::FakeDeviceManager manager;
    std::unique_ptr<ExtControl> ext;

    // The panel as the root builds it: its grids start disabled and follow "Enable".
    Rig()
    {
        ext = std::make_unique<ExtControl>(&options, nullptr);
        recordEmissions(*ext, manager.calls());
    }

    QCheckBox* box(Dir dir, int row, int output) const
    {
        return options.findChild<QCheckBox*>(boxName(dir, row, output));
    }
    QCheckBox* enable() const { return options.findChild<QCheckBox*>(QStringLiteral("chbExtCtrlEnable")); }

    // Every output box, receive grid first.
    QVector<QCheckBox*> allBoxes() const
    {
        QVector<QCheckBox*> out;
        for (Dir dir : { Rx, Tx })
            for (int row = 0; row < kRows; ++row)
                for (int output = 1; output <= kOutputs; ++output)
                    out << box(dir, row, output);
        return out;
    }

    QByteArray state() const { return bytes(ext->currentState()); }
    QVector<QByteArray> emitted() const
    {
        QVector<QByteArray> out;
        for (const fakehost::Call& c : manager.calls().calls(kEmitted))
            out << c.args.at(0).toByteArray();
        return out;
    }
    // The ordered log: "emitted extCtrl <hex>", "setExtCtrlRX 3 2 true", ...
    QStringList log() const { return logOf(manager.calls()); }
    void clear() { manager.calls().clear(); }
};

inline QString emittedEntry(const QByteArray& state)
{
    return kEmitted + ' ' + QString::fromLatin1(state.toHex());
}
inline QString callEntry(const char* name, int band, int bit, bool on)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(name))
        .arg(band)
        .arg(bit)
        .arg(on ? "true" : "false");
}
inline QString enableEntry(bool on)
{
    return QStringLiteral("setExtCtrlEnable %1").arg(on ? "true" : "false");
}

} // namespace exttest
