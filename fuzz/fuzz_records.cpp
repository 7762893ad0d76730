// Decoding a downloaded text into dated rows, as 处理数据 and the export do.
#include "fuzzsupport.h"
#include "recorddecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int channels = 1 + data[0] % 4;
    const QString text = fuzz::Utf8(data + 1, size - 1);
    const QStringList pieces = processing::SplitRecords(text);
    for (const auto& rules : {processing::ProcessRules(channels), processing::ExportRules(channels)}) {
        for (const QString& piece : pieces) {
            const processing::DecodedRecord rec = processing::DecodeRecord(piece, rules);
            FUZZ_CHECK(rec.values.size() <= size_t(rules.maxValues));
            QString row;
            processing::AppendRow(row, rec, 1);
        }
        const processing::DecodeResult r = processing::DecodeText(text, 0, channels, rules);
        FUZZ_CHECK(r.table.foundRecordCount() == pieces.size());
    }
    (void)processing::RecordLimit(text);
    return 0;
}
