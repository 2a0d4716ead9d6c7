/*
 * Declares the panel's keys, the events that drive them and the object that ties them together. A
 * KeyControlEvent sent to KeyControl starts or stops an Item, whose timing decides between short
 * and long press; execute then carries out the function. Function numbers double as positions in
 * m_items, so the enum and the list must stay in step.
 */
#pragma once
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QObject>

class KeyControlItem;
class QSettings;

// One key of the panel: times its press and fires the long press (once after 800 ms, or
// repeatedly for an auto-repeat key) through timeout().
class Item : public QObject
{
    Q_OBJECT
public:
    explicit Item(QObject* parent = nullptr);

    void press();
    // Stops the key; returns the press time in ms, or -1 when the long press already fired.
    qint64 release();
    void setAutoRepeat(bool on) { m_autoRepeat = on; }
    bool autoRepeat() const { return m_autoRepeat; }
    bool isPressed() const { return m_pressed; }

signals:
    void timeout();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Cleared when a single long press fires, which is how release() knows to return -1; an
    // auto-repeat key keeps it set until release.
    bool m_pressed = false;
    bool m_autoRepeat = false;
    // Goes 0, 2, 4 and then up by one per tick; from 3 on the fast repeat is used.
    int m_ticks = 0;
    QElapsedTimer m_pressClock;
    QBasicTimer m_repeat;
};

// A key press or release posted by the host; the event type is the key id.
class KeyControlEvent : public QEvent
{
public:
    // Only ids without a press and release pair have key names here; the others, such as 2002 for
    // Key4 down, come in as a cast value.
    enum KeyId : int {
        Key3Once = 2000,
        FirstKeyId = 2000,
        Rx2TuneToggle = 2150,
        Key40Once = 2152,
        SwapABToggle = 2154,
        SwapDIToggle = 2156,
        Rx2EnableToggle = 2186,
        LastKeyId = 2186,
    };
    explicit KeyControlEvent(KeyId id) : QEvent(static_cast<QEvent::Type>(id)) {}
};

// The key panel: times key events, keeps the panel's toggle state and hands key functions
// to the host's observers.
class KeyControl : public QObject
{
    Q_OBJECT
public:
    enum TimeType { ShortPress = 0, LongPress = 1, ReleaseAfterLong = -1 };
    // The order carries meaning: execute derives indexes by subtraction, and the event tables map
    // runs of ids to consecutive values. A new entry inside a run shifts every later one.
    enum Function {
        Key0, Key1, Shift, Key3, Key4, Key5, Key6, Key7, Key8, Key9, Key10,
        Indexed0, Indexed1, Indexed2, Indexed3, Indexed4, Indexed5, Indexed6, Indexed7, Indexed8, Indexed9,
        Indexed10, Indexed11, Indexed12, Indexed13, Indexed14, Indexed15, Indexed16, Indexed17, Indexed18,
        Indexed19, Indexed20,
        Key32, Key33, Key34, Key35, Key36, Key37, Rit, Xit,
        Key40, Key41, Key42, Key43, Key44, Key45, Key46, Play, Rec,
        Key49, Key50, Key51, Key52, Key53, Key54, Key55, Key56, Key57, Key58, Key59, Key60,
        Step, ZoomAdd, ZoomSub,
        Select0, Select1, Select2, Select3, Select4, Select5, Select6, Select7, Select8, Select9, Select10,
        Enter,
        FunctionCount
    };

    static KeyControl* instance();
    explicit KeyControl(QObject* parent = nullptr);
    ~KeyControl() override;

    void addControlItem(KeyControlItem* item);
    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);
    void execute(Function function, TimeType type);
    const QList<Item*>& items() const { return m_items; }

signals:
    void shiftChanged();
    void rx2EnableChanged();
    // Overload carrying the new state; connecting to either one by pointer needs qOverload or a
    // cast.
    void rx2EnableChanged(bool);
    void rx2TuneChanged();
    void swapABChanged();
    void swapDIChanged();
    void ritChanged();
    void xitChanged();
    void shutDown();
    void playChanged(uint transceiver);
    void playTxChanged(uint transceiver);
    void recChanged(uint transceiver);

public slots:
    void setShift(bool enable);
    bool shift();
    void setRx2Enable(bool enable);
    bool rx2Enable();
    void setRx2Tune(bool enable);
    bool rx2Tune();
    void setSwapAB(bool enable);
    bool swapAB();
    void setSwapDI(bool enable);
    bool swapDI();
    void setRit(bool enable);
    bool rit();
    void setXit(bool enable);
    bool xit();
    void setRit(uint transceiver, bool enable);
    bool rit(uint transceiver);
    void setXit(uint transceiver, bool enable);
    bool xit(uint transceiver);
    void switchPlay(int transceiver);
    void switchPlayTx(int transceiver);
    void switchRec(int transceiver);
    void update();
    void setShutDown();

protected:
    void customEvent(QEvent* event) override;

private slots:
    void longFunction();
    void onZoomAdd();
    void onZoomSub();

private:
    // Index into the two-element flag arrays: 1 while rx2 tuning is on, otherwise 0.
    uint current() const { return m_rx2Tune ? 1u : 0u; }
    template <typename Call>
    void toObservers(Call call);
    void releaseTimed(int function);
    void releaseRecOrPlay(int function);
    void readBackRit();
    void readBackXit();
    void toggleRx2Tune();

    QList<Item*> m_items;
    // Not owned, called in the order of registration; the first one also answers the rit and xit
    // read-back.
    QList<KeyControlItem*> m_observers;
    bool m_shift = false;
    bool m_rx2Enable = false;
    bool m_rx2Tune = false;
    bool m_swapAB[2] = {false, false};
    bool m_swapDI = false;
    bool m_rit[2] = {false, false};
    bool m_xit[2] = {false, false};
};
