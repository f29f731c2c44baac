// Reports KWin's windows and pointer to one Coastwheel process: KWin tells no other program
// where windows are, and a script cannot be asked over D-Bus, so it tells instead, whenever
// something changes. Coastwheel loads this script through org.kde.KWin's Scripting interface
// with its own unique bus name written in below, and unloads it when it ends. Each window is
// told by its number, application and place, never by its title: Coastwheel needs no more,
// and whatever watches the session bus would read the reports too.

const receiver = "__COASTWHEEL_RECEIVER__";
const path = "/org/coastwheel/KWinReports";
const iface = "org.coastwheel.KWinReports1";

// Window numbers for Coastwheel: small, positive and stable for a window's life.
const numbers = new Map();
let nextNumber = 1;
function numberOf(window) {
    const key = String(window.internalId);
    if (!numbers.has(key)) numbers.set(key, nextNumber++);
    return numbers.get(key);
}

// Windows that a scroll can reach: shown on the current desktop, not minimised, and not the
// desktop's own surfaces or click-through popups.
function reachable(window) {
    if (window.deleted || window.minimized || window.desktopWindow || window.dock || window.popupWindow)
        return false;
    if (window.hidden || window.outline)
        return false;
    if (window.onAllDesktops)
        return true;
    return onCurrentDesktop(window);
}

// Plasma 5 numbers desktops: workspace.currentDesktop and window.desktop are numbers. Plasma 6
// makes them objects, and a window has a list of them, which is array-like but no Array
// (Array.isArray says false for it), so the number tells which this is.
function onCurrentDesktop(window) {
    const current = workspace.currentDesktop;
    if (typeof current === "number")
        return window.desktop === current;
    const desktops = window.desktops;
    if (!desktops || desktops.length === 0)
        return true;
    for (let i = 0; i < desktops.length; ++i) {
        if (desktops[i] === current || (desktops[i] && current && desktops[i].id === current.id))
            return true;
    }
    return false;
}

// Plasma 6 says windowList and window*, Plasma 5 clientList and client*.
function windowList() {
    return workspace.windowList ? workspace.windowList() : workspace.clientList();
}

// Coastwheel answers every report. It unloads this script when it ends; one that ended without
// doing so (killed) leaves its reports unanswered, and after a while of that the script goes quiet.
const quietAfterMilliseconds = 10000;
let unansweredSince = null;
let quiet = false;

function report() {
    if (quiet)
        return;
    const now = Date.now();
    if (unansweredSince !== null && now - unansweredSince > quietAfterMilliseconds) {
        quiet = true;
        print("Coastwheel's window lookup: " + receiver + " has not answered for a while; no more reports");
        return;
    }
    if (unansweredSince === null)
        unansweredSince = now;
    const windows = windowList().filter(reachable);
    windows.sort((a, b) => b.stackingOrder - a.stackingOrder);
    const cursor = workspace.cursorPos;
    const layout = {
        windows: windows.map(w => {
            const g = w.frameGeometry;
            return { id: numberOf(w), app: String(w.resourceClass || ""), x: g.x, y: g.y, w: g.width,
                     h: g.height, focused: w.active };
        }),
        pointer: [cursor.x, cursor.y],
    };
    callDBus(receiver, path, iface, "Report", JSON.stringify(layout), () => { unansweredSince = null; });
}

// Many changes in a row make one report.
const pending = new QTimer();
pending.singleShot = true;
pending.interval = 5;
pending.timeout.connect(report);
function changed() {
    if (!pending.active) pending.start();
}

// Signals differ between KWin versions; one that this version lacks is left out.
function connect(object, signal, handler) {
    if (object[signal] && object[signal].connect)
        object[signal].connect(handler);
}

function follow(window) {
    ["frameGeometryChanged", "stackingOrderChanged", "minimizedChanged", "desktopChanged", "desktopsChanged"]
        .forEach(signal => connect(window, signal, changed));
    changed();
}

function forget(window) {
    numbers.delete(String(window.internalId));
    changed();
}

windowList().forEach(follow);
["clientAdded", "windowAdded"].forEach(signal => connect(workspace, signal, follow));
["clientRemoved", "windowRemoved"].forEach(signal => connect(workspace, signal, forget));
["clientActivated", "windowActivated", "currentDesktopChanged", "cursorPosChanged"]
    .forEach(signal => connect(workspace, signal, changed));
report();
