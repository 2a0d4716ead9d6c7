#!/usr/bin/env python3
"""Writes source/Options/Options.ui, the Designer file of the options panel.

One-off authoring aid: the .ui is the committed source and may be edited in Designer from
then on. The tree below is written in creation order, because uic creates the objects and
declares the members of Ui_Options in the order of the XML.

    tools/options_form/gen_options_ui.py > source/Options/Options.ui
"""
import sys
from xml.sax.saxutils import escape

DEFAULT_ADDRESS = "192.168.10.210"  # zavrin2::kDefaultAddress
QWIDGETSIZE_MAX = 16777215
RIGHT = "Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter"


# ---- property values -------------------------------------------------------------------
def s(text, tr=True):
    if text == "":
        return "<string/>" if tr else '<string notr="true"/>'
    return ("<string>%s</string>" if tr else '<string notr="true">%s</string>') % escape(text, {'"': "&quot;"})


def num(n):
    return "<number>%d</number>" % n


def dbl(d):
    return "<double>%.15f</double>" % d


def boolean(b):
    return "<bool>%s</bool>" % ("true" if b else "false")


def size(w, h):
    return "<size><width>%d</width><height>%d</height></size>" % (w, h)


def font(pt):
    return "<font><pointsize>%d</pointsize></font>" % pt


def policy(h, v):
    return ('<sizepolicy hsizetype="%s" vsizetype="%s"><horstretch>0</horstretch>'
            "<verstretch>0</verstretch></sizepolicy>" % (h, v))


# ---- tree nodes ------------------------------------------------------------------------
class W:
    def __init__(self, cls, name, props=(), layout=None, pages=(), attr=None):
        self.cls, self.name, self.props = cls, name, list(props)
        self.layout, self.pages, self.attr = layout, list(pages), attr


class L:
    def __init__(self, cls, name, items, props=(), stretch=None):
        self.cls, self.name, self.items, self.props, self.stretch = cls, name, items, list(props), stretch


class S:
    counter = {"h": 0, "v": 0}

    def __init__(self, orient, w, h):
        self.orient, self.w, self.h = orient, w, h
        S.counter[orient] += 1
        n = S.counter[orient]
        base = "horizontalSpacer" if orient == "h" else "verticalSpacer"
        self.name = base if n == 1 else "%s_%d" % (base, n)


def H(w=40, h=20):
    return S("h", w, h)


def V(w=20, h=40):
    return S("v", w, h)


# ---- layouts ---------------------------------------------------------------------------
def margins(l, t, r, b):
    out = []
    for key, v in (("leftMargin", l), ("topMargin", t), ("rightMargin", r), ("bottomMargin", b)):
        if v is not None:
            out.append((key, num(v)))
    return out


def box(cls, name, items, spacing=None, m=None, stretch=None):
    props = []
    if spacing is not None:
        props.append(("spacing", num(spacing)))
    if m is not None:
        props += margins(*m)
    return L(cls, name, [(None, i) for i in items], props, stretch)


def hbox(name, items, spacing=None, m=None, stretch=None):
    return box("QHBoxLayout", name, items, spacing, m, stretch)


def vbox(name, items, spacing=None, m=None, stretch=None):
    return box("QVBoxLayout", name, items, spacing, m, stretch)


def grid(name, items, spacing=None, hs=None, vs=None, m=None):
    """items: (row, col[, rowspan, colspan], node)"""
    props = []
    if spacing is not None:
        props += [("horizontalSpacing", num(spacing)), ("verticalSpacing", num(spacing))]
    if hs is not None:
        props.append(("horizontalSpacing", num(hs)))
    if vs is not None:
        props.append(("verticalSpacing", num(vs)))
    if m is not None:
        props += margins(*m)
    out = []
    for it in items:
        if len(it) == 3:
            r, c, node = it
            out.append(((r, c, 1, 1), node))
        else:
            r, c, rs, cs, node = it
            out.append(((r, c, rs, cs), node))
    return L("QGridLayout", name, out, props)


def form(name, items, spacing=None, m=None):
    """items: (row, role, node) with role 'L', 'F' or 'S' (spanning)"""
    props = []
    if spacing is not None:
        props += [("horizontalSpacing", num(spacing)), ("verticalSpacing", num(spacing))]
    if m is not None:
        props += margins(*m)
    out = []
    for r, role, node in items:
        out.append((("form", r, role), node))
    return L("QFormLayout", name, out, props)


# ---- widgets ---------------------------------------------------------------------------
def lab(name, text, tr=True, align=True, extra=()):
    props = list(extra) + [("text", s(text, tr))]
    if align:
        props.append(("alignment", "<set>%s</set>" % RIGHT))
    return W("QLabel", name, props)


def chb(name, text, tr=True, checked=False, extra=()):
    props = list(extra) + [("text", s(text, tr))]
    if checked:
        props.append(("checked", boolean(True)))
    return W("QCheckBox", name, props)


def pb(name, text, tr=True, minsize=None, extra=()):
    props = list(extra)
    if minsize:
        props.append(("minimumSize", size(*minsize)))
    props.append(("text", s(text, tr)))
    return W("QPushButton", name, props)


def sb(name, lo, hi, val, step=None, suffix=None, tr=True, extra=(), align=False):
    props = list(extra)
    if align:
        props.append(("alignment", "<set>%s</set>" % RIGHT))
    if suffix is not None:
        props.append(("suffix", s(suffix, tr)))
    if lo != 0:
        props.append(("minimum", num(lo)))
    if hi != 99:
        props.append(("maximum", num(hi)))
    if step is not None:
        props.append(("singleStep", num(step)))
    if val != 0:
        props.append(("value", num(val)))
    return W("QSpinBox", name, props)


def dsb(name, dec, lo, hi, step, val, suffix=None, tr=True, extra=(), align=False):
    props = list(extra)
    if align:
        props.append(("alignment", "<set>%s</set>" % RIGHT))
    if suffix is not None:
        props.append(("suffix", s(suffix, tr)))
    props.append(("decimals", num(dec)))
    props.append(("minimum", dbl(lo)))
    props.append(("maximum", dbl(hi)))
    props.append(("singleStep", dbl(step)))
    props.append(("value", dbl(val)))
    return W("QDoubleSpinBox", name, props)


def cb(name, items, tr=False, index=False, extra=()):
    props = list(extra)
    if index:
        props.append(("currentIndex", num(0)))
    w = W("QComboBox", name, props)
    w.items = [s(t, tr) for t in items]
    return w


def slider(name, lo, hi, val, extra=(), steps=None):
    props = list(extra) + [("minimum", num(lo)), ("maximum", num(hi))]
    if steps:
        props += [("singleStep", num(steps[0])), ("pageStep", num(steps[1]))]
    props += [("value", num(val)), ("orientation", "<enum>Qt::Horizontal</enum>")]
    return W("QSlider", name, props)


def plain(name, extra=(), layout=None):
    return W("QWidget", name, extra, layout)


def group(name, title, layout, tr=True, extra=()):
    return W("QGroupBox", name, list(extra) + [("title", s(title, tr))], layout)


def line(name):
    return W("Line", name, [("orientation", "<enum>Qt::Horizontal</enum>")])


def page(name, title, layout, tr=True):
    w = W("QWidget", name, (), layout)
    w.attr = ("title", s(title, tr))
    return w


def minw(w, h=0):
    return ("minimumSize", size(w, h))


def maxh(h):
    return ("maximumSize", size(QWIDGETSIZE_MAX, h))


