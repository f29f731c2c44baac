#pragma once
// The settings window's part for the applications left alone ("excludedapplications"): the
// list, with a way to remove one, to add the application under the pointer after a countdown
// (so that the pointer can be taken to its window) and to add one of the applications that have
// windows now. Where no window lookup works on this desktop it says so, and why.

#include <QGroupBox>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.hpp"

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

namespace coastwheel::linux_qt {

/// What the part asks of the desktop's window lookup, on the main thread.
struct ApplicationFinder {
    /// Why no lookup works on this desktop; nullopt when one does.
    std::function<std::optional<std::string>()> unavailable;
    /// The application of the window under the pointer now, or why there is none (`problem`).
    struct UnderPointer {
        std::string application;
        std::string problem;
    };
    std::function<UnderPointer()> underPointer;
    /// The applications that have windows now; nullopt when the lookup gives none.
    std::function<std::optional<std::vector<std::string>>()> running;
    /// Why this desktop's lookup lists no windows at all; nullopt where it can list.
    std::optional<std::string> noList;
};

class ExcludedApplicationsPart final : public QGroupBox {
public:
    /// `changed` runs after each change the part writes.
    ExcludedApplicationsPart(platform::SettingsStore& store, ApplicationFinder finder, std::function<void()> changed,
                             QWidget* parent = nullptr);

    /// Shows the stored list again (another process may have written it).
    void showStored();
    /// The seconds the countdown of "under the pointer" waits.
    static constexpr int kCountdownSeconds = 3;

    // For tests and pictures.
    QListWidget& list() { return *list_; }
    QPushButton& removeButton() { return *remove_; }
    QPushButton& underPointerButton() { return *underPointer_; }
    QToolButton& runningButton() { return *running_; }
    QLabel& note() { return *note_; }
    /// Ends a running countdown at once, as its last second would.
    void finishCountdown();

protected:
    void changeEvent(QEvent* event) override;

private:
    /// The buttons beside the list are never narrower than their texts.
    void fitButtonsToTexts();
    void write(const settings::StringList& list);
    void add(const std::string& application);
    void startCountdown();
    void tick();
    void fillRunningMenu();
    void say(const QString& text);

    platform::SettingsStore& store_;
    ApplicationFinder finder_;
    std::function<void()> changed_;
    // Children of the group, which goes with them.
    QListWidget* list_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* underPointer_ = nullptr;
    QToolButton* running_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QLabel* note_ = nullptr;
    QTimer countdown_;
    int secondsLeft_ = 0;
};

}  // namespace coastwheel::linux_qt
