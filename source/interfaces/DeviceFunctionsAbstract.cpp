#include "interfaces/DeviceFunctionsAbstract.h"

// Out of line so that the virtual table lives in one place.
DeviceFunctionsAbstract::~DeviceFunctionsAbstract() = default;
