#pragma once

// Where a transmit block's audio comes from; the values travel between the hub and the
// transmitter as they are.
enum class TxAudioInput : int { RadioMic = 0, PcMic = 1, VoicePlayer = 2, Vac = 3, AudioServer = 4 };