# ---- the strip -------------------------------------------------------------------------
def ant_combo(name, items):
    return cb(name, items, index=True,
              extra=[("enabled", boolean(False)), minw(61), ("font", font(8))])


def strip():
    cap = lambda n, t: lab(n, t, tr=False, extra=[("sizePolicy", policy("Minimum", "Preferred"))])
    grid13 = grid("gridLayout_13", [
        (2, 1, cb("cbSampleRate", ["39062.5", "78125", "156250", "312500"], extra=[
            ("sizePolicy", policy("Minimum", "Fixed")), ("toolTip", s("")), ("styleSheet", s("", False))])),
        (2, 0, cap("label_91", "Sample Rate:")),
        (0, 0, cap("label_84", "SDR Address:")),
        (1, 1, sb("sbPort", 0, 65535, 50001)),
        (0, 1, W("QLineEdit", "leSdrAddr", [
            ("sizePolicy", policy("Minimum", "Fixed")), ("styleSheet", s("", False)),
            ("inputMask", s("000.000.000.000", False)), ("text", s(DEFAULT_ADDRESS, False))])),
        (1, 0, cap("label_85", "SDR Port:")),
    ])
    hl2 = hbox("horizontalLayout_2", [
        pb("pbSearch", "Discover", minsize=(60, 20)),
        pb("pbZavrin2Info", "SDR Info", tr=False, minsize=(60, 20), extra=[("toolTip", s(""))]),
    ], spacing=3)
    ant = plain("wgtAntSwitch", layout=vbox("verticalLayout_8", [
        hbox("horizontalLayout_4", [
            lab("label_30", "HF RX:"), ant_combo("cbRxHfAntSw", ["A2", "A3", "ADC IN"]),
            lab("label_31", "HF TX:"), ant_combo("cbTxHfAntSw", ["A2", "A3", "DAC OUT"]),
        ], spacing=3)], spacing=3, m=(0, 0, 0, 0)))
    hl7 = hbox("horizontalLayout_7", [
        lab("label_32", "VHF RX:"), ant_combo("cbRxVhfAntSw", ["A1", "ADC IN"]),
        lab("label_33", "VHF TX:"), ant_combo("cbTxVhfAntSw", ["A1", "DAC OUT"]),
    ], spacing=3)
    nostyle = [("styleSheet", s("", False))]
    return plain("widget", layout=vbox("verticalLayout", [
        grid13, hl2, ant, hl7,
        chb("chbSoundOut", "Disable audio output", tr=False, extra=nostyle),
        hbox("hlLpf", [chb("chbLpf", "Use wide RX filter", tr=False, checked=True, extra=nostyle),
                       chb("chbAuto", "Auto enable", tr=False)]),
        chb("cbVhfLna", "Use VHF LNA", tr=False),
        chb("chbPll", "Use external reference", tr=False, extra=nostyle),
        V(),
    ], spacing=3, m=(0, 1, 0, 0)))


# ---- VOX -------------------------------------------------------------------------------
def vox_group(gname, title, tr, lname, sbname, hsname, gl, val):
    return group(gname, title, tr=tr, extra=[("sizePolicy", policy("Maximum", "Preferred")), minw(180)],
                 layout=grid(gl, [
                     (0, 0, lab(lname, "Threshold:", tr=tr)),
                     (0, 1, dsb(sbname, 1, -70, -5, 0.1, val, suffix=" dB")),
                     (1, 0, 1, 2, slider(hsname, -70, -5, int(val),
                                         extra=[("sizePolicy", policy("Preferred", "Fixed"))])),
                 ], m=(9, 30, 9, 9)))


def vox_page():
    return page("tabVOX_3", "VOX", grid("gridLayout_31", [
        (1, 1, sb("sbVoxTimeouToRX", 10, 1000, 50, suffix=" ms", extra=[("toolTip", s(""))])),
        (1, 0, lab("label_314", "Timeout to RX:", tr=False)),
        (1, 2, 1, 2, H()),
        (2, 0, 1, 3, plain("widget_4", extra=[("sizePolicy", policy("Maximum", "Preferred"))],
                           layout=hbox("horizontalLayout_47", [
                               vox_group("groupBox_55", "Mic 1", False, "label_315", "sbVoxThresholdMic1",
                                         "hsVoxThresholdMic1", "gridLayout_28", -30),
                               vox_group("groupBox_56", "Mic 2", True, "label_316", "sbVoxThresholdMic2",
                                         "hsVoxThresholdMic2", "gridLayout_29", -40),
                               vox_group("groupBox_57", "Mic PC", True, "label_317", "sbVoxThresholdMicPC",
                                         "hsVoxThresholdMicPC", "gridLayout_30", -55),
                           ], spacing=2, m=(2, 2, 2, 2)))),
        (3, 0, V()),
        (0, 0, 1, 3, chb("chbVoxEnable", "VOX enable", tr=False)),
        (2, 3, H()),
    ]))


# ---- DSP -------------------------------------------------------------------------------
def attack(n):
    return dsb(n, 1, 0.1, 2.5, 0.1, 1.0, suffix=" ms")


def decay(n):
    return dsb(n, 0, 10, 5000, 1, 500, suffix=" ms")


def hang(n):
    return sb(n, 10, 5000, 500, suffix=" ms")


