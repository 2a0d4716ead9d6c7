#pragma once

// The state codes FirmwareUpdater emits and FirmwareUpdateGui shows. Every run ends with
// exactly one of OpenFailed .. TransferFailed, Done or UpToDate.
namespace FirmwareUpdateState {
enum Code {
    Started = 0,
    UpdateNeeded = 1,
    Erasing = 2,
    Writing = 3,
    Step2 = 4, // shown by the dialog, never emitted
    Resetting = 5,
    OpenFailed = 6,
    BootLoaderFailed = 7,
    EraseFailed = 8,
    RevisionOrImageFailed = 9,
    ImageTooLong = 10,
    Unused11 = 11, // shown by the dialog, never emitted
    TransferFailed = 12,
    Done = 13,
    UpToDate = 14
};
}
