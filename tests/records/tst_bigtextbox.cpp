// The long text box: the text stays exactly as written while the box lays it
// out in rows, also when it grows piece by piece or is edited; rows break
// after spaces; the operator's edits and their undo; what assistive
// technology reads through the accessible text interface.
#include "bigtextbox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>

#include <cmath>

using records::BigTextBox;

namespace {
// Row texts come without their line breaks, so "a\r\nb" gives {"a", "b"} and an empty text gives
// one empty row. Joining the rows with nothing between them gives back the text only when it holds
// no line break.
QStringList Rows(const BigTextBox& b) {
    QStringList rows;
    for (int r = 0; r < b.rowCount(); ++r) rows << b.rowText(r);
    return rows;
}

// A data text of `records` one-channel records.
QString DataText(int records) {
    // One record is ten groups of a space and two digits, 30 characters, with the space first. So
    // a space sits at each offset divisible by 3, and the edit offsets in editsLayOutAsAWhole_data
    // count on that. The record number modulo 60 fills the eighth group: record 61 reads 00 there,
    // as the first does.
    QString s;
    for (int i = 0; i < records; ++i) s += QStringLiteral(" 5B 5D 25 03 11 09 15 %1 01 F4").arg(i % 60, 2, 10, QLatin1Char('0'));
    return s;
}

// Rows of processed records, as "处理数据" writes them.
QString DecodedRows(int rows) {
    // The first arg fills %1 with a two-digit minute, the second fills %2 with the row number
    // counted from 1. Row 1 is 29 characters and its CR LF, 31 in all. A longer row number makes a
    // longer row, so offsets can't be had by multiplying beyond row 9.
    QString s;
    for (int i = 1; i <= rows; ++i)
        s += QStringLiteral("2019年03月07日14时%1分00秒 23.45 @%2\r\n").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i);
    return s;
}

bool IsBreak(QChar c) { return c == u'\r' || c == u'\n'; }
bool IsSpaceOrBreak(QChar c) { return c == u' ' || IsBreak(c); }

// The run of characters other than spaces and line breaks around `pos`.
QString TokenAt(const QString& t, qsizetype pos) {
    // The bounds grow outwards from `pos`, which must lie between 0 and the size of the text. In
    // "5B 5D", position 4 gives a = 3 and b = 5, so "5D". On a space the right end stays put and
    // the run just before it comes back.
    qsizetype a = pos, b = pos;
    while (a > 0 && !IsSpaceOrBreak(t[a - 1])) --a;
    while (b < t.size() && !IsSpaceOrBreak(t[b])) ++b;
    return t.mid(a, b - a);
}

// Works on its own copy and takes off spaces only. What is left is the part of a row that has to
// fit the width, since the spaces at its end may hang over the edge.
QString TrimmedRight(QString s) {
    while (!s.isEmpty() && s.back() == u' ') s.chop(1);
    return s;
}

// Starts show what row texts hide: "ab\rcd" and "ab\r\ncd" have the same two row texts, but the
// second row begins at 3 in one and at 4 in the other.
QList<qsizetype> RowStarts(const BigTextBox& b) {
    QList<qsizetype> starts;
    for (int r = 0; r < b.rowCount(); ++r) starts << b.rowStart(r);
    return starts;
}

