// Answers Coastwheel's two questions from inside GNOME Shell 45 and later, which tells no other
// program where windows are: the window under a point and the pointer's position; and places
// its hold popup, which a Wayland window cannot do itself. Served on the shell's own
// session-bus connection, and only to Coastwheel's own programs (trustedCaller.js).
//
// GNOME 45 loads extensions only as ES modules, and GNOME 42-44 only in the older form, so each
// form is an extension of its own, with its own UUID and the shell versions it is tested on:
// both are installed, and the shell loads the one whose versions hold its own (the other is
// "out of date" to it). One UUID with the form picked at installation would be wrong after the
// shell is upgraded, which no package script of ours would see.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {TrustedCallers} from './trustedCaller.js';
import * as Lookup from './windowLookup.js';
import * as Placement from './popupPlacement.js';

class WindowLookupService {
    constructor(trusted, placement) {
        this._trusted = trusted;
        this._placement = placement;
    }

    WindowAtAsync(parameters, invocation) {
        const [x, y] = parameters;
        // The hold popup is ours, not a window a scroll is meant for.
        this._trusted.check(invocation, () => invocation.return_value(
            new GLib.Variant('(us)', Lookup.windowAt(x, y, window => this._placement.isPopup(window)))));
    }

    PointerAsync(parameters, invocation) {
        this._trusted.check(invocation, () => {
            const [x, y] = global.get_pointer();
            invocation.return_value(new GLib.Variant('(dd)', [x, y]));
        });
    }
}

export default class WindowLookupExtension extends Extension {
    enable() {
        const trusted = new TrustedCallers(this.metadata['coastwheel-programs']);
        this._placement = new Placement.PopupPlacement(trusted);
        this._lookup = Gio.DBusExportedObject.wrapJSObject(Lookup.INTERFACE_XML,
            new WindowLookupService(trusted, this._placement));
        this._lookup.export(Gio.DBus.session, Lookup.OBJECT_PATH);
        this._placer = Gio.DBusExportedObject.wrapJSObject(Placement.INTERFACE_XML, this._placement);
        this._placer.export(Gio.DBus.session, Placement.OBJECT_PATH);
    }

    disable() {
        this._lookup?.unexport();
        this._placer?.unexport();
        this._placement?.destroy();
        this._lookup = null;
        this._placer = null;
        this._placement = null;
    }
}
