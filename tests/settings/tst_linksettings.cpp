// link.set ("快速通讯"): its one line read and written, and the values typed
// in "软件设置" checked.
#include "linksettings.h"

#include <QTest>

using settings::LinkSettings;

// The same limits are checked by two ways in: ParseLinkSettings for the line of the file, which
// gives settings or nothing, and ReadLinkInput for typed text, which gives settings or a message.
// A changed limit has to be changed in the rows of both.
class TstLinkSettings : public QObject {
    Q_OBJECT
private slots:
    // The fields are the switch, the timeout in milliseconds and the retries. Both ranges include
    // their ends, 50 to 10000 and 0 to 5, and the rows sit on each end and just outside most of
    // them.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("retries");
        QTest::newRow("on") << "1,1000,2\r\n" << true << true << 1000 << 2;
        QTest::newRow("off, lowest values") << "0,50,0" << true << false << 50 << 0;
        QTest::newRow("highest values, LF only") << "1,10000,5\n" << true << true << 10000 << 5;
        QTest::newRow("spaces around numbers") << " 1 , 300 , 3 " << true << true << 300 << 3;
        QTest::newRow("switch not 0 or 1") << "2,1000,2" << false << false << 0 << 0;
        QTest::newRow("timeout below 50") << "1,49,2" << false << false << 0 << 0;
        QTest::newRow("timeout above 10000") << "1,10001,2" << false << false << 0 << 0;
        QTest::newRow("retries above 5") << "1,1000,6" << false << false << 0 << 0;
        QTest::newRow("negative retries") << "1,1000,-1" << false << false << 0 << 0;
        // A fraction refuses the line; it is not cut down to 1000.
        QTest::newRow("fraction") << "1,1000.5,2" << false << false << 0 << 0;
        QTest::newRow("two fields") << "1,1000" << false << false << 0 << 0;
        QTest::newRow("four fields") << "1,1000,2,0" << false << false << 0 << 0;
        QTest::newRow("empty") << "" << false << false << 0 << 0;
        QTest::newRow("words") << "on,fast,yes" << false << false << 0 << 0;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto s = settings::ParseLinkSettings(text);
        QCOMPARE(bool(s), valid);
        // The zeros in the refused rows are only fillers. Returning here keeps them from being
        // compared and keeps the empty result from being dereferenced.
        if (!valid) return;
        QFETCH(bool, fast);
        QFETCH(int, timeoutMs);
        QFETCH(int, retries);
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QCOMPARE(*s, (LinkSettings{fast, timeoutMs, retries}));
    }

    void format_data() {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("line");
        // Taken from a default-constructed value, so the row fails if a default in the struct
        // changes without the line expected here.
        const LinkSettings d;
        QTest::newRow("defaults") << d.fast << d.timeoutMs << d.retries << "0,1000,2";
        QTest::newRow("on") << true << 250 << 0 << "1,250,0";
    }
    void format() {
        QFETCH(bool, fast);
        QFETCH(int, timeoutMs);
        QFETCH(int, retries);
        QFETCH(QString, line);
        QCOMPARE(settings::FormatLinkSettings({fast, timeoutMs, retries}), line);
        // Reading the formatted line back must give the same values, so writer and reader cannot
        // drift apart in field order or range.
        QCOMPARE(settings::ParseLinkSettings(line), (std::optional<LinkSettings>(LinkSettings{fast, timeoutMs, retries})));
    }

    void input_data() {
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("retries");
        // The refusal names the field at fault, so a bad timeout and a bad retry count must give
        // different messages.
        QTest::addColumn<QString>("refusal");  // a word the message must hold; empty: accepted
        QTest::newRow("accepted") << "1000" << "2" << "";
        QTest::newRow("accepted, edges") << "50" << "0" << "";
        QTest::newRow("accepted, upper edges") << "10000" << "5" << "";
        QTest::newRow("timeout empty") << "" << "2" << "应答超时";
        QTest::newRow("timeout too short") << "49" << "2" << "应答超时";
        QTest::newRow("timeout too long") << "10001" << "2" << "应答超时";
        // Trailing letters refuse the whole text; the leading 1 is not used.
        QTest::newRow("timeout not a number") << "1s" << "2" << "应答超时";
        QTest::newRow("retries too many") << "1000" << "6" << "重试次数";
        QTest::newRow("retries negative") << "1000" << "-1" << "重试次数";
        QTest::newRow("retries fraction") << "1000" << "1.5" << "重试次数";
    }
    void input() {
        QFETCH(QString, timeout);
        QFETCH(QString, retries);
        QFETCH(QString, refusal);
        // The result holds either the settings or the message, so each branch first checks which
        // one it is before std::get, which throws on the wrong type.
        const auto r = settings::ReadLinkInput(true, timeout, retries);
        if (refusal.isEmpty()) {
            QVERIFY(std::holds_alternative<LinkSettings>(r));
            // The accepted rows hold plain whole numbers, so toInt gives the expected values
            // directly; "10000" and "5" become 10000 and 5.
            QCOMPARE(std::get<LinkSettings>(r), (LinkSettings{true, timeout.toInt(), retries.toInt()}));
        } else {
            QVERIFY(std::holds_alternative<QString>(r));
            QVERIFY2(std::get<QString>(r).contains(refusal), qPrintable(std::get<QString>(r)));
        }
    }
};

QTEST_GUILESS_MAIN(TstLinkSettings)
#include "tst_linksettings.moc"