// Where the rows of `text` begin when it is laid out to `width` pixels in
// `font`, worked out from the text alone: a line break ends a row; a row
// takes words (a run of other characters and the spaces after it) while the
// row up to the end of the next run fits, its spaces hanging; a run wider
// than a whole row is cut where the row is full.
QList<int> ExpectedRowStarts(const QString& text, const QFont& font, qreal width) {
    // Fractional metrics, as rounded advances would add up to a different break on a long row.
    const QFontMetricsF fm(font);
    const int n = int(text.size());
    QList<int> starts;
    int lineStart = 0;
    // One pass for each line of the text, whose first row is noted before its words are looked at.
    // An empty line therefore still has a row, and an empty text gives {0}.
    while (true) {
        int lineEnd = lineStart;
        while (lineEnd < n && !IsBreak(text[lineEnd])) ++lineEnd;
        starts << lineStart;
        int rowStart = lineStart, p = lineStart;
        while (p < lineEnd) {
            // From p, wordEnd closes the run and spacesEnd the spaces after it. Only the stretch
            // from rowStart to wordEnd is measured, so spaces after a run never push that run to
            // the next row.
            int wordEnd = p;
            while (wordEnd < lineEnd && text[wordEnd] != u' ') ++wordEnd;
            int spacesEnd = wordEnd;
            while (spacesEnd < lineEnd && text[spacesEnd] == u' ') ++spacesEnd;
            // When p stands on a space, as at the start of a data text, the run is empty and its
            // spaces are taken without measuring.
            if (wordEnd == p || fm.horizontalAdvance(text.mid(rowStart, wordEnd - rowStart)) <= width) {
                p = spacesEnd;
            } else if (p > rowStart) {
                // p stays where it is, so the next pass measures the same run again from the start
                // of its new row. There it either fits or, with p equal to rowStart, is cut.
                starts << p;  // the run goes to the next row
                rowStart = p;
            } else {
                // The cut starts one character in, so even a character wider than the row is taken
                // and the loop moves on. It then grows while one more character still fits. What
                // remains of the run is handled as a run of its own, and short words may follow it
                // on its last row.
                int cut = p + 1;
                while (cut < wordEnd && fm.horizontalAdvance(text.mid(rowStart, cut + 1 - rowStart)) <= width) ++cut;
                starts << cut;
                rowStart = p = cut;
            }
        }
        // The return stands before the step over a line break, so a text ending in one goes round
        // once more and gets a last empty row: "a\r\n" gives {0, 3}.
        if (lineEnd == n) return starts;
        // CR LF is stepped over as one break of two characters, a lone CR or LF as one. In
        // "a\r\nb" the first line ends at 1 and the next begins at 3.
        lineStart = lineEnd + ((text[lineEnd] == u'\r' && lineEnd + 1 < n && text[lineEnd + 1] == u'\n') ? 2 : 1);
    }
}

// A box of its own at a fixed size, shown.
struct Box {
    // The box is a member, so it goes away with the struct, and each test or data row that makes
    // one starts with no text, selection or undo left from another.
    BigTextBox b;
    explicit Box(int width = 420, int height = 200) {
        b.resize(width, height);
        b.show();
    }
};

// Keys written as a script: "<BS>", "<Del>", "<Left>", "<S-Right>", "<Home>",
// "<End>", "<Enter>", "<C-a>", "<C-x>", "<C-c>", "<C-v>", "<C-z>", "<C-y>";
// "IM:" and a text commits that text as an input method does (Chinese);
// anything else is typed.
void Press(BigTextBox& b, const QString& step) {
    // The commit goes straight to the box as an event, with no input method needed on the machine
    // that runs the test.
    if (step.startsWith(u"IM:")) {
        QInputMethodEvent e;
        e.setCommitString(step.mid(3));
        QApplication::sendEvent(&b, &e);
        return;
    }
    static const QHash<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> keys{
        {"<BS>", {Qt::Key_Backspace, {}}},        {"<Del>", {Qt::Key_Delete, {}}},
        {"<Left>", {Qt::Key_Left, {}}},           {"<Right>", {Qt::Key_Right, {}}},
        {"<S-Right>", {Qt::Key_Right, Qt::ShiftModifier}}, {"<S-Left>", {Qt::Key_Left, Qt::ShiftModifier}},
        {"<Home>", {Qt::Key_Home, {}}},           {"<End>", {Qt::Key_End, {}}},
        {"<Down>", {Qt::Key_Down, {}}},           {"<Enter>", {Qt::Key_Return, {}}},
        {"<C-a>", {Qt::Key_A, Qt::ControlModifier}}, {"<C-x>", {Qt::Key_X, Qt::ControlModifier}},
        {"<C-c>", {Qt::Key_C, Qt::ControlModifier}}, {"<C-v>", {Qt::Key_V, Qt::ControlModifier}},
        {"<C-z>", {Qt::Key_Z, Qt::ControlModifier}}, {"<C-y>", {Qt::Key_Y, Qt::ControlModifier}},
    };
    // The step has to match a whole table entry. Anything else is typed character by character, so
    // "AA" is two key presses, and a name missing from the table, such as "<Up>", would be typed
    // out as four characters.
    if (const auto it = keys.constFind(step); it != keys.constEnd()) QTest::keyClick(&b, it->first, it->second);
    else QTest::keyClicks(&b, step);
}
}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once for each row. The tests build their own boxes; what they
// share is the clipboard, so those that depend on it set or clear it first.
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
    void wrapsOnlyAtSpaces_data();
    void wrapsOnlyAtSpaces();
    void editsLayOutAsAWhole_data();
    void editsLayOutAsAWhole();
    void keyboardEditing_data();
    void keyboardEditing();
    void readOnlyRefusesEdits();
    void pasteAndUndoAt200k();
    void accessibleText_data();
    void accessibleText();
    void accessibleLines_data();
    void accessibleLines();
};

