/*
 * Turns key press and release events into short and long key functions and passes them to the
 * registered observers, to the system's key sender or out as signals. customEvent looks the event
 * type up in two tables and a switch; a timed key starts its Item on press, and either the Item's
 * timer or the release then leads to execute. Rec and Play releases take a path of their own. The
 * toggle state lives here, with the per-transceiver flags picked by current(), so a change of
 * m_rx2Tune also changes what swapAB, rit and xit report.
 */
#include "KeyControl.h"

#include <QScopedPointer>
#include <QSettings>
#include <QTimerEvent>

#include "KeyControlItem.h"
#include "KnobControl.h"
#include "SenderKeyToSystem.h"
#include "utils/SettingsCheck.h"

// Created when the library loads, so that the media-key sender exists before anyone asks.
static QScopedPointer<SenderKeyToSystem> _sysKey(SenderKeyToSystem::instance());

namespace {
// Used both as the timer's delay and as the limit in the release handlers, so that both agree on
// what is long.
constexpr int kLongPressMs = 800;
constexpr int kRepeatMs = 200;
constexpr int kZoomAddItem = KeyControl::ZoomAdd;
constexpr int kZoomSubItem = KeyControl::ZoomSub;

// Key ids that press (even) and release (odd) a run of timed keys.
struct TimedRange
{
    int firstId;
    int count;
    int firstFunction;
};
// Each entry covers 2 * count ids mapped to consecutive Function values: the first runs from 2002
// to 2057 and from Key4 to Indexed20. Runs may cross groups, as the second does from Select0 to
// Enter, so reordering the enum changes which key does what.
constexpr TimedRange kTimedRanges[] = {
    {2002, 28, KeyControl::Key4},  {2058, 12, KeyControl::Select0}, {2104, 1, KeyControl::Rec},
    {2106, 1, KeyControl::Play},   {2108, 6, KeyControl::Key49},    {2120, 6, KeyControl::Key32},
    {2132, 6, KeyControl::Key41},  {2158, 4, KeyControl::Key55},    {2166, 1, KeyControl::Key0},
    {2168, 1, KeyControl::Key1},   {2170, 5, KeyControl::Key59},    {2180, 1, KeyControl::Shift},
    {2182, 1, KeyControl::Rit},    {2184, 1, KeyControl::Xit},
};

// Key ids whose press and release go to the system's key sender.
struct SenderRange
{
    int firstId;
    int count;
    int firstKey;
};
constexpr SenderRange kSenderRanges[] = {
    {2082, 10, Qt::Key_0}, {2102, 1, Qt::Key_Comma}, {2144, 1, Qt::Key_Escape},
    {2146, 1, Qt::Key_Delete}, {2148, 1, Qt::Key_Backspace},
};

// Finds id in a run of press/release pairs: the index within the run and whether it is a press.
template <typename Range>
const Range* findRange(const Range* begin, const Range* end, int id, int& index, bool& press)
{
    for (const Range* r = begin; r != end; ++r) {
        // For id 2061 in the run from 2058 the offset is 3: index 1 and a release, so Select1 goes
        // up.
        const int offset = id - r->firstId;
        if (offset >= 0 && offset < 2 * r->count) {
            index = offset / 2;
            press = (offset % 2) == 0;
            return r;
        }
    }
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------

Item::Item(QObject* parent) : QObject(parent) {}

void Item::press()
{
    m_ticks = 0;
    m_pressed = true;
    m_pressClock.start();
    // The first interval is the long-press delay for every key; timerEvent decides what follows.
    m_repeat.start(kLongPressMs, this);
}

qint64 Item::release()
{
    // Not pressed here means that the long press already fired, or that no press came before the
    // release.
    if (!m_pressed)
        return -1;
    m_repeat.stop();
    m_pressed = false;
    return m_pressClock.elapsed();
}

void Item::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_repeat.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // An ordinary key ends itself on the first tick, before timeout is emitted, so that the later
    // release returns -1 and does not act a second time.
    if (!m_autoRepeat) {
        m_repeat.stop();
        m_pressed = false;
    } else if (m_ticks < 3) {
        // m_ticks goes 0, 2, 4, so the first three ticks come at about 800, 1600 and 2400 ms; the
        // third one switches to 200 ms.
        m_ticks += 2;
    } else {
        m_ticks += 1;
        m_repeat.stop();
        m_repeat.start(kRepeatMs, this);
    }
    emit timeout();
}

// ---------------------------------------------------------------------------------------

KeyControl* KeyControl::instance()
{
    static KeyControl object(nullptr);
    return &object;
}

KeyControl::KeyControl(QObject* parent) : QObject(parent)
{
    for (int n = 0; n < FunctionCount; ++n) {
        // The position in the list is the Function number, which longFunction relies on; without a
        // parent, the items are freed in the destructor.
        Item* item = new Item(nullptr);
        m_items.append(item);
        connect(item, &Item::timeout, this, &KeyControl::longFunction);
    }
    m_items[kZoomAddItem]->setAutoRepeat(true);
    m_items[kZoomSubItem]->setAutoRepeat(true);
    // After the long-press connections, so that longFunction runs first on every tick.
    connect(m_items[kZoomAddItem], &Item::timeout, this, &KeyControl::onZoomAdd);
    connect(m_items[kZoomSubItem], &Item::timeout, this, &KeyControl::onZoomSub);
}

KeyControl::~KeyControl()
{
    qDeleteAll(m_items);
    m_items.clear();
}

void KeyControl::addControlItem(KeyControlItem* item)
{
    // The pointer is kept without ownership and cannot be taken out again, so the observer must
    // live as long as keys are handled. One added twice is called twice.
    if (item)
        m_observers.append(item);
}

template <typename Call>
void KeyControl::toObservers(Call call)
{
    for (KeyControlItem* o : m_observers)
        call(o);
}

void KeyControl::writeSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup("KeyControl");
    // swapDI is the only panel state that is stored.
    settings->setValue("DI", m_swapDI);
    settings->endGroup();
}

