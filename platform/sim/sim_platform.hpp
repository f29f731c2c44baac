#pragma once
// A deterministic platform for tests and offline replay. One virtual clock drives the tap
// thread's loop; the main thread is a queue that the test (or the replay) drains. Everything the
// program passes on, drops and posts, and every user-interface operation, is recorded with the
// virtual time at which it happened. The same script gives the same record on every run.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/defaults_values.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_autostart.hpp"
#include "platform/sim/sim_popup.hpp"
#include "platform/sim/sim_run_loop.hpp"
#include "platform/sim/sim_tray.hpp"

namespace coastwheel::sim {

/// What became of an event, or what else happened, at a virtual time.
enum class RecordKind {
    pass,          ///< an event reached applications (the tap's answer, or untapped)
    drop,          ///< the tap deleted an event
    post,          ///< a synthetic event was posted through a proxy
    observe,       ///< an event the handler was shown only: it reached applications on its own
    tapEnabled,    ///< the handler took the events up again after the tap stopped
    notification,  ///< the handler was told that the tap stopped
};

struct Record {
    SimTime time{};
    RecordKind kind = RecordKind::pass;
    platform::Event event{platform::EventType::scroll};
    platform::TapProxy proxy{};
    /// For pass: whether the event went through the tap's handler.
    bool tapped = false;
};

class SimEventTap;

class SimWindowFinder final : public platform::WindowFinder {
public:
    void windowAtPoint(platform::Point point, platform::WindowNumber& windowNumber) override;
    bool applicationAtPoint(platform::Point point, std::string& application) override;
    std::optional<platform::Point> pointerPosition() override { return pointer; }
    /// Windows front to back; a point outside every window is over window 0.
    std::vector<std::pair<platform::Rect, platform::WindowNumber>> windows;
    /// Each window's application id; a window without one names none.
    std::map<platform::WindowNumber, std::string> applications;
    /// Where the pointer is, where the script says.
    std::optional<platform::Point> pointer;
    /// Every point whose application was asked.
    std::vector<platform::Point> applicationLookups;
    /// While false, the lookup cannot answer and leaves its result slot alone.
    bool available = true;
    std::vector<platform::Point> lookups;
};

class SimSettingsStore final : public platform::SettingsStore {
public:
    bool has(std::string_view key) const override;
    bool readBool(std::string_view key) const override;
    float readFloat(std::string_view key) const override;
    void setBool(bool value, std::string_view key) override;
    void setFloat(float value, std::string_view key) override;
    void setStringList(const settings::StringList& items, std::string_view key) override;
    void remove(std::string_view key) override;
    bool synchronize() override;
    const platform::DefaultsSnapshot& values() const override { return values_; }