void TestBigTextBox::longLineWrapsIntoRows() {
    BigTextBox b;
    b.resize(400, 200);
    b.show();
    const QString text = DataText(2000);  // 60 000 characters, no line break
    b.setText(text);
    QCOMPARE(b.text(), text);
    QVERIFY(b.rowCount() > 1);
    // Holds because the text has no line break and each row keeps the spaces it was broken after.
    // A dropped or doubled space would show here.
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
        // The fraction must be under a half, so that rounding goes down and makes the digits look
        // narrower than they are. With an advance of 7.2 px, rounding to 7 would put 171 digits in
        // a 1200 px row, and they really take 1231 px. From 0.15 up the error is large enough to
        // show over one row.
        if (a - std::floor(a) >= 0.15 && a - std::floor(a) < 0.5) pixels = px;
    }
    // With no such size the test fails and names the font, rather than passing without having
    // tried a fractional advance.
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
    // The three kinds of line break in one text, each of them ending one row.
    QTest::newRow("CR LF, LF, CR") << "a\r\nb\nc\rd" << QStringList{"a", "b", "c", "d"};
    // A line break at the end opens one more row, which is empty. The same holds for the Chinese
    // row below, whose two spaces before the break must stay in the row text.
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
    // The empty piece in the third place checks that adding nothing, or setting the same text
    // again, changes no row.
    const QStringList blocks{DataText(60), DataText(60), QString(), DataText(7)};
    QTest::newRow("appended blocks") << blocks << false;
    QTest::newRow("rewritten with more") << blocks << true;
    // The CR ends a line when it arrives. The LF that begins the next piece belongs to that same
    // break, so it must not open an empty row of its own.
    QTest::newRow("CR and LF in two pieces") << QStringList{"line one\r", "\nline two\r\n", "x"} << false;
    // A row with no room for another W may still have room for an i, so the last row has to be
    // looked at again when text is added after it.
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
        // The text set here begins with what the box already holds. The rows must come out as in
        // `whole`, which gets everything in one call.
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
    // Waits with events running until the rows have grown in number or the time is up, so the new
    // layout may come some time after the resize call.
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
    // The selection covers the CR LF between the rows too, and the copy below must put it on the
    // clipboard unchanged.
    QCOMPARE(b.selectedText(), b.text());
    b.copy();
    QCOMPARE(QApplication::clipboard()->text(), b.text());

    // A drag over the first row from its start selects from the start.
    const int y = b.fontMetrics().lineSpacing() / 2;
    QTest::mousePress(b.viewport(), Qt::LeftButton, {}, QPoint(1, y));
    // The move is built by hand so that it carries the left button as held down, which makes it a
    // drag. It ends near the right edge, past the last character of the row, and the selection
    // must still stop before the line break.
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
    // At the bottom, so the view has to go along with the text: after the append the value must
    // equal the maximum as it is then, not as it was.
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

