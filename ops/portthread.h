#pragma once
// One serial port on a thread of its own. The port, the link over it, and
// every call run on it live on that thread, so the link's waits for one port
// run in that thread's event loop and never inside the waits of another
// port: two ports, each with a PortThread, wait side by side.
//
// A call is any operation of ops/ written against a ModbusLink, just as the
// window and the command line run it:
//
//     ops::PortThread port;
//     port.open(device, 38400).waitForFinished();
//     QFuture<ops::DownloadResult> r = port.run([&](modbus::ModbusLink& link) {
//         return ops::Download(link, options).run(station, plan, [&] { return stop.load(); });
//     });
//
// Calls on one port run one after the other in the order they were given,
// each holding the link's Operation for its whole run; a call given while
// another runs waits for it. The future gives the call's result. What the
// call touches besides the link (a stop flag, a sink) is reached from the
// port's thread, and must be safe to reach from there.
//
// No widgets: the link's reports come out as frameLogged() and portLost(),
// delivered in the thread that owns the PortThread.
#include "link.h"

#include <QFuture>
#include <QMetaType>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <type_traits>

namespace ops {

class PortThread : public QObject {
    Q_OBJECT
public:
    explicit PortThread(QObject* parent = nullptr);
    // Ends the wait of the call running now (as a closing window does: it
    // sends nothing more), drops the calls still waiting (their futures are
    // cancelled), closes the port and ends the thread.
    ~PortThread() override;
    PortThread(const PortThread&) = delete;
    PortThread& operator=(const PortThread&) = delete;

    // Opens `device` at `baud` (N,8,1) on the port's thread, after the calls
    // given before. The future gives why it could not be opened; an empty
    // text when it is open.
    QFuture<QString> open(const QString& device, qint32 baud);

    // Runs `call(link)` on the port's thread; see above.
    template <class F>
    auto run(F call) -> QFuture<std::invoke_result_t<F&, modbus::ModbusLink&>>;

signals:
    void frameLogged(const modbus::FrameEvent& frame);
    // The port broke and was closed; `why` is what the system reported.
    void portLost(const QString& why);

private:
    class Worker;
    void post(std::function<void(modbus::ModbusLink&)> job);

    QThread thread_;
    QObject* anchor_ = nullptr;  // lives on thread_; the worker is its child
    Worker* worker_ = nullptr;
};

template <class F>
auto PortThread::run(F call) -> QFuture<std::invoke_result_t<F&, modbus::ModbusLink&>> {
    using R = std::invoke_result_t<F&, modbus::ModbusLink&>;
    auto promise = std::make_shared<QPromise<R>>();
    auto fn = std::make_shared<F>(std::move(call));
    QFuture<R> future = promise->future();
    promise->start();
    post([promise, fn](modbus::ModbusLink& link) {
        if constexpr (std::is_void_v<R>) {
            (*fn)(link);
        } else {
            promise->addResult((*fn)(link));
        }
        promise->finish();
    });
    return future;
}

}  // namespace ops
