// Which callers the extension answers: programs that run as the shell's own user (or root).
// The bus says who a sender is; unique names are never given out twice, so its answer holds
// for the sender's life.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

const MOST_REMEMBERED = 256;

export class TrustedCallers {
    constructor() {
        this._ownUser = new Gio.Credentials().get_unix_user();
        this._trusted = new Map();
    }

    // Calls answer() for a caller of our user; refuses the others with AccessDenied.
    check(invocation, answer) {
        const sender = invocation.get_sender();
        const known = this._trusted.get(sender);
        if (known !== undefined) {
            known ? answer() : refuse(invocation);
            return;
        }
        busCall(invocation.get_connection(), 'GetConnectionUnixUser', sender, (user) => {
            const trusted = user === this._ownUser || user === 0;
            if (this._trusted.size > MOST_REMEMBERED)
                this._trusted.clear();
            this._trusted.set(sender, trusted);
            trusted ? answer() : refuse(invocation);
        });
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
        'the window lookup answers only programs of the same user');
}