void KeyControl::readSettings(QSettings* settings)
{
    if (!settings)
        return;
    tq::utils::SettingsCheck check(*settings, __PRETTY_FUNCTION__);
    settings->beginGroup("KeyControl");
    const bool di = check.boolean(QStringLiteral("DI"), false);
    check.report();
    if (di != m_swapDI) {
        m_swapDI = di;
        emit swapDIChanged();
    }
    settings->endGroup();
}

// --- panel state -------------------------------------------------------------------------

void KeyControl::setShift(bool enable)
{
    if (enable == m_shift)
        return;
    m_shift = enable;
    emit shiftChanged();
}

bool KeyControl::shift() { return m_shift; }

void KeyControl::setRx2Enable(bool enable)
{
    if (enable == m_rx2Enable)
        return;
    m_rx2Enable = enable;
    // Both overloads are emitted, for listeners that read the state back and for those that take
    // it as an argument.
    emit rx2EnableChanged();
    emit rx2EnableChanged(enable);
}

bool KeyControl::rx2Enable() { return m_rx2Enable; }

void KeyControl::setRx2Tune(bool enable)
{
    // Tuning rx2 needs it enabled, but switching the tuning off is accepted at any time.
    if (!m_rx2Enable && enable)
        return;
    m_rx2Tune = enable;
    emit rx2TuneChanged();
    // current() may now name the other transceiver, so its swapAB, rit and xit flags are announced
    // again although none of them was written.
    emit swapABChanged();
    emit ritChanged();
    emit xitChanged();
}

bool KeyControl::rx2Tune() { return m_rx2Tune; }

void KeyControl::setSwapAB(bool enable)
{
    bool& flag = m_swapAB[current()];
    if (flag == enable)
        return;
    flag = enable;
    emit swapABChanged();
}

bool KeyControl::swapAB() { return m_swapAB[current()]; }

void KeyControl::setSwapDI(bool enable)
{
    if (enable == m_swapDI)
        return;
    m_swapDI = enable;
    emit swapDIChanged();
}

bool KeyControl::swapDI() { return m_swapDI; }
void KeyControl::setRit(bool enable) { setRit(current(), enable); }
bool KeyControl::rit() { return m_rit[current()]; }
void KeyControl::setXit(bool enable) { setXit(current(), enable); }
bool KeyControl::xit() { return m_xit[current()]; }