void TestBigTextBox::wrapsOnlyAtSpaces_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    const QList<QPair<const char*, QString>> texts{
        {"data text", DataText(300)},
        {"decoded rows", DecodedRows(40)},
        {"runs of spaces", QStringLiteral("5B  5D   25    03 11     09") + DataText(20) + QStringLiteral("      ")},
        {"a run wider than the row", DataText(10) + QStringLiteral(" ") + QString(400, u'F') + DataText(10)},
        {"a run wider than the row at the start", QString(250, u'0') + DataText(5)},
        {"single characters", QStringLiteral("a b c d e f g h i j k l m n o p q r s t u v w x y z ").repeated(12)},
    };
    // Five widths by six texts make 30 data rows, so that breaks fall at different places in the
    // same text.
    for (int width : {70, 157, 240, 333, 601})
        for (const auto& [name, text] : texts)
            QTest::newRow(qPrintable(QStringLiteral("%1 at %2 px").arg(QLatin1String(name)).arg(width))) << width << text;
}

void TestBigTextBox::wrapsOnlyAtSpaces() {
    QFETCH(int, width);
    QFETCH(QString, text);
    Box box(width);
    BigTextBox& b = box.b;
    b.setText(text);
    QCOMPARE(b.text(), text);
    const QFontMetricsF fm(b.font());
    const qreal limit = b.layoutWidth();
    QString joined;
    for (int r = 0; r < b.rowCount(); ++r) {
        const qsizetype start = b.rowStart(r);
        // Cut from the text between one row start and the next, so line breaks are included and
        // the pieces must add up to the whole text, with no character lost or taken twice.
        joined += text.mid(start, (r + 1 < b.rowCount() ? b.rowStart(r + 1) : text.size()) - start);
        // A row holds at most what fits, its hanging spaces apart (a single
        // character always has a row).
        const QString shown = TrimmedRight(b.rowText(r));
        // Half a pixel is allowed for sums of fractions that differ in the last digits. The checks
        // on early breaks further down allow the same half the other way.
        if (shown.size() > 1) QVERIFY2(fm.horizontalAdvance(shown) <= limit + 0.5, qPrintable(QStringLiteral("row %1: %2").arg(r).arg(shown)));
        // The first row has no character before it, so the reason for its start can't be looked
        // up.
        if (r == 0) continue;
        const QChar before = text[start - 1];
        if (IsSpaceOrBreak(before)) {
            // Broken after a space: the row before could not have taken the
            // run that begins this one.
            if (before == u' ') {
                const QString run = TokenAt(text, start);
                QVERIFY2(fm.horizontalAdvance(b.rowText(r - 1) + run) > limit - 0.5,
                         qPrintable(QStringLiteral("row %1 broke early before %2").arg(r).arg(run)));
            }
        } else {
            // Inside a run: only a run wider than the whole row, and only
            // where the row before is full.
            const QString run = TokenAt(text, start);
            QVERIFY2(fm.horizontalAdvance(run) > limit, qPrintable(QStringLiteral("row %1 splits %2").arg(r).arg(run)));
            // A run too wide for a row begins on a row of its own, so the row before a split holds
            // nothing but characters of that run. A space in it would mean the run was cut in a
            // row shared with other words.
            QVERIFY2(!b.rowText(r - 1).contains(u' '), qPrintable(b.rowText(r - 1)));
            QVERIFY(fm.horizontalAdvance(b.rowText(r - 1) + text[start]) > limit - 0.5);
        }
    }
    QCOMPARE(joined, text);
}

