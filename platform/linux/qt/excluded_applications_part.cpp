/*
 * Lets the user edit the stored list of applications whose scrolling is not altered. The store is
 * the authority: adding and removing both end in write, which saves, reloads the rows from the
 * store and then tells the owner through `changed_`. Names to add come from the finder's
 * callbacks, either by a countdown that looks under the pointer when it ends or from a menu filled
 * each time it opens. Both routes pass through add, which refuses invalid and repeated names and
 * explains the outcome in the note.
 */
#include "platform/linux/qt/excluded_applications_part.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "settings/setting_keys.hpp"
#include "settings/settings_table.hpp"

namespace coastwheel::linux_qt {

ExcludedApplicationsPart::ExcludedApplicationsPart(platform::SettingsStore& store, ApplicationFinder finder,
                                                   std::function<void()> changed, QWidget* parent)
    : QGroupBox(QObject::tr("Applications left alone"), parent),
      store_(store),
      finder_(std::move(finder)),
      changed_(std::move(changed)) {
    setObjectName(QStringLiteral("excludedApplicationsGroup"));
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(QObject::tr("Scrolling over these applications' windows reaches them as the device sent "
                                               "it: no inverting, momentum or acceleration. For games, 3D programs and "
                                               "remote desktops that read the wheel themselves."),
                                   this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    unavailable_ = new QLabel(this);
    unavailable_->setObjectName(QStringLiteral("excludedApplicationsUnavailable"));
    unavailable_->setWordWrap(true);
    // The reason comes from the finder and is shown literally, whatever characters it holds.
    unavailable_->setTextFormat(Qt::PlainText);
    unavailable_->hide();
    layout->addWidget(unavailable_);

    // The list, with its buttons in a column beside it.
    auto* row = new QHBoxLayout;
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("excludedApplications"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    row->addWidget(list_, 1);
    auto* buttons = new QVBoxLayout;
    underPointer_ = new QPushButton(QObject::tr("Add the one under the pointer in %1 s").arg(kCountdownSeconds), this);
    underPointer_->setToolTip(QObject::tr("Click, then move the pointer over the application's window and wait."));
    running_ = new QToolButton(this);
    running_->setText(QObject::tr("Add a running application"));
    running_->setPopupMode(QToolButton::InstantPopup);
    running_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    running_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // setMenu does not take ownership, so the button is made the menu's parent.
    auto* menu = new QMenu(running_);
    running_->setMenu(menu);
    remove_ = new QPushButton(QObject::tr("Remove"), this);
    buttons->addWidget(underPointer_);
    buttons->addWidget(running_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row);
    // Needs both push buttons to exist with their texts set.
    fitButtonsToTexts();
    // As tall as the buttons beside it, or a few lines: the window scrolls as a whole.
    list_->setMaximumHeight(list_->fontMetrics().height() * 7);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("excludedApplicationsNote"));
    note_->setWordWrap(true);
    // Notes quote application names, which must not be read as markup.
    note_->setTextFormat(Qt::PlainText);
    note_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(note_);

    if (finder_.noList) {
        // The button is left out; its reason is what a user would hover it for.
        running_->hide();
        underPointer_->setToolTip(underPointer_->toolTip() + QStringLiteral("\n") +
                                  QObject::tr("A list of running applications cannot be offered here: %1.")
                                      .arg(QString::fromStdString(*finder_.noList)));
    }
    QObject::connect(remove_, &QPushButton::clicked, this, [this] {
        // What is not selected becomes the new list, in the same order: with a, b, c shown and b
        // selected, a and c are written.
        settings::StringList kept;
        for (int index = 0; index < list_->count(); ++index)
            if (!list_->item(index)->isSelected()) kept.push_back(list_->item(index)->text().toStdString());
        write(kept);
    });
    QObject::connect(list_, &QListWidget::itemSelectionChanged, this,
                     [this] { remove_->setEnabled(!list_->selectedItems().isEmpty()); });
    QObject::connect(underPointer_, &QPushButton::clicked, this, [this] { startCountdown(); });
    QObject::connect(menu, &QMenu::aboutToShow, this, [this] { fillRunningMenu(); });
    QObject::connect(menu, &QMenu::triggered, this, [this](QAction* chosen) {
        // Only entries that stand for an application carry data; the disabled lines that explain
        // an empty menu do not.
        if (chosen->data().isValid()) add(chosen->data().toString().toStdString());
    });
    // One tick a second, which is what lets secondsLeft_ count seconds.
    countdown_.setInterval(1000);
    QObject::connect(&countdown_, &QTimer::timeout, this, [this] { tick(); });
    // Last, because it fills and enables widgets made above.
    showStored();
}

void ExcludedApplicationsPart::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    // Another font or style makes the texts another width.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitButtonsToTexts();
}

void ExcludedApplicationsPart::fitButtonsToTexts() {
    // The button's least width is its whole text in the style's frame, as drawn (polished), and a
    // character's room on each side: some styles' frames leave the longest text touching the
    // edges. A narrow window scrolls sideways rather than cutting the text.
    for (QPushButton* button : {underPointer_, remove_}) {
        // Polishing applies the style's font to the button; measured earlier, the text could have
        // another width.
        button->ensurePolished();
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QSize text(button->fontMetrics().horizontalAdvance(button->text()), button->fontMetrics().height());
        const QSize needed = button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button);
        const int room = 2 * button->fontMetrics().averageCharWidth();
        // The larger of the two widths counts, plus the room: with 150 needed, a hint of 140 and
        // characters 8 wide, the least width is 150 + 16 = 166.
        button->setMinimumWidth(std::max(needed.width(), button->sizeHint().width()) + room);
    }
}