void KeyControl::setRit(uint transceiver, bool enable)
{
    // Only 0 and 1 have flags; a larger number is ignored here, and the getters answer false for
    // it.
    if (transceiver > 1 || m_rit[transceiver] == enable)
        return;
    m_rit[transceiver] = enable;
    emit ritChanged();
}

bool KeyControl::rit(uint transceiver) { return transceiver <= 1 && m_rit[transceiver]; }

void KeyControl::setXit(uint transceiver, bool enable)
{
    if (transceiver > 1 || m_xit[transceiver] == enable)
        return;
    m_xit[transceiver] = enable;
    emit xitChanged();
}

bool KeyControl::xit(uint transceiver) { return transceiver <= 1 && m_xit[transceiver]; }
void KeyControl::switchPlay(int transceiver) { emit playChanged(static_cast<uint>(transceiver)); }
void KeyControl::switchPlayTx(int transceiver) { emit playTxChanged(static_cast<uint>(transceiver)); }
void KeyControl::switchRec(int transceiver) { emit recChanged(static_cast<uint>(transceiver)); }

void KeyControl::update()
{
    // Announces the state again without changing it; the bool overload of rx2EnableChanged is not
    // emitted here.
    emit shiftChanged();
    emit rx2EnableChanged();
    emit rx2TuneChanged();
    emit swapABChanged();
    emit swapDIChanged();
    emit ritChanged();
    emit xitChanged();
}

void KeyControl::setShutDown() { emit shutDown(); }

// --- key events ----------------------------------------------------------------------------

void KeyControl::customEvent(QEvent* event)
{
    // QObject hands events of type QEvent::User (1000) and up to this handler, and the type itself
    // is the key id.
    const int id = static_cast<int>(event->type());
    int index = 0;
    bool press = false;

    if (const TimedRange* r = findRange(std::begin(kTimedRanges), std::end(kTimedRanges), id, index, press)) {
        const int function = r->firstFunction + index;
        // The press only starts the timing; the function runs on the long-press tick or at
        // release.
        if (press)
            m_items[function]->press();
        else if (function == Rec || function == Play)
            releaseRecOrPlay(function);
        else
            releaseTimed(function);
        return;
    }
    if (const SenderRange* r = findRange(std::begin(kSenderRanges), std::end(kSenderRanges), id, index, press)) {
        const Qt::Key key = static_cast<Qt::Key>(r->firstKey + index);
        if (press)
            SenderKeyToSystem::instance()->pressKey(key);
        else
            SenderKeyToSystem::instance()->releaseKey(key);
        return;
    }
    switch (id) {
    case KeyControlEvent::Key3Once:
        // Key3 and Key40 have a single id and no release, so they run at once as a short press.
        execute(Key3, ShortPress);
        break;
    case KeyControlEvent::Key40Once:
        execute(Key40, ShortPress);
        break;
    case KeyControlEvent::Rx2TuneToggle:
        // Tuning can be toggled off even after rx2 was disabled, but not on while it is.
        if (m_rx2Tune || m_rx2Enable)
            toggleRx2Tune();
        break;
    case KeyControlEvent::SwapABToggle:
        m_swapAB[current()] = !m_swapAB[current()];
        emit swapABChanged();
        break;
    case KeyControlEvent::SwapDIToggle:
        m_swapDI = !m_swapDI;
        emit swapDIChanged();
        break;
    case KeyControlEvent::Rx2EnableToggle:
        m_rx2Enable = !m_rx2Enable;
        emit rx2EnableChanged();
        emit rx2EnableChanged(m_rx2Enable);
        break;
    default:
        break;
    }
}

void KeyControl::toggleRx2Tune()
{
    m_rx2Tune = !m_rx2Tune;
    emit rx2TuneChanged();
    emit swapABChanged();
    emit ritChanged();
    emit xitChanged();
}

void KeyControl::releaseTimed(int function)
{
    const qint64 held = m_items[function]->release();
    // A press of exactly 800 ms is still short. A longer one can get here before the timer event
    // was handled; release has stopped the timer, so the long press runs just once.
    const TimeType type = held < 0 ? ReleaseAfterLong : (held > kLongPressMs ? LongPress : ShortPress);
    execute(static_cast<Function>(function), type);
}

