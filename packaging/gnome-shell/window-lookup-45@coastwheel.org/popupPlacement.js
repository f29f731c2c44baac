// Places Coastwheel's hold popup, which as a Wayland window cannot place itself: at the bottom
// centre of the monitor that holds the pointer, its bottom 130 px above the monitor's, above
// other windows, on every workspace, and never focused. Coastwheel names the popup's title once
// (Claim); from then on each window of that title that the calling process maps is placed,
// until the caller leaves the bus. Windows of other processes are never touched.
import Gio from 'gi://Gio';
import Meta from 'gi://Meta';

import {busCall} from './trustedCaller.js';

export const OBJECT_PATH = '/org/coastwheel/PopupPlacement';
export const INTERFACE_XML = `
<node>
  <interface name="org.coastwheel.PopupPlacement1">
    <method name="Claim">
      <arg type="s" direction="in" name="title"/>
    </method>
  </interface>
</node>`;

const ABOVE_BOTTOM = 130;
const LONGEST_TITLE = 200;

export class PopupPlacement {
    constructor(trusted) {
        this._trusted = trusted;
        // By the caller's unique name: {pid, title, watch}.
        this._claims = new Map();
        this._popups = new Map();
        // Windows not (yet) claimed whose title may change: their signal ids.
        this._watched = new Map();
        this._created = global.display.connect('window-created', (display, window) => this._consider(window));
        this._focus = global.display.connect('notify::focus-window', () => this._keepFocusOffPopups());
        this._lastFocus = global.display.focus_window;
    }

    destroy() {
        global.display.disconnect(this._created);
        global.display.disconnect(this._focus);
        for (const [window, signals] of this._popups)
            signals.forEach(id => window.disconnect(id));
        this._popups.clear();
        for (const window of [...this._watched.keys()])
            this._unwatch(window);
        for (const claim of this._claims.values())
            Gio.bus_unwatch_name(claim.watch);
        this._claims.clear();
    }

    isPopup(window) {
        return this._popups.has(window);
    }

    ClaimAsync(parameters, invocation) {
        const [title] = parameters;
        this._trusted.check(invocation, () => {
            if (title.length === 0 || title.length > LONGEST_TITLE) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.InvalidArgs',
                    `the popup's title must be 1 to ${LONGEST_TITLE} characters long`);
                return;
            }
            const sender = invocation.get_sender();
            const connection = invocation.get_connection();
            busCall(connection, 'GetConnectionUnixProcessID', sender, (pid) => {
                if (pid === null || pid <= 0) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed',
                        'the bus does not tell which process is asking');
                    return;
                }
                this._forget(sender);
                const watch = Gio.bus_watch_name_on_connection(connection, sender, Gio.BusNameWatcherFlags.NONE,
                    null, () => this._forget(sender));
                this._claims.set(sender, {pid, title, watch});
                global.get_window_actors().forEach(actor => this._consider(actor.get_meta_window()));
                invocation.return_value(null);
            });
        });
    }

    _forget(sender) {
        const claim = this._claims.get(sender);
        if (!claim)
            return;
        Gio.bus_unwatch_name(claim.watch);
        this._claims.delete(sender);
    }

    _claimed(window) {
        // Only a Wayland client's process is the one the shell knows it by; an X client's is
        // what the client itself says.
        if (window.get_client_type() !== Meta.WindowClientType.WAYLAND)
            return false;
        const pid = window.get_pid();
        const title = window.get_title();
        for (const claim of this._claims.values()) {
            if (claim.pid === pid && claim.title === title)
                return true;
        }
        return false;
    }

    _consider(window) {
        if (!window || this._popups.has(window) || this._claims.size === 0)
            return;
        // Wayland windows may be titled after they are made: looked at again when they are.
        if (!this._claimed(window)) {
            if (!this._watched.has(window)) {
                this._watched.set(window, [
                    window.connect('notify::title', () => this._consider(window)),
                    window.connect('unmanaged', () => this._unwatch(window)),
                ]);
            }
            return;
        }
        this._unwatch(window);
        const place = () => this._place(window);
        this._popups.set(window, [
            window.connect('shown', place),
            window.connect('size-changed', place),
            window.connect('unmanaged', () => this._popups.delete(window)),
        ]);
        window.make_above();
        window.stick();
        place();
        this._keepFocusOffPopups();
    }

    _unwatch(window) {
        const signals = this._watched.get(window);
        if (!signals)
            return;
        signals.forEach(id => window.disconnect(id));
        this._watched.delete(window);
    }

    _place(window) {
        const display = global.display;
        const monitor = display.get_monitor_geometry(display.get_current_monitor());
        const frame = window.get_frame_rect();
        const x = monitor.x + Math.floor((monitor.width - frame.width) / 2);
        const y = monitor.y + monitor.height - ABOVE_BOTTOM - frame.height;
        if (frame.x !== x || frame.y !== y)
            window.move_frame(false, x, y);
    }

    // The shell focuses a window it maps; a popup hands the focus straight back to the window
    // that had it, which keeps the keyboard where the user was typing.
    _keepFocusOffPopups() {
        const focused = global.display.focus_window;
        if (!focused || !this._popups.has(focused)) {
            this._lastFocus = focused;
            return;
        }
        const time = global.get_current_time();
        const previous = this._lastFocus;
        if (previous && !this._popups.has(previous) && previous.get_compositor_private())
            previous.focus(time);
        else
            global.display.unset_input_focus(time);
    }
}
