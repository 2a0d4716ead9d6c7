// The options form as other code relies on it: member names and order, nothing extra, the
// classes, the value contract, captions, translatable against fixed texts, the focus chain,
// grid positions, the initial selections and the form's single connection.
#include "options_form_members.h"
#include "options_form_support.h"

#include "interfaces/Zavrin2Defaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include <cmath>
#include <cstddef>
#include <memory>
#include <type_traits>

using namespace optionsform;

namespace {

// ---- names at compile time -------------------------------------------------------------
#define FORM_SECTION(s)
// Each entry becomes one array element, trailing comma included. A name in the list that
// Ui_Options does not declare stops the build here, before a test can run.
#define FORM_OBJECT(m) offsetof(Ui_Options, m),
#define FORM_SPACER(m) offsetof(Ui_Options, m),
constexpr std::size_t kOffsets[] = {OPTIONS_FORM_MEMBERS};
#undef FORM_SECTION
#undef FORM_OBJECT
#undef FORM_SPACER

constexpr std::size_t kMembers = sizeof(kOffsets) / sizeof(kOffsets[0]);

// Gives the index of the first member whose offset does not exceed the one before it, or 0 when
// the order holds; 0 is free for that meaning because the first entry has no predecessor. Offsets
// 0, 8, 24, 16 would give 3. A name listed twice in a row also counts as out of order, since the
// comparison is strict.
constexpr std::size_t firstOutOfOrder()
{
    for (std::size_t i = 1; i < kMembers; ++i) {
        if (kOffsets[i] <= kOffsets[i - 1])
            return i;
    }
    return 0;
}

// offsetof is only guaranteed for standard-layout types, so the offset checks below rest on this.
static_assert(std::is_standard_layout_v<Ui_Options>);
// That is 773 entries. Adding or removing a control means changing this sum, the section shares
// and the class counts together.
static_assert(kMembers == 725 + 48, "the list holds every named object and spacer item");
static_assert(firstOutOfOrder() == 0, "members are declared in creation order");
// Each member is a pointer, so with 8-byte pointers the struct must take 6184 bytes. A member
// declared in the form but absent from the list makes the struct larger than the list accounts
// for. Together with the strictly rising offsets this proves that the list and the struct match
// one to one.
static_assert(sizeof(Ui_Options) == kMembers * sizeof(void*), "the list covers every member");

// The order matters as much as the content: an index into this list picks the caption in
// bandFamilies() and the grid row in outputBoxesFollowTheNameRule(), and explicitChain() follows
// it for the tab order.
const QStringList kBands = {"160", "80", "60", "40", "30", "20", "17", "15", "12", "10", "6", "2"};

// A freshly built form with its members indexed by name. The widgets and layouts are owned by
// root, so the pointers in ui and members are valid only while the Form lives. Tests that change
// the form, or need it built under special conditions, make their own instead of using the shared
// one.
struct Form {
    explicit Form(const QString& rootName = QString())
    {
        // The name has to be set before setupUi runs, because frame() checks that a name given
        // beforehand survives and that an empty one becomes "Options".
        root.setObjectName(rootName);
        ui.setupUi(&root);
        members = namedMembers(ui);
    }
    // Returns null, after a warning naming the member, both when the name is unknown and when the
    // object is of another class. Callers check the result before using it.
    template <typename T = QObject> T* get(const QString& name) const
    {
        T* object = qobject_cast<T*>(members.value(name));
        if (!object)
            qWarning("no member %s of that class", qPrintable(name));
        return object;
    }
    QWidget root;
    Ui_Options ui;
    QHash<QString, QObject*> members;
};

// Marks each text of the "Options" context so that a test can see which strings went through
// translation and which were set as they are.
class WrappingTranslator : public QTranslator {
public:
    // A QTranslator with no catalogue loaded counts as empty, and installTranslator then stops
    // before it announces a language change. Without this override
    // translatorInstalledLaterChangesNothing() would pass without having tested anything.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // A null string means that this translator has no entry, so Qt falls back to the source
        // text and texts of other contexts stay unmarked.
        if (qstrcmp(context, "Options") != 0)
            return QString();
        return wrapped(QString::fromUtf8(source));
    }
};

// Every visible text of the form, to see whether anything changed.
QStringList allTexts(QWidget* root)
{
    // findChildren leaves out the root itself, so its title is added by hand.
    QStringList texts{root->windowTitle()};
    // The result is compared position by position, which works because the same unchanged tree is
    // walked in the same order both times. The texts carry no widget names, so a difference shows
    // as a changed string at some index.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w))
            texts << l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts << b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            texts << g->title();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
        else if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                texts << t->tabText(i);
        else if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
            texts << d->suffix();
        else if (auto* s = qobject_cast<QSpinBox*>(w))
            texts << s->suffix();
    }
    return texts;
}

// The first matching prefix wins, so a longer prefix must stand before a shorter one that it
// begins with. cbVhfLna is a check box although cb means a combo box, and tabWidget_6 must meet
// "tabWidget" before "tab", which stands for a plain page widget.
QString expectedClass(const QString& name)
{
    struct Rule {
        const char* prefix;
        const char* cls;
    };
    static const Rule rules[] = {
        {"cbVhfLna", "QCheckBox"}, {"chb", "QCheckBox"}, {"cb", "QComboBox"}, {"dsb", "QDoubleSpinBox"},
        {"sb", "QSpinBox"}, {"pb", "QPushButton"}, {"le", "QLineEdit"}, {"hs", "QSlider"}, {"gb", "QGroupBox"},
        {"groupBox", "QGroupBox"}, {"gridLayout", "QGridLayout"}, {"horizontalLayout", "QHBoxLayout"},
        {"hl", "QHBoxLayout"}, {"verticalLayout", "QVBoxLayout"}, {"formLayout", "QFormLayout"},
        {"label", "QLabel"}, {"lb", "QLabel"}, {"pLabel", "QLabel"}, {"sw", "QStackedWidget"},
        {"wgt", "QWidget"}, {"widget", "QWidget"}, {"tabWidget", "QTabWidget"}, {"tab", "QWidget"},
        {"AGC_3", "QWidget"}, {"DSP_3", "QWidget"}, {"line", "QFrame"},
    };
    for (const Rule& rule : rules) {
        if (name.startsWith(QLatin1String(rule.prefix)))
            return QLatin1String(rule.cls);
    }
    // No class has an empty name, so a member with a prefix missing from the table fails its check
    // instead of slipping through.
    return QString();
}

