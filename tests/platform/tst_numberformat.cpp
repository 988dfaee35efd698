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
    void decimal() { QCOMPARE(FormatDecimal(-4294967293LL), QStringLiteral("-4294967293")); }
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
    QTest::addRow("infinity") << std::numeric_limits<double>::infinity() << "INF";
    QTest::addRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-INF";
    QTest::addRow("not a number") << std::nan("") << "NAN";
}

void NumberFormatTest::general()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatGeneral(value), text);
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
    QTest::addRow("huge") << 1e17 << "100000000000000000.00";
    QTest::addRow("infinity") << std::numeric_limits<double>::infinity() << "INF";
    QTest::addRow("not a number") << std::nan("") << "NAN";
}

void NumberFormatTest::fixed2()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatFixed2(value), text);
}

QTEST_GUILESS_MAIN(NumberFormatTest)
#include "tst_numberformat.moc"
