/*
 * Compares two keyer records and makes the type known to Qt by name.
 */
#include "interfaces/CwParam.h"

namespace SDR {
bool CwParam::operator==(const CwParam& o) const
{
    // Compared by member, not memcmp: the fields fill 27 of the 28 bytes, and the padding byte is
    // unspecified.
    return param1 == o.param1 && param2 == o.param2 && param3 == o.param3 && param4 == o.param4
        && param5 == o.param5 && pitch == o.pitch && param7 == o.param7 && param8 == o.param8
        && param9 == o.param9 && param10 == o.param10 && param11 == o.param11
        && breakIn == o.breakIn && flag1 == o.flag1 && flag2 == o.flag2 && flag3 == o.flag3;
}

int registerCwParamMetaType()
{
    return qRegisterMetaType<CwParam>("SDR::CwParam");
}
} // namespace SDR
