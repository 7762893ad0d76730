// The workbook reader on any bytes, and the cell text escaping on any text.
#include "fuzzsupport.h"
#include "workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Smaller limits than the program's, so a run spends its time on the
    // format and not on unpacking.
    processing::ReadLimits limits;
    limits.partBytes = 4 << 20;
    limits.unpackedBytes = 8 << 20;
    limits.cells = 100000;
    limits.rows = 100000;
    limits.sharedStrings = 100000;
    QString why;
    processing::ReadFailure failure = processing::ReadFailure::None;
    const auto book = processing::ReadWorkbookData(fuzz::Bytes(data, size), &why, &failure, limits);
    if (!book) FUZZ_CHECK(failure != processing::ReadFailure::None && !why.isEmpty());
    if (book) {
        FUZZ_CHECK(!book->sheets.empty());
        for (const auto& sheet : book->sheets)
            for (const auto& [key, cell] : sheet.cells()) {
                FUZZ_CHECK(processing::Sheet::rowOf(key) >= 1 && processing::Sheet::rowOf(key) <= processing::Sheet::kMaxRows);
                FUZZ_CHECK(processing::UnescapeCellText(processing::EscapeCellText(cell.text)) == cell.text);
            }
    }
    // Any text, lone surrogates and NULs included, comes back as it went.
    const QString text = fuzz::Utf16(data, size);
    const QString escaped = processing::EscapeCellText(text);
    FUZZ_CHECK(processing::UnescapeCellText(escaped) == text);
    for (QChar c : escaped) FUZZ_CHECK(c.unicode() >= 0x20 || c == u'\t' || c == u'\n');
    return 0;
}
