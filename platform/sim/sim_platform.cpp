/*
 * Plays the system around the program on one virtual clock: scripted inputs wait in the run loop,
 * reach the tap's handler through deliver(), and leave records stamped with the loop's time. Work
 * for the main thread queues until drain() runs it, and runToEnd() alternates the two, so neither
 * runs beside the other. Settings changed by other processes stay apart until synchronize() merges
 * them. An event reaches the handler only while a tap is installed, attached and enabled and its
 * loop is running.
 */
#include "platform/sim/sim_platform.hpp"

#include <algorithm>

namespace coastwheel::sim {

// --- window server -------------------------------------------------------------------------

void SimWindowFinder::windowAtPoint(platform::Point point, platform::WindowNumber& windowNumber) {
    lookups.push_back(point);
    if (!available) return;
    for (const auto& [frame, number] : windows) {
        if (frame.contains(point)) {
            windowNumber = number;
            return;
        }
    }
    windowNumber = 0;
}

bool SimWindowFinder::applicationAtPoint(platform::Point point, std::string& application) {
    applicationLookups.push_back(point);
    if (!available) return false;
    platform::WindowNumber number = 0;
    for (const auto& [frame, found] : windows) {
        if (frame.contains(point)) {
            number = found;
            break;
        }
    }
    const auto named = applications.find(number);
    // Only the front window counts: with window 7, which has no application, over window 3, which
    // has one, the answer is true with an empty name. The test for 0 keeps a map entry for 0 from
    // naming a point outside all windows.
    application = number != 0 && named != applications.end() ? named->second : std::string();
    return true;
}

// --- user defaults -------------------------------------------------------------------------

bool SimSettingsStore::has(std::string_view key) const { return values_.find(key).has_value(); }

bool SimSettingsStore::readBool(std::string_view key) const { return values_.boolValue(key); }

float SimSettingsStore::readFloat(std::string_view key) const { return values_.floatValue(key); }

void SimSettingsStore::setBool(bool value, std::string_view key) { values_.set(key, value); }

void SimSettingsStore::setFloat(float value, std::string_view key) {
    values_.set(key, static_cast<double>(value));
}

void SimSettingsStore::setStringList(const settings::StringList& items, std::string_view key) {
    values_.set(key, items);
}

void SimSettingsStore::remove(std::string_view key) { values_.remove(key); }

bool SimSettingsStore::synchronize() {
    ++synchronizeCount;
    // Outside changes overwrite what this process set under the same key. Writes may be applied
    // before removals because a key is pending in at most one of the two: the latest outside
    // change takes it out of the other.
    for (const auto& [key, value] : outside_) values_.set(key, value);
    for (const auto& key : removedOutside_) values_.remove(key);
    outside_.clear();
    removedOutside_.clear();
    return true;
}

void SimSettingsStore::writeFromOutside(std::string_view key, platform::DefaultsValue value) {
    removedOutside_.erase(std::string(key));
    outside_.insert_or_assign(std::string(key), value);
}

void SimSettingsStore::removeFromOutside(std::string_view key) {
    outside_.erase(std::string(key));
    removedOutside_.insert(std::string(key));
}

// --- main thread, notifications, threads -----------------------------------------------------

void SimMainThread::callOnMainThread(std::function<void()> call, bool waitUntilDone) {
    queue_.push_back(std::move(call));
    if (!waitUntilDone) return;
    // The caller waits: the main thread runs everything queued so far, this call last.
    ++waitingCalls;
    drain();
}

void SimMainThread::drain() {
    while (head_ < queue_.size()) {
        // Moved out before it runs, because the call may queue more and make the vector
        // reallocate. The head is advanced first as well, so a call that waits, and so drains
        // again inside this one, goes on with the next entry instead of repeating itself; this
        // loop then finds the queue empty and ends.
        auto call = std::move(queue_[head_]);
        ++head_;
        call();
    }
    queue_.clear();
    head_ = 0;
}

void SimNotificationCenter::addObserver(std::string name, std::string object, std::function<void()> handler) {
    observers.push_back({std::move(name), std::move(object), std::move(handler)});
}

void SimNotificationCenter::postFromOutside(const std::string& name, const std::string& object) {
    for (const auto& observer : observers) {
        if (observer.name != name || observer.object != object) continue;
        // Queued, not run: the handler is copied and waits for the next drain. Name and object
        // must both match exactly.
        mainThread_.callOnMainThread(observer.handler, false);
    }
}

void SimThreads::startThread(std::function<void()> body) {
    ++started;
    body();
}

// --- windows and the application -------------------------------------------------------------

void SimWindow::center() { log_.push_back(name_ + ".center"); }

void SimWindow::showInFront() {
    visible = true;
    key = true;
    log_.push_back(name_ + ".showInFront");
}

void SimWindow::orderOut() {
    visible = false;
    key = false;
    log_.push_back(name_ + ".orderOut");
}

void SimApplication::activate() {
    active = true;
    log_.push_back("application.activate");
}

void SimApplication::showAboutPanel() { log_.push_back("application.aboutPanel"); }

// --- event tap -------------------------------------------------------------------------------

class SimEventTap::TapSource final : public platform::RunLoopSource {
public:
    TapSource(SimEventTap& owner) : owner_(owner) {}
    ~TapSource() override {
        // Releasing the source detaches the tap but leaves it installed: events then go past the
        // handler while tapInstalled() stays true.
        if (owner_.tap_) owner_.tap_->attached = false;
    }

private:
    SimEventTap& owner_;
};

std::shared_ptr<platform::RunLoopSource> SimEventTap::tap(platform::TapHandler& handler) {
    if (refuseTaps || tap_) return nullptr;
    tap_ = InstalledTap{&handler};
    return std::make_shared<TapSource>(*this);
}

void SimEventTap::post(platform::TapProxy device, const platform::ScrollDeltas& deltas, platform::Point location) {
    // Posts through a removed device's proxy, or made while observe() shows an event, are dropped
    // without a record.
    if (!device || !devices_.contains(device.id) || observing_) return;
    records_.push_back(
        {loop_.now(), RecordKind::post, platform::Event::scroll(deltas.vertical, deltas.horizontal, deltas.third, location), device});
}

platform::TapProxy SimEventTap::addDevice() {
    // Numbers are not reused, so the proxy of a removed device cannot become valid again.
    const platform::TapProxy proxy{nextDevice_++};
    devices_.insert(proxy.id);
    return proxy;
}

void SimEventTap::removeDevice(platform::TapProxy proxy) { devices_.erase(proxy.id); }

bool SimEventTap::takes() const { return tap_ && tap_->attached && tap_->enabled && loop_.isRunning(); }

void SimEventTap::observe(platform::TapProxy device, platform::Event event) {
    if (!takes()) return;
    records_.push_back({loop_.now(), RecordKind::observe, event, device, true});
    // A replacement posted for it (compatibility mode) would scroll a second time.
    observing_ = true;
    platform::handOver(*tap_->handler, device, event, platform::ScrollSource::touchpad);
    observing_ = false;
}

void SimEventTap::deliver(platform::TapProxy device, platform::Event event) {
    if (!takes()) {
        records_.push_back({loop_.now(), RecordKind::pass, event, device, false});
        return;
    }
    // Posts the handler makes during this call are recorded before the event's own pass or drop.
    const std::optional<platform::Event> received = platform::handOver(*tap_->handler, device, event);
    if (!received) {
        records_.push_back({loop_.now(), RecordKind::drop, event, device, true});
        return;
    }
    records_.push_back({loop_.now(), RecordKind::pass, *received, device, true});
}

void SimEventTap::pressButton() {
    if (!takes()) return;
    tap_->handler->onButtonPress();
}

void SimEventTap::stopTap(platform::TapStop why) {
    if (!tap_ || !tap_->attached || !loop_.isRunning()) return;
    // Cleared before the handler is told, so the tap counts as stopped during onTapStopped(). If
    // the answer is false it stays so, and later events pass untapped.
    tap_->enabled = false;
    records_.push_back({loop_.now(), RecordKind::notification, platform::Event(platform::EventType::scroll), {}, true});
    if (!tap_->handler->onTapStopped(why)) return;
    tap_->enabled = true;
    records_.push_back({loop_.now(), RecordKind::tapEnabled, platform::Event(platform::EventType::scroll)});
}

// --- the platform as a whole -----------------------------------------------------------------

SimPlatform::SimPlatform()
    : services_{events, windowFinder, popups, defaults, notifications, runLoops, mainThread, threads, application, diagnostics,
                tray, resources, images, autostart} {}

void SimPlatform::input(SimTime at, platform::TapProxy device, platform::Event event) {
    // The maximum keeps the end of the script when items are added out of order: 200 and then 100
    // leaves 200.
    lastScripted_ = std::max(lastScripted_, at);
    loop.scheduleInput(at, [this, device, event] { events.deliver(device, event); });
}

void SimPlatform::input(SimTime at, std::function<void()> action) {
    lastScripted_ = std::max(lastScripted_, at);
    loop.scheduleInput(at, std::move(action));
}

void SimPlatform::tapStopped(SimTime at, platform::TapStop why) {
    lastScripted_ = std::max(lastScripted_, at);
    loop.scheduleInput(at, [this, why] { events.stopTap(why); });
}

void SimPlatform::runToEnd(SimTime limit, const std::function<void()>& afterStep) {
    // Runs work queued before the first step, which may itself script inputs that nextDue() must
    // see.
    mainThread.drain();
    if (afterStep) afterStep();
    while (const auto next = loop.nextDue()) {
        // Each time: an input served may have scripted the next one.
        const SimTime end = lastScripted_ + limit;
        // A repeating timer would keep nextDue() from running out, so the limit ends the run. With
        // the last input at 100 and a limit of 50, a timer due at 130 is served, but one due at
        // 160 is not and the clock stops at 150.
        if (*next > end) {
            loop.advanceTo(end);
            break;
        }
        loop.advanceTo(*next);
        mainThread.drain();
        if (afterStep) afterStep();
    }
}

}  // namespace coastwheel::sim
