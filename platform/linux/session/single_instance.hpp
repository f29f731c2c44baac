#pragma once
// One running process per deliverable, over the D-Bus session bus. The first start owns the
// well-known name that is its bundle identifier and serves Reopen on interface
// org.coastwheel.Application at path /org/coastwheel/Application; a second start calls Reopen
// on it and ends.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "platform/application.hpp"

namespace coastwheel::linux_platform {

inline constexpr const char* kApplicationInterface = "org.coastwheel.Application";
inline constexpr const char* kApplicationPath = "/org/coastwheel/Application";

enum class InstanceRole {
    first,              ///< this process owns the name and gets the reopen requests
    reopenedRunning,    ///< another process owns it and has been asked to reopen
    alone,              ///< no bus, or the bus refused: runs without knowing of others
    runningNotAnswering ///< another process owns the name but did not answer
};

/// What main does for a role: nullopt to run on, else the exit status (0 after the running
/// process was asked to reopen, 1 when it did not answer).
std::optional<int> exitStatusFor(InstanceRole role);

/// The single-instance claim of one deliverable. It lives on the main thread: create it there,
/// after the QCoreApplication. The name is released when it is destroyed (or the process ends).
class SingleInstance final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.coastwheel.Application")

public:
    SingleInstance(QDBusConnection connection, std::string bundleIdentifier, platform::Diagnostics& diagnostics);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Claims the name, or asks its owner to reopen. As first, onReopen is called on the main
    /// thread, from the event loop, for each Reopen from a process of the same user (others
    /// are refused). Failures are reported through the diagnostics, with the role that results.
    InstanceRole start(std::function<void()> onReopen);

public slots:
    Q_SCRIPTABLE void Reopen();

private:
    QDBusConnection connection_;
    std::string bundleIdentifier_;
    platform::Diagnostics& diagnostics_;
    std::function<void()> onReopen_;
    bool registeredObject_ = false;
    bool ownsName_ = false;
};

}  // namespace coastwheel::linux_platform
