"""Reads the running program's window through the AT-SPI bus, as a screen reader does.

Started by scripts/accessibility-session with the program's process id once the program
runs on the session's accessibility bus. Every check prints one line; the run ends with
"N passed, N failed" and a non-zero status when any check failed.
"""
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PROGRAM_PID = int(sys.argv[1])
WAIT_SECONDS = 15
results = {"passed": 0, "failed": 0}


def check(what, ok, detail=""):
    results["passed" if ok else "failed"] += 1
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else f": {detail}"))
    return ok


def pump(seconds=0.0):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_until(condition):
    """Pumps events until `condition()` holds or the wait runs out; its last answer."""
    end = time.monotonic() + WAIT_SECONDS
    while True:
        pump()
        answer = condition()
        if answer or time.monotonic() >= end:
            return answer
        time.sleep(0.05)


def find_application():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == PROGRAM_PID:
            return app
    return None


def walk(root, limit=20000):
    """Every object reached from `root` by children only, and whether one came round again."""
    seen = set()
    order = []
    loop = None
    stack = [root]
    while stack and len(order) < limit:
        node = stack.pop()
        key = node.get_path() if hasattr(node, "get_path") else node.path
        if key in seen:
            loop = node
            continue
        seen.add(key)
        order.append(node)
        for index in reversed(range(node.get_child_count())):
            child = node.get_child_at_index(index)
            if child is not None:
                stack.append(child)
    return order, loop


def role(node):
    return node.get_role_name()


def first(nodes, role_name, name=None):
    for node in nodes:
        if role(node) == role_name and (name is None or node.get_name() == name):
            return node
    return None


def has_state(node, state):
    return node.get_state_set().contains(state)


def press(node):
    node.do_action(0)


