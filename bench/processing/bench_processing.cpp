// A full 64 KiB record memory at one channel (6 553 records and six bytes
// over) as the page download leaves it in txtReceive: decoded alone, through
// "处理数据", and through "处理并导出EXCEL" (new file, then the same minute
// again, which reads the first file back). Prints times and peak memory.
#include "bigtextbox.h"
#include "recordspage.h"
#include "memoryimage.h"
#include "messenger.h"
#include "processingcontroller.h"
#include "recorddecoding.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace processing;

namespace {

// Keeps the text of the latest message instead of opening a box, so a click that reports something
// returns with no one there to answer it. main prints that text at the end, which shows how the
// last export went.
class QuietMessenger final : public modbus::Messenger {
public:
    void show(Icon, const QString&, const QString& text, const QString&) override { last = text; }
    QString last;
};

// Takes its own copy, so sorting leaves the caller's samples in run order. It needs at least one
// sample; 15 give index 7, the true middle, while an even count would give the upper of the two
// middle values.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A high-water mark of the whole process, in KiB on Linux. It never falls, so a later reading
// includes every earlier phase.
long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString text = benchmemory::DataText(benchmemory::MemoryImage());
    // Read once the text exists, so the rise from here to the final peak comes from decoding, the
    // page and the exports.
    const long baseKiB = PeakKiB();

    // Decoding alone.
    std::vector<double> pure;
    int rows = 0, found = 0;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        const DecodeResult r = DecodeText(text, 0, 1, ProcessRules(1));
        // The clock is read before the rows are counted, which keeps the count out of the sample.
        pure.push_back(t.nsecsElapsed() / 1e6);
        rows = int(r.rows.count(u'\n'));
        found = r.table.foundRecordCount();
    }
    std::printf("text of txtReceive: %lld characters, %d records found, %d rows\n", (long long)text.size(), found, rows);
    std::printf("decoding alone:            median %7.2f ms, best %7.2f ms (of %zu)\n", Median(pure),
                *std::min_element(pure.begin(), pure.end()), pure.size());

    // The record page, shown offscreen.
    QWidget window;
    auto* v = new QVBoxLayout(&window);
    auto* page = new records::RecordsPage;
    v->addWidget(page);
    auto* receive = page->dataSource();
    auto* haveDone = page->rows();
    page->recordCountBox()->setText(QStringLiteral("6553"));
    auto* command3 = window.findChild<QPushButton*>(QStringLiteral("Command3"));
    auto* doWith = window.findChild<QPushButton*>(QStringLiteral("cmdDoWithData"));
    window.resize(700, 600);
    window.show();
    QCoreApplication::processEvents();

    QTemporaryDir dir;
    QuietMessenger messenger;
    settings::WindowState state;
    settings::Context ctx;
    ctx.window = &window;
    ctx.messenger = &messenger;
    ctx.state = &state;
    ctx.programDir = dir.path();
    // A clock that stands still: every export falls in the same minute and so meets the same file
    // name.
    ctx.now = [] { return QDateTime(QDate(2019, 3, 7), QTime(14, 5)); };
    new ProcessingController(ctx, *page, &window);
    receive->setText(text);
    // Handles the events queued by the new text now, so that they don't land in the first timed
    // click.
    QCoreApplication::processEvents();

    std::vector<double> process;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        // click() runs directly connected slots before it returns, so the sample holds their work
        // but not repaints left for the event loop.
        command3->click();
        process.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("处理数据 end to end:       median %7.2f ms, best %7.2f ms (of %zu), %lld characters of rows\n",
                Median(process), *std::min_element(process.begin(), process.end()), process.size(),
                (long long)haveDone->text().size());

    // Month, day, hour and minute of the fixed clock without padding: 7 March, 14:05 gives
    // 3-7-14-5.
    const QString path = QDir(dir.path()).filePath(QStringLiteral("data/3-7-14-5.xls"));
    QElapsedTimer t;
    t.start();
    doWith->click();
    const double first = t.nsecsElapsed() / 1e6;
    // Taken before the repeats, so the size printed is that of the new file.
    const qint64 size = QFileInfo(path).size();
    std::vector<double> again;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        doWith->click();
        again.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("处理并导出EXCEL, new file:          %7.2f ms, %lld bytes\n", first, (long long)size);
    std::printf("处理并导出EXCEL, same minute again: median %7.2f ms (of %zu; reads the file back first)\n",
                Median(again), again.size());
    std::printf("last message: %s\n", qPrintable(messenger.last));
    std::printf("peak memory: %ld KiB (%ld KiB once the text was made)\n", PeakKiB(), baseKiB);
    return 0;
}
