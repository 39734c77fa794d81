"""A desk of the configuration window's own for tests, the demo and the
benchmark: a virtual X display (Xvfb, software rendering) with a window
manager, the accessibility bus brought up by bus activation before the window
starts, the real service on the simulated keyboard, and orvane-config itself,
driven through the accessibility tree (AT-SPI). Every process it starts is
ended again, also when a check fails; run it under dbus-run-session.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The one-call interface getters are deprecated in favour of the same calls on
# the node itself, which this version of the bindings does not offer everywhere.
warnings.simplefilter("ignore", DeprecationWarning)

SERVICE_NAME = "org.orvane.Hid"


class DeskError(Exception):
    pass


def wait_for(check, timeout, what, step=0.1):
    """Polls `check` until it gives something true; the limits are generous,
    since the machine may be busy: the check is that it happens."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise DeskError(f"{what}: not within {timeout} s")
        time.sleep(step)


class Desk:
    def __init__(self, service, window, orvctl=None, size="1600x1000"):
        self.service_path = service
        self.window_path = window
        self.orvctl_path = orvctl
        self.size = size
        self.root = tempfile.mkdtemp(prefix="orv-config-desk-")
        self.data = os.path.join(self.root, "config", "orvane")
        self.sim_log = os.path.join(self.root, "sim.log")
        self.window_log = os.path.join(self.root, "window.log")
        self.processes = []  # (name, Popen), ended in reverse order
        self.display = None
        self.app = None
        self.window = None
        for folder in ("config", "run", "home"):
            os.makedirs(os.path.join(self.root, folder), mode=0o700)

    # ------------------------------------------------------------ processes

    def env(self, **extra):
        env = dict(os.environ)
        env.update(
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            XDG_RUNTIME_DIR=os.path.join(self.root, "run"),
            HOME=os.path.join(self.root, "home"),
            GDK_BACKEND="x11",
            GSK_RENDERER="cairo",
            LIBGL_ALWAYS_SOFTWARE="1",
            GTK_A11Y="atspi",
            GTK_USE_PORTAL="0",
            # Kept in this desk's own folder, so a window started again finds them.
            GSETTINGS_BACKEND="keyfile",
            # The words the tests look for are the English ones, whatever
            # the language of the desktop the tests run on.
            LANG="C.UTF-8",
            LC_ALL="C.UTF-8",
        )
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("LANGUAGE", None)
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def spawn(self, name, argv, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=kwargs.pop("env", self.env()), start_new_session=True, **kwargs)
        self.processes.append((name, process))
        return process

    def end(self, process, timeout=10):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.processes = [(n, p) for n, p in self.processes if p is not process]

    def close(self):
        for _, process in reversed(list(self.processes)):
            self.end(process)
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ------------------------------------------------------------ the desk

    def start_display(self):
        read, write = os.pipe()
        # -noreset: the display must outlive the accessibility daemons'
        # short connections to it.
        self.spawn("Xvfb", ["Xvfb", "-displayfd", str(write), "-screen", "0", self.size + "x24",
                            "-nolisten", "tcp", "-noreset"], pass_fds=[write])
        os.close(write)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise DeskError("Xvfb named no display")
        self.display = ":" + number.decode().strip()
        self.spawn("openbox", ["openbox"])
        wait_for(lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                        capture_output=True, text=True).stdout.find("window id") >= 0,
                 30, "openbox taking the display")
        # Services the bus starts from now on see this display and folders.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY=" + self.display,
                        "XDG_RUNTIME_DIR=" + os.path.join(self.root, "run")], check=True)
        # GTK 4 looks for the accessibility bus once, when the window starts.
        subprocess.run(["gdbus", "call", "--session", "-d", "org.a11y.Bus", "-o", "/org/a11y/bus",
                        "-m", "org.a11y.Bus.GetAddress"], check=True, capture_output=True)

    def make_locale(self, name):
        """A UTF-8 locale such as de_DE for the window alone, generated into
        the desk's folder (no root rights, whatever the machine has
        installed); the environment that selects it."""
        folder = os.path.join(self.root, "locales")
        target = os.path.join(folder, name + ".UTF-8")
        os.makedirs(folder, exist_ok=True)
        # Warnings give exit code 1 with the locale written all the same.
        made = subprocess.run(["localedef", "-i", name, "-f", "UTF-8", target], capture_output=True, text=True)
        if not os.path.exists(os.path.join(target, "LC_CTYPE")):
            raise DeskError(f"localedef made no {name}.UTF-8 locale: {made.stderr}")
        return {"LOCPATH": folder, "LANG": name + ".UTF-8", "LC_ALL": name + ".UTF-8"}

    def name_owned(self, name=SERVICE_NAME):
        out = subprocess.run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                              "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner", name],
                             capture_output=True, text=True).stdout
        return "true" in out

    def activity(self):
        """What the service does with the keyboard: idle, plugging, uploading."""
        out = subprocess.run(["gdbus", "call", "--session", "-d", SERVICE_NAME, "-o", "/org/orvane/Hid", "-m",
                              "org.freedesktop.DBus.Properties.Get", "org.orvane.Hid1", "Activity"],
                             capture_output=True, text=True).stdout
        return out.strip().strip("(),<>'")

    def start_service(self):
        self.spawn("orvane-hid", [self.service_path, "--simulated-keyboard", "--sim-log", self.sim_log])
        wait_for(self.name_owned, 30, "the service taking its name")
        # The plug-in queries each of the five collections, pauses included.
        wait_for(lambda: self.log_count(" read ") >= 10, 90, "the keyboard's plug-in")

    def start_window(self, **env):
        log = open(self.window_log, "w")
        process = self.spawn("orvane-config", [self.window_path], env=self.env(**env), stderr=log, stdout=log)
        log.close()
        self.app = wait_for(lambda: self._find_app(process), 60, "the window on the accessibility bus", 0.3)
        self.window = wait_for(lambda: self.find(self.app, "frame"), 30, "the window's frame")
        return process

    def _find_app(self, process):
        if process.poll() is not None:
            raise DeskError(f"orvane-config ended with {process.returncode}: {self.window_output()}")
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == process.pid:
                return app
        return None

    def window_output(self):
        try:
            with open(self.window_log) as f:
                return f.read()
        except OSError:
            return ""

    # ------------------------------------------------------------ the keyboard and the files

    def log_lines(self):
        try:
            with open(self.sim_log, errors="replace") as f:
                return f.read().splitlines()
        except OSError:
            return []

    def log_count(self, text):
        return sum(1 for line in self.log_lines() if text in line)

    def orvctl(self, *args):
        return subprocess.run([self.orvctl_path, *args], env=self.env(), capture_output=True, text=True,
                              timeout=120)

    def snapshot(self):
        """Every file of the data folder with its bytes."""
        files = {}
        for folder, _, names in os.walk(self.data):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, self.data)] = f.read()
        return files

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True, capture_output=True)

    # ------------------------------------------------------------ the accessibility tree

    @staticmethod
    def nodes(root, role=None, name=None, starts=None):
        """Every node below `root` (itself included) of that role and name
        (or a name that starts so); nodes that go away meanwhile are passed."""
        found = []
        stack = [root]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            try:
                named = node.get_name() or ""
                if ((role is None or node.get_role_name() == role) and (name is None or named == name) and
                        (starts is None or named.startswith(starts))):
                    found.append(node)
                count = node.get_child_count()
            except gi.repository.GLib.Error:
                continue
            stack.extend(node.get_child_at_index(i) for i in reversed(range(count)))
        return found

    def find(self, root, role=None, name=None):
        found = self.nodes(root, role, name)
        return found[0] if found else None

    def wait_node(self, role=None, name=None, root=None, timeout=30, showing=False):
        def look():
            for node in self.nodes(root or self.window, role, name):
                if not showing or self.has_state(node, Atspi.StateType.VISIBLE):
                    return node
            return None
        return wait_for(look, timeout, f"a {role or 'node'} named {name!r}", 0.2)

    @staticmethod
    def has_state(node, state):
        return node.get_state_set().contains(state)

    def click(self, node):
        """The node's own first action, as a screen reader presses it."""
        action = node.get_action_iface()
        if action is None or action.get_n_actions() == 0:
            raise DeskError(f"{node.get_role_name()} {node.get_name()!r} offers no action")
        action.do_action(0)

    def press(self, role, name, root=None, timeout=30):
        node = self.wait_node(role, name, root, timeout, showing=True)
        wait_for(lambda: self.has_state(node, Atspi.StateType.SENSITIVE), timeout,
                 f"{role} {name!r} becoming sensitive")
        self.click(node)
        return node

    def window_origin(self):
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.get_process_id())],
                             env=self.env(), capture_output=True, text=True).stdout.split()
        if not ids:
            raise DeskError("no X window of the configuration window")
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[-1]], env=self.env(),
                             capture_output=True, text=True).stdout
        geometry = dict(line.split("=", 1) for line in out.split())
        return int(geometry["X"]), int(geometry["Y"]), ids[-1]

    def type_into(self, node, text):
        """Text typed into an entry as a person types it: GTK 4.8 takes no
        text through the accessibility tree, so the pointer clicks into the
        entry (placed by its extents in the window) and the keys are typed."""
        x, y, window = self.window_origin()
        box = node.get_component_iface().get_extents(Atspi.CoordType.WINDOW)
        env = self.env()
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env, capture_output=True)

        def focused():
            subprocess.run(["xdotool", "mousemove", "--sync", str(x + box.x + box.width // 2),
                            str(y + box.y + box.height // 2), "click", "1"], env=env, check=True)
            return self.wait_state(node, Atspi.StateType.FOCUSED, 5)
        # The keys go where the focus is: a click lost on a busy machine is made again.
        wait_for(focused, 30, f"the keyboard focus in {node.get_name()!r}", 0)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"], env=env, check=True)
        self.type_text(text)

    def wait_state(self, node, state, timeout):
        """Whether the node comes to have the state within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if self.has_state(node, state):
                    return True
            except gi.repository.GLib.Error:
                return False
            time.sleep(0.1)
        return False

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], env=self.env(), check=True)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], env=self.env(), check=True)

    def dump(self, node=None, depth=0, out=None):
        """The tree as text, for a failing check's message."""
        node = node or self.window
        out = [] if out is None else out
        try:
            out.append("  " * depth + f"{node.get_role_name()} {node.get_name()!r}")
            for i in range(node.get_child_count()):
                self.dump(node.get_child_at_index(i), depth + 1, out)
        except gi.repository.GLib.Error:
            pass
        return "\n".join(out)
