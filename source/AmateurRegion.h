#pragma once
#include <QList>
#include <QLocale>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

/// The amateur bands and their edges for the user's ITU region and country, with the
/// user's 11 m and 60 m options kept in "itu.ini" in the settings folder.
class AmateurRegion : public QObject
{
    Q_OBJECT
public:
    enum Band : qint32 {
        Band160M = 0,
        Band80M = 1,
        Band60M = 2,
        Band40M = 3,
        Band30M = 4,
        Band20M = 5,
        Band17M = 6,
        Band15M = 7,
        Band12M = 8,
        Band11M = 9,
        Band10M = 10,
        Band6M = 11,
        Band2M = 12,
        Band07M = 13
    };

    enum Region : qint32 { Region1 = 0, Region2 = 1, Region3 = 2 };

    struct BandInfo {
        bool valid = false;
        quint64 low = 0;
        quint64 high = 0;
        QString name;
    };

    struct Limits60M {
        double low = 0.0;
        double high = 0.0;
        bool available = false;
    };

    static AmateurRegion* instance();

    /// Builds a band plan from "itu.ini" (creating the file when it is missing).
    /// The plug-in uses the single instance(); separate objects serve tools and tests.
    explicit AmateurRegion(QObject* parent = nullptr);
    ~AmateurRegion() override;

    QList<Band> bands() const;
    BandInfo getInfo(Band band) const;
    Limits60M limits60M(QLocale::Country country) const;
    Region defaultRegion(QLocale::Country country) const;
    QPair<double, double> band60M(Region region) const;
    QString info() const;
    static QStringList countries();

    Region current() const;
    void setCurrent(Region region);
    bool enable11M() const;
    void setEnable11M(bool enable);
    // The availability flag, not the user's 60 m option.
    bool enable60M() const;
    void setEnable60M(bool enable);
    void setCountry(QLocale::Country country);
    bool avalible11M(QLocale::Country country) const;
    bool avalible60M(QLocale::Country country) const;

    void init();
    int band(unsigned long long frequency) const;

    static AmateurRegion* INSTANCE;

public slots:
    void saveSettings();
    void restoreSettings();

private:
    static QString fileName();

    QVector<BandInfo> m_bands;
    Region m_region = Region2;
    QLocale::Country m_country = QLocale::AnyCountry;
    bool m_enable11M = false;
    bool m_available60M = false;
    bool m_enable60M = false;
    // The file held what QSettings must never read: the next save replaces it whole.
    bool m_fileRefused = false;
};

Q_DECLARE_METATYPE(AmateurRegion::Band)
