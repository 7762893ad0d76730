#include "archivesession.h"

#include "recordlayout.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace records {
namespace {

// One write, as the worker thread does it: its own connection, opened,
// written and closed there.
struct WriteJob {
    QString path;
    archive::RecorderInfo info;
    archive::DownloadFacts facts;
};
struct WriteDone {
    std::optional<archive::WriteResult> result;
    QString error;
};

WriteDone Write(const WriteJob& job) {
    WriteDone d;
    archive::Archive file;
    if (!file.open(job.path, &d.error)) return d;
    d.result = file.write(job.info, job.facts, &d.error);
    return d;
}

}  // namespace

ops::DownloadResult IntactOnly(ops::DownloadResult result) {
    for (ops::BlockRead& b : result.blocks)
        if (!b.ok()) b.data.clear();
    return result;
}

ArchiveSession::ArchiveSession(const QString& defaultPath, const QString& settingsDir, QObject* parent)
    : QObject(parent), defaultPath_(defaultPath), path_(defaultPath), settingsDir_(settingsDir) {}

ArchiveSession::~ArchiveSession() = default;

QString ArchiveSession::settingsFile() const { return QDir(settingsDir_).filePath(archive::ArchiveSetFileName()); }

void ArchiveSession::setSettings(const archive::ArchiveSettings& s) {
    if (s == settings_) return;
    settings_ = s;
    emit settingsChanged();
}

bool ArchiveSession::exists() const { return archive::IsServerUrl(path_) || QFileInfo::exists(path_); }

QString ArchiveSession::load() {
    QString note;
    saved_ = archive::ReadArchiveSet(settingsDir_, &note, &locationNote_);
    settings_ = saved_;
    path_ = archive::ArchiveLocationPath(settings_.location, defaultPath_);
    reader_.reset();
    emit settingsChanged();
    emit locationChanged();
    return note;
}

