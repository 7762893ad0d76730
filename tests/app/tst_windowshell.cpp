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

    // On a screen with room the window takes what its pages need, even where
    // that is more than its own size (larger fonts, added controls): nothing
    // is cut off and nothing scrolls. Needs a screen larger than the window:
    // ctest runs it as tst_windowshell_roomy on a 1920x1080 test screen.
    void roomyScreenNothingScrolls() {
        testsupport::Window w;
        QVERIFY(w.load());
        const QRect screen = w.w->screen()->availableGeometry();
        if (screen.width() < 1280 || screen.height() < 1000)
            QSKIP("needs a screen of at least 1280x1000 (the ctest entry tst_windowshell_roomy gives one)");
        w.w->placeOnScreen();
        w.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.w.get()));
        w.w->placeOnScreen();
        auto* scroll = w.ctl<QScrollArea>(QStringLiteral("scrollMain"));
        QVERIFY(scroll);
        QTest::qWait(50);
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        QVERIFY(w.w->width() >= 710 && w.w->height() >= 750);
    }
};

QTEST_MAIN(TestWindowShell)
#include "tst_windowshell.moc"