def dsp_page():
    A, D, Hg = "Attack: ", "Decay: ", "Hang time: "
    tabs = [
        ("tab_19", "Long", "gridLayout_33", "groupBox_58", "gridLayout_3", [
            (0, 0, lab("label_320", A)), (0, 1, attack("sbDspRxAgcAttackLong")),
            (2, 0, lab("label_322", Hg)), (1, 0, lab("label_321", D)),
            (1, 1, decay("sbDspRxAgcDecayLong")), (2, 1, hang("sbDspRxAgcHangTimeLong"))],
         "pbDspRxAgcDefaultLong", (40, 20), (20, 40), 2),
        ("tab_20", "Slow", "gridLayout_34", "groupBox_59", "gridLayout_4", [
            (0, 1, attack("sbDspRxAgcAttackSlow")), (1, 0, lab("label_325", D)),
            (1, 1, decay("sbDspRxAgcDecaySlow")), (2, 0, lab("label_326", Hg)),
            (0, 0, lab("label_324", A)), (2, 1, hang("sbDspRxAgcHangTimeSlow"))],
         "pbDspRxAgcDefaultSlow", (506, 20), (20, 174), 2),
        ("tab_21", "Med", "gridLayout_35", "groupBox_60", "gridLayout_5", [
            (2, 1, hang("sbDspRxAgcHangTimeMed")), (0, 1, attack("sbDspRxAgcAttackMed")),
            (2, 0, lab("label_330", Hg)), (1, 0, lab("label_329", D)),
            (0, 0, lab("label_328", A)), (1, 1, decay("sbDspRxAgcDecayMed"))],
         "pbDspRxAgcDefaultMed", (506, 20), (20, 174), 2),
        ("tab_22", "Fast", "gridLayout_36", "groupBox_61", "gridLayout_6", [
            (2, 1, hang("sbDspRxAgcHangTimeFast")), (1, 1, decay("sbDspRxAgcDecayFast")),
            (1, 0, lab("label_333", D)), (2, 0, lab("label_334", Hg)),
            (0, 0, lab("label_332", A)), (0, 1, attack("sbDspRxAgcAttackFast"))],
         "pbDspRxAgcDefaultFast", (506, 20), (20, 174), 2),
        ("tab_23", "User", "gridLayout_37", "groupBox_62", "gridLayout_7", [
            (0, 0, lab("label_336", A)), (0, 1, attack("sbDspRxAgcAttack_User")),
            (1, 0, lab("label_337", D)), (1, 1, decay("sbDspRxAgcDecay_User")),
            (2, 0, lab("label_338", Hg)), (2, 1, hang("sbDspRxAgcHangTime_User"))],
         None, (506, 20), (20, 194), 1),
    ]
    pages = []
    for tab, title, gl, gb, gl_in, items, default, hsz, vsz, vrow in tabs:
        inner = group(gb, "", layout=grid(gl_in, items, m=(None, 9, None, None)))
        h_sp, v_sp = H(*hsz), V(*vsz)
        if default is None:
            cells = [(0, 0, inner), (0, 1, h_sp), (vrow, 0, v_sp)]
        elif tab == "tab_19":
            cells = [(0, 0, inner), (1, 1, h_sp), (1, 0, pb(default, "Default")), (vrow, 0, v_sp)]
        else:
            cells = [(0, 0, inner), (0, 1, h_sp), (1, 0, pb(default, "Default")), (vrow, 0, v_sp)]
        pages.append(page(tab, title, grid(gl, cells)))

    rate = lambda n, lo, val: dsb(n, 6, lo, 1.0, 0.000001, val)
    top30 = (None, 30, None, None)
    nr = group("groupBox_64", "NR", grid("gridLayout_12", [
        (0, 0, lab("label_343", "Taps:")), (0, 1, sb("sbDspRxNrTaps", 1, 257, 45)),
        (1, 0, lab("label_344", "Delay:")), (1, 1, sb("sbDspRxNrDelay", 1, 257, 64)),
        (2, 0, lab("label_345", "Rate:")), (2, 1, rate("sbDspRxNrGain", 0.000001, 0.00001)),
        (3, 0, lab("label_346", "Leak:")), (3, 1, rate("sbDspRxNrLeak", 0.0, 0.0001)),
        (4, 0, 1, 2, pb("pbDefaultNR", "Default"))], m=top30))
    anf = group("groupBox_63", "ANF", grid("gridLayout_14", [
        (0, 0, lab("label_339", "Taps:")), (0, 1, sb("sbDspRxAnfTaps", 1, 257, 60)),
        (1, 0, lab("label_340", "Delay:")), (1, 1, sb("sbDspRxAnfDelay", 1, 257, 64)),
        (2, 0, lab("label_341", "Rate:")), (2, 1, rate("sbDspRxAnfGain", 0.000001, 0.0007)),
        (3, 0, lab("label_342", "Leak:")), (3, 1, rate("sbDspRxAnfLeak", 0.000001, 0.00001)),
        (4, 0, 1, 2, pb("pbDefaultANF", "Default"))], m=top30))
    apf = group("groupBox_67", "CW APF", extra=[minw(128, 151)], layout=grid("gridLayout_23", [
        (0, 0, lab("label_353", "Gain:")), (0, 1, sb("sbDspApfSupression", 6, 60, 30, suffix=" dB")),
        (1, 0, lab("label_354", "Quality:")), (1, 1, sb("sbDspApfQuality", 1, 20, 5)),
        (3, 0, 1, 2, pb("pbDefaultAPF", "Default")), (2, 0, V())], m=top30))
    ssb = group("groupBox_69", "SSB APF", extra=[minw(140, 151)], layout=grid("gridLayout_26", [
        (0, 0, lab("label_355", "Gain:")), (0, 1, sb("sbDspSsbApfSupression", 3, 60, 20, suffix=" dB")),
        (1, 0, lab("label_357", "Quality:")), (4, 0, 1, 2, pb("pbDefaultAPF_2", "Default")),
        (3, 0, V()), (2, 0, lab("label_358", "Frequency:")),
        (2, 1, sb("sbDspSsbApfFreq", 200, 2000, 700, step=10, suffix=" Hz")),
        (1, 1, dsb("sbDspSsbApfQuality", 1, 0.1, 10.0, 0.1, 1.0))], m=top30))
    taps = lambda n: sb(n, 500, 7681, 1537)
    ft = group("groupBox_66", "Filter taps", extra=[minw(140, 151)], layout=grid("gridLayout_11", [
        (0, 0, lab("label_349", "SSB:")), (0, 1, taps("sbDsp39kHzFilterTapsSSB")),
        (1, 0, lab("label_350", "AM/NFM:")), (1, 1, taps("sbDsp39kHzFilterTapsAM")),
        (2, 0, lab("label_351", "DIGL/DIGU:")), (2, 1, taps("sbDsp39kHzFilterTapsDIG")),
        (3, 0, lab("label_352", "CW:")), (3, 1, taps("sbDsp39kHzFilterTapsCW")),
        (4, 0, 1, 2, pb("pbDspRxFilterTaps39khz", "Default"))], m=top30))
    nb = lambda n, v: dsb(n, 2, 0.01, 20.0, 0.01, v)
    nbg = group("groupBox_65", "Noise blanker", extra=[minw(0, 121)], layout=grid("gridLayout_8", [
        (1, 1, nb("sbDspRxNb2Threshold", 2.48)), (1, 0, lab("label_348", "Threshold NB2")),
        (0, 1, nb("sbDspRxNb1Threshold", 2.65)), (0, 0, lab("label_347", "Threshold NB1")),
        (0, 2, pb("pbDefaultNB1", "Default")), (1, 2, pb("pbDefaultNB2", "Default")),
        (2, 0, 1, 3, V())], m=top30))
    dse = group("groupBox_68", "DSE", extra=[minw(128, 121)], layout=grid("gridLayout_24", [
        (1, 0, lab("label_356", "Quality:")), (1, 1, sb("sbDspDseQuality", 20, 200, 140, step=10)),
        (4, 0, 1, 2, pb("pbDefaultDSE", "Default")), (3, 0, V()),
        (2, 0, 1, 2, chb("chbDspDseSwap", "Swap channels"))], m=top30))
    wfm = group("groupBox_80", "WFM", extra=[minw(140, 121)], layout=grid("gridLayout_25", [
        (2, 0, V()), (0, 0, 1, 2, chb("chbDspWfmUsa", "USA"))], m=(6, 30, 6, 6)))
    dsp_half = W("QWidget", "DSP_3", (), grid("gridLayout_32", [
        (0, 0, nr), (0, 1, anf), (0, 2, apf), (0, 3, ssb), (0, 4, ft),
        (1, 0, 1, 2, nbg), (1, 2, dse), (1, 3, wfm), (2, 0, V()), (0, 5, H())]))
    agc_half = W("QWidget", "AGC_3", (), vbox("verticalLayout_31", [
        W("QTabWidget", "tabWidget_6", [("currentIndex", num(0))], pages=pages)], spacing=0, m=(0, 0, 0, 0)))
    mode = cb("cbDspMode", ["AGC", "DSP"], tr=True, extra=[minw(150)])
    return page("tabDSP_3", "DSP", vbox("verticalLayout_30", [
        hbox("horizontalLayout_54", [lab("label_318", "", align=False), mode, H()], spacing=0),
        W("QStackedWidget", "swDsp", [("currentIndex", num(0))], pages=[agc_half, dsp_half]),
    ], spacing=2, m=(4, 4, 4, 4)))


