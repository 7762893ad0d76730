// Every character the window can show puts ink on the screen, in the font of
// the control that shows it, under the locale the program runs in (ctest runs
// this program twice: LANG=zh_CN.UTF-8 and LANG=C.UTF-8).
//
// Each character is drawn alone into an image, and it passes only when
//  - the font that actually drew it (after Qt's and fontconfig's fallbacks)
//    has a real glyph for it, not the missing-glyph box, and
//  - the image holds at least one inked pixel.
// The second test is the one a font cannot fool by claiming a glyph it does
// not draw: WenQuanYi Micro Hei maps ℃ to an empty glyph.
//
// Where the texts come from:
//  - the live window: every widget's texts (labels, buttons, group box
//    titles, tab texts, combo items and placeholders, line and text boxes,
//    the record views, progress bar formats, status bar notes) in the
//    widget's own font, and every tooltip in the tooltip font (Collect());
//  - the window after each point type is applied through "保存设置", for the
//    names, units, calibration titles and hints of every type;
//  - the messages that operations show, recorded by the RecordingMessenger
//    and laid out in the window's real message box (BoxMessenger::Build),
//    each label and button in its own font.
//
// To add texts:
//  - a control the window builds is walked already; a new kind of control
//    (a chart's axis titles, say) needs a branch in Collect() that adds its
//    texts with the font they are drawn in;
//  - a text that appears only after an operation (an outcome line, a traffic
//    log): add a row to inks_data() whose action drives the window there;
//    what the window shows then, and every message shown on the way, is
//    checked;
//  - a text drawn outside the window's widgets (the items of a graphics
//    scene, a file's header): a row's action may append Samples of its own,
//    each with the font the text is drawn in (see the row "CSV header").
// Window and message box titles are drawn by the window manager in its own
// font; they are not checked here.
#include "boxmessenger.h"
#include "bigtextbox.h"
#include "pointtypes.h"
#include "recordseries.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRawFont>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>

#include <fontconfig/fontconfig.h>

#include <clocale>
#include <functional>

using testsupport::SetText;
using testsupport::Window;

namespace {

struct Sample {
    QString where;
    QString text;
    QFont font;
};
using Samples = QList<Sample>;

QString Describe(const QFont& f) {
    return QStringLiteral("%1 %2pt%3").arg(f.families().join(u','), QString::number(f.pointSizeF()),
                                           f.bold() ? QStringLiteral(" bold") : QString());
}

// The object name of the widget, or of its nearest named ancestor.
QString Where(const QWidget* w) {
    QString path = QString::fromLatin1(w->metaObject()->className());
    for (const QObject* o = w; o; o = o->parent())
        if (!o->objectName().isEmpty()) return o == w ? o->objectName() : o->objectName() + QStringLiteral(" > ") + path;
    return path;
}

QString Plain(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    QTextDocument d;
    d.setHtml(text);
    return d.toPlainText();
}

// A button caption without its mnemonic marks ("&&" stays one "&").
QString Caption(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    return text.replace(u'\x01', u'&');
}

// Every text the widgets under `root` (and `root` itself) show.
void Collect(QWidget* root, Samples& out) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    auto add = [&out](const QWidget* w, const QString& what, const QString& text, const QFont& font) {
        if (!text.trimmed().isEmpty()) out << Sample{Where(w) + what, text, font};
    };
    for (QWidget* w : widgets) {
        const QFont f = w->font();
        if (auto* l = qobject_cast<QLabel*>(w)) add(w, {}, Plain(l->text()), f);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) add(w, {}, Caption(b->text()), f);
        if (auto* g = qobject_cast<QGroupBox*>(w)) add(w, QStringLiteral(" title"), g->title(), f);
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) add(w, QStringLiteral(" tab %1").arg(i), t->tabText(i), f);
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i) add(w, QStringLiteral(" item %1").arg(i), c->itemText(i), f);
            add(w, QStringLiteral(" placeholder"), c->placeholderText(), f);
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            add(w, {}, e->text(), f);
            add(w, QStringLiteral(" placeholder"), e->placeholderText(), f);
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) add(w, {}, e->toPlainText(), f);
        if (auto* e = qobject_cast<QTextEdit*>(w)) add(w, {}, e->toPlainText(), f);
        if (auto* e = qobject_cast<records::BigTextBox*>(w)) add(w, {}, e->text(), f);
        if (auto* p = qobject_cast<QProgressBar*>(w)) add(w, QStringLiteral(" format"), p->format(), f);
        if (auto* s = qobject_cast<QStatusBar*>(w)) add(w, QStringLiteral(" note"), s->currentMessage(), f);
        add(w, QStringLiteral(" tooltip"), w->toolTip(), QToolTip::font());
    }
}

