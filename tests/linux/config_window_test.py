"""The configuration window end to end: the real orvane-config beside the real
service on the simulated keyboard, on a virtual X display of its own, driven
through the accessibility tree as a screen reader drives it, and judged by
what reaches the keyboard (its log), what orvctl says and the files' bytes.
The steps build on each other in order, and the last undoes them all.
Run under dbus-run-session:
    config_window_test.py SERVICE WINDOW ORVCTL [ConfigWindowTest | GermanWindowTest]
"""

import difflib
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from config_desk import Atspi, Desk, DeskError, wait_for  # noqa: E402

PATHS = {}
SLOT = 2  # the key matrix is never written to slot 0

REPORT = re.compile(r" write .* report=(\S+) : ((?:[0-9A-F]{2} ?)+)")


def text(data):
    """A file's lines for a difference: UTF-16 as the service writes them."""
    if data is None:
        return ["<no file>"]
    if data[:2] == b"\xff\xfe":
        return data[2:].decode("utf-16-le", "replace").splitlines()
    return data.decode("latin-1").splitlines()


def reports(lines):
    """The named reports written in these log lines, as (name, bytes)."""
    out = []
    for line in lines:
        match = REPORT.search(line)
        if match:
            out.append((match.group(1), bytes.fromhex(match.group(2))))
    return out


class ConfigWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Desk(PATHS["service"], PATHS["window"], PATHS["orvctl"])
        try:
            cls.desk.start_display()
            cls.desk.start_service()
            # Per-key colours reach the keyboard only with that effect.
            result = cls.desk.orvctl("profile", "set-lighting", str(SLOT), "--effect", "19")
            assert result.returncode == 0, result.stderr
            cls.start_files = cls.desk.snapshot()
            cls.window_process = cls.desk.start_window(GTK_USE_PORTAL="0")
        except BaseException:
            cls.desk.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def fail_with_tree(self, message):
        self.fail(f"{message}\n--- window's tree:\n{self.desk.dump()}\n--- its output:\n"
                  f"{self.desk.window_output()}")

    def page(self, name):
        tab = self.desk.wait_node("page tab", name)
        self.desk.click(tab)
        wait_for(lambda: self.desk.has_state(tab, Atspi.StateType.SELECTED), 10, f"the {name} page")
        return self.desk.wait_node("scroll pane", name)

    def write_to_keyboard(self):
        """Writes the slot; the matrix and the colours of that upload."""
        since = len(self.desk.log_lines())
        self.desk.press("push button", "Write to Keyboard")

        def upload():
            sent = reports(self.desk.log_lines()[since:])
            chunks = [data for name, data in sent if name == "key-matrix-chunk"]
            colours = [data for name, data in sent if name == "key-color"]
            if len(chunks) < 23 or len(colours) < 137:
                return None
            return sent
        sent = wait_for(upload, 120, "the upload's key matrix and colours")
        # The next step's slot command would wait for the rest of the upload.
        wait_for(lambda: self.desk.activity() == "idle", 120, "the upload's end")
        self.assertIn(bytes([0x0A, 0x04, SLOT]), [d[:3] for n, d in sent if n == "key-matrix-header"])
        matrix = b"".join(d[2:8] for n, d in sent if n == "key-matrix-chunk")[:138]
        colours = {d[3]: tuple(d[4:7]) for n, d in sent if n == "key-color" and d[2] == SLOT}
        return matrix, colours

    def paint_colour(self, pane):
        """The colour the paint button shows, as its swatch names it."""
        for node in self.desk.nodes(pane, "image", starts="Red "):
            match = re.match(r"Red (\d+)%, Green (\d+)%, Blue (\d+)%", node.get_name())
            if match:
                return tuple(round(int(v) * 255 / 100) for v in match.groups())
        self.fail_with_tree("no colour swatch on the Key Colours view")

    def test_1_selecting_a_slot_selects_it_on_the_keyboard(self):
        button = self.desk.press("push button", f"Profile {SLOT}")
        wait_for(lambda: self.desk.log_count(f"report=select-slot : 0A 03 {SLOT:02X}"), 30,
                 "the keyboard's select command")
        wait_for(lambda: self.desk.has_state(button, Atspi.StateType.CHECKED) or
                 self.desk.has_state(button, Atspi.StateType.PRESSED), 30, "the slot shown as current")
        type(self).before = self.write_to_keyboard()

    def test_2_a_key_given_another_key_reaches_the_key_matrix(self):
        matrix_before, _ = self.before
        self.page("Keys")
        keys = self.desk.wait_node("panel", "Keyboard")
        key_a = self.desk.wait_node("push button", "A", root=keys)
        self.desk.click(key_a)
        self.desk.press("push button", "Choose the Key to Produce…")
        dialog = self.desk.wait_node("panel", "Key to produce", root=self.desk.app)
        self.desk.click(self.desk.wait_node("push button", "B", root=dialog))
        # The key says what it does now, to a screen reader as on its cap.
        wait_for(lambda: key_a.get_description() == "Key B", 10, "A's description of its assignment")
        self.assertTrue(self.desk.nodes(key_a, name="→ B"), "no note on A")
        matrix, _ = self.write_to_keyboard()
        changed = [p for p in range(138) if matrix[p] != matrix_before[p]]
        # A (usage 0x04) now produces B (0x05); nothing else moved.
        self.assertEqual(len(changed), 1, f"matrix positions changed: {changed}")
        self.assertEqual((matrix_before[changed[0]], matrix[changed[0]]), (0x04, 0x05))

    def test_3_painted_keys_reach_the_keyboard_in_their_colour(self):
        _, colours_before = self.before
        pane = self.page("Key Colours")
        keys = self.desk.wait_node("panel", "Keyboard colours", root=pane)
        for name in ("Q", "W", "E"):
            self.desk.click(self.desk.wait_node("push button", name, root=keys))
            self.desk.press("push button", "Paint Selected Keys", root=pane)
        _, colours = self.write_to_keyboard()
        changed = {p: c for p, c in colours.items() if colours_before.get(p) != c}
        self.assertEqual(len(changed), 3, f"colours changed: {changed}")
        self.assertEqual(set(changed.values()), {self.paint_colour(pane)})

    def test_4_a_renamed_profile_shows_in_orvctl(self):
        pane = self.page("Profiles")
        self.desk.type_into(self.desk.wait_node("text", "Profile name", root=pane), "Raid Night")
        self.desk.press("push button", "Rename", root=pane)
        wait_for(lambda: "Raid Night" in self.desk.orvctl("status").stdout, 30, "the name in orvctl status")
        self.assertTrue(os.path.exists(os.path.join(self.desk.data, "Profiles", "Raid Night.ini")) or
                        any(name.lower() == "profiles/raid night.ini" for name in self.desk.snapshot()))

    def test_5_a_bad_import_is_refused_with_a_toast_and_changes_nothing(self):
        bad = os.path.join(self.desk.root, "notes.ini")
        with open(bad, "wb") as f:
            f.write("\ufeff[Notes]\r\nA=1\r\n".encode("utf-16-le"))
        files = self.desk.snapshot()
        pane = self.page("Profiles")
        self.desk.press("push button", "Import…", root=pane)
        chooser = wait_for(lambda: self.desk.find(self.desk.app, None, "Import Profile"), 30, "the file chooser")

        def location():  # the chooser's own entry for a typed path, with the keyboard focus
            self.desk.key("ctrl+l")
            return [n for n in self.desk.nodes(chooser, "text")
                    if self.desk.wait_state(n, Atspi.StateType.FOCUSED, 2)]
        wait_for(location, 60, "the chooser's location entry", 0.5)
        self.desk.type_text(bad)
        self.desk.key("Return")
        toast = wait_for(lambda: self.desk.nodes(self.desk.app, starts="Not imported"), 30, "the toast")
        self.assertIn("GROUP", toast[0].get_name())
        self.assertEqual(self.desk.snapshot(), files)

    def test_6_undoing_everything_gives_back_the_files_byte_for_byte(self):
        undo = self.desk.wait_node("push button", "Undo")
        for _ in range(20):
            if not self.desk.has_state(undo, Atspi.StateType.SENSITIVE):
                break
            self.desk.click(undo)
            time.sleep(0.5)
        self.assertFalse(self.desk.has_state(undo, Atspi.StateType.SENSITIVE))
        # The service keeps the current slot in config.ini: back to slot 0.
        self.desk.press("push button", "PC Mode")
        try:
            wait_for(lambda: self.desk.snapshot() == self.start_files, 30, "the files as they were")
        except DeskError:
            now = self.desk.snapshot()
            report = []
            for name in sorted(set(now) | set(self.start_files)):
                if now.get(name) != self.start_files.get(name):
                    report.append(f"--- {name}\n" + "\n".join(difflib.unified_diff(
                        text(self.start_files.get(name)), text(now.get(name)), "before", "after", lineterm="")))
            self.fail("the files differ from what they were:\n" + "\n".join(report))

    def test_7_the_primary_menu_copies_the_report_for_a_bug_report(self):
        files = self.desk.snapshot()
        menu = self.desk.wait_node(None, "Main Menu", showing=True)

        def opener():  # the menu button's own toggle inside it
            return next((n for n in self.desk.nodes(menu)
                         if n.get_action_iface() is not None and n.get_action_iface().get_n_actions() > 0), None)
        self.desk.click(wait_for(opener, 10, "the main menu's toggle"))
        self.desk.press("menu item", "Copy Report to Clipboard", root=self.desk.app)
        wait_for(lambda: self.desk.nodes(self.desk.app, starts="Report for a bug report copied"), 30,
                 "the toast")
        self.assertEqual(self.desk.snapshot(), files)

        # The About window names the service's and the keyboard's versions.
        self.desk.click(wait_for(opener, 10, "the main menu's toggle"))
        self.desk.press("menu item", "About Orvane Keyboard", root=self.desk.app)
        about = self.desk.wait_node("frame", "About", root=self.desk.app)
        self.desk.wait_node("label", "Keyboard service 1.0.0\nKeyboard firmware 10", root=about)
        self.desk.key("Escape")
        wait_for(lambda: not self.desk.nodes(self.desk.app, "frame", "About") or None, 10,
                 "the About window closed")

    def test_8_the_keyboard_picture_has_the_boards_shape_at_any_width(self):
        keys = self.desk.wait_node("panel", "Keyboard", root=self.page("Keys"))

        def box(name):
            return self.desk.wait_node("push button", name, root=keys).get_component_iface().get_extents(
                Atspi.CoordType.WINDOW)

        def check_shape():
            a, g, space, enter, plus = (box(n) for n in ("A", "G", "Space", "Enter", "Keypad Plus"))
            # Five letter keys side by side, A to G, gaps and all.
            self.assertGreater(space.width, g.x + g.width - a.x)
            self.assertTrue(enter.width > 1.5 * a.width or enter.height > 1.5 * a.height)
            self.assertGreater(plus.height, 1.5 * a.height)
            self.assertLess(abs(a.width - a.height), 0.25 * a.width, "a letter key is not square")
            return a.width

        narrow = check_shape()
        _, _, window = self.desk.window_origin()
        subprocess.run(["xdotool", "windowsize", window, "1560", "960"], env=self.desk.env(), check=True)
        wide = wait_for(lambda: box("A").width if box("A").width > narrow * 1.15 else None, 10,
                        "the keys grown with the window")
        self.assertGreater(wide, narrow)
        check_shape()

    def test_91_alt_and_a_number_show_the_pages(self):
        _, _, window = self.desk.window_origin()
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=self.desk.env(), capture_output=True)
        for keys, name in (("alt+3", "Key Colours"), ("alt+6", "Settings"), ("alt+1", "Keys")):
            self.desk.key(keys)
            tab = self.desk.wait_node("page tab", name)
            wait_for(lambda: self.desk.has_state(tab, Atspi.StateType.SELECTED), 10, f"{keys} showing {name}")

    def test_92_the_size_and_the_page_are_kept_from_one_run_to_the_next(self):
        self.page("Lighting")
        _, _, window = self.desk.window_origin()
        env = self.desk.env()
        subprocess.run(["xdotool", "windowsize", window, "1300", "840"], env=env, check=True)

        def frame():
            box = self.desk.window.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
            return box.width, box.height
        before = wait_for(lambda: frame() if abs(frame()[0] - 1300) < 80 else None, 10, "the window resized")
        # Closed as a person closes it; the window keeps what it showed.
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env, capture_output=True)
        self.desk.key("ctrl+w")
        self.window_process.wait(30)
        type(self).window_process = self.desk.start_window(GTK_USE_PORTAL="0")
        wait_for(lambda: frame() == before or None, 10, f"the window at {before}, not {frame()}")
        tab = self.desk.wait_node("page tab", "Lighting")
        wait_for(lambda: self.desk.has_state(tab, Atspi.StateType.SELECTED), 10, "the Lighting page shown again")

    def test_93_a_reset_asks_first_and_undo_brings_the_profile_back(self):
        self.desk.press("push button", f"Profile {SLOT}")
        wait_for(lambda: self.desk.activity() == "idle", 60, "the slot selected")
        pane = self.page("Profiles")
        before = self.desk.snapshot()
        for answer in ("Cancel", "Reset"):
            self.desk.press("push button", "Reset Slot to Defaults", root=pane)
            dialog = self.desk.wait_node("dialog", f"Reset Slot {SLOT} to Defaults?", root=self.desk.app)
            # The dialog lays its answers out twice (side by side, or stacked
            # when narrow); the one laid out on screen has a size.
            button = wait_for(lambda: next((b for b in self.desk.nodes(dialog, "push button")
                                            if b.get_name().endswith(answer) and
                                            b.get_component_iface().get_extents(Atspi.CoordType.WINDOW).width > 0),
                                           None), 10, f"the dialog's {answer} button")
            self.desk.click(button)
            wait_for(lambda: not self.desk.nodes(self.desk.app, "dialog") or None, 10, "the dialog closed")
            if answer == "Cancel":
                self.assertEqual(self.desk.snapshot(), before, "the files changed though the reset was cancelled")
        wait_for(lambda: self.desk.snapshot() != before or None, 10, "the profile reset")
        self.desk.press("push button", "Undo")
        wait_for(lambda: self.desk.snapshot() == before or None, 10, "the profile's file as it was")

    def choose(self, frame, search):
        """Picks the one row of the chooser `frame` that `search` leaves, as
        a person does: typed into its search, then Tab and Return."""
        chooser = self.desk.wait_node("frame", frame, root=self.desk.app)
        self.desk.type_text(search)
        wait_for(lambda: len([n for n in self.desk.nodes(chooser, "list item")
                              if self.desk.has_state(n, Atspi.StateType.VISIBLE)]) == 1 or None, 10,
                 "the search narrowing the list")
        self.desk.key("Tab")
        self.desk.key("Return")
        wait_for(lambda: not self.desk.nodes(self.desk.app, "frame", frame) or None, 10, "the chooser closed")

    def install_application(self, name):
        """A desktop entry for `name` that starts /usr/bin/true; its path."""
        apps = os.path.join(self.desk.root, "home", ".local", "share", "applications")
        os.makedirs(apps, exist_ok=True)
        path = os.path.join(apps, "orv-test-" + name.lower().replace(" ", "-") + ".desktop")
        with open(path, "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec=true\n")
        return path

    def test_94_an_application_is_linked_from_the_chooser_and_shown_by_its_name(self):
        self.install_application("Test Racer")
        pane = self.page("Programs")
        self.desk.press("push button", "Choose Application…", root=pane)
        chooser = self.desk.wait_node("frame", "Choose an Application", root=self.desk.app)
        self.desk.wait_node(None, "Test Racer", root=chooser)
        self.choose("Choose an Application", "Test Racer")
        # Shown by its name, its program below; the link is the program's path.
        self.desk.wait_node(None, "Test Racer", root=pane)
        self.desk.wait_node(None, "/usr/bin/true", root=pane)
        wait_for(lambda: "/usr/bin/true" in self.desk.orvctl("profile", "show", str(SLOT)).stdout or None, 10,
                 "the link in the profile")
        self.desk.press("push button", "Remove /usr/bin/true", root=pane)
        wait_for(lambda: "/usr/bin/true" not in self.desk.orvctl("profile", "show", str(SLOT)).stdout or None,
                 10, "the link removed")

    def test_95_a_key_starts_a_chosen_application_and_a_running_program_is_linked(self):
        # A key starts the application by its desktop entry, arguments and all.
        entry = self.install_application("Test Rally")
        pane = self.page("Keys")
        keys = self.desk.wait_node("panel", "Keyboard", root=pane)
        key = self.desk.wait_node("push button", "F12", root=keys)
        self.desk.click(key)
        self.desk.press("push button", "Choose Application…", root=pane)
        self.choose("Choose an Application", "Test Rally")
        wait_for(lambda: key.get_description() == f"Starts {entry}" or None, 10, "F12's description")
        wait_for(lambda: entry in self.desk.orvctl("profile", "show", str(SLOT)).stdout or None, 10,
                 "the key's program in the profile")

        # A program running now, by its name where no application names it.
        sleeper = subprocess.Popen(["/usr/bin/sleep", "300"])
        try:
            pane = self.page("Programs")
            self.desk.press("push button", "Choose Running Program…", root=pane)
            chooser = self.desk.wait_node("frame", "Choose a Running Program", root=self.desk.app)
            self.desk.wait_node(None, "/usr/bin/sleep", root=chooser)
            self.choose("Choose a Running Program", "/usr/bin/sleep")
        finally:
            sleeper.kill()
            sleeper.wait()
        wait_for(lambda: "/usr/bin/sleep" in self.desk.orvctl("profile", "show", str(SLOT)).stdout or None, 10,
                 "the running program's link in the profile")
        self.desk.press("push button", "Remove /usr/bin/sleep", root=pane)