def centre(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return box, box.x + box.width // 2, box.y + box.height // 2


def editor_text(editor):
    return editor.get_text(0, editor.get_character_count())


class Events:
    """Records the events of the program's objects."""

    KINDS = ["object:children-changed", "object:state-changed", "object:text-changed",
             "object:property-change", "focus:"]

    def __init__(self):
        self.seen = []
        self.listener = Atspi.EventListener.new(self._record)
        for kind in self.KINDS:
            self.listener.register(kind)

    def _record(self, event):
        try:
            name = event.source.get_name() if event.source is not None else ""
            source_role = event.source.get_role_name() if event.source is not None else ""
        except Exception:  # an object gone by now still counts as an event
            name, source_role = "", ""
        self.seen.append((event.type, name, source_role, event.detail1, event.any_data))

    def clear(self):
        pump(0.3)
        self.seen.clear()

    def wait_for(self, matches):
        return wait_until(lambda: any(matches(*event) for event in self.seen))


def main():
    events = Events()
    app = wait_until(find_application)
    if not check("the program is on the accessibility bus", app is not None):
        return
    app.set_cache_mask(Atspi.Cache.NONE)

    def tree():
        nodes, loop = walk(app)
        return nodes, loop

    nodes, loop = wait_until(lambda: (lambda walked: walked if first(walked[0], "push button", "Run query") else None)(tree())) or tree()
    check("a walk by children comes round to no object twice", loop is None,
          f"{role(loop)} {loop.get_name()!r}" if loop is not None else "")
    check("no object under the application is itself an application",
          all(role(node) != "application" for node in nodes[1:]))
    frame = first(nodes, "frame")
    check("the window is a frame named by its title",
          frame is not None and frame.get_name() == "Database Client")

    connections = first(nodes, "list", "Connections")
    check("the connections list holds the sample connection",
          connections is not None and connections.get_child_count() >= 1 and
          any(role(node) == "push button" and "chinook" in node.get_name().lower()
              for node in walk(connections)[0]))
    schema = first(nodes, "tree", "Schema")
    schema_items = walk(schema)[0][1:] if schema is not None else []
    check("the schema tree reaches the sample's tables",
          any(node.get_name() == "albums" for node in schema_items),
          str([node.get_name() for node in schema_items][:8]))
    check("a schema item is expandable and expanded",
          any(has_state(node, Atspi.StateType.EXPANDED) for node in schema_items))
    tabs = first(nodes, "page tab list", "Workspace views")
    tab_names = [tabs.get_child_at_index(i).get_name() for i in range(tabs.get_child_count())] if tabs else []
    check("the tab list holds the four tabs", tab_names == ["Query", "Data", "Structure", "Chart"],
          str(tab_names))
    check("the shown tab is selected",
          tabs is not None and has_state(tabs.get_child_at_index(0), Atspi.StateType.SELECTED) and
          not has_state(tabs.get_child_at_index(1), Atspi.StateType.SELECTED))
    run = first(nodes, "push button", "Run query")
    check("the Run button is reached", run is not None)
    check("the Run button's action carries its keys",
          run is not None and "<Control>Return" in run.get_key_binding(0), run.get_key_binding(0) if run else "")

    editors = [node for node in nodes if role(node) == "text" and node.get_name() == "SQL query"]
    check("the SQL editor is one object", len(editors) == 1,
          str([(role(n), n.get_name()) for n in nodes if role(n) == "text"]))
    check("no object is named by an internal name",
          not any(node.get_name() in ("sql-editor",) or node.get_name().startswith("db.") for node in nodes))
    editor = editors[0] if editors else None
    if editor is not None:
        check("the editor's text is readable", "SELECT" in editor_text(editor).upper(), editor_text(editor))
        events.clear()
        editor.set_text_contents("SELECT 7 AS seven")
        check("the editor's text is writable", wait_until(lambda: editor_text(editor) == "SELECT 7 AS seven"),
              editor_text(editor))
        check("replacing the text tells the delete and the insert",
              events.wait_for(lambda kind, name, r, d1, data: kind.startswith("object:text-changed:delete")) and
              events.wait_for(lambda kind, name, r, d1, data: kind.startswith("object:text-changed:insert")),
              str([e[0] for e in events.seen]))

    table = first(nodes, "table", "Query results")
    check("the query result is a table", table is not None)
    if table is not None:
        rows, columns = table.get_n_rows(), table.get_n_columns()
        check("the table counts its rows and columns", rows > 0 and columns > 0, f"{rows}x{columns}")
        cell = table.get_accessible_at(0, 0)
        check("a cell of the table has its text", cell is not None and cell.get_name() != "")
        header = table.get_column_description(0)
        check("the table's columns have headers", header != "", header)
        check("the table is described by its caption", "rows" in table.get_description(),
              table.get_description())
    status = first(nodes, "status bar")
    check("the status line is reached", status is not None and status.get_name() != "")

    if run is not None and frame is not None:
        box, x, y = centre(run)
        hit = frame.get_accessible_at_point(x, y, Atspi.CoordType.SCREEN)
        check("hit-testing over Run answers Run", hit is not None and hit.get_name() == "Run query",
              f"{hit.get_name() if hit else None} at {x},{y}")
        root_box = first(nodes, "panel").get_extents(Atspi.CoordType.SCREEN)
        check("the Run button has its own bounds",
              (box.width, box.height) != (root_box.width, root_box.height) and box.width > 0,
              f"{box.x},{box.y} {box.width}x{box.height}")

    # Running a query: a new result and the status line are told.
    if run is not None:
        events.clear()
        press(run)
        check("a new result is told as the table's new children",
              events.wait_for(lambda kind, name, r, d1, data: kind.startswith("object:children-changed")
                              and name in ("Query results", "Query")),
              str(sorted({(e[0], e[1]) for e in events.seen})))
        fresh = first(walk(app)[0], "table", "Query results")
        check("the new result shows in the table",
              wait_until(lambda: fresh is not None and fresh.get_accessible_at(0, 0) is not None
                         and fresh.get_accessible_at(0, 0).get_name() == "7"))

    # A click on a cell: the grid's active cell takes the focus and is selected.
    result_table = first(walk(app)[0], "table", "Query results")
    cell = result_table.get_accessible_at(0, 0) if result_table is not None else None
    if cell is not None:
        events.clear()
        box, x, y = centre(cell)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
        check("the clicked cell is told as focused and selected",
              events.wait_for(lambda kind, name, r, d1, data: kind == "object:state-changed:focused"
                              and d1 == 1 and r == "table cell" and name == "7") and
              events.wait_for(lambda kind, name, r, d1, data: kind == "object:state-changed:selected"
                              and d1 == 1 and r == "table cell"),
              str([e[:4] for e in events.seen]))
        check("the table reports the selection", result_table.is_selected(0, 0))

    # Typing into the editor: focus lands on it alone, and each insert is told.
    if editor is not None:
        events.clear()
        box, x, y = centre(editor)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
        check("focus lands on the editor",
              events.wait_for(lambda kind, name, r, d1, data: kind.startswith("focus")
                              or (kind == "object:state-changed:focused" and d1 == 1 and name == "SQL query")))
        focused = [e[1] for e in events.seen if e[0] == "object:state-changed:focused" and e[3] == 1]
        check("the focus goes to the one editor object", focused and set(focused) == {"SQL query"}, str(focused))
        events.clear()
        subprocess.run(["xdotool", "key", "End", "type", "--delay", "30", " -- x"], check=True)
        check("typing tells the inserted text",
              events.wait_for(lambda kind, name, r, d1, data: kind.startswith("object:text-changed:insert")
                              and name == "SQL query"))
        events.clear()
        subprocess.run(["xdotool", "key", "ctrl+Tab"], check=True)
        check("Control+Tab moves focus out of the editor",
              events.wait_for(lambda kind, name, r, d1, data: kind == "object:state-changed:focused"
                              and d1 == 1 and name != "SQL query"),
              str([e[:4] for e in events.seen]))

    # Pressing a table in the tree, then the Data tab: the tree follows what is on screen.
    # A table the tree has not selected yet.
    albums = next((node for node in schema_items if role(node) == "table cell"
                   and node.get_description() in ("Table", "View")
                   and not has_state(node, Atspi.StateType.SELECTED)), None)
    check("the tree holds a table not yet opened", albums is not None)
    if albums is not None:
        events.clear()
        press(albums)
        check("pressing a table in the tree selects it",
              wait_until(lambda: has_state(albums, Atspi.StateType.SELECTED)))
        check("the tree tells the selection",
              events.wait_for(lambda kind, name, r, d1, data: kind == "object:state-changed:selected"
                              and d1 == 1 and name == albums.get_name()),
              str([e[:4] for e in events.seen]))
    data_tab = tabs.get_child_at_index(1) if tabs is not None else None
    if data_tab is not None:
        events.clear()
        press(data_tab)
        check("switching to Data tells the tab panel's new children",
              events.wait_for(lambda kind, name, r, d1, data: kind.startswith("object:children-changed")
                              and r == "panel"),
              str(sorted({(e[0], e[1]) for e in events.seen})))
        after = wait_until(lambda: (lambda walked: walked if first(walked, "table", "Table rows") else None)(walk(app)[0]))
        after = after or walk(app)[0]
        check("the Data tab's tree holds its grid", first(after, "table", "Table rows") is not None)
        check("the Data tab's tree holds no editor or query tools",
              first(after, "text", "SQL query") is None and first(after, "push button", "Run query") is None)
        check("the Data tab is selected", has_state(data_tab, Atspi.StateType.SELECTED))
        rows_table = first(after, "table", "Table rows")
        if rows_table is not None:
            check("the Data grid's cells have text",
                  rows_table.get_accessible_at(0, 1) is not None and rows_table.get_accessible_at(0, 1).get_name() != "")


try:
    main()
finally:
    print(f"{results['passed']} passed, {results['failed']} failed")
sys.exit(1 if results["failed"] or not results["passed"] else 0)
