// How long the window's archive takes for a full record memory (6 553
// one-minute records, 65 530 bytes in 328 blocks): the write on the
// window's thread as it would freeze it, then through ArchiveSession (the
// write on its worker thread) with the window's heartbeat beside it: its
// latest tick is how long the window's events waited. Each first into a new
// archive (every record new), then again (every record there already).
#include "archive.h"
#include "archivesession.h"
#include "blockplan.h"
#include "heartbeat.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRecords = 6553;

uint8_t Bcd(int v) { return uint8_t((v / 10) * 16 + v % 10); }

// The result of a download of a full memory, every block intact.
ops::DownloadResult FullMemory() {
    QByteArray memory;
    const QDateTime t0(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < kRecords; ++i) {
        const QDateTime t = t0.addSecs(60 * i);
        const int raw = 1000 + i % 5000;
        for (int v : {0x5B, 0x5D, int(Bcd(t.date().year() - 2000)), int(Bcd(t.date().month())), int(Bcd(t.date().day())),
                      int(Bcd(t.time().hour())), int(Bcd(t.time().minute())), int(Bcd(t.time().second())), raw >> 8, raw & 0xFF})
            memory.append(char(v));
    }
    ops::DownloadResult r;
    r.plan = ops::PointerBlocks(memory.size());
    for (const ops::BlockSpan& s : r.plan) {
        ops::BlockRead b;
        b.span = s;
        b.sent = true;
        b.data = memory.mid(s.address, 2 * s.registers);
        modbus::ReplyVerdict v;
        v.status = modbus::ReplyStatus::Answered;
        b.verdict = v;
        b.attempts = 1;
        r.blocks << b;
    }
    return r;
}

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const ops::DownloadResult result = FullMemory();
    std::printf("a full memory: %d records, %lld bytes in %lld blocks\n", kRecords, result.dataBytes(),
                qlonglong(result.blocks.size()));

    // The write alone, on this thread.
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("direct.sqlite"));
        archive::RecorderInfo info;
        info.name = QStringLiteral("COM4-1");
        info.pointTypes = {3};
        archive::DownloadFacts facts;
        facts.result = result;
        facts.count = kRecords;
        facts.pointer = 10 * kRecords;
        facts.outcome = QStringLiteral("完成");
        for (int pass = 1; pass <= 2; ++pass) {
            QElapsedTimer t;
            t.start();
            archive::Archive a;
            QString why;
            if (!a.open(path, &why)) {
                std::printf("cannot open: %s\n", qPrintable(why));
                return 1;
            }
            const auto r = a.write(info, facts, &why);
            if (!r) {
                std::printf("cannot write: %s\n", qPrintable(why));
                return 1;
            }
            std::printf("on the window's thread, %s: %.1f ms (%s)\n", pass == 1 ? "all new" : "all there", Ms(t),
                        qPrintable(r->note()));
        }
    }

    // Through the session, the heartbeat on this thread beside it.
    records::ArchiveSession session(QDir(dir.path()).filePath(QStringLiteral("archive.sqlite")), dir.path());
    session.setPortSource([] { return records::ArchiveSession::Port{QStringLiteral("COM4"), 9600}; });
    records::FinishedDownload d;
    d.operation = QStringLiteral("按页读取所有记录");
    d.result = result;
    d.info = records::KnownRecordInfo{1, kRecords, 10 * kRecords};
    d.started = QDateTime::currentDateTimeUtc();
    d.station = 1;
    for (int pass = 1; pass <= 2; ++pass) {
        bench::Heartbeat beat;
        beat.start();
        QElapsedTimer t;
        t.start();
        const records::ArchiveNote note = session.archive(d);
        const double ms = Ms(t);
        beat.stop();
        const auto& late = beat.lateness();
        const double worst = late.empty() ? ms : *std::max_element(late.begin(), late.end());
        std::printf("through ArchiveSession, %s: %.1f ms (%s%s); heartbeat: %zu ticks, latest %.1f ms late\n",
                    pass == 1 ? "all new" : "all there", ms, qPrintable(note.line), qPrintable(note.fault), late.size(), worst);
    }
    return 0;
}