void TestBigTextBox::editsLayOutAsAWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("inserted");
    const QString data = DataText(400);  // 12 000 characters
    const QString rows = DecodedRows(60);
    // Offset 4001 lies between the two digits of a byte, as 4000 is its first digit; the space
    // makes two runs of one. In the next row 4002 is a space, and without it two bytes become one
    // run of four characters.
    QTest::newRow("a space into a byte") << data << 4001 << 4001 << " ";
    QTest::newRow("a space taken out, two bytes join") << data << 4002 << 4003 << "";
    // The 300 letters go in before the space at 6000 and so join the byte in front of them, making
    // a run of 302 that has to be cut over several rows.
    QTest::newRow("a run wider than the row") << data << 6000 << 6000 << QString(300, u'E');
    QTest::newRow("a record pasted at the start") << data << 0 << 0 << " 5B 5D 25 03 11 09 15 30 01 F4";
    QTest::newRow("rows taken out") << data << 1000 << 5000 << "";
    QTest::newRow("a line break put in") << data << 3000 << 3000 << "\r\n";
    QTest::newRow("the end replaced") << data << 11000 << 12000 << "x";
    QTest::newRow("everything replaced") << data << 0 << 12000 << DataText(3);
    // Without its LF the CR still ends the row, so there are as many lines as before, and the rows
    // after it begin one character earlier.
    QTest::newRow("the LF of a CR LF") << rows << int(rows.indexOf(u'\n')) << int(rows.indexOf(u'\n')) + 1 << "";
    // The reverse: the LF joins the CR before it, and the second row begins at 4 instead of 3 with
    // no empty row between.
    QTest::newRow("a LF after a CR") << QStringLiteral("ab\rcd") << 3 << 3 << "\n";
    // Takes out offsets 5 to 29 of the first row, the last of them its CR. What stays is "2019年"
    // ended by the LF alone.
    QTest::newRow("a row shortened") << rows << 5 << 30 << "";
    QTest::newRow("into an empty box") << QString() << 0 << 0 << rows;
}

void TestBigTextBox::editsLayOutAsAWhole() {
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, inserted);
    Box edited(333), whole(333);
    edited.b.setText(text);
    // Taken before the edit, to compare with the rows after undo. The rows after the edit and
    // after redo are compared with a second box that gets the finished text at once.
    const QList<qsizetype> before = RowStarts(edited.b);
    edited.b.replaceRange(from, to, inserted);
    const QString expected = text.left(from) + inserted + text.mid(to);
    QCOMPARE(edited.b.text(), expected);
    whole.b.setText(expected);
    QCOMPARE(RowStarts(edited.b), RowStarts(whole.b));
    // Undone, the text and its rows are as they were.
    QVERIFY(edited.b.isUndoAvailable());
    edited.b.undo();
    QCOMPARE(edited.b.text(), text);
    QCOMPARE(RowStarts(edited.b), before);
    edited.b.redo();
    QCOMPARE(edited.b.text(), expected);
    QCOMPARE(RowStarts(edited.b), RowStarts(whole.b));
}