// The messages shown so far, each in the window's own message box.
void CollectMessages(Window& w, Samples& out) {
    for (const auto& m : std::as_const(w.messenger.messages)) {
        const auto box = app::BoxMessenger::Build(w.w.get(), m.icon, m.title, m.text, m.detail);
        Samples inBox;
        Collect(box.get(), inBox);
        for (auto& s : inBox) s.where = QStringLiteral("message \"%1\": %2").arg(m.text.left(24), s.where);
        out << inBox;
    }
    w.messenger.messages.clear();
}

// Why character `c` puts no ink in `font`, or nothing when it does.
QString Blank(const QFont& font, char32_t c) {
    const QString ch = QString::fromUcs4(&c, 1);
    QTextLayout layout(ch, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString drawnBy;
    bool missing = false;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        drawnBy += (drawnBy.isEmpty() ? QString() : QStringLiteral(" + ")) + run.rawFont().familyName() +
                   QLatin1Char(' ') + run.rawFont().styleName();
        for (quint32 g : run.glyphIndexes()) missing = missing || g == 0;
    }
    if (drawnBy.isEmpty()) return QStringLiteral("no font lays it out");
    if (missing) return QStringLiteral("drawn as the missing-glyph box of %1").arg(drawnBy);

    const QFontMetrics fm(font);
    const int side = 2 * fm.height() + 8;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(side / 4, side / 4 + fm.ascent(), ch);
    }
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x] < 255) return {};
    }
    return QStringLiteral("no ink from %1").arg(drawnBy);
}

bool Skipped(char32_t c) {
    return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control || QChar::category(c) == QChar::Other_Format;
}

// One line per character that puts no ink, naming text, control and font.
QStringList Failures(const Samples& samples) {
    QHash<QString, QString> verdicts;  // font key + character -> why blank
    QStringList out;
    for (const Sample& s : samples) {
        for (const uint code : s.text.toUcs4()) {
            const char32_t c = code;
            if (Skipped(c)) continue;
            const QString key = s.font.key() + QChar(u'\x1F') + QString::fromUcs4(&c, 1);
            auto found = verdicts.constFind(key);
            if (found == verdicts.constEnd()) found = verdicts.insert(key, Blank(s.font, c));
            if (found->isEmpty()) continue;
            out << QStringLiteral("U+%1 '%2' of \"%3\" in %4, font %5: %6")
                       .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'), QString::fromUcs4(&c, 1),
                            s.text.left(40), s.where, Describe(s.font), *found);
        }
    }
    return out;
}

// Presses a button that must show a message: a step that shows none (a
// renamed control, a check that moved) would leave its texts unchecked.
void Press(Window& w, const QString& button) {
    QVERIFY2(w.ctl<QAbstractButton>(button), qPrintable(QStringLiteral("no button %1 in the window").arg(button)));
    const auto before = w.messenger.messages.size();
    w.click(button);
    QVERIFY2(w.messenger.messages.size() > before, qPrintable(QStringLiteral("%1 showed no message").arg(button)));
}

// Puts the text into a box, presses the button, then restores the text.
void Try(Window& w, const QString& box, const QString& text, const QString& button) {
    QVERIFY2(testsupport::Text(w, box) != QStringLiteral("<absent>"), qPrintable(QStringLiteral("no box %1").arg(box)));
    const QString old = testsupport::Text(w, box);
    SetText(w, box, text);
    Press(w, button);
    SetText(w, box, old);
}

