#pragma once
// link.set: how the program talks to the recorder ("快速通讯"), one line of
// three comma-separated decimal numbers ended by CR LF, beside ModSet.set:
//   fast mode (0 off, 1 on), response timeout in ms, retries
// e.g. "1,1000,2". A missing or unreadable file means the defaults, so
// directories of earlier versions start as before.
#include <QString>
#include <optional>
#include <variant>

namespace settings {

inline QString LinkFileName() { return QStringLiteral("link.set"); }

inline constexpr int kTimeoutMinMs = 50;
inline constexpr int kTimeoutMaxMs = 10000;
inline constexpr int kRetriesMax = 5;

struct LinkSettings {
    bool fast = false;
    int timeoutMs = 1000;
    int retries = 2;
    friend bool operator==(const LinkSettings&, const LinkSettings&) = default;
};

// The file's line, without its line end.
QString FormatLinkSettings(const LinkSettings& s);
// The settings from the file's text; nothing when it is not three whole
// numbers in their ranges (fast 0 or 1, timeout 50..10000, retries 0..5).
std::optional<LinkSettings> ParseLinkSettings(const QString& text);

// The settings in `programDir`, or the defaults when the file is missing or
// malformed (`note`, when given, then says why, for a status line).
LinkSettings ReadLinkSet(const QString& programDir, QString* note = nullptr);
// Creates or replaces the file. False (and `error`) when it cannot be written.
bool WriteLinkSet(const QString& programDir, const LinkSettings& s, QString* error = nullptr);

// The values typed in "软件设置": the settings, or a message naming the box
// whose value cannot be used.
std::variant<LinkSettings, QString> ReadLinkInput(bool fast, const QString& timeoutText, const QString& retriesText);

}  // namespace settings
