#pragma once
#include <QSlider>

#include <memory>

class QTimer;

// A slider that reports the pointer entering and leaving it (and, after a value change
// made from elsewhere, keeps reporting "left" every second) and can return to 0 on a
// right click.
class OrvxSlider : public QSlider
{
    Q_OBJECT
public:
    explicit OrvxSlider(QWidget* parent = nullptr);
    ~OrvxSlider() override;

    bool IsEnter() const { return m_entered; }
    void setResetOnRightClick(bool reset) { m_resetOnRightClick = reset; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onLeave() { }

signals:
    void entered();
    void leaved();

public slots:
    void changedCurrentValue(int value);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_entered = false;
    bool m_resetOnRightClick = false;
    std::unique_ptr<QTimer> m_timer;
};
