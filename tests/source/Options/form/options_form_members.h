#pragma once

// Members of the options form in creation order: the named objects as listed for each page
// and the spacer items under the names the form gives them.
// FORM_SECTION(name) FORM_OBJECT(member) FORM_SPACER(member)
// clang-format off
#define OPTIONS_FORM_MEMBERS \
    FORM_SECTION(strip) \
    FORM_OBJECT(horizontalLayout) FORM_OBJECT(widget) FORM_OBJECT(verticalLayout) \
    FORM_OBJECT(gridLayout_13) FORM_OBJECT(cbSampleRate) FORM_OBJECT(label_91) \
    FORM_OBJECT(label_84) FORM_OBJECT(sbPort) FORM_OBJECT(leSdrAddr) FORM_OBJECT(label_85) \
    FORM_OBJECT(horizontalLayout_2) FORM_OBJECT(pbSearch) FORM_OBJECT(pbZavrin2Info) \
    FORM_OBJECT(wgtAntSwitch) FORM_OBJECT(verticalLayout_8) FORM_OBJECT(horizontalLayout_4) \
    FORM_OBJECT(label_30) FORM_OBJECT(cbRxHfAntSw) FORM_OBJECT(label_31) \
    FORM_OBJECT(cbTxHfAntSw) FORM_OBJECT(horizontalLayout_7) FORM_OBJECT(label_32) \
    FORM_OBJECT(cbRxVhfAntSw) FORM_OBJECT(label_33) FORM_OBJECT(cbTxVhfAntSw) \
    FORM_OBJECT(chbSoundOut) FORM_OBJECT(hlLpf) FORM_OBJECT(chbLpf) FORM_OBJECT(chbAuto) \
    FORM_OBJECT(cbVhfLna) FORM_OBJECT(chbPll) FORM_SPACER(verticalSpacer_22) \
    FORM_OBJECT(tabWidget) \
    FORM_SECTION(VOX) \
    FORM_OBJECT(tabVOX_3) FORM_OBJECT(gridLayout_31) FORM_OBJECT(sbVoxTimeouToRX) \
    FORM_OBJECT(label_314) FORM_SPACER(horizontalSpacer) FORM_OBJECT(widget_4) \
    FORM_OBJECT(horizontalLayout_47) FORM_OBJECT(groupBox_55) FORM_OBJECT(gridLayout_28) \
    FORM_OBJECT(label_315) FORM_OBJECT(sbVoxThresholdMic1) FORM_OBJECT(hsVoxThresholdMic1) \
    FORM_OBJECT(groupBox_56) FORM_OBJECT(gridLayout_29) FORM_OBJECT(label_316) \
    FORM_OBJECT(sbVoxThresholdMic2) FORM_OBJECT(hsVoxThresholdMic2) FORM_OBJECT(groupBox_57) \
    FORM_OBJECT(gridLayout_30) FORM_OBJECT(label_317) FORM_OBJECT(sbVoxThresholdMicPC) \
    FORM_OBJECT(hsVoxThresholdMicPC) FORM_SPACER(verticalSpacer) FORM_OBJECT(chbVoxEnable) \
    FORM_SPACER(horizontalSpacer_2) \
    FORM_SECTION(DSP) \
    FORM_OBJECT(tabDSP_3) FORM_OBJECT(verticalLayout_30) FORM_OBJECT(horizontalLayout_54) \
    FORM_OBJECT(label_318) FORM_OBJECT(cbDspMode) FORM_SPACER(horizontalSpacer_9) \
    FORM_OBJECT(swDsp) FORM_OBJECT(AGC_3) FORM_OBJECT(verticalLayout_31) \
    FORM_OBJECT(tabWidget_6) FORM_OBJECT(tab_19) FORM_OBJECT(gridLayout_33) \
    FORM_OBJECT(groupBox_58) FORM_OBJECT(gridLayout_3) FORM_OBJECT(label_320) \
    FORM_OBJECT(sbDspRxAgcAttackLong) FORM_OBJECT(label_322) FORM_OBJECT(label_321) \
    FORM_OBJECT(sbDspRxAgcDecayLong) FORM_OBJECT(sbDspRxAgcHangTimeLong) \
    FORM_SPACER(horizontalSpacer_3) FORM_OBJECT(pbDspRxAgcDefaultLong) \
    FORM_SPACER(verticalSpacer_2) FORM_OBJECT(tab_20) FORM_OBJECT(gridLayout_34) \
    FORM_OBJECT(groupBox_59) FORM_OBJECT(gridLayout_4) FORM_OBJECT(sbDspRxAgcAttackSlow) \
    FORM_OBJECT(label_325) FORM_OBJECT(sbDspRxAgcDecaySlow) FORM_OBJECT(label_326) \
    FORM_OBJECT(label_324) FORM_OBJECT(sbDspRxAgcHangTimeSlow) FORM_SPACER(horizontalSpacer_4) \
    FORM_OBJECT(pbDspRxAgcDefaultSlow) FORM_SPACER(verticalSpacer_3) FORM_OBJECT(tab_21) \
    FORM_OBJECT(gridLayout_35) FORM_OBJECT(groupBox_60) FORM_OBJECT(gridLayout_5) \
    FORM_OBJECT(sbDspRxAgcHangTimeMed) FORM_OBJECT(sbDspRxAgcAttackMed) FORM_OBJECT(label_330) \
    FORM_OBJECT(label_329) FORM_OBJECT(label_328) FORM_OBJECT(sbDspRxAgcDecayMed) \
    FORM_SPACER(horizontalSpacer_5) FORM_OBJECT(pbDspRxAgcDefaultMed) \
    FORM_SPACER(verticalSpacer_4) FORM_OBJECT(tab_22) FORM_OBJECT(gridLayout_36) \
    FORM_OBJECT(groupBox_61) FORM_OBJECT(gridLayout_6) FORM_OBJECT(sbDspRxAgcHangTimeFast) \
    FORM_OBJECT(sbDspRxAgcDecayFast) FORM_OBJECT(label_333) FORM_OBJECT(label_334) \
    FORM_OBJECT(label_332) FORM_OBJECT(sbDspRxAgcAttackFast) FORM_SPACER(horizontalSpacer_6) \
    FORM_OBJECT(pbDspRxAgcDefaultFast) FORM_SPACER(verticalSpacer_5) FORM_OBJECT(tab_23) \
    FORM_OBJECT(gridLayout_37) FORM_OBJECT(groupBox_62) FORM_OBJECT(gridLayout_7) \
    FORM_OBJECT(label_336) FORM_OBJECT(sbDspRxAgcAttack_User) FORM_OBJECT(label_337) \
    FORM_OBJECT(sbDspRxAgcDecay_User) FORM_OBJECT(label_338) \
    FORM_OBJECT(sbDspRxAgcHangTime_User) FORM_SPACER(horizontalSpacer_7) \
    FORM_SPACER(verticalSpacer_6) FORM_OBJECT(DSP_3) FORM_OBJECT(gridLayout_32) \
    FORM_OBJECT(groupBox_64) FORM_OBJECT(gridLayout_12) FORM_OBJECT(label_343) \
    FORM_OBJECT(sbDspRxNrTaps) FORM_OBJECT(label_344) FORM_OBJECT(sbDspRxNrDelay) \
    FORM_OBJECT(label_345) FORM_OBJECT(sbDspRxNrGain) FORM_OBJECT(label_346) \
    FORM_OBJECT(sbDspRxNrLeak) FORM_OBJECT(pbDefaultNR) FORM_OBJECT(groupBox_63) \
    FORM_OBJECT(gridLayout_14) FORM_OBJECT(label_339) FORM_OBJECT(sbDspRxAnfTaps) \
    FORM_OBJECT(label_340) FORM_OBJECT(sbDspRxAnfDelay) FORM_OBJECT(label_341) \
    FORM_OBJECT(sbDspRxAnfGain) FORM_OBJECT(label_342) FORM_OBJECT(sbDspRxAnfLeak) \
    FORM_OBJECT(pbDefaultANF) FORM_OBJECT(groupBox_67) FORM_OBJECT(gridLayout_23) \
    FORM_OBJECT(label_353) FORM_OBJECT(sbDspApfSupression) FORM_OBJECT(label_354) \
    FORM_OBJECT(sbDspApfQuality) FORM_OBJECT(pbDefaultAPF) FORM_SPACER(verticalSpacer_7) \
    FORM_OBJECT(groupBox_69) FORM_OBJECT(gridLayout_26) FORM_OBJECT(label_355) \
    FORM_OBJECT(sbDspSsbApfSupression) FORM_OBJECT(label_357) FORM_OBJECT(pbDefaultAPF_2) \
    FORM_SPACER(verticalSpacer_8) FORM_OBJECT(label_358) FORM_OBJECT(sbDspSsbApfFreq) \
    FORM_OBJECT(sbDspSsbApfQuality) FORM_OBJECT(groupBox_66) FORM_OBJECT(gridLayout_11) \
    FORM_OBJECT(label_349) FORM_OBJECT(sbDsp39kHzFilterTapsSSB) FORM_OBJECT(label_350) \
    FORM_OBJECT(sbDsp39kHzFilterTapsAM) FORM_OBJECT(label_351) \
    FORM_OBJECT(sbDsp39kHzFilterTapsDIG) FORM_OBJECT(label_352) \
    FORM_OBJECT(sbDsp39kHzFilterTapsCW) FORM_OBJECT(pbDspRxFilterTaps39khz) \
    FORM_OBJECT(groupBox_65) FORM_OBJECT(gridLayout_8) FORM_OBJECT(sbDspRxNb2Threshold) \
    FORM_OBJECT(label_348) FORM_OBJECT(sbDspRxNb1Threshold) FORM_OBJECT(label_347) \
    FORM_OBJECT(pbDefaultNB1) FORM_OBJECT(pbDefaultNB2) FORM_SPACER(verticalSpacer_9) \
    FORM_OBJECT(groupBox_68) FORM_OBJECT(gridLayout_24) FORM_OBJECT(label_356) \
    FORM_OBJECT(sbDspDseQuality) FORM_OBJECT(pbDefaultDSE) FORM_SPACER(verticalSpacer_10) \
    FORM_OBJECT(chbDspDseSwap) FORM_OBJECT(groupBox_80) FORM_OBJECT(gridLayout_25) \
    FORM_SPACER(verticalSpacer_11) FORM_OBJECT(chbDspWfmUsa) FORM_SPACER(verticalSpacer_12) \
    FORM_SPACER(horizontalSpacer_8) \
    FORM_SECTION(TX) \
    FORM_OBJECT(tabRxTx_3) FORM_OBJECT(gridLayout_38) FORM_OBJECT(gbTone_3) \
    FORM_OBJECT(formLayout_64) FORM_OBJECT(label_375) FORM_OBJECT(sbTone1Freq_5) \
    FORM_OBJECT(label_376) FORM_OBJECT(chb2ToneEnable_3) FORM_OBJECT(sbTone1Freq_6) \
    FORM_SPACER(horizontalSpacer_11) FORM_SPACER(verticalSpacer_14) FORM_OBJECT(groupBox_76) \
    FORM_OBJECT(horizontalLayout_5) FORM_OBJECT(label_94) FORM_OBJECT(sbVoiceVolumeInTx) \
    FORM_OBJECT(groupBox_77) FORM_OBJECT(horizontalLayout_6) FORM_OBJECT(chbEnablePaInTone) \
    FORM_OBJECT(groupBox_71) FORM_OBJECT(gridLayout_15) FORM_OBJECT(sbDspTxNfmFreqDiviation) \
    FORM_OBJECT(label_366) FORM_OBJECT(label_469) FORM_OBJECT(sbDspTxNfmFreqBand) \
    FORM_SPACER(verticalSpacer_13) FORM_OBJECT(gbTone_4) FORM_OBJECT(formLayout_70) \
    FORM_OBJECT(label_470) FORM_OBJECT(sbTone1Freq) FORM_OBJECT(label_471) \
    FORM_OBJECT(sbTone2Freq) FORM_OBJECT(chbTone2Enable) FORM_OBJECT(chbToneEnable) \
    FORM_OBJECT(groupBox_74) FORM_OBJECT(gridLayout_21) FORM_OBJECT(label_371) \
    FORM_OBJECT(sbDspTxDiguFreqLow) FORM_OBJECT(label_372) FORM_OBJECT(sbDspTxDiguFreqHigh) \
    FORM_OBJECT(label_465) FORM_OBJECT(sbDspDiguOffset) FORM_OBJECT(chbSynchDigu) \
    FORM_OBJECT(groupBox_75) FORM_OBJECT(formLayout_63) FORM_OBJECT(label_373) \
    FORM_OBJECT(sbTxTimeDelayRxToTx) FORM_OBJECT(label_374) FORM_OBJECT(sbTxTimeDelayTxToRx) \
    FORM_OBJECT(groupBox_70) FORM_OBJECT(formLayout_58) FORM_OBJECT(label_365) \
    FORM_OBJECT(sbDspTxAmDsbFreqBand) FORM_OBJECT(groupBox_73) FORM_OBJECT(gridLayout_20) \
    FORM_OBJECT(label_369) FORM_OBJECT(sbDspTxDiglFreqLow) FORM_OBJECT(label_370) \
    FORM_OBJECT(sbDspTxDiglFreqHigh) FORM_OBJECT(label_464) FORM_OBJECT(sbDspDiglOffset) \
    FORM_OBJECT(chbSynchDigl) FORM_OBJECT(groupBox_72) FORM_OBJECT(gridLayout_22) \
    FORM_OBJECT(label_367) FORM_OBJECT(sbDspTxSsbFreqLow) FORM_OBJECT(label_368) \
    FORM_OBJECT(sbDspTxSsbFreqHigh) FORM_OBJECT(groupBox_78) FORM_OBJECT(gridLayout_39) \
    FORM_OBJECT(sbDspTxFilterTapsSSB) FORM_OBJECT(label_468) FORM_OBJECT(sbDspTxFilterTapsAM) \
    FORM_OBJECT(label_467) FORM_OBJECT(sbDspTxFilterTapsDIG) FORM_OBJECT(label_466) \
    FORM_OBJECT(label_4) FORM_OBJECT(groupBox_79) FORM_OBJECT(formLayout_65) \
    FORM_OBJECT(chbLowLatencyMon) FORM_OBJECT(groupBox_4) FORM_OBJECT(gridLayout) \
    FORM_OBJECT(label_5) FORM_OBJECT(sbSwrThreshold) FORM_SPACER(horizontalSpacer_10) \
    FORM_SECTION(CW) \
    FORM_OBJECT(tabCW_3) FORM_OBJECT(horizontalLayout_56) FORM_OBJECT(groupBox) \
    FORM_OBJECT(gridLayout_40) FORM_OBJECT(chbEnableSecondKey) FORM_OBJECT(chbEnableAddKey) \
    FORM_OBJECT(cbDashDotMode) FORM_OBJECT(cbPortNameAdd) FORM_OBJECT(lbPortNamePtt_3) \
    FORM_OBJECT(cbKeyLine) FORM_OBJECT(cbPortNameSecond) FORM_OBJECT(lbKeyLine_3) \
    FORM_OBJECT(lbPttLine_3) FORM_SPACER(verticalSpacer_15) FORM_OBJECT(cbPttLine) \
    FORM_OBJECT(lbPortName_3) FORM_OBJECT(widget_7) FORM_OBJECT(groupBox_2) \
    FORM_OBJECT(gridLayout_41) FORM_OBJECT(lbPortName_4) FORM_OBJECT(lbPttLine_4) \
    FORM_OBJECT(cbDashDotMode_2) FORM_OBJECT(lbPortNamePtt_4) FORM_OBJECT(chbEnableAddKey_2) \
    FORM_SPACER(verticalSpacer_16) FORM_OBJECT(lbKeyLine_4) FORM_OBJECT(chbEnableSecondKey_2) \
    FORM_OBJECT(widget_8) FORM_OBJECT(cbPortNameAdd_2) FORM_OBJECT(cbPortNameSecond_2) \
    FORM_OBJECT(cbPttLine_2) FORM_OBJECT(cbKeyLine_2) FORM_SPACER(horizontalSpacer_12) \
    FORM_SECTION(ExtCtrl) \
    FORM_OBJECT(tabExtCtrl_3) FORM_OBJECT(gridLayout_9) FORM_OBJECT(gbExtCtrlRx) \
    FORM_OBJECT(gridLayout_16) FORM_OBJECT(label_377) FORM_OBJECT(chbExtCtrlTx17_1) \
    FORM_OBJECT(chbExtCtrlTx60_6) FORM_OBJECT(label_378) FORM_OBJECT(chbExtCtrlTx40_2) \
    FORM_OBJECT(chbExtCtrlTx60_7) FORM_OBJECT(label_379) FORM_OBJECT(chbExtCtrlTx12_6) \
    FORM_OBJECT(chbExtCtrlTx15_6) FORM_OBJECT(chbExtCtrlTx20_5) FORM_OBJECT(chbExtCtrlTx40_5) \
    FORM_OBJECT(chbExtCtrlTx30_2) FORM_OBJECT(label_380) FORM_OBJECT(label_381) \
    FORM_OBJECT(chbExtCtrlTx20_1) FORM_OBJECT(chbExtCtrlTx60_2) FORM_OBJECT(chbExtCtrlTx80_7) \
    FORM_OBJECT(chbExtCtrlTx80_6) FORM_OBJECT(chbExtCtrlTx40_7) FORM_OBJECT(chbExtCtrlTx20_4) \
    FORM_OBJECT(label_382) FORM_OBJECT(chbExtCtrlTx40_1) FORM_OBJECT(label_383) \
    FORM_OBJECT(chbExtCtrlTx20_3) FORM_OBJECT(chbExtCtrlTx30_1) FORM_OBJECT(chbExtCtrlTx6_1) \
    FORM_OBJECT(chbExtCtrlTx30_3) FORM_OBJECT(chbExtCtrlTx12_1) FORM_OBJECT(chbExtCtrlTx40_4) \
    FORM_OBJECT(chbExtCtrlTx40_3) FORM_OBJECT(chbExtCtrlTx60_3) FORM_OBJECT(chbExtCtrlTx60_5) \
    FORM_OBJECT(chbExtCtrlTx60_4) FORM_OBJECT(label_384) FORM_OBJECT(chbExtCtrlTx15_1) \
    FORM_SPACER(verticalSpacer_17) FORM_OBJECT(label_385) FORM_OBJECT(chbExtCtrlTx160_1) \
    FORM_OBJECT(chbExtCtrlTx30_6) FORM_OBJECT(chbExtCtrlTx20_2) FORM_OBJECT(chbExtCtrlTx10_1) \
    FORM_OBJECT(chbExtCtrlTx30_4) FORM_OBJECT(label_386) FORM_OBJECT(chbExtCtrlTx80_1) \
    FORM_OBJECT(chbExtCtrlTx17_2) FORM_OBJECT(chbExtCtrlTx20_6) FORM_OBJECT(chbExtCtrlTx20_7) \
    FORM_OBJECT(chbExtCtrlTx60_1) FORM_OBJECT(chbExtCtrlTx12_4) FORM_OBJECT(chbExtCtrlTx17_4) \
    FORM_OBJECT(label_387) FORM_OBJECT(chbExtCtrlTx12_2) FORM_OBJECT(chbExtCtrlTx40_6) \
    FORM_OBJECT(chbExtCtrlTx12_3) FORM_OBJECT(chbExtCtrlTx17_3) FORM_OBJECT(label_388) \
    FORM_OBJECT(chbExtCtrlTx15_4) FORM_OBJECT(chbExtCtrlTx15_2) FORM_OBJECT(chbExtCtrlTx6_4) \
    FORM_OBJECT(chbExtCtrlTx6_6) FORM_OBJECT(chbExtCtrlTx6_7) FORM_OBJECT(chbExtCtrlTx6_5) \
    FORM_OBJECT(chbExtCtrlTx30_5) FORM_OBJECT(chbExtCtrlTx17_7) FORM_OBJECT(chbExtCtrlTx15_5) \
    FORM_OBJECT(chbExtCtrlTx80_5) FORM_OBJECT(chbExtCtrlTx80_4) FORM_OBJECT(chbExtCtrlTx80_3) \
    FORM_OBJECT(label_389) FORM_OBJECT(label_390) FORM_OBJECT(chbExtCtrlTx15_3) \
    FORM_OBJECT(chbExtCtrlTx160_3) FORM_OBJECT(chbExtCtrlTx12_5) FORM_OBJECT(label_391) \
    FORM_OBJECT(chbExtCtrlTx160_2) FORM_OBJECT(chbExtCtrlTx30_7) FORM_OBJECT(chbExtCtrlTx160_4) \
    FORM_OBJECT(chbExtCtrlTx160_5) FORM_OBJECT(chbExtCtrlTx160_6) FORM_OBJECT(chbExtCtrlTx160_7) \
    FORM_OBJECT(chbExtCtrlTx10_2) FORM_OBJECT(chbExtCtrlTx12_7) FORM_OBJECT(chbExtCtrlTx17_6) \
    FORM_OBJECT(chbExtCtrlTx80_2) FORM_OBJECT(chbExtCtrlTx15_7) FORM_OBJECT(chbExtCtrlTx17_5) \
    FORM_OBJECT(label_392) FORM_OBJECT(chbExtCtrlTx6_3) FORM_OBJECT(label_393) \
    FORM_OBJECT(chbExtCtrlTx6_2) FORM_OBJECT(label_394) FORM_OBJECT(chbExtCtrlTx10_4) \
    FORM_OBJECT(chbExtCtrlTx10_5) FORM_OBJECT(chbExtCtrlTx10_7) FORM_OBJECT(chbExtCtrlTx10_6) \
    FORM_OBJECT(chbExtCtrlTx10_3) FORM_OBJECT(chbExtCtrlTx2_3) FORM_OBJECT(chbExtCtrlTx2_2) \
    FORM_OBJECT(chbExtCtrlTx2_1) FORM_OBJECT(label_395) FORM_OBJECT(chbExtCtrlTx2_4) \
    FORM_OBJECT(chbExtCtrlTx2_5) FORM_OBJECT(chbExtCtrlTx2_6) FORM_OBJECT(chbExtCtrlTx2_7) \
    FORM_OBJECT(chbExtCtrlTxGen_3) FORM_OBJECT(chbExtCtrlTxGen_2) FORM_OBJECT(chbExtCtrlTxGen_1) \
    FORM_OBJECT(label_463) FORM_OBJECT(chbExtCtrlTxGen_4) FORM_OBJECT(chbExtCtrlTxGen_5) \
    FORM_OBJECT(chbExtCtrlTxGen_6) FORM_OBJECT(chbExtCtrlTxGen_7) FORM_OBJECT(gbExtCtrlTx) \
    FORM_OBJECT(gridLayout_17) FORM_OBJECT(label_396) FORM_OBJECT(chbExtCtrlRx17_1) \
    FORM_OBJECT(chbExtCtrlRx20_1) FORM_OBJECT(label_397) FORM_OBJECT(chbExtCtrlRx30_7) \
    FORM_OBJECT(label_398) FORM_OBJECT(chbExtCtrlRx80_1) FORM_OBJECT(label_399) \
    FORM_OBJECT(chbExtCtrlRx60_1) FORM_OBJECT(label_400) FORM_OBJECT(chbExtCtrlRx10_1) \
    FORM_OBJECT(chbExtCtrlRx160_1) FORM_OBJECT(chbExtCtrlRx40_1) FORM_OBJECT(label_401) \
    FORM_OBJECT(chbExtCtrlRx30_1) FORM_OBJECT(label_402) FORM_OBJECT(chbExtCtrlRx6_1) \
    FORM_OBJECT(label_403) FORM_OBJECT(label_404) FORM_OBJECT(label_405) FORM_OBJECT(label_406) \
    FORM_OBJECT(label_407) FORM_OBJECT(label_408) FORM_OBJECT(chbExtCtrlRx40_5) \
    FORM_OBJECT(chbExtCtrlRx40_2) FORM_OBJECT(chbExtCtrlRx40_3) FORM_OBJECT(chbExtCtrlRx40_4) \
    FORM_OBJECT(chbExtCtrlRx17_3) FORM_OBJECT(chbExtCtrlRx40_6) FORM_OBJECT(chbExtCtrlRx60_2) \
    FORM_OBJECT(chbExtCtrlRx80_4) FORM_OBJECT(chbExtCtrlRx160_2) FORM_OBJECT(chbExtCtrlRx160_3) \
    FORM_OBJECT(chbExtCtrlRx160_4) FORM_OBJECT(chbExtCtrlRx60_7) FORM_OBJECT(chbExtCtrlRx80_2) \
    FORM_OBJECT(chbExtCtrlRx80_3) FORM_OBJECT(chbExtCtrlRx160_5) FORM_OBJECT(chbExtCtrlRx160_6) \
    FORM_OBJECT(chbExtCtrlRx160_7) FORM_OBJECT(chbExtCtrlRx80_5) FORM_OBJECT(chbExtCtrlRx80_6) \
    FORM_OBJECT(chbExtCtrlRx80_7) FORM_OBJECT(chbExtCtrlRx60_3) FORM_OBJECT(chbExtCtrlRx60_4) \
    FORM_OBJECT(chbExtCtrlRx60_5) FORM_OBJECT(chbExtCtrlRx60_6) FORM_OBJECT(chbExtCtrlRx40_7) \
    FORM_OBJECT(chbExtCtrlRx30_2) FORM_OBJECT(chbExtCtrlRx30_3) FORM_OBJECT(chbExtCtrlRx30_4) \
    FORM_OBJECT(chbExtCtrlRx20_4) FORM_OBJECT(label_409) FORM_OBJECT(chbExtCtrlRx30_5) \
    FORM_OBJECT(chbExtCtrlRx30_6) FORM_OBJECT(chbExtCtrlRx20_2) FORM_OBJECT(chbExtCtrlRx20_3) \
    FORM_OBJECT(chbExtCtrlRx20_5) FORM_OBJECT(chbExtCtrlRx20_6) FORM_OBJECT(chbExtCtrlRx20_7) \
    FORM_OBJECT(chbExtCtrlRx17_2) FORM_OBJECT(chbExtCtrlRx15_5) FORM_OBJECT(chbExtCtrlRx17_4) \
    FORM_OBJECT(chbExtCtrlRx17_5) FORM_OBJECT(chbExtCtrlRx17_6) FORM_OBJECT(chbExtCtrlRx17_7) \
    FORM_OBJECT(chbExtCtrlRx15_2) FORM_OBJECT(chbExtCtrlRx15_3) FORM_OBJECT(chbExtCtrlRx15_4) \
    FORM_OBJECT(chbExtCtrlRx15_6) FORM_OBJECT(chbExtCtrlRx15_7) FORM_OBJECT(chbExtCtrlRx12_2) \
    FORM_OBJECT(chbExtCtrlRx12_3) FORM_OBJECT(chbExtCtrlRx12_4) FORM_OBJECT(chbExtCtrlRx12_5) \
    FORM_OBJECT(chbExtCtrlRx12_6) FORM_OBJECT(chbExtCtrlRx12_7) FORM_OBJECT(chbExtCtrlRx10_2) \
    FORM_OBJECT(chbExtCtrlRx10_3) FORM_OBJECT(chbExtCtrlRx10_4) FORM_OBJECT(chbExtCtrlRx10_5) \
    FORM_OBJECT(chbExtCtrlRx10_6) FORM_OBJECT(chbExtCtrlRx10_7) FORM_OBJECT(chbExtCtrlRx6_2) \
    FORM_OBJECT(chbExtCtrlRx6_3) FORM_OBJECT(chbExtCtrlRx6_4) FORM_OBJECT(chbExtCtrlRx6_5) \
    FORM_OBJECT(chbExtCtrlRx6_6) FORM_OBJECT(chbExtCtrlRx6_7) FORM_OBJECT(label_410) \
    FORM_OBJECT(chbExtCtrlRx12_1) FORM_OBJECT(chbExtCtrlRx15_1) FORM_OBJECT(label_411) \
    FORM_OBJECT(label_412) FORM_OBJECT(label_413) FORM_OBJECT(chbExtCtrlRx2_1) \
    FORM_OBJECT(label_414) FORM_OBJECT(chbExtCtrlRx2_2) FORM_OBJECT(chbExtCtrlRx2_3) \
    FORM_OBJECT(chbExtCtrlRx2_4) FORM_OBJECT(chbExtCtrlRx2_5) FORM_OBJECT(chbExtCtrlRx2_6) \
    FORM_OBJECT(chbExtCtrlRx2_7) FORM_OBJECT(label_462) FORM_OBJECT(chbExtCtrlRxGen_1) \
    FORM_OBJECT(chbExtCtrlRxGen_2) FORM_OBJECT(chbExtCtrlRxGen_3) FORM_OBJECT(chbExtCtrlRxGen_4) \
    FORM_OBJECT(chbExtCtrlRxGen_5) FORM_OBJECT(chbExtCtrlRxGen_6) FORM_OBJECT(chbExtCtrlRxGen_7) \
    FORM_OBJECT(widget_2) FORM_OBJECT(horizontalLayout_3) FORM_OBJECT(chbExtCtrlEnable) \
    FORM_SPACER(horizontalSpacer_13) FORM_OBJECT(widget_3) FORM_OBJECT(widget_5) \
    FORM_SPACER(verticalSpacer_18) FORM_SPACER(horizontalSpacer_14) \
    FORM_SECTION(Expert) \
    FORM_OBJECT(tabCalibration_3) FORM_OBJECT(horizontalLayout_57) FORM_OBJECT(gbExpert_3) \
    FORM_OBJECT(verticalLayout_39) FORM_OBJECT(horizontalLayout_58) FORM_OBJECT(label_415) \
    FORM_OBJECT(leSdrWrAddr) FORM_OBJECT(label_416) FORM_OBJECT(sbWrPort) \
    FORM_OBJECT(pbWrIpAddr) FORM_SPACER(horizontalSpacer_17) FORM_OBJECT(label_417) \
    FORM_OBJECT(gridLayout_10) FORM_OBJECT(dsb160) FORM_OBJECT(dsb80) FORM_OBJECT(dsb60) \
    FORM_OBJECT(dsb40) FORM_OBJECT(label_418) FORM_OBJECT(label_419) FORM_OBJECT(label_420) \
    FORM_OBJECT(label_421) FORM_OBJECT(dsb2) FORM_OBJECT(label_422) FORM_OBJECT(dsb6) \
    FORM_OBJECT(label_423) FORM_OBJECT(dsb10) FORM_OBJECT(label_424) FORM_OBJECT(dsb12) \
    FORM_OBJECT(label_425) FORM_OBJECT(dsb15) FORM_OBJECT(dsb17) FORM_OBJECT(label_426) \
    FORM_OBJECT(label_427) FORM_OBJECT(dsb20) FORM_OBJECT(label_428) FORM_OBJECT(dsb30) \
    FORM_OBJECT(label_429) FORM_SPACER(horizontalSpacer_15) FORM_OBJECT(chbDITH) \
    FORM_OBJECT(chbRand) FORM_OBJECT(chbPga) FORM_OBJECT(chbBps) \
    FORM_OBJECT(horizontalLayout_59) FORM_OBJECT(label_430) FORM_OBJECT(dsbFreqCoeffUser) \
    FORM_SPACER(horizontalSpacer_18) FORM_OBJECT(horizontalLayout_60) \
    FORM_SPACER(horizontalSpacer_19) FORM_OBJECT(chbPredistorter) \
    FORM_OBJECT(lbPredistorterAlpha) FORM_OBJECT(hsPredistorterAlpha) FORM_OBJECT(label_3) \
    FORM_OBJECT(sbPredistorterPow) FORM_SPACER(horizontalSpacer_20) FORM_OBJECT(gridLayout_2) \
    FORM_OBJECT(pbAmpFirmware) FORM_OBJECT(pbAtuInfo) FORM_OBJECT(pbPaInfo) \
    FORM_OBJECT(pbUpdate) FORM_OBJECT(pbAtuUpdate) FORM_SPACER(horizontalSpacer_16) \
    FORM_OBJECT(widget_9) FORM_OBJECT(pbButtons) FORM_SPACER(verticalSpacer_19) \
    FORM_OBJECT(pLabelExpertMessage) FORM_OBJECT(horizontalLayout_61) FORM_OBJECT(pbDefault) \
    FORM_OBJECT(pbCoeRead) FORM_OBJECT(pbCoeWrite) \
    FORM_SECTION(Admin) \
    FORM_OBJECT(tabExpert_3) FORM_OBJECT(verticalLayout_9) FORM_OBJECT(label_431) \
    FORM_OBJECT(gridLayout_18) FORM_OBJECT(label_440) FORM_OBJECT(dsbManuf80) \
    FORM_OBJECT(label_441) FORM_OBJECT(label_432) FORM_OBJECT(dsbOF2) FORM_OBJECT(label_434) \
    FORM_OBJECT(dsbManuf40) FORM_OBJECT(dsbManuf60) FORM_OBJECT(label_437) \
    FORM_OBJECT(dsbManuf10) FORM_OBJECT(dsbManuf20) FORM_OBJECT(dsbOF3) FORM_OBJECT(label_447) \
    FORM_OBJECT(dsbManuf160) FORM_OBJECT(label_446) FORM_OBJECT(label_445) \
    FORM_OBJECT(label_433) FORM_OBJECT(dsbManuf15) FORM_OBJECT(dsbManuf17) \
    FORM_OBJECT(dsbManuf6) FORM_OBJECT(label_443) FORM_OBJECT(label_438) FORM_OBJECT(label_439) \
    FORM_OBJECT(dsbManuf2) FORM_OBJECT(dsbOF0) FORM_OBJECT(dsbOF1) FORM_OBJECT(dsbManuf12) \
    FORM_OBJECT(label_436) FORM_OBJECT(label_444) FORM_OBJECT(label_435) FORM_OBJECT(dsbManuf30) \
    FORM_SPACER(horizontalSpacer_21) FORM_OBJECT(label_442) FORM_OBJECT(line_5) \
    FORM_OBJECT(gridLayout_27) FORM_OBJECT(dsbSwrMeter20M) FORM_OBJECT(label_473) \
    FORM_OBJECT(dsbPowerMeter60) FORM_OBJECT(dsbPowerMeter2) FORM_OBJECT(label_482) \
    FORM_OBJECT(label_484) FORM_OBJECT(dsbPowerMeter15) FORM_OBJECT(label_485) \
    FORM_OBJECT(label_481) FORM_OBJECT(dsbPowerMeter30) FORM_OBJECT(label_477) \
    FORM_OBJECT(dsbPowerMeter160) FORM_OBJECT(label_489) FORM_OBJECT(label_486) \
    FORM_OBJECT(label_483) FORM_OBJECT(dsbPowerMeter20) FORM_SPACER(horizontalSpacer_22) \
    FORM_OBJECT(label_474) FORM_OBJECT(dsbPowerMeter40) FORM_OBJECT(label_476) \
    FORM_OBJECT(label_491) FORM_OBJECT(label_478) FORM_OBJECT(dsbPowerMeter17) \
    FORM_OBJECT(dsbPowerMeter10) FORM_OBJECT(label_475) FORM_OBJECT(label_487) \
    FORM_OBJECT(dsbPowerMeter6) FORM_OBJECT(dsbSwrMeter160M) FORM_OBJECT(label_480) \
    FORM_OBJECT(dsbSwrMeter40M) FORM_OBJECT(label_490) FORM_OBJECT(dsbSwrMeter17M) \
    FORM_OBJECT(dsbPowerMeter80) FORM_OBJECT(dsbPowerMeter12) FORM_OBJECT(label_472) \
    FORM_OBJECT(label_479) FORM_OBJECT(label_488) FORM_OBJECT(dsbSwrMeter12M) \
    FORM_OBJECT(label_492) FORM_OBJECT(dsbSwrMeter6M) FORM_OBJECT(label_493) \
    FORM_OBJECT(dsbSwrMeter2M) FORM_OBJECT(line_6) FORM_OBJECT(horizontalLayout_62) \
    FORM_OBJECT(label_448) FORM_OBJECT(dsbAdminFreqCorrect) FORM_SPACER(horizontalSpacer_24) \
    FORM_OBJECT(line_7) FORM_OBJECT(label_449) FORM_OBJECT(gridLayout_19) FORM_OBJECT(label_450) \
    FORM_OBJECT(dsbVhfPreampP10) FORM_OBJECT(label_455) FORM_OBJECT(dsbVhfPreampLNAM0) \
    FORM_OBJECT(label_458) FORM_OBJECT(dsbHfPreampP10) FORM_OBJECT(dsbVhfPreampM10) \
    FORM_OBJECT(dsbHfPreampM20) FORM_OBJECT(label_459) FORM_OBJECT(label_454) \
    FORM_OBJECT(label_457) FORM_OBJECT(label_451) FORM_OBJECT(dsbVhfPreampM0) \
    FORM_OBJECT(dsbVhfPreampLNAM20) FORM_OBJECT(dsbVhfPreampLNAM10) FORM_OBJECT(label_453) \
    FORM_OBJECT(dsbHfPreampM10) FORM_SPACER(horizontalSpacer_23) FORM_OBJECT(label_461) \
    FORM_OBJECT(dsbHfPreampM0) FORM_OBJECT(label_452) FORM_OBJECT(dsbVhfPreampLNAP10) \
    FORM_OBJECT(label_460) FORM_OBJECT(label_456) FORM_OBJECT(dsbVhfPreampM20) \
    FORM_SPACER(verticalSpacer_20) FORM_OBJECT(groupBox_3) FORM_OBJECT(gridLayout_42) \
    FORM_OBJECT(pbAtuRead) FORM_OBJECT(dsbAtuSwr) FORM_OBJECT(sbAtuL) FORM_OBJECT(label) \
    FORM_OBJECT(label_6) FORM_OBJECT(chbAtuDirection) FORM_OBJECT(label_2) FORM_OBJECT(label_7) \
    FORM_OBJECT(dsbAtuPower) FORM_OBJECT(sbAtuC) FORM_OBJECT(label_8) \
    FORM_OBJECT(chbAtuIndicator) FORM_OBJECT(pbAtuWrite) FORM_OBJECT(pbAtuReadSensors) \
    FORM_OBJECT(horizontalLayout_8) FORM_OBJECT(pbAmpFirmwareFromFile) \
    FORM_SPACER(horizontalSpacer_25) FORM_SPACER(verticalSpacer_21) \
    FORM_OBJECT(horizontalLayout_63) FORM_OBJECT(pbSaveAdmin) FORM_OBJECT(pbLoadAdmin) \
    FORM_SPACER(horizontalSpacer_26) FORM_OBJECT(pbCoeDefaultMan) FORM_OBJECT(widget_6) \
    FORM_OBJECT(pbCoeReadMan) FORM_OBJECT(pbCoeWriteMan)
// clang-format on