void Save(Window& w, const QString& type1, const QString& type2, const QString& address) {
    SetText(w, QStringLiteral("txtSensor1type"), type1);
    SetText(w, QStringLiteral("txtSensor2type"), type2);
    SetText(w, QStringLiteral("txtDoADDress"), address);
    Press(w, QStringLiteral("cmdSaveSet"));
}

void SetRecords(Window& w, const QString& name, const QString& text) {
    w.ctl<records::BigTextBox>(name)->setText(text);
}

const QString kFiveRecords = QStringLiteral(" 5B 5D 19 03 07 14 05 00 09 29 5B 5D 19 03 07 14 05 01 00 01");

// Drives the window to where it shows the texts of a row; may add texts
// that are drawn outside the window's controls, with their fonts.
using Action = std::function<void(Window&, Samples&)>;

}  // namespace

Q_DECLARE_METATYPE(Action)

class TstGlyphs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void inks_data();
    void inks();
};

void TstGlyphs::initTestCase() {
    // The locale asked for must be the one in force: a locale that is not
    // installed leaves glibc in "C" and fontconfig choosing for English.
    QByteArray asked = qgetenv("LC_ALL");
    if (asked.isEmpty()) asked = qgetenv("LANG");
    const QByteArray inForce = std::setlocale(LC_CTYPE, nullptr);
    qInfo("locale asked for: %s, in force: %s", asked.constData(), inForce.constData());
    if (!asked.isEmpty())
        QVERIFY2(inForce == asked, qPrintable(QStringLiteral("locale %1 is not installed (glibc runs in %2); the build "
                                                             "makes one under build/locale, for LOCPATH")
                                                  .arg(QString::fromLatin1(asked), QString::fromLatin1(inForce))));
    FcStrList* langs = FcStrListCreate(FcGetDefaultLangs());
    QStringList fcLangs;
    while (FcChar8* l = FcStrListNext(langs)) fcLangs << QString::fromUtf8(reinterpret_cast<const char*>(l));
    FcStrListDone(langs);
    qInfo("fontconfig chooses for: %s", qPrintable(fcLangs.join(u',')));
    // zh_CN.UTF-8 -> zh-cn
    const QString territory = QString::fromLatin1(asked).section(u'.', 0, 0).replace(u'_', u'-').toLower();
    if (territory.contains(u'-')) QVERIFY2(fcLangs.contains(territory, Qt::CaseInsensitive), qPrintable(fcLangs.join(u',')));

    Window w;
    QVERIFY(w.load());
    qInfo("application font: %s", qPrintable(Describe(QApplication::font())));
    for (const char* name : {"lblValue(0)", "txtValue1(0)", "lblUnit(0)", "txtReceive", "cmdSaveSet"}) {
        auto* c = w.ctl<QWidget>(QLatin1String(name));
        QVERIFY2(c, name);
        qInfo("%s: %s resolves to %s", name, qPrintable(Describe(c->font())), qPrintable(QFontInfo(c->font()).family()));
    }
}

