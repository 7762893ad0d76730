/*
 * Turns results, summaries and errors into UTF-8 lines and flushes after each write, so a program
 * reading a pipe gets a line as soon as it is made. Results pass through put to raw on standard
 * output; summaries, errors and the progress bar share standard error, where update redraws the
 * bar over itself until finish wipes it.
 */
#include "output.h"

#include <QJsonDocument>
#include <cstdio>
#include <unistd.h>

namespace cli {

void Output::put(const QJsonObject& obj, const QString& text) const {
    if (json_) raw(QJsonDocument(obj).toJson(QJsonDocument::Compact) + '\n');
    else raw(text.toUtf8() + '\n');
}

void Output::summary(const QJsonObject& obj, const QString& text) const {
    if (!json_) {
        Error(text);
        return;
    }
    const QByteArray line = QJsonDocument(obj).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void Output::raw(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Error(const QString& why) {
    const QByteArray line = QStringLiteral("km4706: %1\n").arg(why).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

Progress::Progress() : enabled_(::isatty(STDERR_FILENO) == 1) { clock_.start(); }

void Progress::update(int blocksDone, int blocks, qint64 bytesDone, qint64 bytes) {
    if (!enabled_) return;
    const qint64 now = clock_.elapsed();
    // Redraws at most once in 100 ms, except when the last block is done, so the full bar is not
    // skipped. lastDrawMs_ starts at -1000, which lets the first call through.
    if (blocksDone < blocks && now - lastDrawMs_ < 100) return;
    lastDrawMs_ = now;
    // With no bytes expected the bar counts as full, which also avoids a division by zero.
    const int percent = bytes > 0 ? int(100 * bytesDone / bytes) : 100;
    constexpr int kWidth = 30;
    const int filled = kWidth * percent / 100;
    const double rate = now > 0 ? bytesDone * 1000.0 / double(now) : 0;
    QString left = QStringLiteral("--:--");
    if (rate > 0) {
        // Rounded to the nearest second: 5000 bytes left at 800 B/s is 6.25 s, shown as 0:06.
        const qint64 s = qint64((bytes - bytesDone) / rate + 0.5);
        left = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    const QString line = QStringLiteral("\r[%1%2] %3%  %4/%5 blocks  %6 B/s  %7 left\x1b[K")
                             .arg(QString(filled, u'#'), QString(kWidth - filled, u'-'))
                             .arg(percent, 3)
                             .arg(blocksDone)
                             .arg(blocks)
                             .arg(qint64(rate))
                             .arg(left);
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace cli