# ---- TX --------------------------------------------------------------------------------
def tx_page():
    box9 = dict(spacing=9, m=(9, 30, 9, 9))
    hz = " Hz"
    tone3 = group("gbTone_3", "Tone", form("formLayout_64", [
        (1, "L", lab("label_375", "Frequency 1:")),
        (1, "F", sb("sbTone1Freq_5", 0, 5000, 1000, step=100, suffix=hz)),
        (3, "L", lab("label_376", "Frequency 2:")),
        (2, "L", chb("chb2ToneEnable_3", "Tone 2")),
        (3, "F", sb("sbTone1Freq_6", 0, 5000, 1200, step=100, suffix=hz))], **box9))
    voice = group("groupBox_76", "Voice recorder", hbox("horizontalLayout_5", [
        lab("label_94", "Volume for TX:"), sb("sbVoiceVolumeInTx", -60, 30, 0, suffix=" dB")], **box9))
    pa = group("groupBox_77", "PA control", hbox("horizontalLayout_6", [
        chb("chbEnablePaInTone", "Enable PA in Tone mode", checked=True)], **box9))
    nfm = group("groupBox_71", "NFM", grid("gridLayout_15", [
        (0, 1, sb("sbDspTxNfmFreqDiviation", 2000, 12500, 6250, step=500, suffix=hz)),
        (0, 0, lab("label_366", "Deviation:")), (1, 0, lab("label_469", "High:")),
        (1, 1, sb("sbDspTxNfmFreqBand", 1500, 13000, 8500, suffix=hz)),
        (2, 0, 1, 2, V())], **box9))
    tone4 = group("gbTone_4", "Tone", form("formLayout_70", [
        (2, "L", lab("label_470", "Frequency 1:")),
        (2, "F", sb("sbTone1Freq", 0, 5000, 1000, step=100, suffix=hz)),
        (4, "L", lab("label_471", "Frequency 2:")),
        (4, "F", sb("sbTone2Freq", 0, 5000, 1200, step=100, suffix=hz)),
        (3, "S", chb("chbTone2Enable", "Tone 2", checked=True)),
        (1, "S", chb("chbToneEnable", "Enable "))], **box9))

    def dig(gname, title, gl, lbls, low, high, off, offval, synch):
        return group(gname, title, grid(gl, [
            (0, 0, lab(lbls[0], "Low:")), (0, 1, sb(low, 60, 10000, 60, suffix=hz)),
            (1, 0, lab(lbls[1], "High:")), (1, 1, sb(high, 60, 10000, 3000, suffix=hz)),
            (2, 0, lab(lbls[2], "Offset:")), (2, 1, sb(off, 0, 10000, offval, suffix=hz)),
            (3, 0, 1, 2, chb(synch, "Sync with RX", checked=True))], **box9))

    digu = dig("groupBox_74", "DIGU", "gridLayout_21", ("label_371", "label_372", "label_465"),
               "sbDspTxDiguFreqLow", "sbDspTxDiguFreqHigh", "sbDspDiguOffset", 1500, "chbSynchDigu")
    ptt = group("groupBox_75", "PTT switching delay", form("formLayout_63", [
        (0, "L", lab("label_373", "Rx to Tx", align=False)),
        (0, "F", sb("sbTxTimeDelayRxToTx", 0, 1000, 0, suffix=" ms")),
        (1, "L", lab("label_374", "Tx to Rx", align=False)),
        (1, "F", sb("sbTxTimeDelayTxToRx", 0, 1000, 0, suffix=" ms"))], **box9))
    am = group("groupBox_70", "AM/DSB", form("formLayout_58", [
        (0, "L", lab("label_365", "High:")),
        (0, "F", sb("sbDspTxAmDsbFreqBand", 100, 18000, 2700, suffix=hz))], **box9))
    digl = dig("groupBox_73", "DIGL", "gridLayout_20", ("label_369", "label_370", "label_464"),
               "sbDspTxDiglFreqLow", "sbDspTxDiglFreqHigh", "sbDspDiglOffset", 2200, "chbSynchDigl")
    ssb = group("groupBox_72", "SSB", grid("gridLayout_22", [
        (0, 0, lab("label_367", "Low:")), (0, 1, sb("sbDspTxSsbFreqLow", 10, 10000, 60, suffix=hz)),
        (1, 0, lab("label_368", "High:")), (1, 1, sb("sbDspTxSsbFreqHigh", 60, 18000, 2700, suffix=hz))],
        **box9))
    taps = lambda n: sb(n, 500, 7681, 1537)
    ftaps = group("groupBox_78", "TX Filter Taps", grid("gridLayout_39", [
        (0, 1, taps("sbDspTxFilterTapsSSB")), (0, 0, lab("label_468", "SSB:")),
        (1, 1, taps("sbDspTxFilterTapsAM")), (1, 0, lab("label_467", "AM/NFM:")),
        (2, 1, taps("sbDspTxFilterTapsDIG")), (2, 0, lab("label_466", "DIGL/DIGU:"))],
        m=(9, 30, 9, 9)))
    note = lab("label_4", '<html><head/><body><p><span style=" color:#ffff00;">PTT switching delays are '
                          'disabled in CW mode, and with CW manipulation in SSB!</span></p></body></html>',
               align=False)
    mon = group("groupBox_79", "Monitoring in PC", form("formLayout_65", [
        (0, "S", chb("chbLowLatencyMon", "Low latency", checked=True))], **box9))
    swr = group("groupBox_4", "High SWR protection", grid("gridLayout", [
        (0, 0, lab("label_5", "SWR >= ", align=False)),
        (0, 1, dsb("sbSwrThreshold", 1, 2.0, 5.0, 0.1, 3.5, extra=[minw(60)])),
        (0, 2, H())]))
    return page("tabRxTx_3", "TX", grid("gridLayout_38", [
        (2, 3, 2, 1, tone3), (0, 4, H()), (6, 2, V()),
        (2, 1, voice), (3, 1, pa), (2, 0, 2, 1, nfm), (0, 3, 2, 1, tone4), (0, 2, 2, 1, digu),
        (4, 0, ptt), (1, 0, am), (0, 1, 2, 1, digl), (0, 0, ssb), (2, 2, 2, 1, ftaps),
        (5, 0, 1, 5, note), (4, 1, mon), (4, 2, 1, 2, swr)]))


# ---- CW --------------------------------------------------------------------------------
DASH_DOT = ["Dash: DTR    Dot: RTS", "Dot: RTS       Dash: DTR"]
LINES = ["None", "DTR", "RTS"]


