// The command-line checks every program shares: values are taken exactly or refused with a
// line that names the argument, the text given and what is allowed; nothing is clamped,
// rounded or defaulted, and an option is never taken for a positional word.
#include <QtTest>

#include <limits>

#include "cli/CommandLine.h"

namespace
{
// Both texts end up in the messages: the name leads, and the description completes either "is not
// ..." or "missing; expected ...".
const zvcli::Arg kArg { "--n", "a number (1-10)" };

// The pointers refer to the strings' own buffers, so words must outlive the result and must not be
// resized or edited meanwhile. The reference is non-const because argv needs writable characters.
// No closing null pointer is added, so callers pass the size along.
std::vector<char*> argvOf(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    return argv;
}
} // namespace

// Most slots check the same contract from three sides: the return value, the output argument,
// which must stay untouched on refusal, and the exact wording of the problem. To add a case, add a
// row to the matching _data slot.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("low");
        QTest::addColumn<qlonglong>("high");
        QTest::addColumn<bool>("taken");
        // Compared only in rows that are taken; the 0 in refused rows is a filler.
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("low edge") << "1" << 1LL << 10LL << true << 1LL;
        QTest::newRow("high edge") << "10" << 1LL << 10LL << true << 10LL;
        QTest::newRow("below") << "0" << 1LL << 10LL << false << 0LL;
        QTest::newRow("above") << "11" << 1LL << 10LL << false << 0LL;
        QTest::newRow("negative in range") << "-5" << -10LL << 10LL << true << -5LL;
        // 0x1A is 1 * 16 + 10 = 26, well inside the upper bound of 65535.
        QTest::newRow("hexadecimal") << "0x1A" << 0LL << 0xFFFFLL << true << 26LL;
        // Must give ten; a parser that guesses the base from the leading zero would read octal and
        // give 8.
        QTest::newRow("leading zero is decimal") << "010" << 0LL << 100LL << true << 10LL;
        QTest::newRow("empty") << "" << 0LL << 10LL << false << 0LL;
        // From here to the fraction row the number itself, 5, lies within 0 to 10, so it is the
        // spelling that gets refused, not the range. C's strtoll would skip the blank and accept
        // the plus sign.
        QTest::newRow("leading blank") << " 5" << 0LL << 10LL << false << 0LL;
        QTest::newRow("trailing text") << "5x" << 0LL << 10LL << false << 0LL;
        QTest::newRow("plus sign") << "+5" << 0LL << 10LL << false << 0LL;
        QTest::newRow("fraction") << "5.0" << 0LL << 10LL << false << 0LL;
        QTest::newRow("hex without digits") << "0x" << 0LL << 10LL << false << 0LL;
        // The upper bound is the largest 64-bit value on purpose: a parser that saturates on
        // overflow would land exactly on it and pass the range check, so overflow has to be
        // detected separately.
        QTest::newRow("beyond 64 bits")
            << "99999999999999999999" << 0LL << std::numeric_limits<qlonglong>::max() << false << 0LL;
    }
    void integers()
    {
        QFETCH(QString, text);
        QFETCH(qlonglong, low);
        QFETCH(qlonglong, high);
        QFETCH(bool, taken);
        QFETCH(qlonglong, value);
        // A marker outside the range of each row, so an output written despite a refusal shows up.
        long long out = -777;
        std::string problem;
        const std::string t = text.toStdString();
        QCOMPARE(zvcli::integer(kArg, t.c_str(), low, high, out, problem), taken);
        if (taken) {
            QCOMPARE(qlonglong(out), value);
            QVERIFY(problem.empty());
        } else {
            QCOMPARE(out, -777LL);
            // The wording comes from kArg and not from low and high, so "(1-10)" is expected even
            // in rows with other bounds.
            QCOMPARE(
                QString::fromStdString(problem), QString("--n: \"%1\" is not a number (1-10)").arg(text));
        }
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "800" << true << 800.0;
        QTest::newRow("negative fraction") << "-6000.5" << true << -6000.5;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        // The limits are inclusive: -19531 is taken, while 19531.01 in the next row is just past
        // the other end and is refused instead of being clamped.
        QTest::newRow("edge") << "-19531" << true << -19531.0;
        QTest::newRow("beyond the edge") << "19531.01" << false << 0.0;
        // C's strtod accepts inf, nan and 0x10, so these rows hold the function to plain decimal
        // text. A nan also slips through checks of the form "below low or above high", since both
        // comparisons are false for it.
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
        QTest::newRow("comma") << "1,5" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(double, value);
        double out = -777;
        std::string problem;
        const std::string t = text.toStdString();
        QCOMPARE(zvcli::number(kArg, t.c_str(), -19531.0, 19531.0, out, problem), taken);
        QCOMPARE(out, taken ? value : -777.0);
        QCOMPARE(problem.empty(), taken);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("link") << "198.18.0.2" << true;
        QTest::newRow("999") << "999.1.1.1" << false;
        QTest::newRow("host name") << "localhost" << false;
        // The classic inet_aton accepts shortened forms such as this one, and also the single
        // 32-bit integer in the next row. Only four dotted parts may pass here.
        QTest::newRow("three parts") << "10.1.1" << false;
        QTest::newRow("one number") << "2130706433" << false;
        QTest::newRow("IPv6") << "::1" << false;
        QTest::newRow("trailing dot") << "127.0.0.1." << false;
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        std::string out = "unchanged";
        std::string problem;
        const std::string t = text.toStdString();
        QCOMPARE(zvcli::ipv4({ "--address", "an IPv4 address" }, t.c_str(), out, problem), taken);
        // An accepted address must come back exactly as typed, and a refused one must leave the
        // earlier content in place.
        QCOMPARE(QString::fromStdString(out), taken ? text : QString("unchanged"));
        if (!taken)
            QCOMPARE(QString::fromStdString(problem),
                QString("--address: \"%1\" is not an IPv4 address").arg(text));
    }

    // A null pointer stands for an argument that was not given at all, and it has its own message.
    // An empty string is different: it was given, and is refused with the "is not" form.
    void missingValues()
    {
        long long n = 0;
        double d = 0;
        std::size_t i = 0;
        std::string s;
        std::string problem;
        const QString expected("--n: missing; expected a number (1-10)");
        QVERIFY(!zvcli::integer(kArg, nullptr, 1, 10, n, problem));
        QCOMPARE(QString::fromStdString(problem), expected);
        QVERIFY(!zvcli::number(kArg, nullptr, 1, 10, d, problem));
        QCOMPARE(QString::fromStdString(problem), expected);
        QVERIFY(!zvcli::oneOf(kArg, nullptr, { "1" }, i, problem));
        QCOMPARE(QString::fromStdString(problem), expected);
        QVERIFY(!zvcli::ipv4(kArg, nullptr, s, problem));
        QCOMPARE(QString::fromStdString(problem), expected);
        QVERIFY(!zvcli::path(kArg, nullptr, s, problem));
        QCOMPARE(QString::fromStdString(problem), expected);
    }

    void choicesAndPaths()
    {
        std::size_t index = 9;
        std::string problem;
        QVERIFY(zvcli::oneOf(
            { "rate exponent", "one of 0, 1, 2, 3" }, "2", { "0", "1", "2", "3" }, index, problem));
        // The result is a position in the list of choices, not the number typed; the two coincide
        // here because the list counts up from 0.
        QCOMPARE(index, std::size_t(2));
        QVERIFY(!zvcli::oneOf(
            { "rate exponent", "one of 0, 1, 2, 3" }, "9", { "0", "1", "2", "3" }, index, problem));
        QCOMPARE(QString::fromStdString(problem), QString("rate exponent: \"9\" is not one of 0, 1, 2, 3"));
        // Choices are compared with case, so "am" does not match "AM".
        QVERIFY(!zvcli::oneOf({ "mode", "one of AM, USB" }, "am", { "AM", "USB" }, index, problem));

        std::string path;
        QVERIFY(zvcli::path({ "<f>", "a file" }, "out/x.wav", path, problem));
        QCOMPARE(path, std::string("out/x.wav"));
        // A word that looks like an option is refused as a path, so a forgotten file name does not
        // swallow the option that follows it.
        QVERIFY(!zvcli::path({ "<f>", "a file" }, "--help", path, problem));
        QCOMPARE(QString::fromStdString(problem), QString("<f>: \"--help\" is not a file"));
        QVERIFY(!zvcli::path({ "<f>", "a file" }, "", path, problem));
    }

    void optionWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("option");
        QTest::newRow("long") << "--port" << true;
        QTest::newRow("short") << "-h" << true;
        QTest::newRow("end of options") << "--" << true;
        // A dash followed by a digit, or by a point and a digit, starts a number, so negative
        // values can be given as plain words.
        QTest::newRow("negative number") << "-6000" << false;
        QTest::newRow("negative fraction") << "-.5" << false;
        // A lone dash counts as a plain word, unlike the double dash above.
        QTest::newRow("dash alone") << "-" << false;
        QTest::newRow("plain word") << "demo-out" << false;
    }
    void optionWords()
    {
        QFETCH(QString, word);
        QFETCH(bool, option);
        QCOMPARE(zvcli::isOption(word.toStdString()), option);
    }

    void positionals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("problem");
        QTest::newRow("all") << QStringList { "a", "b" } << true << false << QStringList { "a", "b" } << "";
        QTest::newRow("optional left out")
            << QStringList { "a" } << true << false << QStringList { "a" } << "";
        QTest::newRow("missing") << QStringList {} << false << false << QStringList {}
                                 << "<in>: missing; expected an input file";
        // The limit in the message is the number of words declared in the call below, two here,
        // and the first surplus word is the one named.
        QTest::newRow("too many") << QStringList { "a", "b", "c" } << false << false << QStringList {}
                                  << "\"c\" is one argument too many (2 at most)";
        QTest::newRow("option") << QStringList { "a", "-v" } << false << false << QStringList {}
                                << "\"-v\" is not an option of prog (see the usage below)";
        QTest::newRow("option first") << QStringList { "--out", "a" } << false << false << QStringList {}
                                      << "\"--out\" is not an option of prog (see the usage below)";
        QTest::newRow("negative number")
            << QStringList { "a", "-3" } << true << false << QStringList { "a", "-3" } << "";
        // The double dash is dropped and what follows is taken literally, so "-v" becomes a word
        // here although it is refused in the rows above.
        QTest::newRow("after --") << QStringList { "--", "-v" } << true << false << QStringList { "-v" }
                                  << "";
        // Asking for help counts as success even after other words, so a caller has to look at the
        // help flag before using the words.
        QTest::newRow("help after words")
            << QStringList { "a", "--help" } << true << true << QStringList {} << "";
        QTest::newRow("-h") << QStringList { "-h" } << true << true << QStringList {} << "";
        QTest::newRow("help after --")
            << QStringList { "--", "--help" } << true << false << QStringList { "--help" } << "";
        // Being present is not enough: an empty word is refused with the description of the
        // position it fills.
        QTest::newRow("empty word") << QStringList { "" } << false << false << QStringList {}
                                    << "<in>: \"\" is not an input file";
    }
    void positionals()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, taken);
        QFETCH(bool, help);
        QFETCH(QStringList, words);
        QFETCH(QString, problem);
        std::vector<std::string> storage { "prog" };
        for (const QString& a : args)
            storage.push_back(a.toStdString());
        // Built only after the last push_back, because growing the vector can move the strings and
        // leave the pointers dangling.
        std::vector<char*> argv = argvOf(storage);
        const zvcli::CommandLine cli("prog", "usage: prog <in> [out]\n");
        std::vector<std::string> out;
        bool gotHelp = false;
        std::string gotProblem;
        // The 1 is how many of the declared words are required: "a" alone passes, while no word at
        // all is reported as a missing <in>.
        QCOMPARE(cli.positionals(int(argv.size()), argv.data(),
                     { { "<in>", "an input file" }, { "[out]", "a file" } }, 1, out, gotHelp, gotProblem),
            taken);
        QCOMPARE(gotHelp, help);
        QCOMPARE(QString::fromStdString(gotProblem), problem);
        // The word list is compared only for accepted runs without help; in the other rows its
        // column is just a filler.
        if (taken && !help) {
            QStringList got;
            for (const std::string& w : out)
                got << QString::fromStdString(w);
            QCOMPARE(got, words);
        }
    }
};

// Runs with a QCoreApplication, so these checks need no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
