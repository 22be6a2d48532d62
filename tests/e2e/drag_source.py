"""A second X client for drag-and-drop tests: a small GTK window at a given
place that offers one URI as text/uri-list when it is dragged, as a file
manager does. Prints "ready" once the window is on screen.

    /usr/bin/python3 drag_source.py URI X Y
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

TITLE = "Drag source"
SIZE = (120, 60)


def main():
    uri, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    window = Gtk.Window(title=TITLE)
    window.set_default_size(*SIZE)
    window.move(x, y)
    window.connect("destroy", Gtk.main_quit)
    source = Gtk.EventBox()
    source.add(Gtk.Label(label="drag me"))
    window.add(source)
    source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    source.drag_source_add_uri_targets()
    source.connect("drag-data-get", lambda _w, _ctx, data, _info, _time: data.set_uris([uri]))

    def mapped(*_):
        print("ready", flush=True)

    window.connect("map-event", mapped)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
