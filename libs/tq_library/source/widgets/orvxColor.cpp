/*
 * Paints one filled rectangle and sends colour changes through apply(), which stores, announces
 * and repaints. setColor() drops an unchanged colour, while one confirmed in the dialog is
 * announced even if equal.
 */
#include "orvxColor.h"

#include <QColorDialog>
#include <QPainter>

orvxColor::orvxColor(QWidget* parent) : QWidget(parent), m_painter(std::make_unique<QPainter>()) { }

orvxColor::~orvxColor() = default;

void orvxColor::setColor(QColor colour)
{
    if (colour != m_color)
        apply(colour);
}

void orvxColor::apply(const QColor& colour)
{
    m_color = colour;
    emit ColorChanged(m_color);
    update();
}

void orvxColor::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    const QColor chosen = QColorDialog::getColor(m_color, nullptr, QString(), QColorDialog::ColorDialogOptions());
    // A cancelled dialog returns an invalid colour, which leaves the current one in place.
    if (chosen.isValid())
        apply(chosen);
}

void orvxColor::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    m_painter->begin(this);
    m_painter->setPen(Qt::black);
    m_painter->setBrush(QBrush(m_color, Qt::SolidPattern));
    m_painter->drawRect(0, 0, width() - 1, height() - 1);
    m_painter->end();
}

void orvxColor::resizeEvent(QResizeEvent* event)
{
    Q_UNUSED(event);
    update();
}