    /// Another process writes the domain; this process sees it after its next synchronize.
    void writeFromOutside(std::string_view key, platform::DefaultsValue value);
    void removeFromOutside(std::string_view key);
    std::shared_ptr<const platform::DefaultsMap> contents() const { return values_.load(); }
    int synchronizeCount = 0;

private:
    platform::DefaultsSnapshot values_;
    platform::DefaultsMap outside_;
    std::set<std::string, std::less<>> removedOutside_;
};

class SimMainThread final : public platform::MainThread {
public:
    void callOnMainThread(std::function<void()> call, bool waitUntilDone) override;
    /// Runs queued calls in order, including those they queue, until none is left.
    void drain();
    std::size_t pending() const { return queue_.size(); }
    int waitingCalls = 0;

private:
    std::vector<std::function<void()>> queue_;
    std::size_t head_ = 0;
};

class SimNotificationCenter final : public platform::NotificationCenter {
public:
    explicit SimNotificationCenter(SimMainThread& mainThread) : mainThread_(mainThread) {}
    void addObserver(std::string name, std::string object, std::function<void()> handler) override;
    /// Another process posts a notification; matching observers run on the main thread.
    void postFromOutside(const std::string& name, const std::string& object);
    struct Observer {
        std::string name;
        std::string object;
        std::function<void()> handler;
    };
    std::vector<Observer> observers;

private:
    SimMainThread& mainThread_;
};

class SimRunLoops final : public platform::RunLoops {
public:
    explicit SimRunLoops(SimRunLoop& loop) : loop_(loop) {}
    /// The simulation has one loop: the tap thread's.
    platform::RunLoop& current() override { return loop_; }

private:
    SimRunLoop& loop_;
};

class SimThreads final : public platform::Threads {
public:
    /// Runs the body at once on the caller's thread; a simulated loop's run() returns at once,
    /// so the body comes back and the test drives its loop from then on.
    void startThread(std::function<void()> body) override;
    int started = 0;
};

class SimWindow final : public platform::Window {
public:
    explicit SimWindow(std::vector<std::string>& log, std::string name)
        : content(log, name + ".contentView", {0, 0, 480, 360}), log_(log), name_(std::move(name)) {}
    bool isVisible() const override { return visible; }
    void center() override;
    void showInFront() override;
    platform::View* contentView() override { return &content; }
    void orderOut();
    /// Known in the log by the window's name and ".contentView".
    SimView content;
    bool visible = false;
    bool key = false;

private:
    std::vector<std::string>& log_;
    std::string name_;
};

class SimTextField final : public platform::TextField {
public:
    void setText(const std::string& text) override {
        value = text;
        ++setCount;
    }
    std::string value;
    int setCount = 0;
};

class SimApplication final : public platform::Application {
public:
    explicit SimApplication(std::vector<std::string>& log) : log_(log) {}
    void activate() override;
    void showAboutPanel() override;
    bool active = false;

private:
    std::vector<std::string>& log_;
};

class SimDiagnostics final : public platform::Diagnostics {
public:
    void report(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

class SimEventTap final : public platform::EventTapServices {
public:
    explicit SimEventTap(SimRunLoop& loop, std::vector<Record>& records) : loop_(loop), records_(records) {}

    std::shared_ptr<platform::RunLoopSource> tap(platform::TapHandler& handler) override;
    /// Recorded as a scroll event of the deltas at the location.
    void post(platform::TapProxy device, const platform::ScrollDeltas& deltas, platform::Point location) override;
    void followHoldMode(std::function<bool()> inHoldMode) override { inHoldMode_ = std::move(inHoldMode); }

    /// What the function given to followHoldMode answers now; false when none was given.
    bool inHoldMode() const { return inHoldMode_ && inHoldMode_(); }
    /// Shows the handler an event from a device whose events reach applications anyway (a
    /// touchpad): the answer is ignored, the event is recorded as observed (as made, before the
    /// handler changes it), and nothing the handler posts meanwhile is posted, since the event
    /// it would replace was never held back. Only while the tap would take the event, as
    /// deliver() decides.
    void observe(platform::TapProxy device, platform::Event event);

    /// A device whose events come through the tap; its proxy serves for posting until removed.
    platform::TapProxy addDevice();
    void removeDevice(platform::TapProxy proxy);
    /// Delivers an event from a device now: to the tap's handler when a tap is installed, its
    /// source on a running loop and its events taken, else straight to applications.
    void deliver(platform::TapProxy device, platform::Event event);
    /// A button of a device goes down now: the handler hears of it while the tap takes events.
    /// The press itself is no scroll and leaves no record.
    void pressButton();
    /// The system stops the tap and tells the handler why; it takes the events up again when
    /// the handler says so.
    void stopTap(platform::TapStop why);

    /// While true the session refuses to install taps.
    bool refuseTaps = false;
    bool tapInstalled() const { return tap_.has_value(); }
    /// Whether the tap hands events over now (it has not stopped, or was taken up again).
    bool tapEnabled() const { return tap_ && tap_->enabled; }

private:
    struct InstalledTap {
        platform::TapHandler* handler;
        bool enabled = true;
        bool attached = true;
    };
    class TapSource;
    /// Whether an event now goes to the handler: a tap installed, its source on a running loop,
    /// and enabled.
    bool takes() const;

    SimRunLoop& loop_;
    std::vector<Record>& records_;
    std::optional<InstalledTap> tap_;
    std::set<std::uint64_t> devices_;
    std::uint64_t nextDevice_ = 1;
    std::function<bool()> inHoldMode_;
    bool observing_ = false;
};

/// The whole simulated platform, with its clock and its record.
class SimPlatform {
public:
    SimPlatform();
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    platform::Platform& services() { return services_; }

    SimTime now() const { return loop.now(); }
    /// Scripts an event from a device at a virtual time.
    void input(SimTime at, platform::TapProxy device, platform::Event event);
    /// Scripts input that decides at its time what it delivers (a touchpad's frame).
    void input(SimTime at, std::function<void()> action);
    /// Scripts the system stopping the tap at a virtual time.
    void tapStopped(SimTime at, platform::TapStop why);
    /// Serves the tap thread up to the time (inputs and timers, in order), then sets the clock.
    void advanceTo(SimTime time) { loop.advanceTo(time); }
    void advanceBy(SimTime duration) { loop.advanceTo(loop.now() + duration); }
    /// Serves everything scripted, then lets the clock run until no timer is pending or
    /// `limit` has passed since the last scripted item (also one scripted while this runs).
    /// Drains the main thread after each step, then calls `afterStep` when given.
    void runToEnd(SimTime limit, const std::function<void()>& afterStep = {});

    std::vector<Record> records;
    /// User-interface operations in the order they happened.
    std::vector<std::string> uiLog;

    SimRunLoop loop;
    SimEventTap events{loop, records};
    SimWindowFinder windowFinder;
    SimSettingsStore defaults;
    SimMainThread mainThread;
    SimNotificationCenter notifications{mainThread};
    SimRunLoops runLoops{loop};
    SimThreads threads;
    SimApplication application{uiLog};
    SimDiagnostics diagnostics;
    SimWindow settingsWindow{uiLog, "settings"};
    SimTextField statsLabel;
    SimPopups popups{loop, uiLog};
    SimTray tray{uiLog};
    SimResources resources;
    SimImages images;
    SimAutostart autostart{uiLog};
    /// The status menu of the interface description, its settings item and the view it hosts.
    SimMenu statusMenu{"menu"};
    SimView menuSettingsView{uiLog, "menuSettingsView", {0, 0, 240, 120}};
    SimMenuItem settingsMenuItem{uiLog, "settingsMenuItem", {{&menuSettingsView, "menuSettingsView"}, {&settingsWindow.content, "settings.contentView"}}};

private:
    SimTime lastScripted_{0};
    platform::Platform services_;
};

}  // namespace coastwheel::sim
