#pragma once
#include <QtGlobal>

#include <cstddef>

#pragma pack(push, 1)
// The sensor datagram (stream packet type 0x1F00): the first 34 bytes are read.
struct adc_data
{
    quint16 header;
    quint16 type;
    quint8 reserved[10];
    quint16 current;     // tenths of an ampere
    quint16 voltage;     // tenths of a volt
    float temperature;   // degrees Celsius
    float powerRms;      // watts
    float swr;
    float powerPeak;     // watts

    static constexpr int kBytes = 34;
};
#pragma pack(pop)

static_assert(sizeof(adc_data) == adc_data::kBytes, "sensor datagram reads 34 bytes");
static_assert(offsetof(adc_data, current) == 14 && offsetof(adc_data, voltage) == 16, "supply readings");
static_assert(offsetof(adc_data, temperature) == 18 && offsetof(adc_data, powerRms) == 22, "temperature, RMS power");
static_assert(offsetof(adc_data, swr) == 26 && offsetof(adc_data, powerPeak) == 30, "SWR, peak power");
