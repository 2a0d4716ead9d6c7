#include "Zavrin2Tables.h"

// A second translation unit, so the test sees the tables as another part of the plug-in does.
const std::vector<double>& sampleRatesSeenElsewhere()
{
    return sampleRateList;
}

const QStringList& decimationSeenElsewhere()
{
    return listDecimate;
}
