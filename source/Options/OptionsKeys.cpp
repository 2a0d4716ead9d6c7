/*
 * Builds the table that ties each stored key name to a form control, the rule for taking its value
 * back, the default and fallback values, and whether profiles carry it. Small builder functions
 * fill in the common kinds of row, and keys() lists the rows, adjusting the few that differ.
 * Settings and profile reads and writes both walk the finished table from top to bottom, so the
 * order of the rows is part of the behaviour. The rows hold plain pointers to controls and own
 * nothing, so the table is usable only while the form's controls exist.
 */
#include "Options/OptionsKeys.h"

#include "ui_Options.h"

namespace optionskeys
{
namespace
{
// The row takes part in settings and profiles alike.
constexpr bool kProfile = true;
// A profile write leaves the key out and a profile read skips it, so the control keeps its value
// when the profile changes.
constexpr bool kSettingsOnly = false;

// Makes a row for a check box. Passing `port` ties the box to a port combo box: when that port's
// stored name was not listed at the read, the box stays off, and the stored state is held for the
// next write.
Key flag(const char* name, QWidget* box, bool on, bool inProfile = kProfile, QComboBox* port = nullptr)
{
    // The default fields are doubles, so the state travels as 1.0 or 0.0, and the read turns it
    // back by testing for non-zero. The omitted last field, the twin, takes its null initializer.
    return { name, box, Rule::Bool, on ? 1.0 : 0.0, on ? 1.0 : 0.0, inProfile, false, port };
}

// Makes a row for a numeric control or combo box, with one value serving for both a missing and an
// unusable key. The default passes the same checks as a stored value, so it must lie within the
// control's limits and be whole for Int and Index; otherwise a settings read without the key logs
// a warning. Rule::Real needs a QDoubleSpinBox, because the write casts to that class without a
// null check.
Key number(const char* name, QWidget* control, Rule rule, double value, bool inProfile = kProfile)
{
    return { name, control, rule, value, value, inProfile, false, nullptr };
}

// Makes a row for a port combo box, which is matched by item text because an index would change
// with the list of ports.
Key portName(const char* name, QComboBox* box)
{
    // The two zeros only fill the numeric fields; a port read works from the name and leaves the
    // selection alone when the name is not listed.
    return { name, box, Rule::Port, 0, 0, kProfile, true, nullptr };
}

// A VOX threshold box, whose slider follows it in whole dB only.
Key threshold(const char* name, QDoubleSpinBox* box, QAbstractSlider* slider, double value)
{
    Key key = number(name, box, Rule::Real, value);
    // Without the twin, a stored -42.5 would move the whole-dB slider, and its answer could put a
    // whole number back into the box. The read blocks the slider's signals while it sets the box,
    // so -42.5 stays.
    key.twin = slider;
    return key;
}
} // namespace

// One output row of the Ext Ctrl page: the box chbExtCtrl<dir><row>_<n> under the key
// ExtCtrl<dir>Enable<row>_<n>, outputs 1 to 7.
#define ZV_EXT_OUTPUT(dir, row, n)                                                                           \
    flag("ExtCtrl" #dir "Enable" #row "_" #n, ui.chbExtCtrl##dir##row##_##n, false)
// ZV_EXT_ROW(Rx, 20) yields the keys ExtCtrlRxEnable20_1 to ExtCtrlRxEnable20_7 with the boxes
// chbExtCtrlRx20_1 to chbExtCtrlRx20_7. A box missing from the form stops the build.
#define ZV_EXT_ROW(dir, row)                                                                                 \
    ZV_EXT_OUTPUT(dir, row, 1), ZV_EXT_OUTPUT(dir, row, 2), ZV_EXT_OUTPUT(dir, row, 3),                      \
        ZV_EXT_OUTPUT(dir, row, 4), ZV_EXT_OUTPUT(dir, row, 5), ZV_EXT_OUTPUT(dir, row, 6),                  \
        ZV_EXT_OUTPUT(dir, row, 7)
// Twelve bands of seven outputs make 84 rows for one direction. The Gen row is listed apart, since
// it is used for Rx only.
#define ZV_EXT_BANDS(dir)                                                                                    \
    ZV_EXT_ROW(dir, 160), ZV_EXT_ROW(dir, 80), ZV_EXT_ROW(dir, 60), ZV_EXT_ROW(dir, 40),                     \
        ZV_EXT_ROW(dir, 30), ZV_EXT_ROW(dir, 20), ZV_EXT_ROW(dir, 17), ZV_EXT_ROW(dir, 15),                  \
        ZV_EXT_ROW(dir, 12), ZV_EXT_ROW(dir, 10), ZV_EXT_ROW(dir, 6), ZV_EXT_ROW(dir, 2)

// The control pointers are copied out of `ui` here, so the form must already be set up when this
// is called.
QVector<Key> keys(Ui_Options& ui)
{
    Key nfmHigh = number("tx_nfm_high", ui.sbDspTxNfmFreqBand, Rule::Int, 8500);
    // A profile without a usable tx_nfm_high sets 8500 instead of keeping the number left by the
    // profile before it.
    nfmHigh.profileFixed = true;
    Key extEnable = flag("ExtCtrlEnable", ui.chbExtCtrlEnable, false);
    // Likewise, a profile that lacks this key switches the box off, whatever it showed before.
    extEnable.profileFixed = true;
    Key longAttack = number("agc_long_Attack", ui.sbDspRxAgcAttackLong, Rule::Real, 2.2);
    // In a settings read a missing key gives 2.2, while an unusable one, such as a text that is no
    // number, gives 2.4. A profile read uses neither and keeps the value shown.
    longAttack.fallback = 2.4;
    Key userAttack = number("agc_user_Attack", ui.sbDspRxAgcAttack_User, Rule::Real, 2.2);
    // The same split as above: 2.2 when the key is missing, 2.0 when it is unusable.
    userAttack.fallback = 2.0;

    // Each row is applied before the next is read, and a port row records whether its port was
    // absent or moved, which the enable row below it then consults. With the enable row first,
    // that record would not yet exist and the input could open the previously selected port. The
    // names are the stored format exactly as spelled: after a rename, existing stores count as
    // lacking the key.
    return {
        // Connection strip; the address and port come first, so that the device menu shows
        // them before the sample rate is applied.
        { "ip_addr", ui.leSdrAddr, Rule::Address, 0, 0, kSettingsOnly, false, nullptr },
        number("port", ui.sbPort, Rule::Int, 50001, kSettingsOnly),
        number("sample_rate", ui.cbSampleRate, Rule::Index, 0, kSettingsOnly),
        flag("disableAudio", ui.chbSoundOut, false),
        flag("rxLpf", ui.chbLpf, true),
        flag("rxLpfAuto", ui.chbAuto, false),
        flag("vhfLna", ui.cbVhfLna, false),
        flag("pllEnable", ui.chbPll, false),
        flag("lowLatencyMon", ui.chbLowLatencyMon, true, kSettingsOnly),
        // DSP: AGC
        longAttack,
        number("agc_long_Decay", ui.sbDspRxAgcDecayLong, Rule::Real, 750),
        number("agc_long_hangTime", ui.sbDspRxAgcHangTimeLong, Rule::IntViaReal, 750),
        number("agc_slow_Attack", ui.sbDspRxAgcAttackSlow, Rule::Real, 2.0),
        number("agc_slow_Decay", ui.sbDspRxAgcDecaySlow, Rule::Real, 500),
        number("agc_slow_hangTime", ui.sbDspRxAgcHangTimeSlow, Rule::IntViaReal, 500),
        number("agc_med_Attack", ui.sbDspRxAgcAttackMed, Rule::Real, 1.5),
        number("agc_med_Decay", ui.sbDspRxAgcDecayMed, Rule::Real, 250),
        number("agc_med_hangTime", ui.sbDspRxAgcHangTimeMed, Rule::IntViaReal, 250),
        number("agc_fast_Attack", ui.sbDspRxAgcAttackFast, Rule::Real, 1.2),
        number("agc_fast_Decay", ui.sbDspRxAgcDecayFast, Rule::Real, 100),
        number("agc_fast_hangTime", ui.sbDspRxAgcHangTimeFast, Rule::IntViaReal, 100),
        userAttack,
        number("agc_user_Decay", ui.sbDspRxAgcDecay_User, Rule::Real, 1000),
        number("agc_user_hangTime", ui.sbDspRxAgcHangTime_User, Rule::IntViaReal, 1000),
        // DSP: noise reduction, notch, blankers, peak filters, filter taps
        number("dsp_nr_taps", ui.sbDspRxNrTaps, Rule::Int, 98),
        number("dsp_nr_delay", ui.sbDspRxNrDelay, Rule::Int, 20),
        number("dsp_nr_rate", ui.sbDspRxNrGain, Rule::Real, 0.0001),
        number("dsp_nr_leak", ui.sbDspRxNrLeak, Rule::Real, 0.00002),
        number("dsp_anf_taps", ui.sbDspRxAnfTaps, Rule::Int, 65),
        number("dsp_anf_delay", ui.sbDspRxAnfDelay, Rule::Int, 64),
        number("dsp_anf_rate", ui.sbDspRxAnfGain, Rule::Real, 0.0007),
        number("dsp_anf_leak", ui.sbDspRxAnfLeak, Rule::Real, 0.00001),
        number("dsp_nb1_thr", ui.sbDspRxNb1Threshold, Rule::Real, 2.65),
        number("dsp_nb2_thr", ui.sbDspRxNb2Threshold, Rule::Real, 2.48),
        number("dsp_apf_gain", ui.sbDspApfSupression, Rule::Int, 30, kSettingsOnly),
        number("dsp_apf_quolity", ui.sbDspApfQuality, Rule::Int, 5, kSettingsOnly),
        number("dsp_ssb_apf_gain", ui.sbDspSsbApfSupression, Rule::Int, 12, kSettingsOnly),
        number("dsp_ssb_apf_quolity", ui.sbDspSsbApfQuality, Rule::Real, 1.0, kSettingsOnly),
        number("dsp_ssb_apf_freq", ui.sbDspSsbApfFreq, Rule::Int, 500, kSettingsOnly),
        number("dsp_dse_taps", ui.sbDspDseQuality, Rule::Int, 140, kSettingsOnly),
        flag("dsp_dse_swap", ui.chbDspDseSwap, false, kSettingsOnly),
        flag("dsp_wfm_usa", ui.chbDspWfmUsa, false, kSettingsOnly),
        number("dsp_39kHz_filterTaps_Ssb", ui.sbDsp39kHzFilterTapsSSB, Rule::Int, 1537),
        number("dsp_39kHz_filterTaps_Am", ui.sbDsp39kHzFilterTapsAM, Rule::Int, 1537),
        number("dsp_39kHz_filterTaps_Dig", ui.sbDsp39kHzFilterTapsDIG, Rule::Int, 1537),
        number("dsp_39kHz_filterTaps_Cw", ui.sbDsp39kHzFilterTapsCW, Rule::Int, 1537),
        // TX
        number("dsp_tx_filterTaps_Ssb", ui.sbDspTxFilterTapsSSB, Rule::Int, 1537),
        number("dsp_tx_filterTaps_Am", ui.sbDspTxFilterTapsAM, Rule::Int, 1537),
        number("dsp_tx_filterTaps_Dig", ui.sbDspTxFilterTapsDIG, Rule::Int, 1537),
        number("tx_Ssb_Band_low", ui.sbDspTxSsbFreqLow, Rule::Int, 60),
        number("tx_Ssb_Band_high", ui.sbDspTxSsbFreqHigh, Rule::Int, 3000),
        number("tx_digl_Band_low", ui.sbDspTxDiglFreqLow, Rule::Int, 60),
        number("tx_digl_Band_high", ui.sbDspTxDiglFreqHigh, Rule::Int, 3000),
        number("digl_offset", ui.sbDspDiglOffset, Rule::Int, 2200),
        number("tx_digu_Band_low", ui.sbDspTxDiguFreqLow, Rule::Int, 60),
        number("tx_digu_Band_high", ui.sbDspTxDiguFreqHigh, Rule::Int, 3000),
        number("digu_offset", ui.sbDspDiguOffset, Rule::Int, 1500),
        number("tx_nfm_diviation", ui.sbDspTxNfmFreqDiviation, Rule::Int, 6250),
        nfmHigh,
        number("tx_am_Band_high", ui.sbDspTxAmDsbFreqBand, Rule::Int, 3000),
        number("tx_time_RxToTx", ui.sbTxTimeDelayRxToTx, Rule::Int, 0),
        number("tx_time_TxToRx", ui.sbTxTimeDelayTxToRx, Rule::Int, 0),
        flag("tx_synch_digl", ui.chbSynchDigl, true),
        flag("tx_synch_digu", ui.chbSynchDigu, true),
        flag("enable_pa_in_tone", ui.chbEnablePaInTone, true),
        number("tx_voice_vol", ui.sbVoiceVolumeInTx, Rule::Int, 0),
        number("swr_threashold", ui.sbSwrThreshold, Rule::Real, 3.5, kSettingsOnly),
        // Ext Ctrl: the enable box before the outputs, so that their grids are already
        // enabled or disabled when the outputs change; receive rows, then transmit rows.
        extEnable,
        ZV_EXT_BANDS(Rx),
        ZV_EXT_ROW(Rx, Gen),
        ZV_EXT_BANDS(Tx),
        // CW: the ports and lines before the enable boxes, so that an input switched on by
        // the read opens the port named by the same read.
        portName("PortName_Additional", ui.cbPortNameAdd),
        number("DashDotModeAdditional", ui.cbDashDotMode, Rule::Index, 0),
        portName("PortName_Secondary", ui.cbPortNameSecond),
        number("PttLineSecondary", ui.cbPttLine, Rule::Index, 0),
        number("KeyLineSecondary", ui.cbKeyLine, Rule::Index, 0),
        flag("EnableAdditionalKey", ui.chbEnableAddKey, false, kProfile, ui.cbPortNameAdd),
        flag("EnableSecondaryKey", ui.chbEnableSecondKey, false, kProfile, ui.cbPortNameSecond),
        portName("PortName_Additional2", ui.cbPortNameAdd_2),
        number("DashDotModeAdditional2", ui.cbDashDotMode_2, Rule::Index, 0),
        portName("PortName_Secondary2", ui.cbPortNameSecond_2),
        number("PttLineSecondary2", ui.cbPttLine_2, Rule::Index, 0),
        number("KeyLineSecondary2", ui.cbKeyLine_2, Rule::Index, 0),
        flag("EnableAdditionalKey2", ui.chbEnableAddKey_2, false, kProfile, ui.cbPortNameAdd_2),
        flag("EnableSecondaryKey2", ui.chbEnableSecondKey_2, false, kProfile, ui.cbPortNameSecond_2),
        // VOX: the sliders follow their spin boxes.
        { "VoxEnable", ui.chbVoxEnable, Rule::WriteOnly, 0, 0, kProfile, false, nullptr },
        threshold("VoxThreshold", ui.sbVoxThresholdMicPC, ui.hsVoxThresholdMicPC, -50),
        threshold("VoxThreshold1", ui.sbVoxThresholdMic1, ui.hsVoxThresholdMic1, -30),
        threshold("VoxThreshold2", ui.sbVoxThresholdMic2, ui.hsVoxThresholdMic2, -40),
        number("VoxTimeoutToRx", ui.sbVoxTimeouToRX, Rule::IntTruncated, 500),
        // Expert: the hidden predistorter
        { "Predistorter", ui.chbPredistorter, Rule::WriteOnly, 0, 0, kSettingsOnly, false, nullptr },
        number("PredistorterA", ui.hsPredistorterAlpha, Rule::Int, 5100, kSettingsOnly),
        number("PredistorterB", ui.sbPredistorterPow, Rule::Int, 11, kSettingsOnly),
    };
}

#undef ZV_EXT_BANDS
#undef ZV_EXT_ROW
#undef ZV_EXT_OUTPUT

} // namespace optionskeys
