// Which callers the extension answers: Coastwheel's own programs, run as the shell's user. The
// bus says who a sender is: its user, and its process, whose executable must be one of the
// programs that metadata.json's "coastwheel-programs" names (the package's own, root-owned). The
// same file by device and inode, not by name: a process in a mount namespace of its own can show
// any path it likes. Unique names are never given out twice, so an answer holds for the
// sender's life.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

const MOST_REMEMBERED = 256;

export class TrustedCallers {
    // `programs`: the absolute paths of the programs that may ask.
    constructor(programs) {
        this._ownUser = new Gio.Credentials().get_unix_user();
        this._programs = (Array.isArray(programs) ? programs : []).filter(path => typeof path === 'string' &&
            GLib.path_is_absolute(path));
        this._trusted = new Map();
    }

    // Calls answer() for one of our programs; refuses the others with AccessDenied.
    check(invocation, answer) {
        const sender = invocation.get_sender();
        const known = this._trusted.get(sender);
        if (known !== undefined) {
            known ? answer() : refuse(invocation);
            return;
        }
        const connection = invocation.get_connection();
        const decide = (trusted) => {
            if (this._trusted.size > MOST_REMEMBERED)
                this._trusted.clear();
            this._trusted.set(sender, trusted);
            trusted ? answer() : refuse(invocation);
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

// Asks the bus one of its questions about a connection (GetConnectionUnixUser,
// GetConnectionUnixProcessID); reply() hears the number, or null when the bus does not say.
export function busCall(connection, method, name, reply) {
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

function refuse(invocation) {
    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
        'the window lookup answers only Coastwheel\'s installed programs');
}