def cw_page():
    wide = lambda n: cb(n, DASH_DOT, extra=[minw(150), ("maxVisibleItems", num(30))])
    port = lambda n: cb(n, [], extra=[minw(80), ("maxVisibleItems", num(30))])
    line_cb = lambda n: cb(n, LINES, index=True)
    gap = lambda n: plain(n, extra=[minw(0, 10)])
    rx1 = group("groupBox", "RX 1", grid("gridLayout_40", [
        (4, 0, 1, 2, chb("chbEnableSecondKey", "Enable Secondary Key")),
        (0, 0, 1, 2, chb("chbEnableAddKey", "Enable Additional Key")),
        (2, 0, 1, 2, wide("cbDashDotMode")),
        (1, 1, port("cbPortNameAdd")),
        (1, 0, lab("lbPortNamePtt_3", "Port name:")),
        (7, 1, line_cb("cbKeyLine")),
        (5, 1, port("cbPortNameSecond")),
        (7, 0, lab("lbKeyLine_3", "Key line:")),
        (6, 0, lab("lbPttLine_3", "PTT line:")),
        (8, 1, V()),
        (6, 1, line_cb("cbPttLine")),
        (5, 0, lab("lbPortName_3", "Port name:")),
        (3, 0, gap("widget_7"))], m=(None, 30, None, None)))
    rx2 = group("groupBox_2", "RX2", grid("gridLayout_41", [
        (5, 0, lab("lbPortName_4", "Port name:")),
        (6, 0, lab("lbPttLine_4", "PTT line:")),
        (2, 0, 1, 3, wide("cbDashDotMode_2")),
        (1, 0, lab("lbPortNamePtt_4", "Port name:")),
        (0, 0, 1, 3, chb("chbEnableAddKey_2", "Enable Additional Key")),
        (8, 2, V()),
        (7, 0, lab("lbKeyLine_4", "Key line:")),
        (4, 0, 1, 3, chb("chbEnableSecondKey_2", "Enable Secondary Key")),
        (3, 0, gap("widget_8")),
        (1, 1, 1, 2, port("cbPortNameAdd_2")),
        (5, 1, 1, 2, port("cbPortNameSecond_2")),
        (6, 1, 1, 2, line_cb("cbPttLine_2")),
        (7, 1, 1, 2, line_cb("cbKeyLine_2"))], m=(None, 30, None, None)))
    return page("tabCW_3", "CW", hbox("horizontalLayout_56", [rx1, rx2, H(123, 20)]))


# ---- Ext Ctrl --------------------------------------------------------------------------
BANDS = ["160", "80", "60", "40", "30", "20", "17", "15", "12", "10", "6", "2", "Gen"]


def band_label(part):
    return "GEN:" if part == "Gen" else part + "M: "


def ext_grid(direction):
    """The grid items in creation order for one direction ('Tx' or 'Rx')."""
    if direction == "Tx":
        order = TX_ORDER
        first_label, gen_label = 377, 463
        row_of = lambda i: i + 1
        col_of = lambda n: n
        gen_text = ""
    else:
        order = RX_ORDER
        first_label, gen_label = 396, 462
        row_of = lambda i: i + 2
        col_of = lambda n: n + 1 if n <= 6 else 9
        gen_text = "GEN:"
    out_font = [("maximumSize", size(12, QWIDGETSIZE_MAX)), ("font", font(7))]
    items = []
    for tok in order:
        if tok == "spacer":
            items.append((14, 3, S("v", 0, 0)))
        elif tok.startswith("label_"):
            num_ = int(tok[6:])
            if num_ == gen_label:
                items.append((row_of(12), 0, lab(tok, gen_text)))
            elif num_ - first_label < 7:
                n = num_ - first_label + 1
                items.append((0, col_of(n), lab(tok, str(n), extra=out_font)))
            else:
                i = num_ - first_label - 7
                items.append((row_of(i), 0, lab(tok, band_label(BANDS[i]))))
        else:
            band, n = tok.split("_")
            i = BANDS.index(band)
            items.append((row_of(i), col_of(int(n)),
                          chb("chbExtCtrl%s%s_%s" % (direction, band, n), "")))
    return items


TX_ORDER = """label_377 17_1 60_6 label_378 40_2 60_7 label_379 12_6 15_6 20_5 40_5 30_2 label_380
label_381 20_1 60_2 80_7 80_6 40_7 20_4 label_382 40_1 label_383 20_3 30_1 6_1 30_3 12_1 40_4 40_3
60_3 60_5 60_4 label_384 15_1 spacer label_385 160_1 30_6 20_2 10_1 30_4 label_386 80_1 17_2 20_6
20_7 60_1 12_4 17_4 label_387 12_2 40_6 12_3 17_3 label_388 15_4 15_2 6_4 6_6 6_7 6_5 30_5 17_7
15_5 80_5 80_4 80_3 label_389 label_390 15_3 160_3 12_5 label_391 160_2 30_7 160_4 160_5 160_6
160_7 10_2 12_7 17_6 80_2 15_7 17_5 label_392 6_3 label_393 6_2 label_394 10_4 10_5 10_7 10_6 10_3
2_3 2_2 2_1 label_395 2_4 2_5 2_6 2_7 Gen_3 Gen_2 Gen_1 label_463 Gen_4 Gen_5 Gen_6 Gen_7""".split()

RX_ORDER = """label_396 17_1 20_1 label_397 30_7 label_398 80_1 label_399 60_1 label_400 10_1 160_1
40_1 label_401 30_1 label_402 6_1 label_403 label_404 label_405 label_406 label_407 label_408 40_5
40_2 40_3 40_4 17_3 40_6 60_2 80_4 160_2 160_3 160_4 60_7 80_2 80_3 160_5 160_6 160_7 80_5 80_6
80_7 60_3 60_4 60_5 60_6 40_7 30_2 30_3 30_4 20_4 label_409 30_5 30_6 20_2 20_3 20_5 20_6 20_7
17_2 15_5 17_4 17_5 17_6 17_7 15_2 15_3 15_4 15_6 15_7 12_2 12_3 12_4 12_5 12_6 12_7 10_2 10_3
10_4 10_5 10_6 10_7 6_2 6_3 6_4 6_5 6_6 6_7 label_410 12_1 15_1 label_411 label_412 label_413 2_1
label_414 2_2 2_3 2_4 2_5 2_6 2_7 label_462 Gen_1 Gen_2 Gen_3 Gen_4 Gen_5 Gen_6 Gen_7""".split()


def ext_page():
    inner_m = (9, 30, 9, 9)
    tx = group("gbExtCtrlRx", "TX Mode:", grid("gridLayout_16", ext_grid("Tx"), spacing=1, m=inner_m))
    rx = group("gbExtCtrlTx", "RX Mode:", grid("gridLayout_17", ext_grid("Rx"), spacing=1, m=inner_m))
    top = plain("widget_2", layout=hbox("horizontalLayout_3", [
        chb("chbExtCtrlEnable", "Enable"), H(),
        plain("widget_3", extra=[minw(15)]), plain("widget_5", extra=[minw(15)])],
        spacing=3, m=(0, 0, 0, 0)))
    return page("tabExtCtrl_3", "Ext Ctrl", grid("gridLayout_9", [
        (1, 1, tx), (1, 0, rx), (0, 0, 1, 2, top), (2, 0, S("v", 0, 0)), (0, 2, 3, 1, S("h", 0, 20))],
        spacing=None, m=(0, 3, 0, 0)))