// Brings all the widgets in line with the store and with the finder's present answer. It leaves
// the note alone, so a message about the last action survives a refresh.
void ExcludedApplicationsPart::showStored() {
    const settings::StringList stored = store_.readStringList(keys::excludedApplications);
    list_->clear();
    for (const std::string& application : stored) list_->addItem(QString::fromStdString(application));
    // The rows are new and none is selected, so there is nothing to remove yet.
    remove_->setEnabled(false);
    // Asked at each refresh, so a lookup that comes or goes later is noticed. A finder without
    // this callback counts as available.
    const auto why = finder_.unavailable ? finder_.unavailable() : std::nullopt;
    unavailable_->setVisible(why.has_value());
    if (why)
        unavailable_->setText(QStringLiteral("\u26A0 ") +
                              QObject::tr("Applications cannot be left alone on this desktop: %1. Their scrolling is "
                                          "handled as every other's.")
                                  .arg(QString::fromStdString(*why)));
    // A refresh during the countdown must not enable the button again, or a second click would
    // restart the count.
    underPointer_->setEnabled(!why && !countdown_.isActive());
    running_->setEnabled(!why);
}

// The order matters: the list is saved before showStored reads it back, and `changed_` runs last,
// when store and window already agree.
void ExcludedApplicationsPart::write(const settings::StringList& list) {
    store_.setStringList(list, keys::excludedApplications);
    store_.synchronize();
    showStored();
    if (changed_) changed_();
}

void ExcludedApplicationsPart::add(const std::string& application) {
    // Checked before the store is read, so an entry the setting does not allow never reaches
    // write.
    if (const auto problem = settings::listEntryProblem(settings::setting(keys::excludedApplications), application)) {
        say(QObject::tr("\"%1\" cannot be added: %2.")
                .arg(QString::fromStdString(application), QString::fromStdString(*problem)));
        return;
    }
    // Starts from the stored list and not from the rows shown, which may be older than the store.
    settings::StringList list = store_.readStringList(keys::excludedApplications);
    if (settings::listHolds(list, application)) {
        say(QObject::tr("%1 is already left alone.").arg(QString::fromStdString(application)));
        return;
    }
    list.push_back(application);
    write(list);
    // Said after write, so the message appears once the list has been stored and shown.
    say(QObject::tr("%1 is left alone from now on.").arg(QString::fromStdString(application)));
}

void ExcludedApplicationsPart::startCountdown() {
    secondsLeft_ = kCountdownSeconds;
    // Stays disabled until finishCountdown, so one countdown runs at a time.
    underPointer_->setEnabled(false);
    say(QObject::tr("Move the pointer over the application's window: %1 s…").arg(secondsLeft_));
    countdown_.start();
}

void ExcludedApplicationsPart::tick() {
    // With 3 seconds the note shows 3 at the click, 2 and 1 at the next two ticks, and the third
    // tick reaches 0 and does the lookup.
    if (--secondsLeft_ > 0) {
        say(QObject::tr("Move the pointer over the application's window: %1 s…").arg(secondsLeft_));
        return;
    }
    finishCountdown();
}

// Also works with no countdown running: stopping an idle timer does nothing, and the lookup is
// made all the same.
void ExcludedApplicationsPart::finishCountdown() {
    countdown_.stop();
    secondsLeft_ = 0;
    // The lookup may have become unavailable while the seconds ran, so it is asked again before
    // the button is enabled. The timer is stopped already, so only that answer decides.
    underPointer_->setEnabled(!(finder_.unavailable && finder_.unavailable()));
    // The pointer is looked up only now, after the user has had time to move it. Without a
    // callback the fallback has an empty application and a reason, and takes the same path as a
    // failed lookup.
    const ApplicationFinder::UnderPointer found =
        finder_.underPointer ? finder_.underPointer() : ApplicationFinder::UnderPointer{{}, "no window lookup"};
    if (found.application.empty()) {
        say(QObject::tr("Nothing was added: %1.").arg(QString::fromStdString(found.problem)));
        return;
    }
    // The name found may still be refused there, as invalid or already listed.
    add(found.application);
}

void ExcludedApplicationsPart::fillRunningMenu() {
    QMenu& menu = *running_->menu();
    // Removes the entries of the last opening, so the menu shows the applications of this moment.
    menu.clear();
    const auto running = finder_.running ? finder_.running() : std::nullopt;
    // No answer is told apart from an empty list: the latter passes through the loop and ends at
    // the last line of this function.
    if (!running) {
        menu.addAction(QObject::tr("The desktop did not answer"))->setEnabled(false);
        return;
    }
    const settings::StringList listed = store_.readStringList(keys::excludedApplications);
    int offered = 0;
    for (const std::string& application : *running) {
        // Applications already left alone are not offered, since add would only refuse them.
        if (settings::listHolds(listed, application)) continue;
        // As named: a '&' is no shortcut mark.
        QAction* entry = menu.addAction(QString::fromStdString(application).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The name is kept unescaped for add: "A&B" is drawn from the text "A&&B", but "A&B" is
        // what gets stored.
        entry->setData(QString::fromStdString(application));
        ++offered;
    }
    // Covers both an empty list and one whose applications are all listed already, so the menu
    // never opens blank.
    if (offered == 0) menu.addAction(QObject::tr("No other application has a window"))->setEnabled(false);
}

void ExcludedApplicationsPart::say(const QString& text) { note_->setText(text); }

}  // namespace coastwheel::linux_qt