void TestBigTextBox::keyboardEditing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("selected");
    QTest::newRow("typed at the caret") << "5B 5D" << 2 << QStringList{"7"} << "5B7 5D" << "";
    // Backspace takes the space at 2 and leaves the caret there in "5B5D"; Delete then takes the 5
    // after it, which gives "5BD".
    QTest::newRow("backspace, then delete") << "5B 5D" << 3 << QStringList{"<BS>", "<Del>"} << "5BD" << "";
    QTest::newRow("typed over a selection") << "5B 5D 25" << 0 << QStringList{"<S-Right>", "<S-Right>", "AA"} << "AA 5D 25" << "";
    // Three steps to the right select "5B " with its space. Cutting leaves "5D 25", and the paste
    // at the end adds the three characters again.
    QTest::newRow("cut, then pasted at the end")
        << "5B 5D 25" << 0 << QStringList{"<S-Right>", "<S-Right>", "<S-Right>", "<C-x>", "<End>", "<C-v>"} << "5D 255B " << "";
    QTest::newRow("copy leaves the text") << "5B 5D" << 0 << QStringList{"<C-a>", "<C-c>", "<End>", "<C-v>"} << "5B 5D5B 5D" << "";
    // Six key presses make one step of undo. In the next row the Backspace is a step of its own,
    // so one undo brings back the D and leaves the typing in place.
    QTest::newRow("typing is undone as one edit") << "5B" << 2 << QStringList{" 5D 25", "<C-z>"} << "5B" << "";
    QTest::newRow("only the last edit is undone") << "5B" << 2 << QStringList{" 5D", "<BS>", "<C-z>"} << "5B 5D" << "";
    QTest::newRow("undo of a delete brings back the selection")
        << "5B 5D" << 0 << QStringList{"<C-a>", "<Del>", "<C-z>"} << "5B 5D" << "5B 5D";
    QTest::newRow("redo") << "5B" << 2 << QStringList{"x", "<C-z>", "<C-y>"} << "5Bx" << "";
    // Typing y after the undo drops the undone x for good, so the redo finds nothing to do.
    QTest::newRow("a new edit ends the redo") << "5B" << 2 << QStringList{"x", "<C-z>", "y", "<C-y>"} << "5By" << "";
    // The caret stands after the LF, and one Backspace takes both characters of the break.
    QTest::newRow("CR LF goes as one") << "a\r\nb" << 3 << QStringList{"<BS>"} << "ab" << "";
    QTest::newRow("enter puts in CR LF") << "ab" << 1 << QStringList{"<Enter>"} << "a\r\nb" << "";
    QTest::newRow("Chinese typed") << QStringLiteral("数据") << 2 << QStringList{QStringLiteral("IM:源")} << QStringLiteral("数据源") << "";
    // Two steps left put the caret at 1, x goes in there and the caret stands at 2; one step right
    // passes the b, and y lands at 3.
    QTest::newRow("left and right") << "abc" << 3 << QStringList{"<Left>", "<Left>", "x", "<Right>", "y"} << "axbyc" << "";
    QTest::newRow("backspace at the start") << "ab" << 0 << QStringList{"<BS>"} << "ab" << "";
}

void TestBigTextBox::keyboardEditing() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QStringList, keys);
    Box box;
    box.b.setText(text);
    box.b.setCursorPosition(caret);
    // Emptied so that a paste in the keys can only bring what the same keys cut or copied before
    // it.
    QApplication::clipboard()->clear();
    for (const QString& k : keys) Press(box.b, k);
    QTEST(box.b.text(), "result");
    QTEST(box.b.selectedText(), "selected");
}

void TestBigTextBox::readOnlyRefusesEdits() {
    Box box;
    box.b.setText(QStringLiteral("5B 5D"));
    box.b.setReadOnly(true);
    box.b.setCursorPosition(2);
    QApplication::clipboard()->setText(QStringLiteral("xx"));
    for (const char* k : {"7", "<BS>", "<Del>", "<C-v>", "<Enter>"}) Press(box.b, QString::fromLatin1(k));
    box.b.selectAll();
    // With everything selected, a cut must neither take the text out nor put it on the clipboard,
    // which is why "xx" is still expected there at the end.
    Press(box.b, QStringLiteral("<C-x>"));
    QCOMPARE(box.b.text(), QStringLiteral("5B 5D"));
    QVERIFY(!box.b.isUndoAvailable());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("xx"));
}

