#pragma once
#include <QString>

namespace Common
{
/// Folder of the plug-in's own files (log, band plan, tuner memory, voice recordings),
/// without a trailing separator. Computed on every call; nothing is created on disk.
QString settingsPath();

/// The plug-in's log, started again at every load: the settings folder's "logfile.log".
QString logFile();
} // namespace Common
