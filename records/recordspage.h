#pragma once
// The page "记录操作": record information, the downloads, and the lower tab
// control SSTab2 with the data source txtReceive and the processed rows
// txtHaveDone (whose buttons the processing wires).
//
// Every download reads record memory through ReadRecordBlock. The page
// loops and the record-by-record run share the stop flag downloadActive,
// which only "停止" clears; the record-by-record run is driven by Timer3,
// one record a tick.
#include "context.h"
#include "download.h"
#include "downloadnote.h"
#include "newrecords.h"
#include "outcome.h"
#include "receivedrecords.h"
#include "recordarchive.h"
#include "recordlayout.h"
#include "replycheck.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace records {

class BigTextBox;

// The page with all its controls (object names as the operator and the
// tests know them). The controllers reach its controls through these
// accessors and its buttons through its signals.
class RecordsPage : public QWidget {
    Q_OBJECT
public:
    explicit RecordsPage(QWidget* parent = nullptr);

    // 有效记录总数（及指针）: 条数, 指针, 页数.
    QLineEdit* recordCountBox() const { return txtRecord_; }
    QLineEdit* pointerBox() const { return txtRecPoint_; }
    QLineEdit* pagesBox() const { return txtRecPages_; }
    // 按记录按条读取: the page or record number, and 起始指针.
    QLineEdit* recordNumberBox() const { return txtRecCount_; }
    QLabel* startAddressLabel() const { return lblSearchAdd_; }
    // The lower tabs (SSTab2): 数据源 and 数据显示.
    QTabWidget* lowerTabs() const { return tabs_; }
    BigTextBox* dataSource() const { return txtReceive_; }
    BigTextBox* rows() const { return txtHaveDone_; }
    // The progress panel over the data source: its caption ("已处理"), the
    // total ("共n条"), the count and the download's progress bar.
    QWidget* progressPanel() const { return picCounter_; }
    QLabel* progressCaption() const { return caption_; }
    QLabel* progressTotal() const { return total_; }
    QLabel* progressCount() const { return lblCountIC_; }
    QProgressBar* progressBar() const { return pbDownload_; }
    // "只读新记录" beside the download buttons.
    QCheckBox* newOnlyBox() const { return chkNewOnly_; }

signals:
    void readRecordInfoClicked();   // cmdPoint "读记录信息"
    void clearPointerClicked();     // cmdWriteREC "清指针"
    void clearCountClicked();       // cmdClearRecCount "清条数"
    void manualRecordClicked();     // Command1 "手动记录"
    void readOnePageClicked();      // Command2 "单页"
    void readAllPagesClicked();     // CmdReadByPage "按页读取所有记录"
    void stopClicked();             // cmdStopGet "停止"
    void readOneRecordClicked();    // cmdReadOneRec "单条"
    void readAllRecordsClicked();   // cmdRedall "按条读取所有记录"
    void clearShowClicked();        // cmdClearShow "清空显示区"
    void openDataClicked();         // cmdOpenData "打开…"
    void processClicked();          // Command3 "处理数据"
    void clearDataClicked();        // Command4 "清空数据"
    void exportWorkbookClicked();   // cmdDoWithData "处理并导出EXCEL"
    void exportCsvClicked();        // cmdExportCsv "导出CSV"

private:
    QLineEdit* txtRecord_;
    QLineEdit* txtRecPoint_;
    QLineEdit* txtRecPages_;
    QLineEdit* txtRecCount_;
    QLabel* lblSearchAdd_;
    QTabWidget* tabs_;
    BigTextBox* txtReceive_;
    BigTextBox* txtHaveDone_;
    QWidget* picCounter_;
    QLabel* caption_;
    QLabel* total_;
    QLabel* lblCountIC_;
    QProgressBar* pbDownload_;
    QCheckBox* chkNewOnly_;
};

class RecordsController : public QObject {
    Q_OBJECT
public:
    RecordsController(const settings::Context& ctx, RecordsPage& page, QObject* parent);

    // "打开…": where the file to open comes from (a file dialog unless set).
    void setFileChooser(std::function<QString()> chooser) { chooseFile_ = std::move(chooser); }
    // Loads the saved data of `path` into txtReceive; false, with a message,
    // when the file cannot be used (txtReceive is then left as it was).
    bool openDataFile(const QString& path);

    // What "处理数据" and the exports decode: the records the downloads
    // appended to txtReceive since it was last emptied, or its text once the
    // operator edited it or opened a file into it.
    RecordSource recordSource() const { return received_.source(); }

    // "一键读取所有记录": the record information, every page, then the
    // processing (processingWanted).
    void readAllOneKey() { onReadAllOneKey(); }