bool ArchiveSession::setLocation(const QString& location, QString* error) {
    auto refuse = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (const auto why = archive::ArchiveLocationProblem(location)) return refuse(*why);
    const QString path = archive::ArchiveLocationPath(location, defaultPath_);
    // A file of its own needs its folder; the data folder is made with the data files.
    if (!location.isEmpty() && !archive::IsServerUrl(path) && !QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return refuse(QStringLiteral("档案位置的文件夹 %1 不存在").arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
    // Only the location is written: the other settings stay as saved.
    archive::ArchiveSettings kept = saved_;
    kept.location = location;
    QString why;
    if (!archive::WriteArchiveSet(settingsDir_, kept, &why))
        return refuse(QStringLiteral("未保存到 %1：%2").arg(archive::ArchiveSetFileName(), why));
    saved_ = kept;
    locationNote_.clear();
    const bool moved = path != path_;
    path_ = path;
    reader_.reset();
    archive::ArchiveSettings s = settings_;
    s.location = location;
    setSettings(s);
    if (moved) emit locationChanged();
    return true;
}

bool ArchiveSession::save(QString* error) {
    if (!archive::WriteArchiveSet(settingsDir_, settings_, error)) return false;
    saved_ = settings_;
    return true;
}

QString ArchiveSession::recorderName(uint8_t station) const {
    if (!settings_.recorder.isEmpty()) return settings_.recorder;
    const Port p = port_ ? port_() : Port{};
    return archive::DefaultRecorderName(p.label.isEmpty() ? QStringLiteral("COM") : p.label, station);
}

std::optional<QString> ArchiveSession::nameProblem(uint8_t station) const {
    if (!settings_.archive) return std::nullopt;
    return archive::RecorderNameProblem(recorderName(station));
}

bool ArchiveSession::rename(const QString& from, const QString& to, QString* error) {
    auto refuse = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (const auto why = archive::RecorderNameProblem(to)) return refuse(*why);
    if (from == to) return true;
    if (settings_.names.contains(to)) return refuse(QStringLiteral("已有记录仪“%1”").arg(to));
    // The archive's recorder first: when it refuses, nothing is renamed.
    if (exists()) {
        archive::Archive file;
        archive::Archive::Options o;
        o.create = false;
        QString why;
        const bool opened = file.open(path_, o, &why);
        if (!opened && !file.foundNone()) return refuse(why);
        const auto rows = opened ? file.recorders(&why) : std::optional<QList<archive::RecorderRow>>(QList<archive::RecorderRow>{});
        if (!rows) return refuse(why);
        const bool known = std::any_of(rows->begin(), rows->end(), [&](const archive::RecorderRow& r) { return r.name == from; });
        if (known && !file.rename(from, to, &why)) return refuse(why);
        if (!known && std::any_of(rows->begin(), rows->end(), [&](const archive::RecorderRow& r) { return r.name == to; }))
            return refuse(QStringLiteral("档案 %1 中已有记录仪“%2”").arg(QDir::toNativeSeparators(path_), to));
    }
    archive::ArchiveSettings s = settings_;
    const qsizetype at = s.names.indexOf(from);
    if (at >= 0) s.names[at] = to;
    else s.names << to;
    if (s.recorder == from) s.recorder = to;
    // The names saved follow at once, so that archive.set never names a
    // recorder the archive no longer has; the other settings stay as saved.
    archive::ArchiveSettings kept = saved_;
    const qsizetype savedAt = kept.names.indexOf(from);
    if (savedAt >= 0) kept.names[savedAt] = to;
    else kept.names << to;
    if (kept.recorder == from) kept.recorder = to;
    QString why;
    if (!archive::WriteArchiveSet(settingsDir_, kept, &why)) {
        setSettings(s);
        return refuse(QStringLiteral("档案中已改名，但无法写入 %1：%2").arg(archive::ArchiveSetFileName(), why));
    }
    saved_ = kept;
    setSettings(s);
    emit renamed(from, to);
    return true;
}

archive::Archive* ArchiveSession::reader(QString* why) {
    if (reader_ && reader_->isOpen() && exists()) return reader_.get();
    reader_.reset();
    if (!exists() && !QFileInfo(path_).isSymLink()) {
        if (why) why->clear();  // nothing archived yet
        return nullptr;
    }
    auto file = std::make_unique<archive::Archive>();
    archive::Archive::Options o;
    o.create = false;
    // Read on the window's thread: a file another program holds locked is
    // reported after a short wait, not after the writers' one.
    o.busyTimeout = std::chrono::milliseconds(2000);
    if (!file->open(path_, o, why)) {
        // A server whose database holds no archive yet: asked afresh next time.
        if (file->foundNone() && why) why->clear();
        return nullptr;
    }
    reader_ = std::move(file);
    return reader_.get();
}

std::optional<ops::MemoryMark> ArchiveSession::lastMemory(uint8_t station, QString* why) {
    if (!exists()) return std::nullopt;
    archive::Archive file;
    archive::Archive::Options o;
    o.create = false;
    std::optional<archive::LastMemory> last;
    if (!file.open(path_, o, why)) {
        if (file.foundNone() && why) why->clear();  // nothing archived yet
        return std::nullopt;
    }
    if (!file.lastMemory(recorderName(station), &last, why)) return std::nullopt;
    if (!last) return std::nullopt;
    return last->mark;
}

ArchiveNote ArchiveSession::archive(const FinishedDownload& d) {
    if (!settings_.archive) return {};
    // A download that sent nothing has nothing to keep.
    if (std::none_of(d.result.blocks.begin(), d.result.blocks.end(), [](const ops::BlockRead& b) { return b.sent; }))
        return {};
    if (!d.info || d.info->station != d.station)
        return {QStringLiteral("未归档：不知道记录仪的条数和指针，请先“读记录信息”"), QString()};
    const QString name = recorderName(d.station);
    if (const auto why = archive::RecorderNameProblem(name)) return {QString(), *why};

    WriteJob job;
    job.path = path_;
    job.info.name = name;
    job.info.station = d.station;
    job.info.channels = d.profile.channelCount;
    job.info.pointTypes = archive::RecorderInfo::PointTypesOf(d.profile);
    const Port port = port_ ? port_() : Port{};
    job.info.port = port.label;
    job.info.baud = port.baud;
    archive::DownloadFacts& f = job.facts;
    f.result = IntactOnly(d.result);
    f.count = d.info->count;
    f.pointer = d.info->pointer;
    f.started = d.started;
    f.ended = QDateTime::currentDateTimeUtc();
    f.programVersion = QStringLiteral(KM4706_VERSION);
    f.outcome = EndWord(d.end);
    f.mode = d.plan ? archive::ReadModeOf(*d.plan) : archive::ReadMode::Whole;
    f.readFrom = d.plan ? d.plan->from : 0;
    QList<ops::BlockRead> reads = d.plan ? d.plan->fingerprint : QList<ops::BlockRead>{};
    reads += f.result.blocks;
    f.mark = ops::MarkOf(f.pointer, reads, records::Layout{job.info.channels});
    // The folder of the data files is there; a data folder of its own (the
    // installed layout) is made with them. A server has no folder.
    if (!archive::IsServerUrl(path_)) QDir().mkpath(QFileInfo(path_).absolutePath());

    // On a worker thread; the window keeps painting meanwhile. Input waits
    // until the write has ended, so nothing starts on top of it.
    QFuture<WriteDone> future = QtConcurrent::run(Write, job);
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<WriteDone> watcher;
        connect(&watcher, &QFutureWatcher<WriteDone>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    future.waitForFinished();
    const WriteDone done = future.result();
    if (!done.result)
        return {QString(), done.error.isEmpty() ? QStringLiteral("档案 %1 未写入").arg(archive::IsServerUrl(path_) ? QStringLiteral("服务器") : path_)
                                                : done.error};
    // The name is offered from now on.
    if (!settings_.names.contains(name) && !settings_.recorder.isEmpty()) {
        archive::ArchiveSettings s = settings_;
        s.names << name;
        setSettings(s);
    }
    emit archived(name, *done.result);
    return {done.result->note(), QString()};
}

}  // namespace records