// Alignment packs both directions into one set of flags, so each is masked out and compared alone.
// A label aligned right but to the top does not count.
bool isRightAligned(const QLabel* label)
{
    return (label->alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignRight
        && (label->alignment() & Qt::AlignVertical_Mask) == Qt::AlignVCenter;
}

// Allows half a unit of the last decimal, plus a little for floating-point noise. With one decimal
// the limit is 0.05, so 49.96 matches 50.0 and 49.9 does not. Callers pass 12 decimals where they
// want a practically exact match.
bool near(double a, double b, int decimals)
{
    return std::fabs(a - b) < 0.5 * std::pow(10.0, -decimals) + 1e-12;
}

// nextInFocusChain from `start` as the user meets it: proxies (spin-box editors, tab bars)
// stand for their owner, widgets that only pass focus on are left out, repeats collapse.
QStringList focusOrder(QWidget* start, const QSet<QString>& keep)
{
    QStringList order;
    QWidget* w = start;
    do {
        // The editor inside a spin box has a name starting with "qt_", so the climb through its
        // parents ends at the spin box, and that name is recorded.
        QWidget* owner = w;
        while (owner && owner->objectName().startsWith(QLatin1String("qt_")))
            owner = owner->parentWidget();
        // Only neighbouring repeats collapse, such as a spin box followed by its own editor. A
        // name that comes back later in the walk is recorded again, and the size check in
        // focusChain() then fails.
        if (owner && keep.contains(owner->objectName()) && (order.isEmpty() || order.last() != owner->objectName()))
            order << owner->objectName();
        // The focus chain is a ring, so the walk ends on returning to the start widget.
        w = w->nextInFocusChain();
    } while (w && w != start);
    return order;
}

// The expected tab order, spelled out by hand so that it does not depend on the form. The entries
// add up to the 124 that focusChain() asserts, so an added control changes that number, the total
// of 306 and the position where the output boxes begin.
QStringList explicitChain()
{
    QStringList chain = {"leSdrAddr", "sbPort", "cbSampleRate", "pbSearch", "pbZavrin2Info", "cbRxHfAntSw",
                         "cbTxHfAntSw", "chbSoundOut", "chbLpf", "chbAuto", "cbVhfLna", "chbPll", "tabWidget",
                         "chbVoxEnable", "hsVoxThresholdMic1", "hsVoxThresholdMic2", "hsVoxThresholdMicPC",
                         "cbDspMode", "tabWidget_6"};
    // The four controls of one AGC tab come together before the next tab: sbDspRxAgcAttackLong,
    // sbDspRxAgcDecayLong, sbDspRxAgcHangTimeLong, pbDspRxAgcDefaultLong, then the same for Slow.
    // The User boxes follow separately because their names take an underscore and no default
    // button is among them.
    for (const char* tab : {"Long", "Slow", "Med", "Fast"}) {
        for (const char* box : {"sbDspRxAgcAttack", "sbDspRxAgcDecay", "sbDspRxAgcHangTime", "pbDspRxAgcDefault"})
            chain << QLatin1String(box) + QLatin1String(tab);
    }
    chain << "sbDspRxAgcAttack_User" << "sbDspRxAgcDecay_User" << "sbDspRxAgcHangTime_User" << "sbDspRxNrTaps"
          << "sbDspRxNrDelay" << "sbDspRxNrGain" << "sbDspRxNrLeak" << "sbDspRxAnfTaps" << "sbDspRxAnfDelay"
          << "sbDspRxAnfGain" << "sbDspRxAnfLeak" << "sbDspRxNb1Threshold" << "sbDspRxNb2Threshold";
    chain << "sbDspTxSsbFreqLow" << "sbDspTxSsbFreqHigh" << "sbDspTxDiglFreqLow" << "sbDspTxDiglFreqHigh"
          << "sbDspDiglOffset" << "sbDspTxDiguFreqLow" << "sbDspTxDiguFreqHigh" << "sbDspDiguOffset"
          << "chbSynchDigl" << "chbSynchDigu" << "sbDspTxNfmFreqDiviation" << "sbDspTxAmDsbFreqBand"
          << "sbTxTimeDelayRxToTx" << "sbTxTimeDelayTxToRx" << "chbEnablePaInTone" << "sbVoiceVolumeInTx"
          << "chb2ToneEnable_3" << "sbTone1Freq_5" << "sbTone1Freq_6";
    chain << "chbExtCtrlEnable" << "leSdrWrAddr" << "sbWrPort" << "pbWrIpAddr";
    for (const QString& b : kBands)
        chain << "dsb" + b;
    chain << "dsbFreqCoeffUser" << "chbPredistorter" << "hsPredistorterAlpha" << "sbPredistorterPow"
          << "pbDefault" << "pbCoeRead" << "pbCoeWrite";
    for (const QString& b : kBands)
        chain << "dsbManuf" + b;
    chain << "dsbOF0" << "dsbOF1" << "dsbOF2" << "dsbOF3" << "dsbAdminFreqCorrect";
    // Twelve names, from dsbHfPreampM20 to dsbVhfPreampLNAP10, with the four steps of one group
    // kept together.
    for (const char* group : {"dsbHfPreamp", "dsbVhfPreamp", "dsbVhfPreampLNA"}) {
        for (const char* step : {"M20", "M10", "M0", "P10"})
            chain << QLatin1String(group) + QLatin1String(step);
    }
    chain << "pbSaveAdmin" << "pbLoadAdmin" << "pbCoeDefaultMan" << "pbCoeReadMan" << "pbCoeWriteMan";
    return chain;
}

// Two directions, thirteen rows counting Gen, and seven outputs make 182 names, from
// chbExtCtrlRx160_1 to chbExtCtrlTxGen_7. This order is just how they are generated; focusChain()
// compares them as a set.
QStringList outputBoxes()
{
    QStringList boxes;
    for (const char* dir : {"Rx", "Tx"}) {
        for (const QString& band : kBands + QStringList{"Gen"}) {
            for (int n = 1; n <= 7; ++n)
                boxes << QStringLiteral("chbExtCtrl%1%2_%3").arg(QLatin1String(dir), band).arg(n);
        }
    }
    return boxes;
}

} // namespace

