// Two device signals are named txEqualizer: a connection by name alone cannot pick one.
#include "interfaces/DeviceAbstract.h"

void connectIt(DeviceAbstract* device, QObject* receiver)
{
#ifdef WITH_TYPES
    QObject::connect(device, QOverload<uint, bool>::of(&DeviceAbstract::txEqualizer), receiver, [] {});
#else
    QObject::connect(device, &DeviceAbstract::txEqualizer, receiver, [] {});
#endif
}
