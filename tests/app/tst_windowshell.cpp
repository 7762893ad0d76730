// The window as a desktop program: Qt's own texts in Chinese, the icon, and
// a window that stays on a screen smaller than itself.
#include "boxmessenger.h"
#include "qttranslations.h"
#include "screenfit.h"
#include "testsupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

class TestWindowShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(app::InstallQtChineseTranslations(qApp)); }

    void standardButtonsInChinese_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("OK") << int(QDialogButtonBox::Ok) << "确定";
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << "取消";
    }
    void standardButtonsInChinese() {
        QFETCH(int, button);
        QFETCH(QString, text);
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::StandardButton(button))->text().remove(u'&'), text);
    }

    // A message the window gives in English keeps its words; its button is
    // Qt's and reads 确定.
    void messageBoxKeepsItsEnglishText() {
        app::BoxMessenger messenger;
        QString text, button;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            text = box->text();
            button = box->button(QMessageBox::Ok)->text().remove(u'&');
            box->accept();
        });
        messenger.show(modbus::Messenger::Icon::Information, QStringLiteral("System Prompted"),
                       QStringLiteral("Save successfully"));
        QCOMPARE(text, QStringLiteral("Save successfully"));
        QCOMPARE(button, QStringLiteral("确定"));
    }

    void windowIcon() {
        testsupport::Window w;
        const QList<QSize> sizes = w.w->windowIcon().availableSizes();
        for (int n : {16, 32, 48, 256}) QVERIFY2(sizes.contains(QSize(n, n)), qPrintable(QString::number(n)));
    }

    void fitToScreen_data() {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        const QSize window(710, 750);
        QTest::newRow("room enough: centred") << window << QMargins(4, 30, 4, 4) << QRect(0, 0, 1920, 1080)
                                              << QRect(605, 178, 710, 750);
        QTest::newRow("scale 2 on 1280x1024") << window << QMargins(2, 16, 2, 2) << QRect(0, 0, 640, 496)
                                              << QRect(2, 16, 636, 478);
        QTest::newRow("too low only") << window << QMargins(0, 0, 0, 0) << QRect(0, 0, 800, 600)
                                      << QRect(45, 0, 710, 600);
        QTest::newRow("second screen, panel on top") << window << QMargins(0, 30, 0, 0) << QRect(1920, 24, 1280, 1000)
                                                     << QRect(2205, 164, 710, 750);
        QTest::newRow("panel on the left, low screen") << window << QMargins(1, 20, 1, 1) << QRect(48, 0, 1232, 600)
                                                       << QRect(309, 20, 710, 579);
    }
    void fitToScreen() {
        QFETCH(QSize, wanted);
        QFETCH(QMargins, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        QCOMPARE(app::FitToScreen(wanted, frame, available), placed);
    }

    // The window on the test screen (run it with QT_SCALE_FACTOR=2 for a
    // screen smaller than the window), then in a much smaller size: its
    // frame stays inside the screen and the pages scroll instead.
    void smallScreenScrolls() {
        testsupport::Window w;
        QVERIFY(w.load());
        // As the program does: placed, shown, placed again in its frame.
        w.w->placeOnScreen();
        w.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.w.get()));
        w.w->placeOnScreen();
        const QRect screen = w.w->screen()->availableGeometry();
        QVERIFY2(screen.contains(w.w->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                      .arg(w.w->frameGeometry().x())
                                                                      .arg(w.w->frameGeometry().y())
                                                                      .arg(w.w->frameGeometry().width())
                                                                      .arg(w.w->frameGeometry().height())));
        w.w->resize(360, 280);
        auto* scroll = w.ctl<QScrollArea>(QStringLiteral("scrollMain"));
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QVERIFY(scroll->horizontalScrollBar()->maximum() > 0);
        // The pages keep their size and are scrolled, not squeezed.
        QVERIFY(scroll->widget()->height() >= scroll->widget()->minimumSizeHint().height());
    }

    // At its own size, 710 x 750, the window shows every page whole for
    // every point type of channel 1 (the point type changes the titles and
    // hints of "温度校准", the measurement's name and "计数参数"): no page
    // scrolls and the command frame is not squeezed.
    void pagesFitTheWindow_data() {
        QTest::addColumn<int>("type");
        for (int t = 0; t <= 11; ++t) QTest::addRow("type %d", t) << t;
    }
    void pagesFitTheWindow() {
        QFETCH(int, type);
        testsupport::Window w(QStringLiteral("4,9600"), QStringLiteral("%1,2,1").arg(type));
        QVERIFY(w.load());
        w.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.w.get()));
        QCOMPARE(w.w->size(), kWindowSize);
        auto* scroll = w.ctl<QScrollArea>(QStringLiteral("scrollMain"));
        auto* pages = w.ctl<QTabWidget>(QStringLiteral("SSTab1"));
        auto* lower = w.ctl<QTabWidget>(QStringLiteral("SSTab2"));
        auto* archiveLists = w.ctl<QTabWidget>(QStringLiteral("tabArchiveLists"));
        QVERIFY(scroll && pages && lower && archiveLists);
        QCOMPARE(pages->count(), 4);
        for (int p = 0; p < pages->count(); ++p) {
            pages->setCurrentIndex(p);
            // The tabs within a page: those of 记录操作 and of 归档.
            QTabWidget* inner = p == 2 ? lower : p == 3 ? archiveLists : nullptr;
            for (int l = 0; l < (inner ? inner->count() : 1); ++l) {
                if (inner) inner->setCurrentIndex(l);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
                const QString where = QStringLiteral("with %1 shown, the pages scroll ")
                                          .arg(pages->tabText(p) + (inner ? QStringLiteral(" / ") + inner->tabText(l) : QString()));
                QVERIFY2(scroll->horizontalScrollBar()->maximum() == 0,
                         qPrintable(where + QStringLiteral("sideways by %1").arg(scroll->horizontalScrollBar()->maximum())));
                QVERIFY2(scroll->verticalScrollBar()->maximum() == 0,
                         qPrintable(where + QStringLiteral("down by %1").arg(scroll->verticalScrollBar()->maximum())));
            }
        }
        auto* command = w.ctl<QWidget>(QStringLiteral("Frame1"));
        QVERIFY(command->height() >= command->minimumSizeHint().height());
        QVERIFY(command->width() >= command->minimumSizeHint().width());
    }

    // On a screen with room, and on a 1366 x 768 laptop screen, the window
    // keeps its own size, nothing scrolls, and the outcome line and
    // "通讯记录…" are shown whole. ctest runs it as tst_windowshell_roomy
    // (1920 x 1080) and tst_windowshell_laptop (1366 x 768).
    void ownSizeOnAScreenWithRoom() {
        testsupport::Window w;
        QVERIFY(w.load());
        const QRect screen = w.w->screen()->availableGeometry();
        if (screen.width() < 1280 || screen.height() < 768)
            QSKIP("needs a screen of at least 1280x768 (the ctest entries tst_windowshell_roomy and _laptop give one)");
        // As the program does: placed, shown, placed again in its frame.
        w.w->placeOnScreen();
        w.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.w.get()));
        w.w->placeOnScreen();
        QTest::qWait(50);
        QCOMPARE(w.w->size(), kWindowSize);
        QVERIFY(screen.contains(w.w->frameGeometry()));
        auto* scroll = w.ctl<QScrollArea>(QStringLiteral("scrollMain"));
        QVERIFY(scroll);
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        for (const QString& name : {QStringLiteral("lblOutcome"), QStringLiteral("cmdTrafficLog")}) {
            auto* c = w.ctl<QWidget>(name);
            QVERIFY2(c && c->isVisible(), qPrintable(name));
            QVERIFY2(ShownWhole(c), qPrintable(name + QStringLiteral(" is cut off")));
        }
    }

    // Enlarged by the user, the window gives the room to its pages: the
    // chart of the records grows with it.
    void enlargedWindowGivesThePagesTheRoom() {
        testsupport::Window w;
        QVERIFY(w.load());
        w.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.w.get()));
        w.ctl<QTabWidget>(QStringLiteral("SSTab2"))->setCurrentIndex(2);
        auto* chart = w.ctl<QWidget>(QStringLiteral("chartRecords"));
        QVERIFY(chart);
        QTRY_VERIFY(chart->isVisible());
        const QSize before = chart->size();
        w.w->resize(kWindowSize + QSize(300, 200));
        QTRY_COMPARE(chart->size(), before + QSize(300, 200));
    }

    // At start-up the keyboard is on the page tabs.
    void startFocusOnThePageTabs() {
        testsupport::Window w;
        QVERIFY(w.load());
        w.w->placeOnScreen();
        w.w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        auto* pages = w.ctl<QTabWidget>(QStringLiteral("SSTab1"));
        QVERIFY(pages);
        const QWidget* focus = QApplication::focusWidget();
        const QString has = focus ? QString::fromLatin1(focus->metaObject()->className()) + u' ' + focus->objectName()
                                  : QStringLiteral("nothing");
        QVERIFY2(focus == pages->tabBar(), qPrintable(has + QStringLiteral(" has the focus")));
    }

private:
    static constexpr QSize kWindowSize{710, 750};

    // No widget around `w` cuts any of it off (a scroll area's viewport,
    // a frame, the window).
    static bool ShownWhole(const QWidget* w) {
        const QRect own(w->mapTo(w->window(), QPoint(0, 0)), w->size());
        for (const QWidget* p = w->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget()) {
            const QRect outer(p->mapTo(p->window(), QPoint(0, 0)), p->size());
            if (!outer.contains(own)) return false;
        }
        return true;
    }
};

QTEST_MAIN(TestWindowShell)
#include "tst_windowshell.moc"
