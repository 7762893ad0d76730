#pragma once
// A full 64 KiB record memory as the page download leaves it in txtReceive,
// for the benchmarks of the processing.
#include <QByteArray>
#include <QString>

#include <algorithm>

namespace benchmemory {

constexpr int kMemoryBytes = 65536;

inline int Bcd(int v) { return (v / 10) << 4 | (v % 10); }

// Records every minute from 2019-03-07 00:00 on at `channels` channels,
// values swinging through positive and negative readings; the tail after
// the last whole record is FF.
inline QByteArray MemoryImage(int channels = 1) {
    const int recordBytes = 2 * channels + 8;
    QByteArray mem(kMemoryBytes, char(0xFF));
    for (int k = 0; (k + 1) * recordBytes <= kMemoryBytes; ++k) {
        char* r = mem.data() + k * recordBytes;
        const int minutes = k;
        const unsigned char head[8] = {0x5B, 0x5D, 0x19, 0x03, (unsigned char)Bcd(7 + minutes / 1440),
                                       (unsigned char)Bcd(minutes / 60 % 24), (unsigned char)Bcd(minutes % 60), 0x00};
        std::copy(std::begin(head), std::end(head), r);
        for (int c = 0; c < channels; ++c) {
            r[8 + 2 * c] = char((k * 37 + c * 5) % 0x40);
            r[9 + 2 * c] = char((k * 11 + c * 3) % 256);
        }
    }
    return mem;
}

inline int RecordsIn(int channels) { return kMemoryBytes / (2 * channels + 8); }

// Data texts of the blocks appended one after another.
inline QString DataText(const QByteArray& mem) {
    static const char* digits = "0123456789ABCDEF";
    QString t;
    t.reserve(mem.size() * 3);
    for (char c : mem) {
        const auto b = static_cast<unsigned char>(c);
        t += u' ';
        t += QChar(digits[b >> 4]);
        t += QChar(digits[b & 15]);
    }
    return t;
}

}  // namespace benchmemory