# ---- Expert ----------------------------------------------------------------------------
def expert_page():
    power = lambda n, hi: dsb(n, 1, 0.1, hi, 0.1, hi, align=True)
    cap = lambda n, t, wide=False: lab(n, t, extra=[minw(30)] if wide else [])
    big = (100, 20)
    band_grid = grid("gridLayout_10", [
        (0, 1, power("dsb160", 100)), (1, 1, power("dsb80", 100)),
        (2, 1, power("dsb60", 100)), (3, 1, power("dsb40", 100)),
        (0, 0, cap("label_418", "160M", True)), (1, 0, cap("label_419", "80M")),
        (2, 0, cap("label_420", "60M")), (3, 0, cap("label_421", "40M")),
        (3, 5, power("dsb2", 10)), (3, 4, cap("label_422", "2M")),
        (2, 5, power("dsb6", 50)), (2, 4, cap("label_423", "6M")),
        (1, 5, power("dsb10", 100)), (1, 4, cap("label_424", "10M")),
        (0, 5, power("dsb12", 100)), (0, 4, cap("label_425", "12M", True)),
        (3, 3, power("dsb15", 100)), (2, 3, power("dsb17", 100)),
        (3, 2, cap("label_426", "15M")), (2, 2, cap("label_427", "17M")),
        (1, 3, power("dsb20", 100)), (1, 2, cap("label_428", "20M")),
        (0, 3, power("dsb30", 100)), (0, 2, cap("label_429", "30M", True)),
        (0, 6, H()),
        (0, 7, chb("chbDITH", "DITH")), (1, 7, chb("chbRand", "RAND")),
        (2, 7, chb("chbPga", "PGA")), (3, 7, chb("chbBps", "BPS"))],
        hs=7, vs=5, m=(2, 2, 2, 2))
    buttons = grid("gridLayout_2", [
        (1, 0, pb("pbAmpFirmware", " PA firmware ", minsize=big)),
        (2, 1, pb("pbAtuInfo", " ATU info ", minsize=big)),
        (1, 1, pb("pbPaInfo", " PA info ", minsize=big)),
        (0, 0, pb("pbUpdate", " SDR firmware ", minsize=big)),
        (2, 0, pb("pbAtuUpdate", " ATU firmware ", minsize=big)),
        (2, 2, H()),
        (1, 3, plain("widget_9")),
        (0, 3, pb("pbButtons", "Zavrin2 buttons", minsize=big))])
    small = (40, 20)
    return page("tabCalibration_3", "Expert", hbox("horizontalLayout_57", [
        group("gbExpert_3", "", vbox("verticalLayout_39", [
            hbox("horizontalLayout_58", [
                lab("label_415", "New IP Address:", align=False),
                W("QLineEdit", "leSdrWrAddr", [("inputMask", s("000.000.000.000")),
                                               ("text", s(DEFAULT_ADDRESS, False))]),
                lab("label_416", "New Port:", align=False),
                sb("sbWrPort", 0, 65535, 50001),
                pb("pbWrIpAddr", "Set IP Address", minsize=(0, 20)),
                H()]),
            lab("label_417", "Power Correction:", align=False, extra=[maxh(15)]),
            band_grid,
            hbox("horizontalLayout_59", [
                lab("label_430", "Frequency coefficient:"),
                dsb("dsbFreqCoeffUser", 6, -1.0, 1.0, 0.000001, 0.0, align=True),
                H()]),
            hbox("horizontalLayout_60", [
                H(), chb("chbPredistorter", "Predistorter"),
                lab("lbPredistorterAlpha", "Alpha: 0.5100", align=False),
                slider("hsPredistorterAlpha", 3000, 6000, 5200, steps=(1, 1)),
                lab("label_3", "   Beta:", align=False),
                sb("sbPredistorterPow", 3, 101, 19),
                H()]),
            buttons,
            V(),
            lab("pLabelExpertMessage", "Push WRITE button after changing coefficients.", align=False),
            hbox("horizontalLayout_61", [
                pb("pbDefault", "Default", tr=False, minsize=small),
                pb("pbCoeRead", "Read", tr=False, minsize=small),
                pb("pbCoeWrite", "Write", tr=False, minsize=small)]),
        ], spacing=4, m=(4, 4, 4, 4), stretch="4,4,4,4,0,0,0,0,0"))
    ], spacing=2, m=(2, 4, 2, 2)))


# ---- Admin -----------------------------------------------------------------------------
ADMIN_BANDS = ["160M", "80M", "60M", "40M", "30M", "20M", "17M", "15M", "12M", "10M", "6M", "2M"]