void KeyControl::releaseRecOrPlay(int function)
{
    const qint64 held = m_items[function]->release();
    // For this hold longFunction has already led to the signal.
    if (held < 0)
        return;
    if (function == Rec)
        emit recChanged(current());
    else if (held > kLongPressMs)
        emit playChanged(current());
    else
        emit playTxChanged(current());
}

void KeyControl::longFunction()
{
    // sender() names the item that fired; an unknown one gives index -1, which execute refuses.
    Item* item = qobject_cast<Item*>(sender());
    execute(static_cast<Function>(m_items.indexOf(item)), LongPress);
}

void KeyControl::onZoomAdd()
{
    // Repeats while the key is held; execute does nothing for a long zoom press, so each tick
    // makes one zoom call per observer, not two.
    toObservers([this](KeyControlItem* o) { o->zoomAdd(current()); });
}

void KeyControl::onZoomSub()
{
    toObservers([this](KeyControlItem* o) { o->zoomSub(current()); });
}

void KeyControl::readBackRit()
{
    if (m_observers.isEmpty())
        return;
    const uint t = current();
    // The first observer decides the state. It is asked after switchRit, so the flag follows what
    // the host reports rather than what the key requested.
    const bool state = m_observers.first()->ritState(t);
    if (state != m_rit[t]) {
        m_rit[t] = state;
        emit ritChanged();
    }
}

void KeyControl::readBackXit()
{
    if (m_observers.isEmpty())
        return;
    const uint t = current();
    const bool state = m_observers.first()->xitState(t);
    if (state != m_xit[t]) {
        m_xit[t] = state;
        emit xitChanged();
    }
}