class GermanWindowTest(unittest.TestCase):
    """The window on a German desktop: its words come from the German
    catalog, and the keys keep the names the keyboard prints on them."""

    @classmethod
    def setUpClass(cls):
        cls.desk = Desk(PATHS["service"], PATHS["window"], PATHS["orvctl"])
        try:
            cls.desk.start_display()
            cls.desk.start_window(**cls.desk.make_locale("de_DE"))
        except BaseException:
            cls.desk.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def test_the_window_speaks_german(self):
        desk = self.desk
        self.assertEqual(desk.window.get_name(), "Orvane-Tastatur")
        # No service runs here: the window says so in place of its pages,
        # which stay one press away.
        desk.wait_node("label", "Der Tastaturdienst läuft nicht")
        desk.press("push button", "Profile bearbeiten")
        for name in ("Tasten", "Beleuchtung", "Tastenfarben", "Programme", "Profile", "Einstellungen"):
            desk.wait_node("page tab", name)
        desk.wait_node("push button", "In Tastatur schreiben")
        desk.wait_node("push button", "Rückgängig")
        keys = desk.wait_node("panel", "Tastatur")
        for name in ("Escape", "F1", "A"):
            desk.wait_node("push button", name, root=keys)
        tab = desk.wait_node("page tab", "Tastenfarben")
        desk.click(tab)
        pane = desk.wait_node("scroll pane", "Tastenfarben")
        desk.wait_node("push button", "Alle Tasten füllen", root=pane)
        self.assertFalse(desk.nodes(desk.window, name="Write to Keyboard"))


if __name__ == "__main__":
    PATHS.update(service=sys.argv[1], window=sys.argv[2], orvctl=sys.argv[3])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2, failfast=True, warnings="ignore")
