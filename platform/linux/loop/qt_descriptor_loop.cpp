#include "platform/linux/loop/qt_descriptor_loop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

namespace coastwheel::linux_platform {

/// A timer on a QTimer; held by itself while it is pending, as the loop's own reference.
class QtDescriptorLoop::LoopTimer final : public platform::Timer, public std::enable_shared_from_this<LoopTimer> {
public:
    LoopTimer(bool repeats, platform::TimerAction action) : action_(std::move(action)) {
        timer_.setSingleShot(!repeats);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
    }

    bool isValid() const override { return valid_; }
    void invalidate() override {
        valid_ = false;
        timer_.stop();
        // The caller holds a reference of its own, so this outlives the call.
        held_.reset();
    }
    void restart(double intervalSeconds) override {
        valid_ = true;
        const auto interval = std::chrono::ceil<std::chrono::milliseconds>(platform::timerInterval(intervalSeconds));
        timer_.start(static_cast<int>(std::min<std::chrono::milliseconds::rep>(interval.count(), INT32_MAX)));
        held_ = shared_from_this();
    }

private:
    void fire() {
        const std::shared_ptr<LoopTimer> keep = shared_from_this();
        if (timer_.isSingleShot()) {
            valid_ = false;
            held_.reset();
        }
        action_(*this);
    }

    QTimer timer_;
    platform::TimerAction action_;
    bool valid_ = false;
    std::shared_ptr<LoopTimer> held_;
};

struct QtDescriptorLoop::Watch {
    /// The loop's own duplicate of the watched fd.
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    std::function<void()> onReadable;
};

QtDescriptorLoop::QtDescriptorLoop() : context_(std::make_unique<QObject>()) {}

QtDescriptorLoop::~QtDescriptorLoop() {
    for (const auto& [id, watch] : watches_) {
        watch->notifier->setEnabled(false);
        ::close(watch->fd);
    }
    for (const auto& timer : timers_) {
        if (const auto pending = timer.lock()) pending->invalidate();
    }
    // Takes the notifiers and the calls still queued with it.
    context_.reset();
}

platform::TimerRef QtDescriptorLoop::scheduledTimer(double intervalSeconds, bool repeats, platform::TimerAction action) {
    auto timer = std::make_shared<LoopTimer>(repeats, std::move(action));
    timer->restart(intervalSeconds);
    std::erase_if(timers_, [](const std::weak_ptr<LoopTimer>& held) { return held.expired(); });
    timers_.push_back(timer);
    return timer;
}

DescriptorLoop::WatchId QtDescriptorLoop::watchReadable(int fd, std::function<void()> onReadable) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) throw std::system_error(errno, std::generic_category(), "fcntl");
    auto watch = std::make_shared<Watch>();
    watch->fd = own;
    watch->onReadable = std::move(onReadable);
    watch->notifier = new QSocketNotifier(own, QSocketNotifier::Read, context_.get());
    const WatchId id = ++watchesMade_;
    QObject::connect(watch->notifier, &QSocketNotifier::activated, context_.get(), [this, id] { serve(id); });
    watches_.emplace(id, std::move(watch));
    return id;
}

void QtDescriptorLoop::serve(WatchId id) {
    const auto found = watches_.find(id);
    if (found == watches_.end()) return;
    // Kept while it runs: the callback may unwatch itself.
    const std::shared_ptr<Watch> watch = found->second;
    watch->onReadable();
}

void QtDescriptorLoop::unwatch(WatchId id) {
    const auto found = watches_.find(id);
    if (found == watches_.end()) return;
    const std::shared_ptr<Watch> watch = found->second;
    watches_.erase(found);
    // Off the event loop before the descriptor closes; deleted later, as it may be the sender
    // whose signal is being served.
    watch->notifier->setEnabled(false);
    ::close(watch->fd);
    watch->notifier->deleteLater();
}

void QtDescriptorLoop::post(std::function<void()> call) {
    QMetaObject::invokeMethod(context_.get(), std::move(call), Qt::QueuedConnection);
}

}  // namespace coastwheel::linux_platform
