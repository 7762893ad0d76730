#pragma once
// The traffic log: every frame the link sent or took, the last 100 000 of
// them, as a table model for the window "通讯记录", with a filter by outcome
// and the text and CSV forms it is saved in. No widgets.
//
// Appending is cheap: an entry keeps the frame's bytes and verdict, and its
// texts are made only when a view asks for them.
#include "link.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <deque>

namespace modbus {

class TrafficLog : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kDefaultCapacity = 100000;
    enum Column { Time, Direction, Hex, Meaning, Crc, RoundTrip, Result, ColumnCount };
    // Data role: the row's outcome class (OutcomeClass) for the filter.
    static constexpr int kOutcomeRole = Qt::UserRole + 1;

    explicit TrafficLog(int capacity = kDefaultCapacity, QObject* parent = nullptr);

    // Adds one frame; the oldest goes when the log is full. A reply also
    // gives its outcome to the request before it.
    void append(const FrameEvent& frame);
    void clear();
    int capacity() const { return capacity_; }
    const FrameEvent& frame(int row) const { return entries_[size_t(row)].frame; }

    // The texts of one row, by column.
    QStringList rowTexts(int row) const;
    static QStringList headers();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    struct Entry {
        FrameEvent frame;
        std::optional<ReplyVerdict> outcome;  // a request: the verdict on its reply, once taken
    };
    std::deque<Entry> entries_;
    int capacity_;
    qint64 lastRequestSerial_ = -1;  // serial of the last request, to find it after removals
    qint64 firstSerial_ = 0;         // serial of entries_[0]
};

// How long a request of the verified exchange waited for its reply, as its
// row's meaning ends: "超时 38 ms（已学习）", or "超时 1000 ms" for the
// setting's timeout (nothing learned yet, or the last attempt).
QString TimeoutText(const TimeoutChoice& t);

// What the filter tells apart.
enum class OutcomeClass { Pending, Ok, NoReply, Exception, Crc, Short, Other };
OutcomeClass ClassOf(const ReplyVerdict& v);

// The filter of the log window: all rows, the answered ones, the failed
// ones, or one class of failure.
class TrafficLogFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum class Show { All, Ok, Failed, NoReply, Exception, Crc, Short };
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setShow(Show s);
    Show show() const { return show_; }
    static QList<std::pair<Show, QString>> choices();  // for the filter box

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    Show show_ = Show::All;
};

// A model's rows as saved: the text form, one line a frame, columns parted by
// tabs under a header line; the CSV form (RFC 4180, comma, fields quoted
// where they need it, CR LF).
QString LogAsText(const QAbstractItemModel& m);
QString LogAsCsv(const QAbstractItemModel& m);
QString CsvField(const QString& field);
// Splits one CSV record (as LogAsCsv writes it) back into its fields.
QStringList ParseCsvLine(const QString& line);

}  // namespace modbus
