// The number formats of the labels, '.' as the separator (LC_ALL=C.UTF-8).
#include "platform/NumberFormat.h"

#include <QtTest>

#include <cmath>
#include <limits>

class NumberFormatTest : public QObject {
    Q_OBJECT

private slots:
    void general_data();
    void general();
    void fixed2_data();
    void fixed2();
    void everyFrequencyLabel();
    void everyDutyLabel();
    void decimal() { QVERIFY(FormatDecimal(-4294967293LL) == u"-4294967293"); }
};

void NumberFormatTest::general_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::addRow("zero") << 0.0 << "0";
    QTest::addRow("negative zero shows no sign") << -0.0 << "0";
    QTest::addRow("half") << 0.5 << "0.5";
    QTest::addRow("99.5") << 99.5 << "99.5";
    QTest::addRow("100: no separator") << 100.0 << "100";
    QTest::addRow("10000") << 10000.0 << "10000";
    QTest::addRow("15 significant digits") << 1.0 / 3 << "0.333333333333333";
    QTest::addRow("rounded at the 15th digit") << 2.0 / 3 << "0.666666666666667";
    QTest::addRow("trailing zeros dropped") << 0.1 + 0.2 << "0.3";
    QTest::addRow("negative") << -12.25 << "-12.25";
    QTest::addRow("large: exponent") << 1e20 << "1E20";
    QTest::addRow("large mantissa") << 123456789012345678.0 << "1.23456789012346E17";
    QTest::addRow("small: exponent") << 1e-7 << "1E-7";
    // Whole numbers and sixteenths below 1E10 are written from integers; the rows
    // around that limit must read as the general rounding writes them.
    QTest::addRow("sixteenths") << 1.9375 << "1.9375";
    QTest::addRow("negative sixteenths") << -0.0625 << "-0.0625";
    QTest::addRow("thirty-seconds") << 0.03125 << "0.03125";
    QTest::addRow("fourteen digits below 1E10") << 9999999999.9375 << "9999999999.9375";
    QTest::addRow("1E10: no exponent") << 1e10 << "10000000000";
    QTest::addRow("a half above 1E10") << 12345678901.5 << "12345678901.5";
    QTest::addRow("infinity") << std::numeric_limits<double>::infinity() << "INF";
    QTest::addRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-INF";
    QTest::addRow("not a number") << std::nan("") << "NAN";
}

void NumberFormatTest::general()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdU16String(FormatGeneral(value)), text);
}

void NumberFormatTest::fixed2_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::addRow("whole") << 5000000.0 << "5000000.00";
    QTest::addRow("rounded down") << 10000000.0 / 65535 << "152.59";
    QTest::addRow("exact half away from zero") << 10000000.0 / 1024 << "9765.63";
    QTest::addRow("exact half, 5120") << 10000000.0 / 5120 << "1953.13";
    QTest::addRow("exact half, 25600") << 10000000.0 / 25600 << "390.63";
    QTest::addRow("exact half, small") << 0.125 << "0.13";
    QTest::addRow("exact half, negative") << -9765.625 << "-9765.63";
    // These read as halves but are stored just below one.
    QTest::addRow("2.675 is below the half") << 2.675 << "2.67";
    QTest::addRow("1.005 is below the half") << 1.005 << "1.00";
    QTest::addRow("just over the half") << std::nextafter(0.125, 1.0) << "0.13";
    QTest::addRow("just under the half") << std::nextafter(0.125, 0.0) << "0.12";
    QTest::addRow("carry") << 9.999 << "10.00";
    QTest::addRow("negative rounding to zero") << -0.001 << "0.00";
    QTest::addRow("0.005 is stored above the half") << 0.005 << "0.01";
    QTest::addRow("0.015 is stored below the half") << 0.015 << "0.01";
    QTest::addRow("tiny") << 1e-300 << "0.00";
    // Below 2^44 the rounding is worked out from integers; the rows around that
    // limit must read as the general rounding writes them.
    QTest::addRow("carry just below 2^44") << 0x1p44 - 0x1p-8 << "17592186044416.00";
    QTest::addRow("exact half just below 2^44") << 0x1p44 - 0.375 << "17592186044415.63";
    QTest::addRow("negative exact half just below 2^44") << -(0x1p44 - 0.375) << "-17592186044415.63";
    QTest::addRow("exact half just above 2^44") << 0x1p44 + 0.125 << "17592186044416.13";
    QTest::addRow("huge") << 1e17 << "100000000000000000.00";
    QTest::addRow("infinity") << std::numeric_limits<double>::infinity() << "INF";
    QTest::addRow("not a number") << std::nan("") << "NAN";
}

void NumberFormatTest::fixed2()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdU16String(FormatFixed2(value)), text);
}

// Every frequency a channel can show, 10 MHz / N for each divisor it can hold,
// against the hundredths worked out in integers, a half rounded up.
void NumberFormatTest::everyFrequencyLabel()
{
    for (long long N = 2; N <= 65536; ++N) {
        const long long Hundredths = (2'000'000'000LL + N) / (2 * N);
        const QString Expected =
            QStringLiteral("%1.%2").arg(Hundredths / 100).arg(Hundredths % 100, 2, 10, QLatin1Char('0'));
        const QString Text = QString::fromStdU16String(FormatFixed2(10'000'000.0 / static_cast<double>(N)));
        if (Text != Expected) QFAIL(qPrintable(QStringLiteral("N=%1: %2, expected %3").arg(N).arg(Text, Expected)));
    }
}

// Every duty cycle a channel can show, P * 100 / 200 percent for each position up to
// the spare channels' 20000: P / 2, and a half where P is odd.
void NumberFormatTest::everyDutyLabel()
{
    for (int P = 0; P <= 20000; ++P) {
        const QString Expected = QString::number(P / 2) + (P % 2 ? QStringLiteral(".5") : QString());
        const QString Text = QString::fromStdU16String(FormatGeneral(double(P * 100) / 200));
        if (Text != Expected) QFAIL(qPrintable(QStringLiteral("P=%1: %2, expected %3").arg(P).arg(Text, Expected)));
    }
}

QTEST_GUILESS_MAIN(NumberFormatTest)
#include "tst_numberformat.moc"
