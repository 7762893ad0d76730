// Decoding a downloaded text into dated rows, as 处理数据 and the export do,
// and into the numbers of the chart and the CSV file.
#include "fuzzsupport.h"
#include "recorddecoding.h"
#include "recordseries.h"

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
    // The same records as numbers, and as the CSV file.
    const processing::RecordSeries series = processing::DecodeSeries(text, 0, channels);
    FUZZ_CHECK(series.rows.size() <= size_t(pieces.size()));
    for (const auto& row : series.rows) FUZZ_CHECK(row.values.size() == size_t(channels));
    QStringList titles;
    for (int c = 0; c < channels; ++c) titles << processing::ChannelColumnTitle(data[0] >> 2, c);
    const QByteArray csv = processing::CsvText(series, titles);
    FUZZ_CHECK(csv.startsWith("\xEF\xBB\xBF"));
    (void)processing::RecordLimit(text);
    return 0;
}
