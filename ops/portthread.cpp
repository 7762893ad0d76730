#include "portthread.h"

#include "qtserialio.h"

#include <atomic>
#include <deque>

namespace ops {

// Everything that lives on the port's thread: made there, and destroyed
// there when the thread ends.
class PortThread::Worker final : public QObject {
public:
    explicit Worker(PortThread* owner, QObject* parent) : QObject(parent), link_(port_) {
        connect(&link_, &modbus::ModbusLink::frameLogged, owner, &PortThread::frameLogged);
        connect(&link_, &modbus::ModbusLink::portLost, owner, &PortThread::portLost);
    }

    // Called on the port's thread. A call given while one runs (from inside
    // its wait) is kept for after it: the calls never nest.
    void enqueue(std::function<void(modbus::ModbusLink&)> job) {
        if (closing_) return;
        jobs_.push_back(std::move(job));
        if (running_) return;
        running_ = true;
        while (!jobs_.empty() && !closing_) {
            const auto next = std::move(jobs_.front());
            jobs_.pop_front();
            const modbus::Operation op = link_.begin(/*quiet=*/true);
            next(link_);
        }
        running_ = false;
        jobs_.clear();
    }

    // From the owning thread: no further call starts, even one whose turn
    // has come already.
    void refuseMore() { closing_ = true; }
    // Called on the port's thread, possibly from inside a running call's wait.
    void closeDown() {
        closing_ = true;
        link_.shutdown();
    }

    ~Worker() override {
        jobs_.clear();
        port_.close();
    }

private:
    modbus::QtSerialIO port_;
    modbus::ModbusLink link_;
    std::deque<std::function<void(modbus::ModbusLink&)>> jobs_;
    bool running_ = false;
    std::atomic<bool> closing_{false};
};

PortThread::PortThread(QObject* parent) : QObject(parent) {
    qRegisterMetaType<modbus::FrameEvent>();
    anchor_ = new QObject;
    anchor_->moveToThread(&thread_);
    // The worker goes when the thread ends, on the thread itself.
    QObject* anchor = anchor_;
    connect(&thread_, &QThread::finished, anchor, [anchor] { delete anchor; }, Qt::DirectConnection);
    thread_.start();
    QMetaObject::invokeMethod(
        anchor_, [this] { worker_ = new Worker(this, anchor_); }, Qt::BlockingQueuedConnection);
}

PortThread::~PortThread() {
    Worker* w = worker_;
    w->refuseMore();
    QMetaObject::invokeMethod(anchor_, [w] { w->closeDown(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void PortThread::post(std::function<void(modbus::ModbusLink&)> job) {
    Worker* w = worker_;
    QMetaObject::invokeMethod(anchor_, [w, job = std::move(job)]() mutable { w->enqueue(std::move(job)); },
                              Qt::QueuedConnection);
}

QFuture<QString> PortThread::open(const QString& device, qint32 baud) {
    return run([device, baud](modbus::ModbusLink& link) {
        link.port().setPortName(device);
        link.port().setBaudRate(baud);
        QString why;
        if (!link.port().open(&why)) return why.isEmpty() ? QStringLiteral("%1 could not be opened").arg(device) : why;
        return QString();
    });
}

}  // namespace ops
