// The point type table, through GetUnit and Lookup.
#include "pointtypes.h"

#include <QTest>

// Checks the table row by row and then its edges: codes 0 to 11 exist, and anything else gives no
// entry from Lookup and an empty unit from GetUnit.
class TestPointTypes : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void outsideTable_data();
    void outsideTable();
    void lookupCodeTakesWholeNumbersOnly();
};

void TestPointTypes::table_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("divisor");
    QTest::newRow("0 soil temperature") << 0 << "土壤温度" << "℃" << 100;
    QTest::newRow("1 air temperature") << 1 << "环境温度" << "℃" << 100;
    QTest::newRow("2 humidity") << 2 << "环境湿度" << "%RH" << 100;
    QTest::newRow("3 soil moisture") << 3 << "土壤水分" << "%" << 100;
    // The spaces inside and after some names, and the unit of a single space for code 7, are part
    // of the expected text. Trimming them in the table would fail these rows.
    QTest::newRow("4 light, inner spaces") << 4 << "光 照 度" << "LUX" << 1;
    QTest::newRow("5 voltage") << 5 << "电 压 值" << "V" << 1000;
    QTest::newRow("6 current") << 6 << "电 流 值" << "A" << 1000;
    QTest::newRow("7 pH, trailing space, unit one space") << 7 << "酸 碱 度 " << " " << 100;
    QTest::newRow("8 NH3") << 8 << "NH3 含量" << "ppm" << 100;
    QTest::newRow("9 H2S") << 9 << "H2S 含量" << "ppm" << 100;
    QTest::newRow("10 oxygen") << 10 << "氧气含量" << "%" << 100;
    QTest::newRow("11 PM2.5") << 11 << "PM2.5 值" << "ug/m3" << 1;
}

void TestPointTypes::table() {
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(int, divisor);
    const auto t = pointtypes::Lookup(code);
    // Stops the row if the code is unknown, before t is dereferenced below.
    QVERIFY(t);
    QCOMPARE(t->name, name);
    QCOMPARE(t->unit, unit);
    QCOMPARE(t->divisor, divisor);
    // GetUnit must agree with the unit that Lookup returns for the same code.
    QCOMPARE(pointtypes::GetUnit(code), unit);
}

void TestPointTypes::outsideTable_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("12") << 12;
    QTest::newRow("13 (PT100 in the label's list)") << 13;
    QTest::newRow("-1") << -1;
    QTest::newRow("32767") << 32767;
}

void TestPointTypes::outsideTable() {
    QFETCH(int, code);
    QVERIFY(!pointtypes::Lookup(code));
    // QString compares null and empty as equal, so either one passes.
    QCOMPARE(pointtypes::GetUnit(code), QString());
}

void TestPointTypes::lookupCodeTakesWholeNumbersOnly() {
    QCOMPARE(pointtypes::LookupCode(5.0)->unit, QStringLiteral("V"));
    // Cutting off the fraction would turn 3.7 into 3, -0.5 into 0 and 11.5 into 11, all valid
    // codes, so these three must be refused before any conversion. 12.0 is whole but past the end
    // of the table.
    QVERIFY(!pointtypes::LookupCode(3.7));
    QVERIFY(!pointtypes::LookupCode(-0.5));
    QVERIFY(!pointtypes::LookupCode(11.5));
    QVERIFY(!pointtypes::LookupCode(12.0));
}

QTEST_APPLESS_MAIN(TestPointTypes)
#include "tst_pointtypes.moc"
