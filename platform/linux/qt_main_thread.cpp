/*
 * Runs calls on the thread of a QObject created with this object, by posting them to it as queued
 * events.
 */
#include "platform/linux/qt_main_thread.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

namespace coastwheel::linux_platform {

QtMainThread::QtMainThread() : context_(std::make_unique<QObject>()) {}

void QtMainThread::performOnMainThread(std::function<void()> call, bool waitUntilDone) {
    if (!waitUntilDone) {
        QMetaObject::invokeMethod(context_.get(), std::move(call), Qt::QueuedConnection);
        return;
    }
    // A blocking queued call to one's own thread would deadlock, so the waiting caller on the main
    // thread is handled separately below.
    if (QThread::currentThread() != context_->thread()) {
        QMetaObject::invokeMethod(context_.get(), std::move(call), Qt::BlockingQueuedConnection);
        return;
    }
    // Keeps the order: what was queued before this call runs first.
    QCoreApplication::sendPostedEvents(context_.get(), QEvent::MetaCall);
    call();
}

}  // namespace coastwheel::linux_platform
