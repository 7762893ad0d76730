// How long one 600-character data text takes to reach a txtReceive that
// already holds 200 000 characters on one line: the append of a page loop,
// the rewrite of a single step (its own text trimmed, plus the new text),
// each with and without the repaint that follows; then the operator's edits
// in the same box: a block pasted in the middle, a character typed at the
// start, and the undo of each. A plain text edit is measured the same way
// for comparison.
//
//   bench_bigtextbox [appends]     (default 200)
#include "bigtextbox.h"
#include "recordlayout.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QString Block(int i) {
    // 200 bytes: twenty one-channel records, as a block of a page loop.
    QString s;
    for (int r = 0; r < 20; ++r)
        s += QStringLiteral(" 5B 5D 25 03 11 09 %1 %2 01 F4").arg(i % 60, 2, 10, QLatin1Char('0')).arg(r, 2, 10, QLatin1Char('0'));
    return s;
}

struct Figures {
    double p50, p99, max;
};

Figures Measure(int n, const std::function<void(int)>& step) {
    std::vector<double> ms;
    ms.reserve(size_t(n));
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        t.start();
        step(i);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.50), at(0.99), ms.back()};
}

void Print(const char* what, int n, const Figures& f) {
    std::printf("%-52s n=%4d  p50 %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", what, n, f.p50, f.p99, f.max);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const QString block = Block(0);
    std::printf("data text of one block: %lld characters; box filled to 200 000 characters first\n",
                static_cast<long long>(block.size()));

    QString start;
    while (start.size() < 200000) start += Block(int(start.size()));

    auto fresh = [&](records::BigTextBox& b) {
        b.resize(900, 400);
        b.show();
        b.setText(start);
        QApplication::processEvents();
    };

    {
        records::BigTextBox b;
        fresh(b);
        Print("BigTextBox appendText", n, Measure(n, [&](int i) { b.appendText(Block(i)); }));
    }
    {
        records::BigTextBox b;
        fresh(b);
        Print("BigTextBox appendText + repaint", n, Measure(n, [&](int i) {
                  b.appendText(Block(i));
                  b.viewport()->repaint();
              }));
    }
    {
        records::BigTextBox b;
        fresh(b);
        Print("BigTextBox setText(trimmed + data) + repaint", n, Measure(n, [&](int i) {
                  b.setText(records::AppendAfterTrimmed(b.text(), Block(i)));
                  b.viewport()->repaint();
              }));
    }
    {
        records::BigTextBox b;
        fresh(b);
        QApplication::clipboard()->setText(block);
        Print("BigTextBox paste in the middle + repaint", n, Measure(n, [&](int) {
                  b.setCursorPosition(b.text().size() / 2 + 1);
                  b.paste();
                  b.viewport()->repaint();
              }));
        // The box keeps the last 100 edits for undo.
        const int undone = std::min(n, 100);
        Print("BigTextBox undo of the paste + repaint", undone, Measure(undone, [&](int) {
                  b.undo();
                  b.viewport()->repaint();
              }));
    }
    {
        records::BigTextBox b;
        fresh(b);
        b.setFocus();
        Print("BigTextBox character typed at the start + repaint", n, Measure(n, [&](int i) {
                  b.setCursorPosition(0);
                  b.insertText(i % 2 ? QStringLiteral("A") : QStringLiteral(" "));
                  b.viewport()->repaint();
              }));
        const int undone = std::min(n, 100);
        Print("BigTextBox undo + repaint", undone, Measure(undone, [&](int) {
                  b.undo();
                  b.viewport()->repaint();
              }));
    }
    {
        QPlainTextEdit e;
        e.resize(900, 400);
        e.show();
        e.setPlainText(start);
        QApplication::processEvents();
        const int m = std::min(n, 20);
        Print("QPlainTextEdit insert at end + repaint (reference)", m, Measure(m, [&](int i) {
                  QTextCursor c(e.document());
                  c.movePosition(QTextCursor::End);
                  c.insertText(Block(i));
                  e.viewport()->repaint();
              }));
    }
    std::printf("target: appendText p99 <= 5 ms; edits p99 <= 16 ms (one frame)\n");
    return 0;
}