void TestBigTextBox::pasteAndUndoAt200k() {
    Box edited(900, 400), whole(900, 400);
    QString text;
    while (text.size() < 200000) text += DataText(20);
    // Blocks of 600 characters are added until the size reaches 200000, which takes 334 of them
    // and gives 200400.
    edited.b.setText(text);
    const QList<qsizetype> rows = RowStarts(edited.b);
    const QString block = DataText(20);

    // A block pasted in the middle, inside a byte.
    const qsizetype at = text.size() / 2 + 1;
    QApplication::clipboard()->setText(block);
    edited.b.setCursorPosition(at);
    edited.b.paste();
    const QString pasted = text.left(at) + block + text.mid(at);
    QCOMPARE(edited.b.text(), pasted);
    // The caret must end up behind the pasted block, not stay where the paste began.
    QCOMPARE(edited.b.cursorPosition(), at + block.size());
    whole.b.setText(pasted);
    QCOMPARE(RowStarts(edited.b), RowStarts(whole.b));
    Press(edited.b, QStringLiteral("<C-z>"));
    QCOMPARE(edited.b.text(), text);
    QCOMPARE(RowStarts(edited.b), rows);

    // Everything selected and deleted, then brought back.
    Press(edited.b, QStringLiteral("<C-a>"));
    Press(edited.b, QStringLiteral("<Del>"));
    QCOMPARE(edited.b.text(), QString());
    QCOMPARE(edited.b.rowCount(), 1);
    Press(edited.b, QStringLiteral("<C-z>"));
    QCOMPARE(edited.b.text(), text);
    QCOMPARE(RowStarts(edited.b), rows);
    // Undoing the delete brings back the selection as well as the text, here all of it.
    QCOMPARE(edited.b.selectedText(), text);
}

void TestBigTextBox::accessibleText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::newRow("data text") << DataText(500) << 7 << 4007;
    // Offsets 40 to 120 run from the second decoded row into the fourth, so the selection holds
    // two line breaks.
    QTest::newRow("decoded rows") << DecodedRows(30) << 40 << 120;
    QTest::newRow("empty") << QString() << 0 << 0;
}

void TestBigTextBox::accessibleText() {
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    Box box(333);
    BigTextBox& b = box.b;
    b.setAccessibleName(QStringLiteral("数据源"));
    b.setText(text);
    // Qt keeps the interface and owns it, so it must not be deleted here.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&b);
    QVERIFY(a);
    QAccessibleTextInterface* t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("数据源"));
    QVERIFY(a->state().multiLine);
    QCOMPARE(t->characterCount(), int(text.size()));
    QCOMPARE(t->text(0, t->characterCount()), text);

    // Every row of the box is a line of the interface, its line break with it.
    QString lines;
    for (int r = 0, offset = 0; r < b.rowCount(); ++r) {
        int s = -1, e = -1;
        lines += t->textAtOffset(offset, QAccessible::LineBoundary, &s, &e);
        QCOMPARE(s, int(b.rowStart(r)));
        QVERIFY(t->textAtOffset(offset, QAccessible::LineBoundary, &s, &e).startsWith(b.rowText(r)));
        // The next line is asked for at the end of this one, so a gap or an overlap between lines
        // would break the comparison of the joined text below.
        offset = e;
    }
    QCOMPARE(lines, text);

    // A selection made through the interface is the box's, and the other way round.
    t->setSelection(0, selStart, selEnd);
    QCOMPARE(b.selectedText(), text.mid(selStart, selEnd - selStart));
    QCOMPARE(t->selectionCount(), selEnd > selStart ? 1 : 0);
    b.setSelection(selEnd / 2, selEnd);
    int s = -1, e = -1;
    t->selection(0, &s, &e);
    // With an empty text there is no selection, so the offsets that come back for one are not
    // looked at.
    if (selEnd > 0) {
        QCOMPARE(s, selEnd / 2);
        QCOMPARE(e, selEnd);
    }
    QCOMPARE(t->cursorPosition(), int(b.cursorPosition()));
    // Moving the caret through the interface must also drop the selection, so the count below is
    // 0.
    t->setCursorPosition(selStart);
    QCOMPARE(b.cursorPosition(), qsizetype(selStart));
    QCOMPARE(t->selectionCount(), 0);

    // Text put in through the interface is an edit of the box.
    QAccessibleEditableTextInterface* edit = a->editableTextInterface();
    QVERIFY(edit);
    edit->insertText(selStart, QStringLiteral(" 5B 5D"));
    QCOMPARE(b.text(), text.left(selStart) + QStringLiteral(" 5B 5D") + text.mid(selStart));
    QCOMPARE(t->text(0, t->characterCount()), b.text());
}

