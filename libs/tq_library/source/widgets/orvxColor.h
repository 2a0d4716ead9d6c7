/*
 * Declares a widget that keeps one colour, paints it and announces changes made by code or by a
 * click.
 */
#pragma once
#include <QColor>
#include <QWidget>

#include <memory>

class QPainter;

// A colour swatch; a click opens the colour dialog to change it.
class orvxColor : public QWidget
{
    Q_OBJECT
public:
    explicit orvxColor(QWidget* parent = nullptr);
    // Defined in the source file, where QPainter is a complete type, as unique_ptr needs to delete
    // it.
    ~orvxColor() override;

    void setColor(QColor colour);
    QColor getColor() const { return m_color; }

signals:
    void ColorChanged(QColor colour);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply(const QColor& colour);

    QColor m_color;
    std::unique_ptr<QPainter> m_painter;
};