def admin_page():
    manuf = lambda n, val=0.40, hi=0.90: dsb(n, 2, 0.0, hi, 0.01, val, align=True)
    of = lambda n: dsb(n, 2, 2.5, 7.5, 0.05, 2.5, align=True)
    meter = lambda n, hi=2.0: dsb(n, 2, 0.1, hi, 0.01, 1.0, align=True)
    swr = lambda n: dsb(n, 1, -5.0, 5.0, 0.1, 0.0, align=True)
    pre = lambda n, v: dsb(n, 1, -60.0, 60.0, 0.1, v, align=True)
    # caption label numbers: power correction 432.. in band order, then OF0..OF3
    pc = {b: "label_%d" % (432 + i) for i, b in enumerate(ADMIN_BANDS)}
    ofl = ["label_%d" % (444 + i) for i in range(4)]
    pos = {}  # band -> (row, caption column)
    for i, b in enumerate(ADMIN_BANDS):
        pos[b] = (i % 4, 2 * (i // 4))

    def pbox(b, w):
        r, c = pos[b]
        return (r, c + 1, w)

    def ofbox(i):
        return (i, 7, of("dsbOF%d" % i))

    g18 = grid("gridLayout_18", [
        pcap_by("label_440", pc, ofl, pos), pbox("80M", manuf("dsbManuf80")),
        pcap_by("label_441", pc, ofl, pos), pcap_by("label_432", pc, ofl, pos), ofbox(2),
        pcap_by("label_434", pc, ofl, pos), pbox("40M", manuf("dsbManuf40")), pbox("60M", manuf("dsbManuf60")),
        pcap_by("label_437", pc, ofl, pos), pbox("10M", manuf("dsbManuf10")), pbox("20M", manuf("dsbManuf20")),
        ofbox(3), pcap_by("label_447", pc, ofl, pos), pbox("160M", manuf("dsbManuf160")),
        pcap_by("label_446", pc, ofl, pos), pcap_by("label_445", pc, ofl, pos),
        pcap_by("label_433", pc, ofl, pos), pbox("15M", manuf("dsbManuf15")), pbox("17M", manuf("dsbManuf17")),
        pbox("6M", manuf("dsbManuf6")), pcap_by("label_443", pc, ofl, pos), pcap_by("label_438", pc, ofl, pos),
        pcap_by("label_439", pc, ofl, pos), pbox("2M", manuf("dsbManuf2", 0.65, 1.0)), ofbox(0), ofbox(1),
        pbox("12M", manuf("dsbManuf12", 0.45)), pcap_by("label_436", pc, ofl, pos),
        pcap_by("label_444", pc, ofl, pos), pcap_by("label_435", pc, ofl, pos),
        pbox("30M", manuf("dsbManuf30")), (1, 8, H()), pcap_by("label_442", pc, ofl, pos)],
        hs=4, vs=2)

    # meter grid: 472 power-meter caption, 473..484 power-meter bands, 485 SWR caption,
    # 486 the gap, 487..493 SWR groups
    swr_groups = [("dsbSwrMeter160M", "160M / 80M / 60M", 1, 7), ("dsbSwrMeter40M", "40M / 30M", 2, 7),
                  ("dsbSwrMeter20M", "20M", 3, 7), ("dsbSwrMeter17M", "17M / 15M", 4, 7),
                  ("dsbSwrMeter12M", "12M / 10M", 1, 9), ("dsbSwrMeter6M", "6M", 2, 9),
                  ("dsbSwrMeter2M", "2M", 3, 9)]

    def mcell(tok):
        if tok.startswith("label_"):
            n = int(tok[6:])
            if n == 472:
                return (0, 0, 1, 6, lab(tok, "Power Meter Correction:", align=False))
            if n == 485:
                return (0, 7, 1, 5, lab(tok, "SWR Meter Correction:", align=False,
                                        extra=[("sizePolicy", policy("Expanding", "Preferred"))]))
            if n == 486:
                return (1, 6, lab(tok, "", extra=[minw(30)]))
            if 473 <= n <= 484:
                i = n - 473
                return (1 + i % 4, 2 * (i // 4), lab(tok, ADMIN_BANDS[i]))
            i = n - 487
            _, text, r, c = swr_groups[i]
            return (r, c, lab(tok, text))
        if tok == "spacer":
            return (2, 11, H())
        if tok.startswith("dsbPowerMeter"):
            b = tok[len("dsbPowerMeter"):] + "M"
            i = ADMIN_BANDS.index(b)
            return (1 + i % 4, 2 * (i // 4) + 1, meter(tok, 10.0 if b == "2M" else 2.0))
        for name, _, r, c in swr_groups:
            if name == tok:
                return (r, c + 1, swr(tok))
        raise KeyError(tok)

    meter_order = """dsbSwrMeter20M label_473 dsbPowerMeter60 dsbPowerMeter2 label_482 label_484
    dsbPowerMeter15 label_485 label_481 dsbPowerMeter30 label_477 dsbPowerMeter160 label_489 label_486
    label_483 dsbPowerMeter20 spacer label_474 dsbPowerMeter40 label_476 label_491 label_478
    dsbPowerMeter17 dsbPowerMeter10 label_475 label_487 dsbPowerMeter6 dsbSwrMeter160M label_480
    dsbSwrMeter40M label_490 dsbSwrMeter17M dsbPowerMeter80 dsbPowerMeter12 label_472 label_479 label_488
    dsbSwrMeter12M label_492 dsbSwrMeter6M label_493 dsbSwrMeter2M""".split()
    g27 = grid("gridLayout_27", [mcell(t) for t in meter_order], hs=7, vs=5, m=(2, 2, 2, 2))

    # preamp grid: labels 450.. in index order HF -20,-10,0,+10, VHF ..., LNA ...
    steps = ["-20dB", "-10dB", "0dB", "+10dB"]
    pre_names = [["dsbHfPreampM20", "dsbHfPreampM10", "dsbHfPreampM0", "dsbHfPreampP10"],
                 ["dsbVhfPreampM20", "dsbVhfPreampM10", "dsbVhfPreampM0", "dsbVhfPreampP10"],
                 ["dsbVhfPreampLNAM20", "dsbVhfPreampLNAM10", "dsbVhfPreampLNAM0", "dsbVhfPreampLNAP10"]]
    pre_vals = [[30, 20, 10, 0], [40, 30, 20, 10], [-20, -20, -20, -20]]
    prefixes = ["HF Preamp ", "VHF Preamp ", "LNA "]

    def pcell(tok):
        if tok.startswith("label_"):
            i = int(tok[6:]) - 450
            g, k = divmod(i, 4)
            return (1 + k, 2 * g, lab(tok, prefixes[g] + steps[k]))
        for g in range(3):
            if tok in pre_names[g]:
                k = pre_names[g].index(tok)
                return (1 + k, 2 * g + 1, pre(tok, pre_vals[g][k]))
        raise KeyError(tok)

    atu = group("groupBox_3", "ATU", extra=[("sizePolicy", policy("Preferred", "Preferred"))],
                layout=grid("gridLayout_42", [
                    (3, 2, 1, 2, pb("pbAtuRead", "Read")),
                    (1, 1, dsb("dsbAtuSwr", 1, 0.0, 11.0, 1.0, 0.0, suffix="",
                               extra=[("readOnly", boolean(True))])),
                    (1, 3, sb("sbAtuL", 0, 65535, 0)),
                    (1, 0, lab("label", "ATU SWR:")),
                    (1, 2, lab("label_6", "ATU L:")),
                    (2, 3, chb("chbAtuDirection", "")),
                    (2, 2, lab("label_2", "ATU D:")),
                    (0, 0, lab("label_7", "ATU Power:")),
                    (0, 1, dsb("dsbAtuPower", 1, 0.0, 200.0, 1.0, 0.0, suffix=" watts",
                               extra=[("readOnly", boolean(True))])),
                    (0, 3, sb("sbAtuC", 0, 65535, 0)),
                    (0, 2, lab("label_8", "ATU C:")),
                    (2, 1, chb("chbAtuIndicator", "Indicator", extra=[("enabled", boolean(False))])),
                    (4, 2, 1, 2, pb("pbAtuWrite", "Write")),
                    (3, 0, 1, 2, pb("pbAtuReadSensors", "Read sensors"))],
                    m=(None, 35, None, None)))
    pre_order = """label_450 dsbVhfPreampP10 label_455 dsbVhfPreampLNAM0 label_458 dsbHfPreampP10
    dsbVhfPreampM10 dsbHfPreampM20 label_459 label_454 label_457 label_451 dsbVhfPreampM0
    dsbVhfPreampLNAM20 dsbVhfPreampLNAM10 label_453 dsbHfPreampM10 hspacer label_461 dsbHfPreampM0
    label_452 dsbVhfPreampLNAP10 label_460 label_456 dsbVhfPreampM20 vspacer""".split()
    cells = []
    for t in pre_order:
        if t == "hspacer":
            cells.append((2, 6, H()))
        elif t == "vspacer":
            cells.append((5, 1, V()))
        else:
            cells.append(pcell(t))
    cells.append((1, 7, 5, 1, atu))
    g19 = grid("gridLayout_19", cells, hs=4, vs=2)

    btn = (70, 20)
    return page("tabExpert_3", "Admin", vbox("verticalLayout_9", [
        lab("label_431", "Power correction:", align=False, extra=[maxh(15)]),
        g18,
        line("line_5"),
        g27,
        line("line_6"),
        hbox("horizontalLayout_62", [
            lab("label_448", "Frequency corection:", extra=[("font", font(9))]),
            dsb("dsbAdminFreqCorrect", 10, -1.0, 1.0, 0.000001, 0.0, align=True),
            H()], m=(0, None, None, None)),
        line("line_7"),
        lab("label_449", "Preamp correction:", align=False, extra=[maxh(15)]),
        g19,
        hbox("horizontalLayout_8", [pb("pbAmpFirmwareFromFile", " AMP firmware from file "), H()]),
        V(20, 9),
        hbox("horizontalLayout_63", [
            pb("pbSaveAdmin", "Save", minsize=btn), pb("pbLoadAdmin", "Load", minsize=btn), H(),
            pb("pbCoeDefaultMan", "Default", minsize=btn), plain("widget_6", extra=[minw(20)]),
            pb("pbCoeReadMan", "Read", minsize=btn), pb("pbCoeWriteMan", "Write", minsize=btn)]),
    ], spacing=4, m=(4, 4, 4, 4)))


def pcap_by(label, pc, ofl, pos):
    for b, l in pc.items():
        if l == label:
            r, c = pos[b]
            return (r, c, lab(l, b))
    i = ofl.index(label)
    return (i, 6, lab(label, "OF%d" % i))


# ---- focus chain -----------------------------------------------------------------------
def tab_stops():
    chain = ["leSdrAddr", "sbPort", "cbSampleRate", "pbSearch", "pbZavrin2Info", "cbRxHfAntSw",
             "cbTxHfAntSw", "chbSoundOut", "chbLpf", "chbAuto", "cbVhfLna", "chbPll", "tabWidget",
             "chbVoxEnable", "hsVoxThresholdMic1", "hsVoxThresholdMic2", "hsVoxThresholdMicPC",
             "cbDspMode", "tabWidget_6"]
    for t in ("Long", "Slow", "Med", "Fast"):
        chain += ["sbDspRxAgcAttack" + t, "sbDspRxAgcDecay" + t, "sbDspRxAgcHangTime" + t,
                  "pbDspRxAgcDefault" + t]
    chain += ["sbDspRxAgcAttack_User", "sbDspRxAgcDecay_User", "sbDspRxAgcHangTime_User",
              "sbDspRxNrTaps", "sbDspRxNrDelay", "sbDspRxNrGain", "sbDspRxNrLeak",
              "sbDspRxAnfTaps", "sbDspRxAnfDelay", "sbDspRxAnfGain", "sbDspRxAnfLeak",
              "sbDspRxNb1Threshold", "sbDspRxNb2Threshold"]
    chain += ["sbDspTxSsbFreqLow", "sbDspTxSsbFreqHigh", "sbDspTxDiglFreqLow", "sbDspTxDiglFreqHigh",
              "sbDspDiglOffset", "sbDspTxDiguFreqLow", "sbDspTxDiguFreqHigh", "sbDspDiguOffset",
              "chbSynchDigl", "chbSynchDigu", "sbDspTxNfmFreqDiviation", "sbDspTxAmDsbFreqBand",
              "sbTxTimeDelayRxToTx", "sbTxTimeDelayTxToRx", "chbEnablePaInTone", "sbVoiceVolumeInTx",
              "chb2ToneEnable_3", "sbTone1Freq_5", "sbTone1Freq_6"]
    chain += ["chbExtCtrlEnable"]
    bands = ["160", "80", "60", "40", "30", "20", "17", "15", "12", "10", "6", "2"]
    chain += ["leSdrWrAddr", "sbWrPort", "pbWrIpAddr"] + ["dsb" + b for b in bands]
    chain += ["dsbFreqCoeffUser", "chbPredistorter", "hsPredistorterAlpha", "sbPredistorterPow",
              "pbDefault", "pbCoeRead", "pbCoeWrite"]
    chain += ["dsbManuf" + b for b in bands] + ["dsbOF%d" % i for i in range(4)]
    chain += ["dsbAdminFreqCorrect"]
    chain += ["dsbHfPreampM20", "dsbHfPreampM10", "dsbHfPreampM0", "dsbHfPreampP10",
              "dsbVhfPreampM20", "dsbVhfPreampM10", "dsbVhfPreampM0", "dsbVhfPreampP10",
              "dsbVhfPreampLNAM20", "dsbVhfPreampLNAM10", "dsbVhfPreampLNAM0", "dsbVhfPreampLNAP10"]
    chain += ["pbSaveAdmin", "pbLoadAdmin", "pbCoeDefaultMan", "pbCoeReadMan", "pbCoeWriteMan"]
    boxes = ["chbExtCtrlTx160_6", "chbExtCtrlTx160_7"]
    for d in ("Tx", "Rx"):
        for b in BANDS:
            for n in range(1, 8):
                name = "chbExtCtrl%s%s_%d" % (d, b, n)
                if name not in boxes:
                    boxes.append(name)
    return chain + boxes


# ---- writer ----------------------------------------------------------------------------
class Writer:
    def __init__(self):
        self.out = []

    def emit(self, depth, text):
        self.out.append(" " * depth + text)

    def props(self, depth, props):
        for key, value in props:
            std = ' stdset="0"' if key == "sizeHint" else ""
            self.emit(depth, '<property name="%s"%s>%s</property>' % (key, std, value))

    def widget(self, depth, w):
        self.emit(depth, '<widget class="%s" name="%s">' % (w.cls, w.name))
        self.props(depth + 1, w.props)
        if w.attr:
            self.emit(depth + 1, '<attribute name="%s">%s</attribute>' % w.attr)
        for item in getattr(w, "items", []):
            self.emit(depth + 1, '<item><property name="text">%s</property></item>' % item)
        if w.layout is not None:
            self.layout(depth + 1, w.layout)
        for p in w.pages:
            self.widget(depth + 1, p)
        self.emit(depth, "</widget>")

    def layout(self, depth, lay):
        stretch = ' stretch="%s"' % lay.stretch if lay.stretch else ""
        self.emit(depth, '<layout class="%s" name="%s"%s>' % (lay.cls, lay.name, stretch))
        self.props(depth + 1, lay.props)
        for pos, node in lay.items:
            if pos is None:
                attrs = ""
            elif pos[0] == "form":
                _, r, role = pos
                attrs = ' row="%d" column="%d"' % (r, 1 if role == "F" else 0)
                if role == "S":
                    attrs += ' colspan="2"'
            else:
                r, c, rs, cs = pos
                attrs = ' row="%d" column="%d"' % (r, c)
                if rs != 1:
                    attrs += ' rowspan="%d"' % rs
                if cs != 1:
                    attrs += ' colspan="%d"' % cs
            self.emit(depth + 1, "<item%s>" % attrs)
            if isinstance(node, W):
                self.widget(depth + 2, node)
            elif isinstance(node, L):
                self.layout(depth + 2, node)
            else:
                self.spacer(depth + 2, node)
            self.emit(depth + 1, "</item>")
        self.emit(depth, "</layout>")

    def spacer(self, depth, sp):
        self.emit(depth, '<spacer name="%s">' % sp.name)
        orient = "Qt::Horizontal" if sp.orient == "h" else "Qt::Vertical"
        self.props(depth + 1, [("orientation", "<enum>%s</enum>" % orient), ("sizeHint", size(sp.w, sp.h))])
        self.emit(depth, "</spacer>")


def main():
    pages = [vox_page(), dsp_page(), tx_page(), cw_page(), ext_page(), expert_page(), admin_page()]
    root = W("QWidget", "Options", [
        ("geometry", "<rect><x>0</x><y>0</y><width>1176</width><height>630</height></rect>"),
        ("windowTitle", s("Form"))],
        layout=hbox("horizontalLayout", [
            strip(),
            W("QTabWidget", "tabWidget", [("enabled", boolean(True)), ("font", font(8)),
                                          ("currentIndex", num(0))], pages=pages),
        ], spacing=4, m=(0, 0, 0, 0)))
    wr = Writer()
    wr.emit(0, '<?xml version="1.0" encoding="UTF-8"?>')
    wr.emit(0, '<ui version="4.0">')
    wr.emit(1, "<class>Options</class>")
    wr.widget(1, root)
    wr.emit(1, "<tabstops>")
    for t in tab_stops():
        wr.emit(2, "<tabstop>%s</tabstop>" % t)
    wr.emit(1, "</tabstops>")
    wr.emit(1, "<resources/>")
    wr.emit(1, "<connections>")
    wr.emit(2, "<connection>")
    for k, v in (("sender", "cbDspMode"), ("signal", "currentIndexChanged(int)"),
                 ("receiver", "swDsp"), ("slot", "setCurrentIndex(int)")):
        wr.emit(3, "<%s>%s</%s>" % (k, v, k))
    wr.emit(3, "<hints><hint type=\"sourcelabel\"><x>200</x><y>20</y></hint>"
               "<hint type=\"destinationlabel\"><x>400</x><y>200</y></hint></hints>")
    wr.emit(2, "</connection>")
    wr.emit(1, "</connections>")
    wr.emit(0, "</ui>")
    sys.stdout.write("\n".join(wr.out) + "\n")


if __name__ == "__main__":
    main()
