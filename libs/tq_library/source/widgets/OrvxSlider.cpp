/*
 * Adds enter and leave signals and an optional reset to QSlider. A value change while the pointer
 * is elsewhere starts a repeating timer, whose timeouts emit leaved() as long as the pointer stays
 * away.
 */
#include "OrvxSlider.h"

#include <QMouseEvent>
#include <QTimer>

namespace {
constexpr int kLeavePeriodMs = 1000;
}

OrvxSlider::OrvxSlider(QWidget* parent) : QSlider(parent), m_timer(std::make_unique<QTimer>())
{
    connect(m_timer.get(), &QTimer::timeout, this, [this] {
        if (!underMouse())
            emit leaved();
    });
    connect(this, SIGNAL(valueChanged(int)), this, SLOT(changedCurrentValue(int)));
    // The slider filters its own events, so eventFilter() sees them before event() does.
    installEventFilter(this);
}

OrvxSlider::~OrvxSlider() = default;

void OrvxSlider::enterEvent(QEvent* event)
{
    m_entered = true;
    emit entered();
    QSlider::enterEvent(event);
}

void OrvxSlider::leaveEvent(QEvent* event)
{
    m_entered = false;
    emit leaved();
    QSlider::leaveEvent(event);
}

void OrvxSlider::changedCurrentValue(int value)
{
    Q_UNUSED(value);
    if (!underMouse())
        m_timer->start(kLeavePeriodMs);
}

bool OrvxSlider::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    if (!m_resetOnRightClick)
        return false;
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        setValue(0);
    // The event is handled right here; a true result ends its delivery, so it is not handled
    // twice.
    return QSlider::event(event);
}
