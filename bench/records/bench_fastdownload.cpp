// "按页读取所有记录" with 快速通讯 on, through the whole window and a real
// serial port on a pseudo-terminal, against the simulated recorder with its
// line paced at the baud rate (11 bits a byte). The recorder holds a full
// memory: 6 553 records at one channel, 65 530 bytes, 328 blocks of 100
// registers (the last of 65).
//
// For each baud rate it prints the wall time of the download against the
// line limit: the wire time of the bytes the download needs (each block's
// request and reply, once). It also gives the wire time of every byte that
// crossed the line (retries included). Runs with faults (5 % of the replies
// with a bad CRC, 2 % lost) repeat it with the default response timeout and
// with shorter ones as the ceiling: a lost reply costs the timeout learned
// of the recorder (the whole setting before anything is learned), then the
// quiet wait for its late reply, which the setting bounds.
//
// Goals: at most 1.02 at 9600 baud, 1.04 at 38400 and 1.11 at 115200 without
// faults (the recorder's 3.5-character silence before each answer alone
// makes 1.016, 1.029 and 1.086); at most 1.25 with the faults, every record
// arriving. Without faults it also says where the time of a block goes
// (blocktimes.h).
//
//   bench_fastdownload [--records N] [--baud B]... [--timeout MS]... [--no-faults | --faults-only] [--unpaced]
//                      [--busy BASE_MS] [--runs N]
//   --busy: the recorder takes BASE_MS before each reply; the ratio is
//   then also given against the line's time plus that processing time.
//   --runs: each measurement this many times, each run with faults with a
//   fault draw of its own (the first one's is the same in every build).
//   (defaults: 6553 records; 9600, 38400 and 115200 baud; fault runs at 1000 and 200 ms)
//   --unpaced: the recorder answers at once, so the wall time is the
//   program's and the pseudo-terminal's own cost (the ratio means nothing then).
//
// A full run at 9600 baud takes about 80 s a pass.
#include "simwindow.h"
#include "blocktimes.h"
#include "bigtextbox.h"
#include "blockplan.h"
#include "frmmain.h"
#include "linksettings.h"
#include "messenger.h"
#include "portresolver.h"
#include "qtserialio.h"
#include "recorder.h"
#include "settingsfiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

QString DataText(const std::vector<uint8_t>& bytes) {
    QString s;
    s.reserve(qsizetype(bytes.size()) * 3);
    static const char digits[] = "0123456789ABCDEF";
    for (uint8_t b : bytes) {
        s += QLatin1Char(' ');
        s += QLatin1Char(digits[b >> 4]);
        s += QLatin1Char(digits[b & 15]);
    }
    return s;
}

struct Run {
    int baud = 9600;
    int records = 6553;
    int timeoutMs = 1000;
    bool faults = false;
    bool pace = true;
    int busyMs = 0;
    unsigned seed = 4706;  // the fault draw: one per run, the same for every build
};