// Holds the form to the contract its users depend on. Qt Test runs initTestCase() first, which
// loads the table and builds the shared form, and then each private slot, with a slot ending in
// _data feeding the one it is named after. Each check macro returns from its slot on failure, so
// later checks in that slot or row do not run. The shared form serves controls() and
// gridPlacement(), which must leave it as they found it.
class TestOptionsForm : public QObject {
    Q_OBJECT

private slots:
    // If a check fails here, Qt Test skips the other test functions, so they may rely on loaded
    // rows and a built form.
    void initTestCase()
    {
        QString error;
        m_rows = loadControls(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A table holding a header and nothing else loads without an error, and the row-driven
        // tests would then have nothing to compare. The lower bound turns that into a failure.
        QVERIFY(m_rows.size() > 150);
        m_form = std::make_unique<Form>(); // shared by the read-only checks
    }

    void membersBearTheirObjectNames()
    {
        Form form;
        // The compile-time check fixes only the total of 773. This counter fixes the split, so an
        // entry moved from object to spacer is noticed.
        int named = 0;
#define FORM_SECTION(s)
#define FORM_OBJECT(m)                                                                         \
    QCOMPARE(form.ui.m->objectName(), QStringLiteral(#m));                                     \
    ++named;
// A QSpacerItem is not a QObject and has no object name, so only its presence can be tested here.
// Its identity is settled below by comparing pointers.
#define FORM_SPACER(m) QVERIFY2(form.ui.m != nullptr, #m);
        OPTIONS_FORM_MEMBERS
#undef FORM_SECTION
#undef FORM_OBJECT
#undef FORM_SPACER
        QCOMPARE(named, 725);
        // Each spacer member is a spacer item that a layout of the form actually holds.
        const QVector<QSpacerItem*> members = spacerMembers(form.ui);
        const QVector<QSpacerItem*> inLayouts = spacersInLayouts(&form.root);
        // The size is checked on the vector first, because turning it into a set would hide a
        // spacer that was met twice.
        QCOMPARE(inLayouts.size(), 48);
        QCOMPARE(QSet<QSpacerItem*>(members.begin(), members.end()),
                 QSet<QSpacerItem*>(inLayouts.begin(), inLayouts.end()));
    }

    void sectionsHoldTheirShare()
    {
        // The first number of a pair counts named objects, the second spacer items.
        QHash<QString, QPair<int, int>> counts;
        QString section;
// A section entry sets the current key, and the entries after it are counted there until the next
// section. No form is built, because this tests the list alone. The shares add up to 725 and 48,
// but an entry moved to another section keeps those sums and fails only here. Entries placed
// before the first section would land under an empty key, which is not expected either.
#define FORM_SECTION(s) section = QStringLiteral(#s);
#define FORM_OBJECT(m) ++counts[section].first;
#define FORM_SPACER(m) ++counts[section].second;
        OPTIONS_FORM_MEMBERS
#undef FORM_SECTION
#undef FORM_OBJECT
#undef FORM_SPACER
        const QHash<QString, QPair<int, int>> expected = {
            {"strip", {32, 1}}, {"VOX", {22, 3}}, {"DSP", {131, 18}}, {"TX", {80, 4}},
            {"CW", {30, 3}}, {"ExtCtrl", {233, 4}}, {"Expert", {62, 7}}, {"Admin", {135, 8}}};
        QCOMPARE(counts, expected);
    }

    void nothingExtraIsNamed()
    {
        Form form;
        QSet<QString> named;
        // A widget's own parts: spin-box editors and tab-widget internals are named "qt_...",
        // the tab bar's scroll buttons are not.
        const auto insideQt = [](QObject* o) {
            return o->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<QTabBar*>(o->parent());
        };
        // The search is for QObject rather than QWidget, so named layouts are covered too.
        for (QObject* o : form.root.findChildren<QObject*>()) {
            const QString name = o->objectName();
            if (name.isEmpty() || insideQt(o))
                continue;
            // Has to come before the insert, since the set would swallow a second object of the
            // same name.
            QVERIFY2(!named.contains(name), qPrintable("named twice: " + name));
            named.insert(name);
        }
        const QList<QString> keys = form.members.keys();
        const QSet<QString> members(keys.begin(), keys.end());
        // On failure the message shows the names found in the tree but not in the list, then a
        // slash, then the listed names that the tree lacks.
        QVERIFY2(named == members, qPrintable(QStringList((named - members).values()).join(' ') + " / "
                                               + QStringList((members - named).values()).join(' ')));
    }

    void classesFollowTheirPrefixes()
    {
        Form form;
        QHash<QString, int> counts;
        int layouts = 0, doubleSb = 0, doubleDsb = 0;
        for (auto it = form.members.cbegin(); it != form.members.cend(); ++it) {
            const QString cls = QString::fromLatin1(it.value()->metaObject()->className());
            // The class name is compared as text, so a subclass fails where a cast would accept
            // it. Names starting with sb are allowed to be either kind of spin box, and the
            // doubleSb total below keeps that exception from growing unnoticed.
            QVERIFY2(cls == expectedClass(it.key())
                         || (it.key().startsWith(QLatin1String("sb")) && cls == QLatin1String("QDoubleSpinBox")),
                     qPrintable(it.key() + " is a " + cls));
            if (qobject_cast<QLayout*>(it.value()))
                ++layouts;
            else
                ++counts[cls];
            // Splits the double spin boxes by prefix. The 21 with sb and the 63 with dsb together
            // give the 84 in the class table.
            if (cls == QLatin1String("QDoubleSpinBox"))
                ++(it.key().startsWith(QLatin1String("sb")) ? doubleSb : doubleDsb);
            // QLabel and QStackedWidget derive from QFrame and pass the cast as well, so the exact
            // class name is needed to single out the separator lines.
            if (auto* line = qobject_cast<QFrame*>(it.value()); line && cls == QLatin1String("QFrame"))
                QCOMPARE(line->frameShape(), QFrame::HLine);
            if (auto* slider = qobject_cast<QSlider*>(it.value()))
                QCOMPARE(slider->orientation(), Qt::Horizontal);
        }
        // These counts add up to 653, and the 72 layouts bring them to the 725 named objects.
        const QHash<QString, int> expected = {
            {"QCheckBox", 209}, {"QComboBox", 16}, {"QDoubleSpinBox", 84}, {"QSpinBox", 45},
            {"QPushButton", 33}, {"QLabel", 195}, {"QGroupBox", 35}, {"QSlider", 4}, {"QLineEdit", 2},
            {"QTabWidget", 2}, {"QStackedWidget", 1}, {"QFrame", 3}, {"QWidget", 24}};
        QCOMPARE(counts, expected);
        QCOMPARE(layouts, 72);
        QCOMPARE(doubleSb, 21);
        QCOMPARE(doubleDsb, 63);
    }

    void frame()
    {
        Form unnamed;
        QCOMPARE(unnamed.root.objectName(), QStringLiteral("Options"));
        QCOMPARE(unnamed.root.size(), QSize(1176, 630));
        QCOMPARE(unnamed.root.windowTitle(), QStringLiteral("Form"));
        Form named(QStringLiteral("panel"));
        QCOMPARE(named.root.objectName(), QStringLiteral("panel"));

        const Ui_Options& ui = unnamed.ui;
        // QCOMPARE wants both sides to have the same type, hence the cast to the base class.
        QCOMPARE(unnamed.root.layout(), static_cast<QLayout*>(ui.horizontalLayout));
        QCOMPARE(ui.horizontalLayout->spacing(), 4);
        QCOMPARE(ui.horizontalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(ui.horizontalLayout->indexOf(ui.widget), 0);
        QCOMPARE(ui.horizontalLayout->indexOf(ui.tabWidget), 1);
        QCOMPARE(ui.verticalLayout->spacing(), 3);
        QCOMPARE(ui.verticalLayout->contentsMargins(), QMargins(0, 1, 0, 0));
        // The VHF antenna row sits in the strip itself, outside the container device control hides.
        QCOMPARE(ui.horizontalLayout_7->parent(), static_cast<QObject*>(ui.verticalLayout));
        QVERIFY(!ui.wgtAntSwitch->isAncestorOf(ui.cbRxVhfAntSw));
        QVERIFY(ui.wgtAntSwitch->isAncestorOf(ui.cbRxHfAntSw));

        // Users address pages by index, so the order is part of the contract. Member names and
        // page names differ at the end: tabCalibration_3 is the Expert page and tabExpert_3 the
        // Admin page, as the page map in controls() shows.
        const QList<QWidget*> pages = {ui.tabVOX_3, ui.tabDSP_3, ui.tabRxTx_3, ui.tabCW_3,
                                       ui.tabExtCtrl_3, ui.tabCalibration_3, ui.tabExpert_3};
        QCOMPARE(ui.tabWidget->count(), pages.size());
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(ui.tabWidget->widget(i), pages.at(i));
        QCOMPARE(ui.swDsp->widget(0), ui.AGC_3);
        QCOMPARE(ui.swDsp->widget(1), ui.DSP_3);
        const QList<QWidget*> agcTabs = {ui.tab_19, ui.tab_20, ui.tab_21, ui.tab_22, ui.tab_23};
        for (int i = 0; i < agcTabs.size(); ++i)
            QCOMPARE(ui.tabWidget_6->widget(i), agcTabs.at(i));
        QVERIFY(ui.label_4->text().contains(QLatin1String("color:#ffff00;")));

        for (QLabel* caption : {ui.label_84, ui.label_85, ui.label_91})
            QCOMPARE(caption->sizePolicy(), QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred));
        // A braced list in a range loop needs elements of a single type, so the combo box and the
        // line edit are both cast to QWidget.
        for (QWidget* field : {static_cast<QWidget*>(ui.cbSampleRate), static_cast<QWidget*>(ui.leSdrAddr)})
            QCOMPARE(field->sizePolicy(), QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed));
        int defaults = 0;
        // A comparison adds 1 when it holds, so this counts the buttons on the DSP page that are
        // labelled exactly "Default".
        for (QPushButton* button : ui.tabDSP_3->findChildren<QPushButton*>())
            defaults += button->text() == QLatin1String("Default");
        QCOMPARE(defaults, 12);
    }

    void factoryAddressIsTheSharedConstant()
    {
        Form form;
        // Both address fields and both port boxes are compared with the shared constants rather
        // than with literals, so a changed default has to reach the form as well.
        const QString address = QString::fromLatin1(zavrin2::kDefaultAddress);
        QCOMPARE(form.ui.leSdrAddr->text(), address);
        QCOMPARE(form.ui.leSdrWrAddr->text(), address);
        QCOMPARE(form.ui.sbPort->value(), int(zavrin2::kDefaultCommandPort));
        QCOMPARE(form.ui.sbWrPort->value(), int(zavrin2::kDefaultCommandPort));
        // The default must also satisfy the field's own input mask, or the form would start with
        // an address that it regards as incomplete.
        QVERIFY(form.ui.leSdrAddr->hasAcceptableInput());
    }

    void controls_data()
    {
        QTest::addColumn<int>("row");
        // Only the row index travels through the data table, which spares registering ControlRow
        // as a meta type. The control's name becomes the row name, so a failure report says which
        // control it concerns.
        for (int i = 0; i < m_rows.size(); ++i)
            QTest::newRow(qPrintable(m_rows.at(i).str(QStringLiteral("name")))) << i;
    }

    void controls()
    {
        QFETCH(int, row);
        const ControlRow& r = m_rows.at(row);
        // The form is shared by all rows, so nothing here may change it, or the result of one row
        // would depend on those before it.
        Form& form = *m_form;
        const QString name = r.str(QStringLiteral("name"));
        QObject* object = form.members.value(name);
        QVERIFY2(object, "not a member");
        auto* w = qobject_cast<QWidget*>(object);
        QVERIFY(w);
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), r.str(QStringLiteral("class")));

        // The strip has no page widget of its own and maps to the root, which contains the tab
        // pages too. The check further down therefore also demands that strip controls lie outside
        // the tab widget; the tab widget itself is a strip row and is exempt.
        const QHash<QString, QWidget*> pages = {
            {"strip", &form.root}, {"VOX", form.ui.tabVOX_3}, {"DSP", form.ui.tabDSP_3},
            {"TX", form.ui.tabRxTx_3}, {"CW", form.ui.tabCW_3}, {"ExtCtrl", form.ui.tabExtCtrl_3},
            {"Expert", form.ui.tabCalibration_3}, {"Admin", form.ui.tabExpert_3}};
        const QString page = r.str(QStringLiteral("page"));
        QVERIFY(pages.value(page)->isAncestorOf(w));
        if (page == QLatin1String("strip") && w != form.ui.tabWidget)
            QVERIFY(!form.ui.tabWidget->isAncestorOf(w));

        const auto col = [&](const char* c) { return QString::fromLatin1(c); };
        // The classes tested in this chain do not derive from one another, so at most one branch
        // applies. A widget that matches none still gets the shared checks after the chain.
        if (auto* sb = qobject_cast<QSpinBox*>(w)) {
            QCOMPARE(sb->minimum(), int(r.num(col("min"))));
            QCOMPARE(sb->maximum(), int(r.num(col("max"))));
            QCOMPARE(sb->singleStep(), int(r.num(col("step"))));
            QCOMPARE(sb->value(), int(r.num(col("value"))));
            QCOMPARE(sb->prefix(), r.str(col("prefix")));
            QCOMPARE(sb->suffix(), r.str(col("suffix")));
        } else if (auto* dsb = qobject_cast<QDoubleSpinBox*>(w)) {
            const int decimals = int(r.num(col("decimals")));
            // Checked first because the decimals also set the tolerance for the limits and the
            // value.
            QCOMPARE(dsb->decimals(), decimals);
            QVERIFY2(near(dsb->minimum(), r.num(col("min")), decimals), qPrintable(QString::number(dsb->minimum())));
            QVERIFY2(near(dsb->maximum(), r.num(col("max")), decimals), qPrintable(QString::number(dsb->maximum())));
            // The box rounds its limits and value to its decimals but stores the step as given, so
            // the step is held to a far tighter tolerance.
            QVERIFY2(near(dsb->singleStep(), r.num(col("step")), 12), qPrintable(QString::number(dsb->singleStep())));
            QVERIFY2(near(dsb->value(), r.num(col("value")), decimals), qPrintable(QString::number(dsb->value())));
            QCOMPARE(dsb->prefix(), r.str(col("prefix")));
            QCOMPARE(dsb->suffix(), r.str(col("suffix")));
        } else if (auto* slider = qobject_cast<QSlider*>(w)) {
            QCOMPARE(slider->minimum(), int(r.num(col("min"))));
            QCOMPARE(slider->maximum(), int(r.num(col("max"))));
            QCOMPARE(slider->singleStep(), int(r.num(col("step"))));
            QCOMPARE(slider->value(), int(r.num(col("value"))));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            QCOMPARE(items, r.items());
            // The value column has several meanings: the current index for combo boxes, tab
            // widgets and the stack, and the checked state for check boxes. A combo box without
            // items has index -1, so its row must say -1.
            QCOMPARE(combo->currentIndex(), int(r.num(col("value"))));
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            QStringList titles;
            for (int i = 0; i < tabs->count(); ++i)
                titles << tabs->tabText(i);
            QCOMPARE(titles, r.items());
            QCOMPARE(tabs->currentIndex(), int(r.num(col("value"))));
        } else if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
            QCOMPARE(stack->currentIndex(), int(r.num(col("value"))));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            QCOMPARE(button->text(), r.str(col("text")));
            if (auto* box = qobject_cast<QCheckBox*>(w))
                QCOMPARE(box->isChecked(), r.num(col("value")) != 0);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            QCOMPARE(label->text(), r.str(col("text")));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            QCOMPARE(group->title(), r.str(col("text")));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The table holds a marker in place of the address, so the constant remains the single
            // source and the field is compared with that.
            QCOMPARE(r.str(col("text")), QStringLiteral("@address"));
            QCOMPARE(edit->text(), QString::fromLatin1(zavrin2::kDefaultAddress));
            // In a Qt input mask the part after a semicolon names the blank character. It is cut
            // off, so the table lists the mask proper.
            QCOMPARE(edit->inputMask().section(QLatin1Char(';'), 0, 0), r.str(col("mask")));
        }
        // num() turns text that is not a number into 0. A "-" therefore reads as not read-only
        // here, but in the enabled column it would mean disabled, so enabled controls need an
        // explicit 1.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            QCOMPARE(spin->isReadOnly(), r.num(col("readonly")) != 0);
        QCOMPARE(w->isEnabled(), r.num(col("enabled")) != 0);
        if (r.has(col("min_size"))) {
            // The cell has the form width x height and is a lower limit: for 60x20 a minimum of 70
            // by 20 passes and 50 by 20 fails.
            const QStringList wh = r.str(col("min_size")).split(QLatin1Char('x'));
            QVERIFY2(w->minimumWidth() >= wh.at(0).toInt() && w->minimumHeight() >= wh.at(1).toInt(),
                     qPrintable(QStringLiteral("minimum %1x%2").arg(w->minimumWidth()).arg(w->minimumHeight())));
        }
        if (r.has(col("font")))
            QCOMPARE(w->font().pointSize(), int(r.num(col("font"))));
        if (r.has(col("caption"))) {
            QLabel* caption = captionOf(w);
            QVERIFY2(caption, "no caption beside the control");
            QCOMPARE(caption->text(), r.str(col("caption")));
            // Works both ways: a caption marked R must be right-aligned, and one with another mark
            // must not be.
            QCOMPARE(isRightAligned(caption), r.str(col("caption_align")) == QLatin1String("R"));
        }
    }

    // Families that follow a rule instead of rows: band order, ranges and initial values.
    void bandFamilies()
    {
        Form form;
        // Runs parallel to kBands, so both lists must keep the same order and length.
        const QStringList captions = {"160M", "80M", "60M", "40M", "30M", "20M",
                                      "17M", "15M", "12M", "10M", "6M", "2M"};
        for (int i = 0; i < kBands.size(); ++i) {
            const QString b = kBands.at(i);
            auto* power = form.get<QDoubleSpinBox>("dsb" + b);
            auto* manuf = form.get<QDoubleSpinBox>("dsbManuf" + b);
            auto* meter = form.get<QDoubleSpinBox>("dsbPowerMeter" + b);
            QVERIFY(power && manuf && meter);
            // The limit is 50 for band 6, 10 for band 2 and 100 for the rest. The box starts at
            // its limit, so the same number serves for the value check below.
            const double powerMax = b == QLatin1String("6") ? 50.0 : b == QLatin1String("2") ? 10.0 : 100.0;
            QCOMPARE(power->decimals(), 1);
            QVERIFY(near(power->minimum(), 0.1, 1) && near(power->maximum(), powerMax, 1));
            QVERIFY(near(power->singleStep(), 0.1, 12) && near(power->value(), powerMax, 1));
            const double manufMax = b == QLatin1String("2") ? 1.0 : 0.9;
            // Most bands start at 0.40 with a limit of 0.9. Band 12 starts at 0.45 under the same
            // limit, and band 2 starts at 0.65 with a limit of 1.0.
            const double manufValue = b == QLatin1String("2") ? 0.65 : b == QLatin1String("12") ? 0.45 : 0.40;
            QCOMPARE(manuf->decimals(), 2);
            QVERIFY(near(manuf->minimum(), 0.0, 2) && near(manuf->maximum(), manufMax, 2));
            QVERIFY(near(manuf->singleStep(), 0.01, 12) && near(manuf->value(), manufValue, 2));
            QCOMPARE(meter->decimals(), 2);
            QVERIFY(near(meter->minimum(), 0.1, 2));
            // Band 2 again has the wider range, up to 10.0 instead of 2.0, while the start value
            // of 1.0 is common to the twelve boxes.
            QVERIFY(near(meter->maximum(), b == QLatin1String("2") ? 10.0 : 2.0, 2));
            QVERIFY(near(meter->singleStep(), 0.01, 12) && near(meter->value(), 1.0, 2));
            for (QDoubleSpinBox* box : {power, manuf, meter}) {
                QLabel* caption = captionOf(box);
                QVERIFY2(caption, qPrintable(box->objectName()));
                QCOMPARE(caption->text(), captions.at(i));
                QVERIFY(isRightAligned(caption));
            }
        }
        const char* groups[] = {"dsbHfPreamp", "dsbVhfPreamp", "dsbVhfPreampLNA"};
        const char* prefixes[] = {"HF Preamp ", "VHF Preamp ", "LNA "};
        const char* steps[] = {"M20", "M10", "M0", "P10"};
        const char* stepCaptions[] = {"-20dB", "-10dB", "0dB", "+10dB"};
        // Rows follow groups and columns follow steps, so the arrays above must keep their order.
        // values[1][2] is 20 and belongs to dsbVhfPreampM0, captioned "VHF Preamp 0dB". The first
        // two rows fall by 10 per step, and the LNA row is constant.
        const double values[3][4] = {{30, 20, 10, 0}, {40, 30, 20, 10}, {-20, -20, -20, -20}};
        for (int g = 0; g < 3; ++g) {
            for (int k = 0; k < 4; ++k) {
                auto* box = form.get<QDoubleSpinBox>(QLatin1String(groups[g]) + QLatin1String(steps[k]));
                QVERIFY(box);
                QCOMPARE(box->decimals(), 1);
                QVERIFY(near(box->minimum(), -60, 1) && near(box->maximum(), 60, 1));
                QVERIFY(near(box->singleStep(), 0.1, 12));
                QVERIFY2(near(box->value(), values[g][k], 1), qPrintable(box->objectName()));
                QLabel* caption = captionOf(box);
                QVERIFY(caption);
                QCOMPARE(caption->text(), QLatin1String(prefixes[g]) + QLatin1String(stepCaptions[k]));
            }
        }
    }

    void outputBoxesFollowTheNameRule()
    {
        Form form;
        const QStringList bands = kBands + QStringList{"Gen"};
        for (int i = 0; i < bands.size(); ++i) {
            for (int n = 1; n <= 7; ++n) {
                for (const bool rx : {true, false}) {
                    const QString name = QStringLiteral("chbExtCtrl%1%2_%3")
                                             .arg(rx ? QLatin1String("Rx") : QLatin1String("Tx"), bands.at(i))
                                             .arg(n);
                    auto* box = form.get<QCheckBox>(name);
                    QVERIFY2(box, qPrintable(name));
                    QVERIFY(!box->isChecked() && box->text().isEmpty() && box->isEnabled());
                    // The group names run opposite to the box names: the Rx boxes sit in
                    // gbExtCtrlTx, which is titled "RX Mode:", and the Tx boxes in gbExtCtrlRx.
                    // The titles checked after the loops confirm it, so do not swap these to make
                    // the names agree.
                    QGridLayout* grid = rx ? form.ui.gridLayout_17 : form.ui.gridLayout_16;
                    QCOMPARE(box->parentWidget(), rx ? form.ui.gbExtCtrlTx : form.ui.gbExtCtrlRx);
                    int row, column, rs, cs;
                    grid->getItemPosition(grid->indexOf(box), &row, &column, &rs, &cs);
                    // The Rx grid starts its bands one row lower. Band 160 is in row 2 there and
                    // in row 1 of the Tx grid, and Gen ends up in rows 14 and 13.
                    QCOMPARE(row, rx ? i + 2 : i + 1);
                    // In the Tx grid the column equals the output number. In the Rx grid outputs 1
                    // to 6 take columns 2 to 7, and output 7 takes column 9, leaving column 8 out.
                    QCOMPARE(column, rx ? (n <= 6 ? n + 1 : 9) : n);
                    // Row 0 holds the output numbers and column 0 the band labels, so each box is
                    // tied to both of its headings and not merely to a position.
                    auto* output = qobject_cast<QLabel*>(grid->itemAtPosition(0, column)->widget());
                    QVERIFY(output);
                    QCOMPARE(output->text(), QString::number(n));
                    QVERIFY(isRightAligned(output));
                    QCOMPARE(output->font().pointSize(), 7);
                    QVERIFY(output->maximumWidth() <= 12);
                    auto* band = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
                    QVERIFY(band);
                    // Index 12 is Gen, the extra entry after the twelve bands. It reads "GEN:" in
                    // the Rx grid and is blank in the Tx grid, while the other labels look like
                    // "160M: ", trailing space included.
                    const QString bandText = i == 12 ? (rx ? QStringLiteral("GEN:") : QString())
                                                     : bands.at(i) + QStringLiteral("M: ");
                    QCOMPARE(band->text(), bandText);
                    QVERIFY(isRightAligned(band));
                }
            }
        }
        QCOMPARE(form.ui.gbExtCtrlTx->title(), QStringLiteral("RX Mode:"));
        QCOMPARE(form.ui.gbExtCtrlRx->title(), QStringLiteral("TX Mode:"));
        int row, column, rs, cs;
        form.ui.gridLayout_9->getItemPosition(form.ui.gridLayout_9->indexOf(form.ui.gbExtCtrlTx), &row, &column, &rs, &cs);
        QCOMPARE(QPoint(column, row), QPoint(0, 1)); // "RX Mode:" on the left
    }

    void gridPlacement_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("cell"); // x = column, y = row, width = column span, height = row span
        // The entries give row before column, the order QGridLayout uses. Equal positions may
        // occur more than once because the controls belong to different grids.
        const struct {
            const char* name;
            int row, column, rowSpan, columnSpan;
        } cells[] = {
            {"groupBox_72", 0, 0, 1, 1}, {"groupBox_73", 0, 1, 2, 1}, {"groupBox_74", 0, 2, 2, 1},
            {"gbTone_4", 0, 3, 2, 1}, {"groupBox_70", 1, 0, 1, 1}, {"groupBox_71", 2, 0, 2, 1},
            {"groupBox_76", 2, 1, 1, 1}, {"groupBox_78", 2, 2, 2, 1}, {"gbTone_3", 2, 3, 2, 1},
            {"groupBox_77", 3, 1, 1, 1}, {"groupBox_75", 4, 0, 1, 1}, {"groupBox_79", 4, 1, 1, 1},
            {"groupBox_4", 4, 2, 1, 2}, {"label_4", 5, 0, 1, 5},
            {"groupBox_64", 0, 0, 1, 1}, {"groupBox_63", 0, 1, 1, 1}, {"groupBox_67", 0, 2, 1, 1},
            {"groupBox_69", 0, 3, 1, 1}, {"groupBox_66", 0, 4, 1, 1}, {"groupBox_65", 1, 0, 1, 2},
            {"groupBox_68", 1, 2, 1, 1}, {"groupBox_80", 1, 3, 1, 1},
            {"chbDITH", 0, 7, 1, 1}, {"chbRand", 1, 7, 1, 1}, {"chbPga", 2, 7, 1, 1}, {"chbBps", 3, 7, 1, 1},
            {"dsbOF0", 0, 7, 1, 1}, {"dsbOF3", 3, 7, 1, 1},
            {"dsbSwrMeter160M", 1, 8, 1, 1}, {"dsbSwrMeter17M", 4, 8, 1, 1}, {"dsbSwrMeter12M", 1, 10, 1, 1},
            {"dsbSwrMeter2M", 3, 10, 1, 1}, {"groupBox_3", 1, 7, 5, 1},
            {"pbUpdate", 0, 0, 1, 1}, {"pbButtons", 0, 3, 1, 1}, {"pbAmpFirmware", 1, 0, 1, 1},
            {"pbPaInfo", 1, 1, 1, 1}, {"pbAtuUpdate", 2, 0, 1, 1}, {"pbAtuInfo", 2, 1, 1, 1},
            {"pbAtuReadSensors", 3, 0, 1, 2}, {"pbAtuRead", 3, 2, 1, 2}, {"pbAtuWrite", 4, 2, 1, 2},
            {"chbAtuIndicator", 2, 1, 1, 1}, {"chbAtuDirection", 2, 3, 1, 1},
            {"chbVoxEnable", 0, 0, 1, 3}, {"widget_4", 2, 0, 1, 3},
            {"dsb160", 0, 1, 1, 1}, {"dsb40", 3, 1, 1, 1}, {"dsb30", 0, 3, 1, 1}, {"dsb2", 3, 5, 1, 1},
            {"dsbManuf160", 0, 1, 1, 1}, {"dsbManuf17", 2, 3, 1, 1}, {"dsbManuf2", 3, 5, 1, 1},
            {"dsbPowerMeter160", 1, 1, 1, 1}, {"dsbPowerMeter10", 2, 5, 1, 1}, {"dsbPowerMeter2", 4, 5, 1, 1},
            {"dsbHfPreampM20", 1, 1, 1, 1}, {"dsbVhfPreampM0", 3, 3, 1, 1}, {"dsbVhfPreampLNAP10", 4, 5, 1, 1},
        };
        // Swaps to x and y order: widget_4 with row 2, column 0 and spans 1 and 3 becomes QRect(0,
        // 2, 3, 1).
        for (const auto& c : cells)
            QTest::newRow(c.name) << QString::fromLatin1(c.name) << QRect(c.column, c.row, c.columnSpan, c.rowSpan);
    }

    void gridPlacement()
    {
        QFETCH(QString, name);
        QFETCH(QRect, cell);
        Form& form = *m_form;
        auto* w = form.get<QWidget>(name);
        QVERIFY(w);
        int index = -1;
        // owningLayout() reports the layout that holds the widget directly, so a widget put into a
        // box layout inside a grid cell fails here, as does one that is in no layout.
        auto* grid = qobject_cast<QGridLayout*>(owningLayout(w, &index));
        QVERIFY2(grid, "not in a grid");
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QRect(column, row, columnSpan, rowSpan), cell);
    }

    void translatableTextsGoThroughTheContext()
    {
        WrappingTranslator translator;
        // Texts are looked up once, while setupUi runs, so the translator must be installed before
        // the form is built. It can go straight afterwards because the texts stay as set, and
        // removing it before the first check means that an early return cannot leave it installed.
        QCoreApplication::installTranslator(&translator);
        Form form;
        QCoreApplication::removeTranslator(&translator);

        QCOMPARE(form.root.windowTitle(), wrapped(QStringLiteral("Form")));
        // Tests both directions. A flagged text must arrive wrapped, so "160M" becomes «160M», and
        // an unflagged one must equal its source, so a fixed text wrongly sent through translation
        // fails too. An empty source must stay empty whatever its flag says.
        const auto expect = [](const QString& actual, const QString& source, bool tr) {
            return source.isEmpty() ? actual.isEmpty() : actual == (tr ? wrapped(source) : source);
        };
        for (const ControlRow& r : m_rows) {
            const QString name = r.str(QStringLiteral("name"));
            auto* w = qobject_cast<QWidget*>(form.members.value(name));
            QVERIFY(w);
            const QString why = name + QStringLiteral(" ");
            // Line edits are left out because their text cell holds the address marker, not a text
            // of the form.
            if (r.has(QStringLiteral("text")) && !qobject_cast<QLineEdit*>(w)) {
                QString actual;
                if (auto* b = qobject_cast<QAbstractButton*>(w))
                    actual = b->text();
                else if (auto* l = qobject_cast<QLabel*>(w))
                    actual = l->text();
                else if (auto* g = qobject_cast<QGroupBox*>(w))
                    actual = g->title();
                // The tr cell is a set of letters: t for the text, s for the suffix, i for the
                // items and m for the mask. One control can thus have a translated suffix and a
                // fixed text.
                QVERIFY2(expect(actual, r.str(QStringLiteral("text")), r.trFlag('t')), qPrintable(why + actual));
            }
            if (r.has(QStringLiteral("suffix"))) {
                QString actual;
                if (auto* sb = qobject_cast<QSpinBox*>(w))
                    actual = sb->suffix();
                else if (auto* dsb = qobject_cast<QDoubleSpinBox*>(w))
                    actual = dsb->suffix();
                QVERIFY2(expect(actual, r.str(QStringLiteral("suffix")), r.trFlag('s')), qPrintable(why + actual));
            }
            if (r.has(QStringLiteral("items"))) {
                const QStringList items = r.items();
                for (int i = 0; i < items.size(); ++i) {
                    QString actual;
                    if (auto* c = qobject_cast<QComboBox*>(w))
                        actual = c->itemText(i);
                    else if (auto* t = qobject_cast<QTabWidget*>(w))
                        actual = t->tabText(i);
                    QVERIFY2(expect(actual, items.at(i), r.trFlag('i')), qPrintable(why + actual));
                }
            }
            if (r.has(QStringLiteral("mask"))) {
                const QString actual = qobject_cast<QLineEdit*>(w)->inputMask().section(QLatin1Char(';'), 0, 0);
                QVERIFY2(expect(actual, r.str(QStringLiteral("mask")), r.trFlag('m')), qPrintable(why + actual));
            }
            // The caption is a separate label with its own column for the flag, so it may be
            // translated when the control's text is not.
            if (r.has(QStringLiteral("caption"))) {
                QLabel* caption = captionOf(w);
                QVERIFY(caption);
                QVERIFY2(expect(caption->text(), r.str(QStringLiteral("caption")),
                                r.str(QStringLiteral("caption_tr")) == QLatin1String("1")),
                         qPrintable(why + caption->text()));
            }
        }
        // The Admin page is translatable throughout, the families and their captions too.
        for (QLabel* label : form.ui.tabExpert_3->findChildren<QLabel*>()) {
            // Also reaches labels that no table row describes. Only the opening mark is tested,
            // since there is no source text here to compare with.
            QVERIFY2(label->text().isEmpty() || label->text().startsWith(QStringLiteral("«")),
                     qPrintable(label->objectName() + " " + label->text()));
        }
        QCOMPARE(captionOf(form.ui.dsb160)->text(), wrapped(QStringLiteral("160M")));
        QCOMPARE(form.ui.leSdrWrAddr->text().isEmpty(), false);
    }

    void translatorInstalledLaterChangesNothing()
    {
        Form form;
        const QStringList before = allTexts(&form.root);
        WrappingTranslator translator;
        QCoreApplication::installTranslator(&translator);
        // Installing a translator posts the language change to the widgets, so the events have to
        // be processed before the second reading, or a reaction of the form would be missed.
        QCoreApplication::processEvents();
        const QStringList after = allTexts(&form.root);
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(after, before);
        // Guards against two equal lists that are equal only because no texts were collected.
        QVERIFY(before.contains(QStringLiteral("Discover")));
    }

    void focusChain()
    {
        Form form;
        const QStringList chain = explicitChain();
        QCOMPARE(chain.size(), 124);
        const QStringList boxes = outputBoxes();
        const QStringList all = chain + boxes;
        // The 124 explicit names plus 182 output boxes.
        QCOMPARE(all.size(), 306);
        const QStringList walked = focusOrder(form.ui.leSdrAddr, QSet<QString>(all.begin(), all.end()));
        // With this size, the exact match of the first 124 names and the set comparison below,
        // each output box is shown to occur exactly once.
        QCOMPARE(walked.size(), 306);
        QCOMPARE(walked.mid(0, 124), chain);
        // Of the output boxes only the first is fixed by position. The order among the others is
        // deliberately left open by comparing sets.
        QCOMPARE(walked.at(124), QStringLiteral("chbExtCtrlTx160_6"));
        const QStringList rest = walked.mid(124);
        QCOMPARE(QSet<QString>(rest.begin(), rest.end()), QSet<QString>(boxes.begin(), boxes.end()));

        // Among the widgets that take focus, the hidden VHF antenna combos are not between
        // the HF combos and the strip's check boxes: they are outside the explicit chain.
        QSet<QString> focusable;
        // Widens the walk from the listed names to every member that accepts the Tab key. Qt's
        // internal editors are not members, and focusOrder() maps them to their owners anyway.
        for (QWidget* w : form.root.findChildren<QWidget*>()) {
            if (form.members.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus))
                focusable.insert(w->objectName());
        }
        const QStringList order = focusOrder(form.ui.leSdrAddr, focusable);
        const int hf = order.indexOf(QStringLiteral("cbTxHfAntSw"));
        // If the HF combo were missing from the walk, hf would be -1 and this would look at the
        // first entry, leSdrAddr, so the comparison would still fail.
        QCOMPARE(order.at(hf + 1), QStringLiteral("chbSoundOut"));
        QVERIFY(!chain.contains(QStringLiteral("cbRxVhfAntSw")) && !chain.contains(QStringLiteral("cbTxVhfAntSw")));
        QVERIFY(order.contains(QStringLiteral("cbRxVhfAntSw")));
    }

    void selectionsAndTheOneConnection()
    {
        Form form;
        Ui_Options& ui = form.ui;
        QCOMPARE(ui.tabWidget->currentWidget(), ui.tabVOX_3);
        QCOMPARE(ui.swDsp->currentWidget(), ui.AGC_3);
        QCOMPARE(ui.tabWidget_6->currentWidget(), ui.tab_19);
        for (QComboBox* c : {ui.cbKeyLine, ui.cbPttLine, ui.cbPttLine_2, ui.cbKeyLine_2, ui.cbRxHfAntSw,
                             ui.cbTxHfAntSw, ui.cbRxVhfAntSw, ui.cbTxVhfAntSw})
            QCOMPARE(c->currentIndex(), 0);

        // Picks a tab other than the initial one, so that the last check of this sequence can show
        // that switching the DSP mode there and back leaves the AGC tab selection alone.
        ui.tabWidget_6->setCurrentIndex(3);
        ui.cbDspMode->setCurrentIndex(1);
        QCOMPARE(ui.swDsp->currentWidget(), ui.DSP_3);
        ui.cbDspMode->setCurrentIndex(0);
        QCOMPARE(ui.swDsp->currentWidget(), ui.AGC_3);
        QCOMPARE(ui.tabWidget_6->currentWidget(), ui.tab_22);

        // connectSlotsByName found nothing to connect: the controls' signals are free for
        // the code that takes the form.
        struct Peek : QObject {
            using QObject::receivers;
        };
        const auto receivers = [](QObject* o, const char* signal) { return (o->*(&Peek::receivers))(signal); };
        // The one receiver is the link from the mode combo to the stacked pages, exercised above.
        QCOMPARE(receivers(ui.cbDspMode, SIGNAL(currentIndexChanged(int))), 1);
        QCOMPARE(receivers(ui.cbSampleRate, SIGNAL(currentIndexChanged(int))), 0);
        QCOMPARE(receivers(ui.pbSearch, SIGNAL(clicked())), 0);
        QCOMPARE(receivers(ui.chbVoxEnable, SIGNAL(toggled(bool))), 0);
        QCOMPARE(receivers(ui.sbPort, SIGNAL(valueChanged(int))), 0);
        QCOMPARE(receivers(ui.dsb160, SIGNAL(valueChanged(double))), 0);
    }

    void stateAtBuild()
    {
        Form form;
        QSet<QString> disabled, readOnly, rightAlignedSpins;
        for (auto it = form.members.cbegin(); it != form.members.cend(); ++it) {
            auto* w = qobject_cast<QWidget*>(it.value());
            // Layouts are members too but not widgets, and they have none of the states examined
            // here.
            if (!w)
                continue;
            if (!w->isEnabled())
                disabled.insert(it.key());
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
                if (spin->isReadOnly())
                    readOnly.insert(it.key());
                if (spin->alignment() & Qt::AlignRight)
                    rightAlignedSpins.insert(it.key());
            }
            // A stacked widget hides the pages that are not current, and QTabWidget keeps its
            // pages in such a stack, so hidden pages are normal. For other widgets isHidden() is
            // the right question: the form is never shown here, so isVisible() would be false
            // throughout, while isHidden() reports an explicit hide.
            const bool stackPage = qobject_cast<QStackedWidget*>(w->parentWidget()) != nullptr;
            QVERIFY2(stackPage || !w->isHidden(), qPrintable(it.key() + " hidden by the form"));
        }
        // Comparing whole sets catches both a control missing from the list and one disabled
        // without being listed.
        QCOMPARE(disabled, (QSet<QString>{"chbAtuIndicator", "cbRxHfAntSw", "cbTxHfAntSw", "cbRxVhfAntSw",
                                          "cbTxVhfAntSw"}));
        QCOMPARE(readOnly, (QSet<QString>{"dsbAtuSwr", "dsbAtuPower"}));
        // Values are right-aligned in the Expert page's thirteen boxes and in every Admin box
        // outside the tuner group.
        QSet<QString> expectedRight;
        // The twelve band boxes, with dsbFreqCoeffUser making the thirteenth.
        for (const QString& b : kBands)
            expectedRight << "dsb" + b;
        expectedRight << "dsbFreqCoeffUser";
        for (QAbstractSpinBox* spin : form.ui.tabExpert_3->findChildren<QAbstractSpinBox*>()) {
            // The Admin part is gathered from the page itself, so a spin box added there must be
            // right-aligned too, unless it goes into groupBox_3.
            if (!form.ui.groupBox_3->isAncestorOf(spin))
                expectedRight << spin->objectName();
        }
        QCOMPARE(rightAlignedSpins, expectedRight);
        QCOMPARE(captionOf(form.ui.dsbAdminFreqCorrect)->font().pointSize(), 9);
        for (QComboBox* c : {form.ui.cbDashDotMode, form.ui.cbDashDotMode_2, form.ui.cbPortNameAdd,
                             form.ui.cbPortNameAdd_2, form.ui.cbPortNameSecond, form.ui.cbPortNameSecond_2})
            QCOMPARE(c->maxVisibleItems(), 30);
        QCOMPARE(form.ui.hsPredistorterAlpha->pageStep(), 1);
        QCOMPARE(form.ui.hsVoxThresholdMic1->pageStep(), 10);
    }

private:
    // Filled once by initTestCase() and then only read, by controls() with its data function and
    // by the translation test.
    QVector<ControlRow> m_rows;
    // Built after the table has loaded, with no translator installed, so it carries the source
    // texts that controls() compares.
    std::unique_ptr<Form> m_form;
};

// Creates the QApplication before the test object, which the widgets need, and destroys it after
// the test object, so the shared form is gone first. The moc include that follows is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestOptionsForm)
#include "test_options_form.moc"