void TestBigTextBox::accessibleLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("data text") << DataText(200) << 333;
    QTest::newRow("decoded rows, wrapped") << DecodedRows(12) << 190;
    QTest::newRow("a run wider than the row, empty lines")
        << QStringLiteral(" 5B 5D ") + QString(150, u'7') + QStringLiteral(" 25 03\r\n\r\nend") << 333;
    QTest::newRow("one row") << QStringLiteral("5B 5D") << 333;
    QTest::newRow("empty") << QString() << 333;
}

// A screen reader's "line before", "line" and "line after" at any offset are
// the row before, the row of that offset and the row after, each with its
// line break: as the text wraps at the box's width, worked out apart from the
// box's own layout.
void TestBigTextBox::accessibleLines() {
    QFETCH(QString, text);
    QFETCH(int, width);
    Box box(width);
    BigTextBox& b = box.b;
    b.setText(text);
    const QList<int> starts = ExpectedRowStarts(text, b.font(), b.layoutWidth());
    // A text of ten characters or more has to wrap or break into several rows; otherwise the case
    // would not try the lines before and after.
    QVERIFY(starts.size() > 1 || text.size() < 10);
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(&b)->textInterface();
    QVERIFY(t);
    const int rows = int(starts.size());
    // For a row before the first or after the last, the interface is expected to give -1 for both
    // offsets and an empty text; these three helpers return just that.
    auto start = [&](int r) { return r < 0 || r >= rows ? -1 : starts[r]; };
    auto end = [&](int r) { return r < 0 || r >= rows ? -1 : r + 1 < rows ? starts[r + 1] : int(text.size()); };
    auto line = [&](int r) { return r < 0 || r >= rows ? QString() : text.mid(start(r), end(r) - start(r)); };
    for (int r = 0; r < rows; ++r) {
        // First, middle and last offset of the row. The set drops repeats in very short rows, and
        // std::max keeps an empty last row at its own start instead of one before it.
        for (int offset : QSet<int>{start(r), (start(r) + end(r)) / 2, std::max(start(r), end(r) - 1)}) {
            const QString at = QStringLiteral("row %1, offset %2").arg(r).arg(offset);
            // Neither a valid offset nor the -1 for a missing row, so a call that leaves them
            // unwritten is noticed.
            int s = -2, e = -2;
            QCOMPARE(t->textBeforeOffset(offset, QAccessible::LineBoundary, &s, &e), line(r - 1));
            QVERIFY2(s == start(r - 1) && e == end(r - 1), qPrintable(at));
            QCOMPARE(t->textAtOffset(offset, QAccessible::LineBoundary, &s, &e), line(r));
            QVERIFY2(s == start(r) && e == end(r), qPrintable(at));
            QCOMPARE(t->textAfterOffset(offset, QAccessible::LineBoundary, &s, &e), line(r + 1));
            QVERIFY2(s == start(r + 1) && e == end(r + 1), qPrintable(at));
        }
    }
    // At the very end: the last row.
    int s = -2, e = -2;
    // The offset equal to the size is behind the last character, yet it belongs to the last row.
    // With a single row, line(rows - 2) is empty, as there is no row before it.
    QCOMPARE(t->textAtOffset(int(text.size()), QAccessible::LineBoundary, &s, &e), line(rows - 1));
    QCOMPARE(t->textBeforeOffset(int(text.size()), QAccessible::LineBoundary, &s, &e), line(rows - 2));
    QCOMPARE(t->textAfterOffset(int(text.size()), QAccessible::LineBoundary, &s, &e), QString());
    QCOMPARE(s, -1);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestBigTextBox)
#include "tst_bigtextbox.moc"