void KeyControl::execute(Function function, TimeType type)
{
    const int f = static_cast<int>(function);
    if (f < 0 || f >= FunctionCount)
        return;
    // Drops ReleaseAfterLong: the long press has run by then.
    if (type != ShortPress && type != LongPress)
        return;
    const bool shortPress = type == ShortPress;

    if (f >= Indexed0 && f <= Indexed20) {
        // Long presses continue after the short ones: Indexed0 is 11, so it gives 0 short and 21
        // long, and Indexed20 gives 20 and 41. The 10 fits only while Indexed0 stays at 11.
        const int index = shortPress ? f - Indexed0 : f + 10;
        toObservers([index](KeyControlItem* o) { o->indexedFunction(index); });
        return;
    }
    if (f >= Select0 && f <= Select10) {
        toObservers([this, f](KeyControlItem* o) { o->select(current(), f - Select0); });
        return;
    }
    if (f >= Key32 && f <= Key37) {
        if (!shortPress) {
            toObservers([](KeyControlItem* o) { o->keys32To37Long(); });
            return;
        }
        using Op = void (KeyControlItem::*)(unsigned int);
        // Must keep the enum's order, since the position is f - Key32.
        static const Op shortOps[] = {&KeyControlItem::key32Short, &KeyControlItem::key33Short,
                                      &KeyControlItem::key34Short, &KeyControlItem::key35Short,
                                      &KeyControlItem::key36Short, &KeyControlItem::key37Short};
        const Op op = shortOps[f - Key32];
        toObservers([this, op](KeyControlItem* o) { (o->*op)(current()); });
        return;
    }
    if (f >= Key40 && f <= Key46) {
        using Op = void (KeyControlItem::*)(unsigned int);
        static const Op ops[] = {&KeyControlItem::key40, &KeyControlItem::key41, &KeyControlItem::key42,
                                 &KeyControlItem::key43, &KeyControlItem::key44, &KeyControlItem::key45,
                                 &KeyControlItem::key46};
        // A long press acts only for Key45, where it does the same as a short one.
        if (!shortPress && f != Key45)
            return;
        const Op op = ops[f - Key40];
        toObservers([this, op](KeyControlItem* o) { (o->*op)(current()); });
        return;
    }

    // The remaining functions, one operation per press kind; (t) marks those that take the
    // current transceiver.
    using OpT = void (KeyControlItem::*)(unsigned int);
    using Op0 = void (KeyControlItem::*)();
    // current() is read anew for each observer, so one that changes the rx2 tuning during its call
    // affects those after it.
    auto callT = [this](OpT op) { toObservers([this, op](KeyControlItem* o) { (o->*op)(current()); }); };
    auto call0 = [this](Op0 op) { toObservers([op](KeyControlItem* o) { (o->*op)(); }); };

    switch (f) {
    case Key0: shortPress ? callT(&KeyControlItem::key0Short) : call0(&KeyControlItem::key0Long); break;
    case Key1: shortPress ? callT(&KeyControlItem::key1Short) : call0(&KeyControlItem::key1Long); break;
    case Shift:
        if (shortPress) {
            call0(&KeyControlItem::shiftShort);
        } else {
            // Only a long press flips the state that Enter looks at below; a short one is left to
            // the observers.
            m_shift = !m_shift;
            emit shiftChanged();
        }
        break;
    case Key3: callT(&KeyControlItem::key3); break;
    case Key4: shortPress ? callT(&KeyControlItem::key4Short) : call0(&KeyControlItem::key4Long); break;
    case Key5: call0(shortPress ? &KeyControlItem::key5Short : &KeyControlItem::key5Long); break;
    case Key6: call0(&KeyControlItem::key6); break;
    case Key7: callT(shortPress ? &KeyControlItem::key7Short : &KeyControlItem::key7Long); break;
    case Key8: call0(shortPress ? &KeyControlItem::key8Short : &KeyControlItem::key8Long); break;
    case Key9: call0(shortPress ? &KeyControlItem::key9Short : &KeyControlItem::key9Long); break;
    case Key10: call0(shortPress ? &KeyControlItem::key10Short : &KeyControlItem::key10Long); break;
    case Rit:
        if (shortPress) {
            callT(&KeyControlItem::switchRit);
            readBackRit();
        } else {
            callT(&KeyControlItem::ritLong);
        }
        break;
    case Xit:
        if (shortPress) {
            callT(&KeyControlItem::switchXit);
            readBackXit();
        } else {
            callT(&KeyControlItem::xitLong);
        }
        break;
    case Play:
        if (shortPress)
            emit playTxChanged(current());
        else
            emit playChanged(current());
        break;
    case Rec: emit recChanged(current()); break;
    case Key49: call0(shortPress ? &KeyControlItem::key49Short : &KeyControlItem::keys49To50Long); break;
    case Key50: call0(shortPress ? &KeyControlItem::key50Short : &KeyControlItem::keys49To50Long); break;
    case Key51: shortPress ? callT(&KeyControlItem::key51Short) : call0(&KeyControlItem::keys51To52Long); break;
    case Key52: shortPress ? callT(&KeyControlItem::key52Short) : call0(&KeyControlItem::keys51To52Long); break;
    case Key53: callT(&KeyControlItem::key53); break;
    case Key54: callT(&KeyControlItem::key54); break;
    case Key55: call0(shortPress ? &KeyControlItem::key55Short : &KeyControlItem::key55Long); break;
    case Key56: shortPress ? callT(&KeyControlItem::key56Short) : call0(&KeyControlItem::keys56To57Long); break;
    case Key57: call0(shortPress ? &KeyControlItem::key57Short : &KeyControlItem::keys56To57Long); break;
    case Key58: callT(&KeyControlItem::key58); break;
    case Key59: callT(&KeyControlItem::key59); break;
    case Key60: call0(&KeyControlItem::key60); break;
    case Step: KnobControl::instance()->switchStep(); break;
    case ZoomAdd:
        // Held zoom keys are served by onZoomAdd, so a long press is ignored here, both on the
        // tick and at release.
        if (shortPress)
            callT(&KeyControlItem::zoomAdd);
        break;
    case ZoomSub:
        if (shortPress)
            callT(&KeyControlItem::zoomSub);
        break;
    case Enter:
        // With shift on, a short Enter goes to the system's key sender instead of the observers.
        if (!shortPress)
            call0(&KeyControlItem::enterLong);
        else if (!m_shift)
            call0(&KeyControlItem::enterShort);
        else
            SenderKeyToSystem::instance()->releaseKey(Qt::Key_Return);
        break;
    default:
        break;
    }
}