bool Measure(const Run& run) {
    sim::Options o;
    o.baud = run.baud;
    o.pace = run.pace;
    o.records = run.records;
    o.intervalS = 3600;
    o.seed = run.seed;
    o.busyBaseMs = run.busyMs;
    sim::Recorder recorder(o);
    std::string error;
    if (!recorder.start(&error)) {
        std::fprintf(stderr, "simulated recorder: %s\n", error.c_str());
        return false;
    }

    bench::SimWindow sw;
    if (!sw.open(recorder, run.baud, [&](const QString& d) { settings::WriteLinkSet(d, settings::LinkSettings{true, run.timeoutMs, 2}); })) return false;
    app::frmMain& w = *sw.w;
    bench::PrintingMessenger& messenger = sw.messenger;
    if (!w.link().fastMode().on) {
        std::fprintf(stderr, "the window did not take fast mode\n");
        return false;
    }
    // The record information, before the clock starts; then the faults.
    w.findChild<QPushButton*>(QStringLiteral("cmdPoint"))->click();
    const qint64 pointer = w.findChild<QLineEdit*>(QStringLiteral("txtRecPoint"))->text().toLongLong();
    if (pointer != qint64(run.records) * 10) {
        std::fprintf(stderr, "record pointer %lld, expected %d\n", static_cast<long long>(pointer), run.records * 10);
        return false;
    }
    recorder.clearRequests();
    recorder.clearReplies();
    if (run.faults) {
        recorder.addFault(*sim::ParseFaultRule("badcrc:fraction=0.05"));
        recorder.addFault(*sim::ParseFaultRule("silence:fraction=0.02"));
    }
    QApplication::processEvents();

    QElapsedTimer t;
    t.start();
    w.findChild<QPushButton*>(QStringLiteral("CmdReadByPage"))->click();
    const double wallS = double(t.nsecsElapsed()) / 1e9;

    // The line limit: every block's request and reply once.
    const QList<ops::BlockSpan> plan = ops::PointerBlocks(pointer);
    qint64 needed = 0;
    for (const auto& b : plan) needed += 8 + 5 + 2 * b.registers;
    qint64 crossed = 0;
    for (const auto& q : recorder.requests()) crossed += qint64(q.size());
    for (const auto& r : recorder.replies()) crossed += qint64(r.size());
    const double lineS = double(needed) * 11 / run.baud;
    const double crossedS = double(crossed) * 11 / run.baud;

    const auto* receive = w.findChild<records::BigTextBox*>(QStringLiteral("txtReceive"));
    const bool whole = receive->text() == DataText(recorder.memory(0, int(pointer))) && messenger.count == 0;
    const size_t sent = recorder.requests().size();
    const double busyS = run.busyMs / 1000.0 * double(plan.size());
    std::printf("%6d baud%s  %-24s timeout %5d ms  blocks %lld  requests %zu  wall %7.2f s  line %7.2f s  ratio %.3f"
                "  (all bytes on the line %7.2f s, ratio %.3f)%s  %s\n",
                run.baud, run.pace ? "" : " unpaced", run.faults ? "badcrc 5 %, silence 2 %" : "no faults", run.timeoutMs,
                static_cast<long long>(plan.size()), sent, wallS, lineS, wallS / lineS, crossedS, wallS / crossedS,
                run.busyMs > 0 ? qPrintable(QStringLiteral("  busy %1 ms: line + busy %2 s, ratio %3")
                                                .arg(run.busyMs)
                                                .arg(lineS + busyS, 0, 'f', 2)
                                                .arg(wallS / (lineS + busyS), 0, 'f', 3))
                               : "",
                whole ? "every record arrived" : "RECORDS MISSING");
    if (!run.faults && run.pace) bench::PrintBlockTimes(recorder, run.baud);
    std::fflush(stdout);
    return whole;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("km4706.modbus.frames=false"));

    int records = 6553;
    std::vector<int> bauds, timeouts;
    bool clean = true, faulty = true, pace = true;
    int busyMs = 0, runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--records" && hasValue) records = std::clamp(std::atoi(argv[++i]), 1, 6553);
        else if (a == "--baud" && hasValue) bauds.push_back(std::atoi(argv[++i]));
        else if (a == "--timeout" && hasValue) timeouts.push_back(std::clamp(std::atoi(argv[++i]), 50, 10000));
        else if (a == "--no-faults") faulty = false;
        else if (a == "--faults-only") clean = false;
        else if (a == "--unpaced") pace = false;
        else if (a == "--busy" && hasValue) busyMs = std::clamp(std::atoi(argv[++i]), 0, 60000);
        else if (a == "--runs" && hasValue) runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: bench_fastdownload [--records N] [--baud B]... [--timeout MS]... "
                         "[--no-faults | --faults-only] [--unpaced] [--busy BASE_MS] [--runs N]\n");
            return 2;
        }
    }
    if (bauds.empty()) bauds = {9600, 38400, 115200};
    if (timeouts.empty()) timeouts = {1000, 200};

    std::printf("按页读取所有记录 with 快速通讯 (2 retries), %d records at one channel, paced simulated line\n", records);
    bool ok = true;
    for (int baud : bauds)
        for (int n = 0; n < runs; ++n) {
            const unsigned seed = 4706 + unsigned(n);
            if (clean) ok = Measure({baud, records, 1000, false, pace, busyMs, seed}) && ok;
            if (faulty)
                for (int timeout : timeouts) ok = Measure({baud, records, timeout, true, pace, busyMs, seed}) && ok;
        }
    return ok ? 0 : 1;
}
