/*
 * Keeps the downloaded bytes and the text shown for them side by side, and hands one of the two to
 * the processing as a RecordSource. Blocks are the source until takeText receives a non-empty
 * text; from then on only the text counts, until it is emptied. DataText must join blocks exactly
 * as appendBlock and appendStep build the text, or the processing would decode something other
 * than what the box shows.
 */
#include "receivedrecords.h"

#include "hextext.h"
#include "recordlayout.h"
#include "savedtext.h"

namespace records {

QString DataText(const QList<ReceivedBlock>& blocks) {
    // As AppendAfterTrimmed, in place: a long run of steps stays linear.
    QString text;
    for (const ReceivedBlock& b : blocks) {
        if (b.step) {
            qsizetype end = text.size();
            while (end > 0 && text[end - 1] == u' ') --end;
            text.truncate(end);
            // Later texts go on at the end, so once the front is trimmed this scan stops at its
            // first character.
            qsizetype from = 0;
            while (from < text.size() && text[from] == u' ') ++from;
            text.remove(0, from);
        }
        text += modbus::ShowHex(b.data);
    }
    return text;
}

RecordSource RecordSource::ofBlocks(QList<ReceivedBlock> blocks) {
    RecordSource s;
    s.kind_ = Kind::Blocks;
    s.blocks_ = std::move(blocks);
    return s;
}

RecordSource RecordSource::ofText(QString text) {
    RecordSource s;
    s.kind_ = Kind::Text;
    s.value_ = std::move(text);
    return s;
}

RecordSource RecordSource::ofFile(QString path) {
    RecordSource s;
    s.kind_ = Kind::File;
    s.value_ = std::move(path);
    return s;
}

// A file is read on each call, not when the source is made, so the result follows the file's
// present content.
std::optional<QString> RecordSource::text(QString* why) const {
    switch (kind_) {
    case Kind::Blocks: return DataText(blocks_);
    case Kind::Text: return value_;
    case Kind::File:
        if (const auto saved = ReadSavedText(value_, why)) return saved->text;
        return std::nullopt;
    }
    return std::nullopt;
}

void ReceivedRecords::clear() {
    blocks_.clear();
    text_.clear();
    edited_ = false;
}

QString ReceivedRecords::appendBlock(qint64 address, const QByteArray& data) {
    const QString t = modbus::ShowHex(data);
    text_ += t;
    // After an edit the blocks would no longer add up to the text, so only the text grows.
    if (!edited_) blocks_.append({address, data, false});
    return t;
}

QString ReceivedRecords::appendStep(qint64 address, const QByteArray& data) {
    text_ = AppendAfterTrimmed(text_, modbus::ShowHex(data));
    if (!edited_) blocks_.append({address, data, true});
    return text_;
}

void ReceivedRecords::takeText(const QString& text) {
    // Emptying must also reset edited_, so that the next download is kept as blocks again.
    if (text.isEmpty()) {
        clear();
        return;
    }
    blocks_.clear();
    text_ = text;
    edited_ = true;
}

RecordSource ReceivedRecords::source() const {
    return edited_ ? RecordSource::ofText(text_) : RecordSource::ofBlocks(blocks_);
}

}  // namespace records
