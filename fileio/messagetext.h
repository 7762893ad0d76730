#pragma once
// How a message quotes what a file holds: a file of junk is not echoed
// whole, and no character of it cuts or hides the rest of the message.
#include <QString>

namespace fileio {

// How much of a field a message quotes.
inline constexpr qsizetype kQuoteLength = 24;

// `text` with every control character (C0, DEL, C1, the line and paragraph
// separators) written out as \xHH or \uHHHH: a NUL would end the message's
// accessible text, a line break would make a line of the file look like two.
QString Printable(const QString& text);

// The first `length` characters of `text`, with "…" when there were more,
// made Printable.
QString Quoted(const QString& text, qsizetype length = kQuoteLength);

}  // namespace fileio
