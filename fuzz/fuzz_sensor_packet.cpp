// Stream datagrams of any type, as the channel receives them: only those of the sensor type
// reach the sensor parser, which hands the host exactly the values at their offsets, and
// sensor datagrams too short to hold them are refused before it sees them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Control/driver/Stream/StreamPacketType.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/adc_data.h"
#include "Control/driver/sdrSensor.h"
#include "interfaces/SensorsAbstract.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

bool same(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Takes the six readings in order.
class Readings : public SensorsAbstract
{
public:
    float values[6] = {};
    int next = 0;
    void take(float v)
    {
        check(next < 6);
        values[next++] = v;
    }
    void setRxAdc(uint, float, float) override {}
    void reserved0() override {}
    void setRxDbm(uint, uint, float) override {}
    void reserved1() override {}
    void setPowerRms(float v) override { take(v); }
    void reserved2() override {}
    void setPowerPeak(float v) override { take(v); }
    void reserved3() override {}
    void setPowerSwr(float v) override { take(v); }
    void reserved4() override {}
    void setU(float v) override { take(v); }
    void reserved5() override {}
    void setI(float v) override { take(v); }
    void reserved6() override {}
    void setTemperature(float v) override { take(v); }
    void reserved7() override {}
    void setWfmStereo(uint, bool) override {}
    void reserved8() override {}
    void setEnableU(bool) override {}
    void reserved9() override {}
    void setEnableI(bool) override {}
    void reserved10() override {}
    void setEnableSensors(bool) override {}
    void reserved11() override {}
    void setSwrCoeff(float) override {}
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1210)
        return 0;
    char datagram[1210] = {};
    if (size > 0)
        std::memcpy(datagram, data, size);
    const bool accepted = StreamZavrin2::acceptable(datagram, int(size));
    quint16 type = 0;
    if (size >= 4)
        std::memcpy(&type, datagram + 2, 2);
    if (size < 4 || type != StreamPacketType::Sensors) {
        // Another kind of packet, or no type at all: never the sensor parser's.
        check(size >= 10 || !accepted);
        return 0;
    }
    check(accepted == (size >= size_t(adc_data::kBytes)));
    if (!accepted)
        return 0;

    Readings readings;
    sdrSensor parser;
    parser.setSensors(&readings);
    adc_data packet;
    std::memcpy(&packet, datagram, sizeof packet);
    parser.setData(&packet);
    check(readings.next == 6);
    quint16 u = 0;
    quint16 i = 0;
    std::memcpy(&i, datagram + 14, 2);
    std::memcpy(&u, datagram + 16, 2);
    check(same(readings.values[0], float(u) / 10.0f));
    check(same(readings.values[1], float(i) / 10.0f));
    float f[4];
    std::memcpy(f, datagram + 18, 16);
    // Order: temperature (18), peak (30), RMS (22), SWR (26).
    check(same(readings.values[2], f[0]) && same(readings.values[3], f[3]));
    check(same(readings.values[4], f[1]) && same(readings.values[5], f[2]));
    return 0;
}
