#pragma once
#include <QStringList>

#include "interfaces/DeviceFunctionsAbstract.h"

// What the root's capability object must hold right after construction; an empty answer
// means all is there, else one entry for each list that is off.
inline QStringList capabilityProblems(DeviceFunctionsAbstract& f)
{
    QStringList problems;
    auto expect = [&problems](const char* what, int have, int want) {
        if (have != want)
            problems << QStringLiteral("%1: %2 instead of %3").arg(what).arg(have).arg(want);
    };
    expect("sample rates", f.sampleRates().size(), 4);
    expect("microphones", f.listMicrophones().size(), 3);
    expect("AGC names", f.listAgc().size(), 6);
    expect("preamps", f.preamps().size(), 4);
    expect("modes", f.listModes().size(), 11);
    expect("general bands", f.listBands().size(), 1);
    QStringList amateur;
    for (const auto& band : f.listAmatureBands())
        amateur << band.name;
    if (!amateur.contains("160M") || !amateur.contains("2M") || amateur.contains("0.7M"))
        problems << QStringLiteral("amateur bands: ") + amateur.join(' ');
    return problems;
}
