#pragma once
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include "Control/Controllers/ControllerReplies.h"
#include "Control/driver/DevCmdCode.h"

/// What tells the PA controller's firmware update from the tuner's: codes, request fields,
/// image size and the texts of its boxes. One procedure runs both.
namespace controllers
{
struct Kind {
    DevCmdCode goToBoot;
    DevCmdCode erase;
    DevCmdCode block;
    DevCmdCode reset;
    // The request field of every command but the erase, which carries 0 on both.
    quint64 field;
    int imageSize;
    const char* openTitle;
    const char* fileTitle;
    const char* label;
    const char* infoFailed;
};

inline constexpr Kind kPa { DevCmdCode::PaGoToBoot, DevCmdCode::PaErase, DevCmdCode::PaWriteBlock,
    DevCmdCode::PaReset, 1, kPaImageSize, "PA firmware", "PA firmware", "PA firmware process",
    "Failed to read information about PA!" };
inline constexpr Kind kAtu { DevCmdCode::AtuGoToBoot, DevCmdCode::AtuErase, DevCmdCode::AtuWriteBlock,
    DevCmdCode::AtuReset, 0, kAtuImageSize, "ATU firmware", "ATU", "ATU firmware process",
    "Failed to read information about ATU!" };

/// The texts of the controllers' and the tuner's boxes, translated as device control's own.
inline QString tr(const char* text)
{
    return QCoreApplication::translate("ControlZavrin2", text);
}

// The replies' waits.
constexpr int kEraseMs = 1000;
constexpr int kBlockMs = 500;
constexpr int kCommandMs = 100;
} // namespace controllers
