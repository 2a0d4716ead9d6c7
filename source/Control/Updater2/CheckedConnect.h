#pragma once
#include <QMetaObject>

#include "tq_assert.h"

// A connection made by signature text that Qt refuses is a programming error: stop with the
// function, the text "CHECKED_CONNECT failed", the file and the line.
#define CHECKED_CONNECT(...)                                                                     \
    do {                                                                                         \
        if (!static_cast<bool>(QObject::connect(__VA_ARGS__)))                                   \
            ::tq::assertFailed("CHECKED_CONNECT failed", __PRETTY_FUNCTION__, __FILE__, __LINE__); \
    } while (false)
