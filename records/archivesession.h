#pragma once
// The window's record archive: archive.sqlite in the data folder (as
// km4706 finds it), or the file or PostgreSQL server that archive.set's
// "档案位置" names, the settings of archive.set, and every write and read of
// the window's pages. The page "记录操作" hands its downloads over through
// RecordArchive; a page that shows the archive reads it through reader()
// and hears of new downloads through archived().
//
// A download is written on a worker thread of its own, with an archive
// connection of that thread; the window's event loop runs meanwhile, so the
// window never freezes on the database. The call returns once the write
// has ended, with its note or its fault. With archiving off nothing is
// opened.
#include "archive.h"
#include "archivesettings.h"
#include "recordarchive.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace records {

class ArchiveSession : public QObject, public RecordArchive {
    Q_OBJECT
public:
    // The port a download went through, as the archive names it ("COM4").
    struct Port {
        QString label;
        qint32 baud = 9600;
    };

    // `defaultPath`: the archive file when archive.set names no location;
    // `settingsDir`: where archive.set lives.
    ArchiveSession(const QString& defaultPath, const QString& settingsDir, QObject* parent = nullptr);
    ~ArchiveSession() override;

    // The archive in use: a file's path or a server's URL (IsServerUrl).
    QString path() const { return path_; }
    QString defaultPath() const { return defaultPath_; }
    // "档案位置" as archive.set keeps it: empty for the default.
    QString location() const { return settings_.location; }
    // Switches to `location` (empty: the default) once it is checked and
    // kept in archive.set (only the location changes there); the reader is
    // opened afresh. False, with why, when it cannot be used or the file
    // cannot be written: the archive in use stays.
    bool setLocation(const QString& location, QString* error);
    // A note for the outcome line when archive.set's location could not be
    // used at load() (the default is used then); empty otherwise.
    QString locationNote() const { return locationNote_; }
    QString settingsFile() const;

    // The settings in effect (the controls' state), and those last read or
    // written in archive.set.
    const archive::ArchiveSettings& settings() const { return settings_; }
    const archive::ArchiveSettings& saved() const { return saved_; }
    void setSettings(const archive::ArchiveSettings& s);
    // archive.set read at start-up; a note for the status bar when it
    // cannot be used (the defaults are taken then). The archive in use
    // follows its location.
    QString load();
    // Writes settings() into archive.set. False, with why, when a value
    // cannot be kept or the file cannot be written.
    bool save(QString* error);

    // Where the current port and baud rate come from.
    void setPortSource(std::function<Port()> port) { port_ = std::move(port); }
    // The recorder's name for a download from `station`: the name chosen,
    // or, with none chosen, the port and the station ("COM4-1").
    QString recorderName(uint8_t station) const;

    // Renames the recorder `from` to `to`: in the archive, when it holds
    // that recorder, and in the names offered (archive.set is written).
    // False, with why, when the name cannot be used or the archive refuses.
    bool rename(const QString& from, const QString& to, QString* error);

    // The archive opened on the window's thread for reading (the pages that
    // show it), kept open until the next call finds its file gone. Nothing
    // when there is none: `why` left empty when nothing has been archived
    // yet, else the reason, naming the file. Never makes the file; waits at
    // most 2 s on a file another program holds locked. A server is always
    // asked (there is no "nothing archived yet" there).
    archive::Archive* reader(QString* why);

    // RecordArchive
    bool archiving() const override { return settings_.archive; }
    std::optional<QString> nameProblem(uint8_t station) const override;
    std::optional<ops::MemoryMark> lastMemory(uint8_t station, QString* why) override;
    ArchiveNote archive(const FinishedDownload& download) override;

signals:
    void settingsChanged();
    // A download went into the archive under `recorder`.
    void archived(const QString& recorder, const archive::WriteResult& result);
    void renamed(const QString& from, const QString& to);
    // The archive in use is another one (load(), setLocation()).
    void locationChanged();

private:
    bool exists() const;  // a server, or a file that is there
    QString defaultPath_;
    QString path_;
    QString locationNote_;
    QString settingsDir_;
    archive::ArchiveSettings settings_;
    archive::ArchiveSettings saved_;
    std::function<Port()> port_;
    std::unique_ptr<archive::Archive> reader_;
};

}  // namespace records