    // Where every download that ends goes (the record archive); none: nowhere.
    void setArchive(RecordArchive* archive) { archive_ = archive; }

signals:
    // The one-key download has read what it could: its records are to be
    // processed now, as "处理数据" does.
    void processingWanted();
    // A download ended; `note` says what was read, the bytes, the time and
    // how it ended. The status bar shows it; the outcome line says the same
    // after what it says of the replies.
    void downloadFinished(const QString& note);

private:
    // Button and timer handlers.
    void onReadRecordInfo();   // cmdPoint "读记录信息"
    void onClearPointer();     // cmdWriteREC "清指针"
    void onClearCount();       // cmdClearRecCount "清条数"
    void onManualRecord();     // Command1 "手动记录"
    void onReadOnePage();      // Command2 "单页"
    void onReadAllPages();     // CmdReadByPage "按页读取所有记录"
    void onReadAllOneKey();    // cmdReadAllpage "一键读取所有记录"
    void onStop();             // cmdStopGet "停止"
    void onReadOneRecord();    // cmdReadOneRec "单条"
    void onReadAllRecords();   // cmdRedall "按条读取所有记录"
    void onTimer3();
    void onClearShow();        // cmdClearShow "清空显示区"
    void onOpenData();         // cmdOpenData "打开…"

    // Routines run inside an operation already held.
    // The two reads of the record information. False when the window is
    // closing or the port was lost meanwhile.
    // Each read's verdict is added to `steps`.
    bool RecordInfo(uint8_t station, QList<modbus::Step>* steps);
    struct BlockRead {
        qint64 address = 0;        // where in record memory
        QByteArray data;           // the record bytes kept (empty when nothing came)
        QString text;              // their data text
        bool interrupted = false;  // port lost or window closing during the read
        std::optional<modbus::ReplyVerdict> verdict;  // nothing when nothing was sent
    };
    BlockRead ReadRecordBlock(uint8_t station, qint64 address, int quantity, ops::BlockRead* raw = nullptr);
    // After a fast download's second pass: the blocks read again kept, the
    // data source made again in the plan's order, and `faulty` the blocks
    // still lost.
    void keepSecondPass(const ops::DownloadResult& read, const QList<qsizetype>& reread, QList<modbus::Step>& faulty);
    // What every download counts, and the note it ends with.
    struct Tally {
        qint64 units = 0;  // blocks or records read
        qint64 bytes = 0;  // bytes of record memory received
    };
    struct Started {
        QString what;       // the operation: "按页读取所有记录"
        bool blocks = true;
        Tally at;
        QElapsedTimer clock;
        QDateTime startedUtc;
        int losses = 0;            // ports lost before it began
        bool stopPressed = false;  // "停止" during a step of the record-by-record run
    };
    Started startDownload(const QString& what, bool blocks) const;
    // The note in the status bar, and the outcome line: `replies` (what the
    // replies were like) followed by the same facts.
    // `read`: what was read, for the archive; `plan`: how "只读新记录" read it.
    void finishDownload(const Started& s, DownloadEnd end, const QString& replies, bool ok, qint64 firstUnreadBlock = -1,
                        const ops::DownloadResult* read = nullptr, const ops::NewRecordsPlan* plan = nullptr);
    // "只读新记录" for the page loops: whether it is asked for, with the
    // archive on (false after a message when it cannot be).
    std::optional<bool> newOnlyWanted(const QString& operation);
    // The plan of the new records, after the record information was read:
    // nothing (the download is over, and said so) when it cannot be made.
    std::optional<ops::NewRecordsPlan> planNewRecords(uint8_t station, const Started& started,
                                                      const QList<modbus::Step>& before);
    // The words of the note on how "只读新记录" read the memory.
    static QString newRecordsWords(const ops::NewRecordsPlan& plan, qint64 pointer);
    // A download that sent nothing because the port is closed says so on the
    // outcome line and in the status bar.
    void reportNotSent(const QString& operation);
    // The station of the requests; with the port closed nothing is sent and
    // the box is not read (0).
    std::optional<uint8_t> stationToSend();

