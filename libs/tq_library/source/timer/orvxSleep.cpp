/*
 * Holds the defaulted destructor; the sleeping itself is inline in the header.
 */
#include "timer/orvxSleep.h"

orvxSleep::~orvxSleep() = default;
