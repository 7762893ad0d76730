// The long text box: the text stays exactly as written while the box lays it
// out in rows, also when it grows piece by piece.
#include "bigtextbox.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include <cmath>

using records::BigTextBox;

namespace {
QStringList Rows(const BigTextBox& b) {
    QStringList rows;
    for (int r = 0; r < b.rowCount(); ++r) rows << b.rowText(r);
    return rows;
}

// A data text of `records` one-channel records.
QString DataText(int records) {
    QString s;
    for (int i = 0; i < records; ++i) s += QStringLiteral(" 5B 5D 25 03 11 09 15 %1 01 F4").arg(i % 60, 2, 10, QLatin1Char('0'));
    return s;
}
}  // namespace

class TestBigTextBox : public QObject {
    Q_OBJECT
private slots:
    void longLineWrapsIntoRows();
    void rowsFitAtFractionalAdvances();
    void lineBreaks_data();
    void lineBreaks();
    void growingTextLaysOutAsAWhole_data();
    void growingTextLaysOutAsAWhole();
    void resizeLaysOutAgain();
    void selectionAndCopy();
    void followsTheEndOnlyFromTheBottom();
};

void TestBigTextBox::longLineWrapsIntoRows() {
    BigTextBox b;
    b.resize(400, 200);
    b.show();
    const QString text = DataText(2000);  // 60 000 characters, no line break
    b.setText(text);
    QCOMPARE(b.text(), text);
    QVERIFY(b.rowCount() > 1);
    QCOMPARE(Rows(b).join(QString()), text);
    const QFontMetrics fm(b.font());
    for (const QString& row : Rows(b)) QVERIFY(fm.horizontalAdvance(row) <= b.viewport()->width());
}

// Rows measured with fractional metrics, in a font whose digits are a
// fraction of a pixel wider than their rounded width: laid out with rounded
// advances, every row runs past the edge by that fraction times its length.
void TestBigTextBox::rowsFitAtFractionalAdvances() {
    BigTextBox b;
    QFont font = b.font();
    int pixels = 0;
    for (int px = 9; px <= 40 && !pixels; ++px) {
        font.setPixelSize(px);
        const qreal a = QFontMetricsF(font).horizontalAdvance(u'0');
        if (a - std::floor(a) >= 0.15 && a - std::floor(a) < 0.5) pixels = px;
    }
    QVERIFY2(pixels, qPrintable(QStringLiteral("%1 has a whole-pixel advance at every size").arg(font.family())));
    font.setPixelSize(pixels);
    b.setFont(font);
    b.resize(1200, 200);
    b.show();
    const QString text = DataText(300);
    b.setText(text);
    QVERIFY(b.rowCount() > 1);
    QCOMPARE(Rows(b).join(QString()), text);
    const QFontMetricsF fm(b.font());
    for (const QString& row : Rows(b))
        QVERIFY2(fm.horizontalAdvance(row) <= b.viewport()->width(),
                 qPrintable(QStringLiteral("a row of %1 characters is %2 px wide, the box %3 px")
                                .arg(row.size())
                                .arg(fm.horizontalAdvance(row))
                                .arg(b.viewport()->width())));
}

void TestBigTextBox::lineBreaks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("CR LF, LF, CR") << "a\r\nb\nc\rd" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("ending in CR LF") << "a\r\nb\r\n" << QStringList{"a", "b", ""};
    QTest::newRow("empty lines") << "\r\n\r\nx" << QStringList{"", "", "x"};
    QTest::newRow("empty") << "" << QStringList{""};
    QTest::newRow("Chinese") << QStringLiteral("25年03月11日：05.00  \r\n") << QStringList{QStringLiteral("25年03月11日：05.00  "), ""};
}

void TestBigTextBox::lineBreaks() {
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    BigTextBox b;
    b.resize(600, 200);
    b.show();
    b.setText(text);
    QCOMPARE(Rows(b), rows);
    QCOMPARE(b.text(), text);
}

void TestBigTextBox::growingTextLaysOutAsAWhole_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<bool>("bySetText");  // the single steps rewrite the box with more text
    const QStringList blocks{DataText(60), DataText(60), QString(), DataText(7)};
    QTest::newRow("appended blocks") << blocks << false;
    QTest::newRow("rewritten with more") << blocks << true;
    QTest::newRow("CR and LF in two pieces") << QStringList{"line one\r", "\nline two\r\n", "x"} << false;
    QTest::newRow("narrow character after a wide row") << QStringList{QString(300, u'W'), QStringLiteral("i")} << false;
    QTest::newRow("rows decoded one by one") << QStringList{QStringLiteral("25年03月11日09时15分30秒：05.00  \r\n"),
                                                            QStringLiteral("25年03月11日09时16分30秒：05.01  \r\n")}
                                             << true;
}

void TestBigTextBox::growingTextLaysOutAsAWhole() {
    QFETCH(QStringList, pieces);
    QFETCH(bool, bySetText);
    BigTextBox grown, whole;
    for (BigTextBox* b : {&grown, &whole}) {
        b->resize(420, 200);
        b->show();
    }
    QString all;
    for (const QString& p : pieces) {
        all += p;
        if (bySetText) grown.setText(all);
        else grown.appendText(p);
    }
    whole.setText(all);
    QCOMPARE(grown.text(), all);
    QCOMPARE(Rows(grown), Rows(whole));
}

void TestBigTextBox::resizeLaysOutAgain() {
    BigTextBox b;
    b.resize(600, 200);
    b.show();
    const QString text = DataText(300);
    b.setText(text);
    const int wide = b.rowCount();
    b.resize(300, 200);
    QTRY_VERIFY(b.rowCount() > wide);
    QCOMPARE(Rows(b).join(QString()), text);
}

void TestBigTextBox::selectionAndCopy() {
    BigTextBox b;
    b.resize(600, 200);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    b.setText(QStringLiteral("5B 5D 25 03\r\n11 09"));
    b.selectAll();
    QCOMPARE(b.selectedText(), b.text());
    b.copy();
    QCOMPARE(QApplication::clipboard()->text(), b.text());

    // A drag over the first row from its start selects from the start.
    const int y = b.fontMetrics().lineSpacing() / 2;
    QTest::mousePress(b.viewport(), Qt::LeftButton, {}, QPoint(1, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(b.viewport()->width() - 2, y), b.viewport()->mapToGlobal(QPointF(b.viewport()->width() - 2, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b.viewport(), &move);
    QTest::mouseRelease(b.viewport(), Qt::LeftButton, {}, QPoint(b.viewport()->width() - 2, y));
    QCOMPARE(b.selectedText(), QStringLiteral("5B 5D 25 03"));
}

void TestBigTextBox::followsTheEndOnlyFromTheBottom() {
    BigTextBox b;
    b.resize(300, 120);
    b.show();
    b.setText(DataText(400));
    QScrollBar* bar = b.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    b.appendText(DataText(40));
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(3);
    b.appendText(DataText(40));
    QCOMPARE(bar->value(), 3);
    // A new text altogether starts at the top.
    b.setText(QStringLiteral("x") + DataText(400));
    QCOMPARE(bar->value(), 0);
}

QTEST_MAIN(TestBigTextBox)
#include "tst_bigtextbox.moc"
