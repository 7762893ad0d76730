// The record count, pointer and page figures read out of replies and boxes;
// a file opened with "打开…" as saved data.
#include "downloadnote.h"
#include "fuzzsupport.h"
#include "recordlayout.h"
#include "savedtext.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray reply = fuzz::Bytes(data, size);
    if (const auto count = records::RecordCountFromReply(reply)) FUZZ_CHECK(*count >= 0 && *count <= 32767);
    if (const auto pointer = records::RecordPointerFromReply(reply)) {
        FUZZ_CHECK(*pointer >= 0 && *pointer <= 65535);
        for (int channels = 1; channels <= 4; ++channels) {
            const records::Layout layout{channels};
            FUZZ_CHECK(records::PageCount(*pointer, layout) >= 1);
        }
    }
    if (size >= sizeof(double)) {
        double pages;
        std::memcpy(&pages, data, sizeof pages);
        (void)records::LastBlockIndex(pages);
        if (std::isfinite(pages)) (void)records::NumberText(pages);
    }
    const QString box = fuzz::Utf8(data, size);
    (void)records::IntegerPartOrZero(box);
    (void)records::TrimSpaces(box);
    (void)records::AppendAfterTrimmed(box, box);
    (void)records::QuotedLine(box);
    (void)records::RecordsLeftBeyond(328, box, records::Layout{1});

    // Saved data: either a text to load, never longer than the file and
    // never empty, or the reason it is refused.
    QString why;
    if (const auto saved = records::SavedTextFromBytes(reply, &why)) {
        FUZZ_CHECK(!saved->text.isEmpty());
        FUZZ_CHECK(saved->text.size() <= reply.size());
        FUZZ_CHECK(saved->quotedLines == -1 || saved->quotedLines >= 1);
        FUZZ_CHECK(!saved->text.contains(QChar(0)));
    } else {
        FUZZ_CHECK(!why.isEmpty());
    }
    return 0;
}
