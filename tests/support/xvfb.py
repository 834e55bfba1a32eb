"""A private Xvfb for the window tests, with an optional window manager, the
X queries they make (xdotool, xwininfo, import, wmctrl; a WM_DELETE_WINDOW
client message through libX11), the screen a gray image must give, and
stopping what the tests start. Every wait has a deadline; every process
started here is stopped by its id."""
import contextlib
import ctypes
import ctypes.util
import os
import random
import re
import subprocess
import tempfile
import time
import unittest

import bmpgen
from graytest_run import wait_until

# ImageMagick's own binary: a stand-in `convert`/`import` may come first on PATH.
IMPORT = '/usr/bin/import' if os.path.exists('/usr/bin/import') else 'import'


def stop_process(proc, timeout=5):
    """Ends a process the tests started: terminate, then kill."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=timeout)


def start_xvfb(ready=None):
    """Starts Xvfb on a free display number from 100 up and gives (process,
    ':N'). ready(N) says when it serves; by default, once it takes a client."""
    ready = ready or reachable
    first = 100 + random.randrange(800)
    for number in range(first, first + 50):
        if os.path.exists(f'/tmp/.X{number}-lock') or os.path.exists(f'/tmp/.X11-unix/X{number}'):
            continue
        proc = subprocess.Popen(['Xvfb', f':{number}', '-screen', '0', '1280x1024x24',
                                 '-nolisten', 'tcp', '-noreset'],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        if wait_until(lambda: proc.poll() is not None or ready(number), 10) \
                and proc.poll() is None:
            return proc, f':{number}'
        stop_process(proc)
    raise RuntimeError('no free X display for Xvfb')


def expected_screen(width, height, pixels):
    """The gray image of pixels (B,G,R,X as the file stores them) as the
    screen shows it, top row first, R,G,B bytes: the file's rows are
    bottom-up for a positive height."""
    gray = bmpgen.gray_pixels(pixels)
    if height > 0:
        gray = bmpgen.top_down_rows(gray, width, height)
    return bytes(b for i in range(0, len(gray), 4) for b in gray[i:i + 3])


def pixel_report(shot, expected):
    """What a test says when a screenshot is not the expected screen."""
    wrong = sum(1 for i in range(0, min(len(shot), len(expected)), 3)
                if shot[i:i + 3] != expected[i:i + 3])
    return '%d bytes shot, %d expected, %d of %d pixels differ' % (
        len(shot), len(expected), wrong, len(expected) // 3)


# --- libX11, for what no command-line client does -------------------------

_xlib = None


def xlib():
    global _xlib
    if _xlib is None:
        lib = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                   ctypes.c_long, ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XKillClient.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _xlib = lib
    return _xlib


def reachable(number):
    """Whether display :number takes a client."""
    handle = xlib().XOpenDisplay((':%d' % number).encode())
    if not handle:
        return False
    xlib().XCloseDisplay(handle)
    return True


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong),
                ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),
                ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [('xclient', XClientMessageEvent), ('pad', ctypes.c_long * 24)]


class Xvfb:
    """A private X server on a free display number from 100 up. env is the
    environment for programs on it: everything the toolkit might write goes
    into a temporary tree, and the memory settings backend keeps dconf quiet
    without a D-Bus session."""

    def __init__(self, window_manager=False):
        self.proc = self.wm = None
        self.tmp = tempfile.TemporaryDirectory(prefix='graytest-x-')
        runtime = os.path.join(self.tmp.name, 'runtime')
        os.mkdir(runtime, 0o700)
        try:
            self.proc, self.display = start_xvfb()
            self.env = dict(os.environ)
            for name in ('WAYLAND_DISPLAY', 'GDK_SCALE', 'GDK_BACKEND', 'GTK_CSD'):
                self.env.pop(name, None)
            self.env.update(DISPLAY=self.display, GSETTINGS_BACKEND='memory',
                            XDG_RUNTIME_DIR=runtime, HOME=self.tmp.name,
                            XDG_DATA_HOME=os.path.join(self.tmp.name, 'data'),
                            XDG_CONFIG_HOME=os.path.join(self.tmp.name, 'config'),
                            XDG_CACHE_HOME=os.path.join(self.tmp.name, 'cache'),
                            LANG='ja_JP.UTF-8', LC_ALL='')
            if window_manager:
                self.start_window_manager()
        except BaseException:
            self.stop()
            raise

    def start_window_manager(self):
        """openbox, once it manages the screen."""
        self.wm = subprocess.Popen(['openbox', '--sm-disable'], env=self.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        if not wait_until(lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in self.x(
                'xprop', '-root', '_NET_SUPPORTING_WM_CHECK', check=False), 15, step=0.1):
            raise RuntimeError('openbox did not start')

    def stop(self):
        stop_process(self.wm)
        stop_process(self.proc)
        self.wm = self.proc = None
        self.tmp.cleanup()

    def kill_server(self):
        """The X server ends at once, as if it crashed."""
        self.proc.kill()
        self.proc.wait()
        self.proc = None

    def x(self, *args, timeout=15, check=True):
        """Runs an X client on this display; its standard output as text."""
        proc = subprocess.run(list(args), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
        if check and proc.returncode != 0:
            raise RuntimeError('%s failed: %s' % (args[0], proc.stderr.decode(errors='replace')))
        return proc.stdout.decode(errors='replace')

    # --- windows -----------------------------------------------------------

    def find_windows(self, title=None, pid=None, classname=None):
        """Visible windows with this exact title, or this class name; of this
        process only, if pid is given (GTK sets _NET_WM_PID)."""
        search = ['--all', '--pid', str(pid)] if pid else []
        if title is not None:
            search += ['--name', '^%s$' % title]
        if classname is not None:
            search += ['--classname', classname]
        # xdotool aborts with BadWindow when a window vanishes mid-search.
        for _ in range(5):
            proc = subprocess.run(['xdotool', 'search', '--onlyvisible'] + search,
                                  env=self.env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=15)
            if proc.returncode == 0:
                return [int(w) for w in proc.stdout.split()]
            if b'BadWindow' not in proc.stderr:
                return []
        return []

    def wait_window(self, title=None, pid=None, classname=None, timeout=30):
        found = wait_until(lambda: self.find_windows(title, pid, classname), timeout)
        if not found:
            raise AssertionError('no visible window titled %r, class %r within %d s'
                                 % (title, classname, timeout))
        return found[0]

    def geometry(self, window):
        """x, y (on the screen), width and height of the window."""
        info = self.x('xwininfo', '-id', str(window))
        return tuple(int(re.search(field + r': *(-?\d+)', info).group(1))
                     for field in ('Absolute upper-left X', 'Absolute upper-left Y',
                                   'Width', 'Height'))

    def client_size(self, window):
        return self.geometry(window)[2:]

    def screenshot(self, window):
        """The window's pixels as R,G,B bytes, top row first."""
        proc = subprocess.run([IMPORT, '-window', str(window), '-depth', '8', 'rgb:-'],
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=30)
        return proc.stdout if proc.returncode == 0 else b''

    def save_screenshot(self, window, path):
        subprocess.run([IMPORT, '-window', str(window), path], env=self.env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)

    def wait_pixels(self, window, expected, timeout=15):
        """The screenshot once it equals expected (the first paint may lag),
        or the last one taken."""
        shot = b''

        def matches():
            nonlocal shot
            shot = self.screenshot(window)
            return shot == expected
        wait_until(matches, timeout, step=0.1)
        return shot

    def assert_shows(self, test, window, expected, what='the window'):
        shot = self.wait_pixels(window, expected)
        if shot != expected:
            test.fail('%s: %s' % (what, pixel_report(shot, expected)))

    def screen_part(self, window, width, height):
        """What the screen shows of the window's top-left width x height
        pixels that lie on the screen, as R,G,B bytes, and that part's size:
        a window larger than the screen cannot be read as a whole."""
        x, y, _, _ = self.geometry(window)
        root = self.x('xwininfo', '-root')
        width = min(width, int(re.search(r'Width: (\d+)', root).group(1)) - x)
        height = min(height, int(re.search(r'Height: (\d+)', root).group(1)) - y)
        proc = subprocess.run([IMPORT, '-window', 'root', '-crop', '%dx%d+%d+%d' % (
            width, height, x, y), '-depth', '8', 'rgb:-'], env=self.env,
            stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        return (proc.stdout if proc.returncode == 0 else b''), width, height

    # --- input and closing -------------------------------------------------

    def close_window(self, window):
        """The window manager's close, as its close button does it."""
        self.x('wmctrl', '-i', '-c', hex(window))

    def activate(self, window):
        """Raised and focused through the window manager; given a moment to
        take the keys."""
        self.x('xdotool', 'windowactivate', '--sync', str(window))
        time.sleep(0.3)

    def key(self, *keys):
        self.x('xdotool', 'key', *keys)

    def type_text(self, text, delay_ms=5):
        self.x('xdotool', 'type', '--delay', str(delay_ms), text, timeout=60)

    @contextlib.contextmanager
    def connection(self):
        """A libX11 connection of our own; synced and closed at the end."""
        lib = xlib()
        handle = lib.XOpenDisplay(self.display.encode())
        if not handle:
            raise RuntimeError('cannot open ' + self.display)
        try:
            yield lib, handle
            lib.XSync(handle, 0)
        finally:
            lib.XCloseDisplay(handle)

    def cut_client(self, window):
        """The server closes the connection of the client that owns window."""
        with self.connection() as (lib, handle):
            lib.XKillClient(handle, window)

    def send_delete(self, window):
        """What a window manager sends when the user clicks the close button."""
        with self.connection() as (lib, handle):
            event = XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = lib.XInternAtom(handle, b'WM_PROTOCOLS', 0)
            event.xclient.format = 32
            event.xclient.data[0] = lib.XInternAtom(handle, b'WM_DELETE_WINDOW', 0)
            event.xclient.data[1] = 0  # CurrentTime
            lib.XSendEvent(handle, window, 0, 0, ctypes.byref(event))


class XvfbTest(unittest.TestCase):
    """Tests sharing one Xvfb per class (display; display.env has its
    DISPLAY), with openbox on it if window_manager is set; stopped after
    the class."""
    window_manager = False

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.display = Xvfb(window_manager=cls.window_manager)
        cls.addClassCleanup(cls.display.stop)
