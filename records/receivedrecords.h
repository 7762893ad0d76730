#pragma once
// The data source of the record page ("数据源") as data: the record bytes
// the downloads appended since the box was last emptied, and the data text
// the box shows, made from them. Nothing here touches a widget.
//
// The page loops put the data texts of their blocks back to back; a
// single page or record goes after the text so far with the spaces at both
// of its ends removed (recordlayout.h). Once the operator has edited the
// text, or opened a file into it, that text is the source until the box is
// emptied again; what the downloads append meanwhile goes after it in the
// same way.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace records {

// The record bytes one read added to the data source, and where in record
// memory they were read.
struct ReceivedBlock {
    qint64 address = 0;
    QByteArray data;
    bool step = false;  // a single page or record, put after the trimmed text
};

// The data text of `blocks`, joined as the data source joins them.
QString DataText(const QList<ReceivedBlock>& blocks);

// What the processing decodes: blocks as the downloads brought them, a
// text, or a saved file (a page.txt or any text file, as "打开…" reads it).
class RecordSource {
public:
    enum class Kind { Blocks, Text, File };

    RecordSource() = default;  // no blocks: an empty data text
    static RecordSource ofBlocks(QList<ReceivedBlock> blocks);
    static RecordSource ofText(QString text);
    static RecordSource ofFile(QString path);

    Kind kind() const { return kind_; }
    const QList<ReceivedBlock>& blocks() const { return blocks_; }
    // The text of a Text source, the path of a File source.
    const QString& textOrPath() const { return value_; }

    // The data text to decode. Nothing, with the reason in `why`, when a
    // file cannot be used.
    std::optional<QString> text(QString* why = nullptr) const;

private:
    Kind kind_ = Kind::Blocks;
    QList<ReceivedBlock> blocks_;
    QString value_;
};

class ReceivedRecords {
public:
    // The box was emptied: nothing received, and the downloads are the source again.
    void clear();
    // A block of a page loop: returns the data text that follows the box's text.
    QString appendBlock(qint64 address, const QByteArray& data);
    // A single page or record: returns the box's whole new text.
    QString appendStep(qint64 address, const QByteArray& data);
    // The box now holds `text` by the operator's hand (typed, pasted, opened).
    // An empty text empties it.
    void takeText(const QString& text);

    // The text the box shows.
    const QString& text() const { return text_; }
    // Whether the operator's text is the source.
    bool edited() const { return edited_; }
    RecordSource source() const;

private:
    QList<ReceivedBlock> blocks_;
    QString text_;
    bool edited_ = false;
};

}  // namespace records
