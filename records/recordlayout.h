#pragma once
// How the recorder keeps its records, and the texts the downloads make of
// them. Nothing here touches a widget or the port.
//
// A record is 2 x channels + 8 bytes: the mark 5B 5D, year, month, day,
// hour, minute and second in BCD, then one 16-bit value per channel, high
// byte first. Ten records make a page. Record memory is addressed in bytes
// (the address field of a function 0x04 request), its quantity in 16-bit
// registers; the 16-bit address field reaches the first 65 536 bytes only.
#include "recorderprofile.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace records {

inline constexpr int kRecordsPerPage = 10;
inline constexpr int kLastAddress = 0xFFFF;

struct Layout {
    int channels = 1;

    int recordBytes() const { return 2 * channels + 8; }
    int pageBytes() const { return kRecordsPerPage * recordBytes(); }
    int recordRegisters() const { return channels + 4; }
    int pageRegisters() const { return kRecordsPerPage * channels + 40; }
    // Record n and page n count from 1; block i (200 bytes) from 0.
    qint64 recordAddress(qint64 n) const { return (n - 1) * recordBytes(); }
    qint64 pageAddress(qint64 n) const { return (n - 1) * pageBytes(); }
    static qint64 blockAddress(qint64 i);
};

// The layout of the records of `profile`'s recorder.
inline Layout LayoutOf(const settings::RecorderProfile& profile) { return Layout{profile.channelCount}; }

inline bool AddressFits(qint64 address) { return address >= 0 && address <= kLastAddress; }

// The wait after a record-memory request: 300 ms below 100 registers,
// 5 ms a register from 100 up (the recorder copies the block out of its
// flash before it answers).
std::chrono::milliseconds RecordMemoryWait(int quantity);

// Pages offered to the operator: the pointer (bytes used) divided by the
// page size, plus one.
int PageCount(qint64 pointer, const Layout& layout);

// The record count of a reply to "read register 38". The register is taken
// as a signed 16-bit number: 32768 and above give nothing. An answer whose
// function code is not 0x03 (an exception) or which is too short to hold
// the register gives nothing, as no answer does.
std::optional<int> RecordCountFromReply(const QByteArray& reply);

// The record pointer of a reply to "read registers 39 and 40" (register 39,
// unsigned); nothing on the same conditions.
std::optional<int> RecordPointerFromReply(const QByteArray& reply);

// The integer part of the number a box holds; an empty box, or one that
// holds no number, counts as 0.
qint64 IntegerPartOrZero(const QString& text);

// A number written back into a box: whole numbers without a decimal point,
// others in their shortest form (3 -> "3", 3.5 -> "3.5").
QString NumberText(double v);

// Index of the last 200-byte block the page loops read for `pages` pages:
// pages - 1 rounded to the nearest whole number (a half to the even one).
qint64 LastBlockIndex(double pages);

// The single steps put a record or page after the text already in the box:
// its leading and trailing spaces removed, then the new data text.
QString AppendAfterTrimmed(const QString& box, const QString& dataText);

// Spaces (only spaces) removed at both ends, as the single steps trim.
QString TrimSpaces(const QString& text);

// One entry of page.txt or data.txt: the text between double quotes (a
// quote inside is not doubled), then CR LF, in UTF-8.
QByteArray QuotedLine(const QString& text);

// The line the record-by-record download shows for one record's data text:
// "YY年MM月DD日hh时mm分ss秒：" then each channel's value / 100 with at least
// two digits before the point and two after it, each followed by two
// spaces. Empty when the text does not begin with the mark or holds fewer
// bytes than a record of `channels` channels.
QString DoneData(const QString& dataText, int channels);

}  // namespace records
