#pragma once
// What the tests of every subsystem share without a window: bytes and
// frames written out by hand, files in a test's own directory, a messenger
// that records instead of showing boxes, a fake port and a pseudo-terminal
// peer. No widget: a test of pure logic links this and its own library.
#include "adapterecho.h"
#include "messenger.h"
#include "serialio.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace testsupport {

struct Message {
    modbus::Messenger::Icon icon;
    QString title, text, detail;
};

class RecordingMessenger final : public modbus::Messenger {
public:
    void show(Icon icon, const QString& title, const QString& text, const QString& detail = {}) override {
        messages << Message{icon, title, text, detail};
        if (onShow) onShow(messages.last());
    }
    QStringList texts() const {
        QStringList t;
        for (const auto& m : messages) t << m.text;
        return t;
    }
    QList<Message> messages;
    std::function<void(const Message&)> onShow;  // runs while the "box" is up
};

// A port without a device: records what is written, replies with what the
// test queued (delivered on the first read after a write).
class FakeSerialIO final : public modbus::SerialIO {
    Q_OBJECT
public:
    void setPortName(const QString& d) override { name = d; }
    QString portName() const override { return name; }
    void setBaudRate(qint32 b) override { baud = b; }
    qint32 baudRate() const override { return baud; }
    bool open(QString* why) override {
        if (!canOpen) {
            if (why) *why = QStringLiteral("busy");
            return false;
        }
        ++opens;
        openNow = true;
        emit opened();
        return true;
    }
    void close() override { openNow = false; }
    bool isOpen() const override { return openNow; }
    void clearInput() override { input.clear(); }
    void clearOutput() override {}
    void setReceiveThreshold(int n) override { threshold = n; }
    int receiveThreshold() const override { return threshold; }
    bool write(const QByteArray& b) override {
        written << b;
        if (!replies.isEmpty()) input += replies.takeFirst();
        if (onWrite) onWrite(b);
        return true;
    }
    qint64 bytesAvailable() const override { return input.size(); }
    QByteArray readAll() override { return std::exchange(input, {}); }
    // Bytes arriving now, as a device's reply trickles in.
    void arrive(const QByteArray& b) {
        input += b;
        emit readyRead();
    }
    void loseDevice() {
        openNow = false;
        emit lost(QStringLiteral("unplugged"));
    }

    QString name;
    qint32 baud = 9600;
    bool canOpen = true;
    bool openNow = false;
    int opens = 0;
    int threshold = 1;
    QList<QByteArray> written;
    QList<QByteArray> replies;  // one per write, in order
    std::function<void(const QByteArray&)> onWrite;  // runs after each write (to script pieces with arrive())
    QByteArray input;
};

// A pseudo-terminal pair: the program opens slavePath() through QSerialPort;
// the test plays the recorder on the master side.
class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    bool ok() const { return master_ >= 0; }
    QString slavePath() const { return slave_; }
    // Bytes that arrived from the program within `ms` (stops early after a
    // 20 ms silence once something arrived).
    QByteArray read(int ms = 500);
    void write(const QByteArray& bytes);
    void close();  // the adapter vanishes

private:
    int master_ = -1;
    QString slave_;
};

// Writes a text file (CR LF line end) into `dir`.
void WriteFile(const QString& dir, const QString& name, const QString& line);
QByteArray ReadFile(const QString& dir, const QString& name);
QByteArray Hex(const char* spaced);  // "02 03 00" -> bytes
// The frame with its CRC appended, low byte first. The CRC comes from a table
// of its own, not from the program's Crc16.
QByteArray WithCrc(QByteArray frame);
QByteArray WithCrc(const char* spaced);
QByteArray Bytes(const std::vector<uint8_t>& v);

// The port's adapter made known, as a read of the record count at station 1
// and its reply would show it (with the copy of the request in front when
// `echoes`): for the tests of what comes after, not of the learning.
void KnowAdapter(modbus::AdapterKnowledge& adapter, bool echoes = false);

}  // namespace testsupport
