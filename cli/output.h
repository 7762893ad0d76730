#pragma once
// What the program prints: results on standard output (lines of text, or
// one JSON object a line with --json), errors on standard error, one line
// each, and the download's progress bar on standard error when that is a
// terminal.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

namespace cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRecorder = 1;  // no reply, exception, verification shortfall, port lost
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPort = 3;      // the port cannot be opened
// A command ended by a signal exits with 128 + its number (130 for Ctrl-C).

class Output {
public:
    explicit Output(bool json) : json_(json) {}
    bool json() const { return json_; }
    // One result: `text` as it stands, or `obj` as one line of JSON.
    void put(const QJsonObject& obj, const QString& text) const;
    // A summary, which is no data: on standard error, `text` as an error
    // line is, or `obj` as one line of JSON. Standard output carries data only.
    void summary(const QJsonObject& obj, const QString& text) const;
    // Bytes to standard output as they are.
    static void raw(const QByteArray& bytes);

private:
    bool json_;
};

// "km4706: <why>" on standard error.
void Error(const QString& why);

// The progress bar: percent, blocks, bytes per second and the time left, on
// one line of standard error redrawn in place. Silent unless standard error
// is a terminal.
class Progress {
public:
    Progress();
    void update(int blocksDone, int blocks, qint64 bytesDone, qint64 bytes);
    void finish();  // clears the line

private:
    bool enabled_;
    bool drawn_ = false;
    QElapsedTimer clock_;
    qint64 lastDrawMs_ = -1000;
};

}  // namespace cli
