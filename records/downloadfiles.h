#pragma once
// page.txt and data.txt in the data folder (beside the program, or the
// per-user data folder: filelocations.h). Every entry opens its file for
// appending (creating it when absent), writes one quoted entry in
// UTF-8 with CR LF, and closes it again: a download never truncates,
// rewrites or reads either file.
#include <QString>

namespace records {

inline QString PageFileName() { return QStringLiteral("page.txt"); }
inline QString DataFileName() { return QStringLiteral("data.txt"); }

// Appends `text` between double quotes and a CR LF to `name` in `dir`.
// False, with the reason in `error`, when the file cannot be opened or
// written.
bool AppendQuotedEntry(const QString& dir, const QString& name, const QString& text, QString* error = nullptr);

}  // namespace records
