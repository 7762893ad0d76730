// Verified exchanges of 100-register record-memory blocks against the
// simulated recorder with its line paced at the baud rate (--pace), over a
// real serial port on a pseudo-terminal. For each baud rate it prints the
// wall time against the line's own time for the bytes of request and reply
// (11 bits a byte), without faults and with some replies damaged or lost.
//
//   bench_verified [blocks] [timeout ms]     (defaults 50 and 1000)
#include "link.h"
#include "qtserialio.h"
#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray BlockRequest(int block) {
    const int address = 200 * block;
    QByteArray q;
    q.append(char(1)).append(char(4)).append(char(address >> 8)).append(char(address & 0xFF)).append(char(0)).append(char(100));
    uint16_t crc = 0xFFFF;
    for (char c : q) {
        crc ^= uint8_t(c);
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return q.append(char(crc & 0xFF)).append(char(crc >> 8));
}

bool Run(int baud, int blocks, int timeoutMs, const std::vector<std::string>& faults) {
    sim::Options o;
    o.baud = baud;
    o.pace = true;
    o.records = std::min(6500, blocks * 20);
    o.intervalS = 3600;
    o.seed = 4706;
    sim::Recorder recorder(o);
    for (const auto& f : faults) recorder.addFault(*sim::ParseFaultRule(f));
    std::string error;
    if (!recorder.start(&error)) {
        std::fprintf(stderr, "simulated recorder: %s\n", error.c_str());
        return false;
    }
    modbus::QtSerialIO port;
    port.setPortName(QString::fromStdString(recorder.devicePath()));
    port.setBaudRate(baud);
    QString why;
    if (!port.open(&why)) {
        std::fprintf(stderr, "port: %s\n", qPrintable(why));
        return false;
    }
    modbus::ModbusLink link(port);
    QObject::connect(&link, &modbus::ModbusLink::portLost, [](const QString& why) {
        std::fprintf(stderr, "message: System Information: %s %s\n", qPrintable(modbus::PortLostMessage()), qPrintable(why));
    });
    auto op = link.begin();

    int failed = 0, attempts = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < blocks; ++i) {
        const auto r = link.VerifiedExchange(BlockRequest(i), std::chrono::milliseconds(timeoutMs), 5);
        attempts += r.attempts;
        if (!r.ok()) ++failed;
    }
    const double wallS = t.elapsed() / 1000.0;
    // Request and reply of every attempt that was answered, and the
    // requests of those that were not, crossed the line.
    const double lineS = blocks * (8 + 205) * 11.0 / baud;
    std::printf("%6d baud  %-40s blocks %d  attempts %d  failed %d  wall %.2f s  line %.2f s  ratio %.3f\n", baud,
                faults.empty() ? "no faults" : "badcrc 5 %, silence 2 %", blocks, attempts, failed, wallS, lineS,
                wallS / lineS);
    return failed == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("km4706.modbus.frames=false"));
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int timeoutMs = argc > 2 ? std::max(50, std::atoi(argv[2])) : 1000;
    std::printf("verified exchanges of 100-register blocks, paced simulated line, timeout %d ms\n", timeoutMs);
    bool ok = true;
    for (int baud : {9600, 38400}) {
        ok = Run(baud, blocks, timeoutMs, {}) && ok;
        ok = Run(baud, blocks, timeoutMs, {"badcrc:fraction=0.05", "silence:fraction=0.02"}) && ok;
    }
    return ok ? 0 : 1;
}