void TstGlyphs::inks_data() {
    QTest::addColumn<Action>("action");

    QTest::newRow("window after start-up") << Action([](Window&, Samples&) {});

    // Names, units, calibration titles and hints of every point type.
    for (int code = 0; pointtypes::Lookup(code); ++code)
        QTest::addRow("point type %d", code) << Action([code](Window& w, Samples&) {
            Save(w, QString::number(code), QString::number(code), QStringLiteral("1"));
            QCOMPARE(testsupport::Text(w, QStringLiteral("lblUnit(0)")), pointtypes::Lookup(code)->unit);
        });

    // The CSV header names each channel by its point type, as the chart's
    // titles do; checked in the window's default font until a control of
    // the window shows them in a font of its own.
    QTest::newRow("CSV header") << Action([](Window& w, Samples& out) {
        QStringList titles;
        for (int code = 0; pointtypes::Lookup(code); ++code) titles << processing::ChannelColumnTitle(code, 0);
        titles << processing::ChannelColumnTitle(-1, int(titles.size()));
        processing::RecordSeries series;
        series.channelCount = int(titles.size());
        const QString header = QString::fromUtf8(processing::CsvText(series, titles)).section(QStringLiteral("\r\n"), 0, 0);
        QVERIFY(header.contains(pointtypes::Lookup(0)->unit));
        out << Sample{QStringLiteral("CSV header"), header, w.w->font()};
    });

    QTest::newRow("messages of 实时采集") << Action([](Window& w, Samples&) {
        Try(w, QStringLiteral("txtStationID"), QStringLiteral("x"), QStringLiteral("comDoOnce"));
        Try(w, QStringLiteral("txtStartID"), QStringLiteral("0"), QStringLiteral("comDoOnce"));
        Try(w, QStringLiteral("txtFunID"), QStringLiteral("x"), QStringLiteral("comDoOnce"));
        Try(w, QStringLiteral("txtDataLength"), QStringLiteral("x"), QStringLiteral("comDoOnce"));
        Try(w, QStringLiteral("txtTimerSet(0)"), QStringLiteral("0"), QStringLiteral("cmdOneM"));
    });

    QTest::newRow("messages of 仪器设置") << Action([](Window& w, Samples&) {
        Try(w, QStringLiteral("txtStationID"), QStringLiteral("x"), QStringLiteral("cmdReadInterv"));
        Try(w, QStringLiteral("txtRecInt"), QStringLiteral("x"), QStringLiteral("cmdSetRecInt"));
        Try(w, QStringLiteral("txtTime(6)"), QStringLiteral("x"), QStringLiteral("cmdTimeWrite"));
        w.click(QStringLiteral("cmdCurrent"));  // every clock box filled: the weekday is the one refused
        Try(w, QStringLiteral("txtTime(3)"), QStringLiteral("x"), QStringLiteral("cmdTimeWrite"));
        Try(w, QStringLiteral("txtVoltageB(0)"), QStringLiteral("x"), QStringLiteral("CmdWrite(0)"));
        // Every range warning of the parameter block.
        SetText(w, QStringLiteral("txtVoltageA(0)"), QStringLiteral("65535"));
        SetText(w, QStringLiteral("txtVoltageB(0)"), QStringLiteral("30000"));
        SetText(w, QStringLiteral("txtVoltageH(0)"), QStringLiteral("55000"));
        SetText(w, QStringLiteral("txtVoltageL(0)"), QStringLiteral("65000"));
        Press(w, QStringLiteral("CmdWrite(0)"));
        // 计数参数: equal voltages, then a box without a number.
        SetText(w, QStringLiteral("txtVoltageL(0)"), QStringLiteral("352"));
        SetText(w, QStringLiteral("txtVoltageH(0)"), QStringLiteral("352"));
        Press(w, QStringLiteral("cmdCatalute"));
        SetText(w, QStringLiteral("txtDisplayL(0)"), QString());
        Press(w, QStringLiteral("cmdCatalute"));
        // 软件设置: refusals and warnings.
        Save(w, QStringLiteral("x"), QStringLiteral("2"), QStringLiteral("1"));
        Save(w, QStringLiteral("3"), QStringLiteral("x"), QStringLiteral("1"));
        Save(w, QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("x"));
        Save(w, QStringLiteral("12"), QStringLiteral("2"), QStringLiteral("0"));
        // 串口设置: saved; then comm.set and ModSet.set cannot be written.
        Press(w, QStringLiteral("cmdCom"));
        const QDir dir(w.dir.path());
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("comm.set"))) && dir.mkdir(QStringLiteral("comm.set")));
        Press(w, QStringLiteral("cmdCom"));
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("ModSet.set"))) && dir.mkdir(QStringLiteral("ModSet.set")));
        Save(w, QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"));
        // A port that cannot be opened.
        const auto before = w.messenger.messages.size();
        w.fake->canOpen = false;
        w.w->selectPort(6);
        QVERIFY(w.messenger.messages.size() > before);
    });

    QTest::newRow("messages of 记录操作") << Action([](Window& w, Samples&) {
        SetText(w, QStringLiteral("txtRecord"), QStringLiteral("100000"));
        Try(w, QStringLiteral("txtRecCount"), QStringLiteral("0"), QStringLiteral("Command2"));
        Try(w, QStringLiteral("txtRecCount"), QStringLiteral("70000"), QStringLiteral("cmdReadOneRec"));
        Try(w, QStringLiteral("txtRecCount"), QStringLiteral("700"), QStringLiteral("Command2"));
        Try(w, QStringLiteral("txtRecPages"), QStringLiteral("x"), QStringLiteral("CmdReadByPage"));
        // data.txt cannot be written.
        QVERIFY(QDir(w.dir.path()).mkdir(QStringLiteral("data.txt")));
        w.fake->replies << testsupport::WithCrc("01 04 0A 5B 5D 19 03 07 14 05 00 09 29");
        Press(w, QStringLiteral("cmdReadOneRec"));
        // 数据源 and 数据显示: an empty source, processed rows, the workbook.
        SetRecords(w, QStringLiteral("txtReceive"), QString());
        Press(w, QStringLiteral("Command3"));
        SetRecords(w, QStringLiteral("txtReceive"), kFiveRecords);
        SetText(w, QStringLiteral("txtRecord"), QStringLiteral("2"));
        w.click(QStringLiteral("Command3"));
        Press(w, QStringLiteral("cmdDoWithData"));
        // The export's file is not a workbook, or is a directory.
        const QDir data(QDir(w.dir.path()).filePath(QStringLiteral("data")));
        w.clock = [] { return QDateTime(QDate(2019, 3, 7), QTime(14, 5)); };
        testsupport::WriteFile(data.path(), QStringLiteral("3-7-14-5.xls"), QStringLiteral("not a workbook"));
        Press(w, QStringLiteral("cmdDoWithData"));
        w.clock = [] { return QDateTime(QDate(2019, 3, 7), QTime(14, 6)); };
        QVERIFY(data.mkdir(QStringLiteral("3-7-14-6.xls")));
        Press(w, QStringLiteral("cmdDoWithData"));
        testsupport::WriteFile(w.dir.path(), QStringLiteral("excel.bz"), QString());
        Press(w, QStringLiteral("cmdDoWithData"));
    });

    QTest::newRow("messages of the link") << Action([](Window& w, Samples&) {
        // A device button while another operation holds the link: a note in
        // the status bar.
        {
            auto op = w.w->link().begin();
            w.click(QStringLiteral("cmdTimeRead"));
        }
        QVERIFY(!w.w->statusBar()->currentMessage().isEmpty());
        w.fake->loseDevice();
        QVERIFY(!w.messenger.messages.isEmpty());
    });

    QTest::newRow("messages of start-up") << Action([](Window& w, Samples&) {
        for (const auto& [comm, mod] : {std::pair{QString(), QStringLiteral("3,2,1")}, std::pair{QStringLiteral("4,9600"), QString()},
                                        std::pair{QStringLiteral("4,x"), QStringLiteral("3,2,1")},
                                        std::pair{QStringLiteral("4,9600"), QStringLiteral("3")}}) {
            Window broken(comm, mod);
            QVERIFY(!broken.load());
            w.messenger.messages << broken.messenger.messages;
        }
    });
}

void TstGlyphs::inks() {
    QFETCH(Action, action);
    Window w;
    QVERIFY(w.load());
    Samples samples;
    action(w, samples);
    if (QTest::currentTestFailed()) return;
    Collect(w.w.get(), samples);
    CollectMessages(w, samples);
    QVERIFY(!samples.isEmpty());
    const QStringList failures = Failures(samples);
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 characters put no ink:\n").arg(failures.size()) +
                                            failures.join(u'\n')));
}

QTEST_MAIN(TstGlyphs)
#include "tst_glyphs.moc"
