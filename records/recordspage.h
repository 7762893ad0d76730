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
#include "outcome.h"
#include "recordlayout.h"
#include "replycheck.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class QWidget;

namespace records {

class BigTextBox;

QWidget* BuildRecordsPage();

class RecordsController : public QObject {
    Q_OBJECT
public:
    RecordsController(const settings::Context& ctx, QObject* parent);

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

    // Routines run inside an operation already held.
    // The two reads of the record information. False when the window is
    // closing or the port was lost meanwhile.
    // Each read's verdict is added to `steps`.
    bool RecordInfo(uint8_t station, QList<modbus::Step>* steps);
    struct BlockRead {
        QString text;              // the data text (empty when nothing came)
        bool interrupted = false;  // port lost or window closing during the read
        std::optional<modbus::ReplyVerdict> verdict;  // nothing when nothing was sent
    };
    BlockRead ReadRecordBlock(uint8_t station, qint64 address, int quantity);
    // Blocks 0 .. last into an emptied txtReceive, reported as `operation`
    // (after the record information's reads `before`, when there were any).
    // False when interrupted.
    bool PageLoop(uint8_t station, qint64 last, const QString& operation, const QList<modbus::Step>& before);
    void SingleRecordStep();
    void endRecordRun();  // hide the progress panel, switch Timer3 off
    void endRunReport();  // the outcome of a record-by-record run that ends now
    void reportReads(const QString& operation, const QList<modbus::Step>& steps);
    void reportWrites(const QString& operation, const QList<modbus::Step>& steps);
    void reportBlocks(const QString& operation, int total, const QList<modbus::Step>& faulty);
    static QString unitWord(const QString& operation);

    std::optional<qint64> lastBlockToRead();
    std::optional<double> recordNumberBox();
    void addressMessage(qint64 address, const QString& what);
    void appendEntry(const QString& file, const QString& text);
    bool interrupted() const;
    Layout layout() const { return Layout{ctx_.state->channelCount}; }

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
    bool downloadActive_ = false;
    bool fileWarned_ = false;  // one message a run when page.txt / data.txt fail
    // The record-by-record run: records read and the faulty ones, for its outcome.
    bool recordRun_ = false;
    int runRead_ = 0;
    QList<modbus::Step> runFaulty_;
};

}  // namespace records
