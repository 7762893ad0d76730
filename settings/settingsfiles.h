#pragma once
// comm.set and ModSet.set: one line of comma-separated decimal numbers each,
// ended by CR LF, in the program's directory.
#include <QByteArray>
#include <QString>
#include <optional>

namespace settings {

inline QString CommFileName() { return QStringLiteral("comm.set"); }
inline QString ModSetFileName() { return QStringLiteral("ModSet.set"); }

struct CommSettings {
    int portNumber = 4;
    qint32 baudRate = 9600;
};
struct ModSettings {
    double sensor1Type = 3;
    int sensor2Type = 2;
    int defaultAddress = 1;
};

// The settings in a file's text: the first numbers separated by commas or
// line breaks. Nothing, with the reason in `why`, when they are not there.
std::optional<CommSettings> ParseCommSet(const QByteArray& text, QString* why = nullptr);
std::optional<ModSettings> ParseModSet(const QByteArray& text, QString* why = nullptr);

// Reading accepts the numbers separated by commas or line breaks. On failure
// `error` says what is wrong with the file, for the operator.
std::optional<CommSettings> ReadCommSet(const QString& programDir, QString* error);
std::optional<ModSettings> ReadModSet(const QString& programDir, QString* error);

// Creates or replaces the file with its one line. False (and `error`) when
// it cannot be written; the old file is then left as it was. The file is
// complete on disk when they return true (see safefile.h).
bool WriteCommSet(const QString& programDir, const CommSettings& s, QString* error = nullptr);
bool WriteModSet(const QString& programDir, int sensor1Type, int sensor2Type, int address, QString* error = nullptr);

}  // namespace settings
