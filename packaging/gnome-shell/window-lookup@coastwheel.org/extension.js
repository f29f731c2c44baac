// Answers Coastwheel's two questions from inside GNOME Shell 42-44, which tells no other program
// where windows are: the window under a point and the pointer's position; and places its hold
// popup, which a Wayland window cannot do itself. Served on the shell's own session-bus
// connection, and only to Coastwheel's own programs (TrustedCallers); a window is told by its
// number and application, never its title. GNOME 45 and later load only the module form of
// window-lookup-45@coastwheel.org, which says why there are two.
'use strict';

const { Gio, GLib, Meta } = imports.gi;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const Placement = Me.imports.popupPlacement;

const OBJECT_PATH = '/org/coastwheel/WindowLookup';
const INTERFACE_XML = `
<node>
  <interface name="org.coastwheel.WindowLookup2">
    <method name="WindowAt">
      <arg type="d" direction="in" name="x"/>
      <arg type="d" direction="in" name="y"/>
      <arg type="u" direction="out" name="number"/>
      <arg type="s" direction="out" name="application"/>
    </method>
    <method name="Pointer">
      <arg type="d" direction="out" name="x"/>
      <arg type="d" direction="out" name="y"/>
    </method>
  </interface>
</node>`;

// Windows that a scroll can reach: shown on the active workspace, not minimised, not the
// desktop's own surfaces, and not click-through override-redirect windows (popups, menus).
function reachable(window, workspace) {
    if (!window || window.minimized || window.is_override_redirect())
        return false;
    const type = window.get_window_type();
    if (type === Meta.WindowType.DESKTOP || type === Meta.WindowType.DOCK)
        return false;
    return window.showing_on_its_workspace() && window.located_on_workspace(workspace);
}

function windowAt(x, y, skipped) {
    const workspace = global.workspace_manager.get_active_workspace();
    // Bottom to top: the last window that holds the point is the one seen there.
    const actors = global.get_window_actors();
    for (let i = actors.length - 1; i >= 0; --i) {
        if (!actors[i].visible)
            continue;
        const window = actors[i].get_meta_window();
        if (!reachable(window, workspace) || skipped(window))
            continue;
        const frame = window.get_frame_rect();
        if (x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height)
            return [window.get_stable_sequence(), window.get_wm_class() || ''];
    }
    return [0, ''];
}

// Asks the bus one of its questions about a connection (GetConnectionUnixUser,
// GetConnectionUnixProcessID); reply() hears the number, or null when the bus does not say.
function busCall(connection, method, name, reply) {
    connection.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', method,
        new GLib.Variant('(s)', [name]), new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 1000, null,
        (bus, result) => {
            let number = null;
            try {
                [number] = bus.call_finish(result).deep_unpack();
            } catch (e) {
                number = null;
            }
            reply(number);
        });
}

// "device:inode" of the file at the path, links followed (/proc/PID/exe to the executable, even
// a deleted one); null when it cannot be read.
function fileIdentity(path) {
    try {
        const info = Gio.File.new_for_path(path).query_info('unix::device,unix::inode,standard::type',
            Gio.FileQueryInfoFlags.NONE, null);
        if (info.get_file_type() !== Gio.FileType.REGULAR)
            return null;
        return `${info.get_attribute_uint32('unix::device')}:${info.get_attribute_uint64('unix::inode')}`;
    } catch (e) {
        return null;
    }
}

// Which callers the extension answers: Coastwheel's own programs, run as the shell's user. The
// bus says who a sender is: its user, and its process, whose executable must be one of the
// programs that metadata.json's "coastwheel-programs" names (the package's own, root-owned). The
// same file by device and inode, not by name: a process in a mount namespace of its own can show
// any path it likes.
class TrustedCallers {
    // `programs`: the absolute paths of the programs that may ask.
    constructor(programs) {
        this._ownUser = new Gio.Credentials().get_unix_user();
        this._programs = (Array.isArray(programs) ? programs : []).filter(path => typeof path === 'string' &&
            GLib.path_is_absolute(path));
        this._trusted = new Map();
    }

    // Calls the answer only for one of our programs; refuses the others.
    check(invocation, answer) {
        const sender = invocation.get_sender();
        const known = this._trusted.get(sender);
        if (known !== undefined) {
            known ? answer() : this._refuse(invocation);
            return;
        }
        const connection = invocation.get_connection();
        const decide = (trusted) => {
            // Unique names are never given out twice, so the answer holds for the sender's life.
            if (this._trusted.size > 256)
                this._trusted.clear();
            this._trusted.set(sender, trusted);
            trusted ? answer() : this._refuse(invocation);
        };
        busCall(connection, 'GetConnectionUnixUser', sender, (user) => {
            if (user !== this._ownUser) {
                decide(false);
                return;
            }
            busCall(connection, 'GetConnectionUnixProcessID', sender,
                pid => decide(pid !== null && pid > 0 && this._isOurProgram(pid)));
        });
    }

    _isOurProgram(pid) {
        const running = fileIdentity(`/proc/${pid}/exe`);
        return running !== null && this._programs.some(path => fileIdentity(path) === running);
    }

    _refuse(invocation) {
        invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
            'the window lookup answers only Coastwheel\'s installed programs');
    }
}

class WindowLookup {
    constructor(trusted, placement) {
        this._trusted = trusted;
        this._placement = placement;
    }

    WindowAtAsync(parameters, invocation) {
        const [x, y] = parameters;
        // The hold popup is ours, not a window a scroll is meant for.
        this._trusted.check(invocation, () => invocation.return_value(
            new GLib.Variant('(us)', windowAt(x, y, window => this._placement.isPopup(window)))));
    }

    PointerAsync(parameters, invocation) {
        this._trusted.check(invocation, () => {
            const [x, y] = global.get_pointer();
            invocation.return_value(new GLib.Variant('(dd)', [x, y]));
        });
    }
}

class Extension {
    enable() {
        const trusted = new TrustedCallers(Me.metadata['coastwheel-programs']);
        this._placement = new Placement.PopupPlacement(trusted, busCall);
        this._service = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, new WindowLookup(trusted, this._placement));
        this._service.export(Gio.DBus.session, OBJECT_PATH);
        this._placer = Gio.DBusExportedObject.wrapJSObject(Placement.INTERFACE_XML, this._placement);
        this._placer.export(Gio.DBus.session, Placement.OBJECT_PATH);
    }

    disable() {
        if (this._service)
            this._service.unexport();
        if (this._placer)
            this._placer.unexport();
        if (this._placement)
            this._placement.destroy();
        this._service = null;
        this._placer = null;
        this._placement = null;
    }
}

function init() {
    return new Extension();
}