    // Blocks 0 .. last into an emptied txtReceive, reported as the download
    // `started` (after the record information's reads `before`, when there
    // were any). Nothing when the window is closing; otherwise how it ended.
    struct LoopEnd {
        DownloadEnd end = DownloadEnd::Completed;
        qint64 firstUnreadBlock = -1;
    };
    // `plan`: the blocks of "只读新记录" instead of the pages.
    std::optional<LoopEnd> PageLoop(uint8_t station, qint64 last, const Started& started, const QList<modbus::Step>& before,
                                    const ops::NewRecordsPlan* plan = nullptr);
    // How this window reads record memory: with 快速通讯 on the verified
    // exchange with its settings, otherwise the fixed waits, keeping what a
    // reply holds whatever it is. The reply box keeps the previous reply.
    ops::DownloadOptions downloadOptions() const;
    // A block read kept: the reply shown, its line in page.txt, its data
    // text, the tally.
    BlockRead KeepBlock(const ops::BlockRead& b);
    // The page loops with 快速通讯 on: the `bytes` the record pointer covers,
    // in verified blocks with no pause between them, into an emptied
    // txtReceive; at the end the records read are checked against 条数.
    // Reported and ended as PageLoop.
    std::optional<LoopEnd> FastPageLoop(uint8_t station, qint64 bytes, const Started& started,
                                        const QList<modbus::Step>& before, const ops::NewRecordsPlan* plan = nullptr);
    // What "按页读取所有记录" reads: with 快速通讯 on the bytes of the record
    // pointer in txtRecPoint, otherwise the last block for txtRecPages
    // (nothing, after a message, when the box holds no usable number); and
    // the loop that reads it.
    std::optional<qint64> loopExtent();
    std::optional<LoopEnd> PageLoopFor(uint8_t station, qint64 extent, const Started& started,
                                       const QList<modbus::Step>& before, const ops::NewRecordsPlan* plan = nullptr);
    // The interval of Timer3 during a run: with 快速通讯 on the next record
    // is read as soon as the previous one is complete.
    int recordRunInterval() const;
    void SingleRecordStep();
    // The step of a tick or of "单条"; a "停止" pressed while it waited ends
    // the run once the record it was reading is kept.
    void RecordStep();
    // Hides the progress panel and switches Timer3 off; a running
    // record-by-record download ends with its outcome and note.
    void endRecordRun(DownloadEnd end = DownloadEnd::Completed);
    void endRunReport(DownloadEnd end);  // the outcome of a record-by-record run that ends now
    void reportReads(const QString& operation, const QList<modbus::Step>& steps);
    void reportWrites(const QString& operation, const QList<modbus::Step>& steps);
    static QString unitWord(const QString& operation);

    std::optional<qint64> lastBlockToRead();
    std::optional<double> recordNumberBox();
    void addressMessage(qint64 address, const QString& what);
    void appendEntry(const QString& file, const QString& text);
    // txtReceive, shown from received_: emptied, a block of a page loop
    // after its text, a single page or record after its trimmed text.
    void emptySource();
    void appendBlock(const BlockRead& block);
    void appendStep(const BlockRead& block);
    bool interrupted() const;
    Layout layout() const { return LayoutOf(ctx_.state->profile); }

    settings::Context ctx_;
    QLineEdit* txtRecord_;
    QLineEdit* txtRecPoint_;
    QLineEdit* txtRecPages_;
    QLineEdit* txtRecCount_;
    QLabel* lblSearchAdd_;
    QLabel* lblCountIC_;
    QWidget* picCounter_;
    QProgressBar* pbDownload_;
    BigTextBox* txtReceive_;
    BigTextBox* txtHaveDone_;
    QTimer* timer3_;
    ReceivedRecords received_;
    bool showingReceived_ = false;  // txtReceive is changed from received_, not by the operator
    bool downloadActive_ = false;
    bool fileWarned_ = false;  // one message a run when page.txt / data.txt fail
    // The record-by-record run while it runs: records read and the faulty
    // ones, for its outcome.
    std::optional<Started> recordRun_;
    int runRead_ = 0;
    int runUnread_ = 0;            // records counted with the port closed
    qint64 runFirstUnread_ = -1;   // the first of them
    QList<modbus::Step> runFaulty_;
    bool inStep_ = false;  // a single-record step is waiting for its record
    std::optional<modbus::ReplyVerdict> oneRecordVerdict_;  // of the record "单条" read
    bool oneRecordUnsent_ = false;  // "单条" found the port closed
    ops::DownloadResult runResult_;  // the records the run read, for the archive
    std::optional<ops::BlockRead> oneRecordRead_;  // the record "单条" read
    Tally read_;           // since start-up
    RecordArchive* archive_ = nullptr;
    std::optional<KnownRecordInfo> info_;
    uint8_t station_ = 0;
    int losses_ = 0;       // ports lost since start-up
    int infoLosses_ = -1;  // losses_ when info_ was read
    QString planFault_;    // why "只读新记录" could not ask the archive, for the outcome line  // the station of the download under way
    QCheckBox* chkNewOnly_;
    std::function<QString()> chooseFile_;
};

}  // namespace records
