"""The keyboard exit through a pseudo-terminal: which keys end the run, that
a whole key is taken and nothing is left for the next reader, and that the
terminal's mode comes back on every way out, signals included. Each case runs
with the window (on a private Xvfb) and without a display."""
import os
import signal
import tempfile
import time
import unittest

import uitest

# Bytes a terminal sends for each key.
KEYS = [
    ('Enter', b'\r'),
    ('letter', b'a'),
    ('shifted letter', b'A'),
    ('digit', b'7'),
    ('space', b' '),
    ('Ctrl+D', b'\x04'),
    ('lone Escape', b'\x1b'),
    ('arrow up', b'\x1b[A'),
    ('arrow up, application mode', b'\x1bOA'),
    ('Ctrl+right', b'\x1b[1;5C'),
    ('Shift+Tab', b'\x1b[Z'),
    ('F1', b'\x1bOP'),
    ('F5', b'\x1b[15~'),
    ('F12 with Shift', b'\x1b[24;2~'),
    ('Linux console F1', b'\x1b[[A'),
    ('Alt+x', b'\x1bx'),
    ('Alt+arrow', b'\x1b\x1b[A'),
    ('two-byte character', 'é'.encode()),
    ('three-byte character', 'あ'.encode()),
    ('four-byte character', '😀'.encode()),
]

# Ways the process is ended from outside while it waits: how, and the signal
# it must end by (the default action, after the mode is back).
SIGNALS = [
    ('Ctrl+C', b'\x03', signal.SIGINT),
    ('Ctrl+\\', b'\x1c', signal.SIGQUIT),
    ('SIGTERM', None, signal.SIGTERM),
    ('SIGHUP', None, signal.SIGHUP),
    ('SIGQUIT', None, signal.SIGQUIT),
    ('SIGSEGV', None, signal.SIGSEGV),
    ('SIGBUS', None, signal.SIGBUS),
    ('SIGFPE', None, signal.SIGFPE),
    ('SIGILL', None, signal.SIGILL),
    ('SIGABRT', None, signal.SIGABRT),
]

WIDTH, HEIGHT = 24, 10


class KeyCases:
    """The cases; a subclass says whether a display is there."""
    env = None
    windowed = False

    @classmethod
    def make_image(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix='graytest-keys-')
        cls.image = uitest.write_bmp(cls.tmp.name, 'keys.bmp', WIDTH, HEIGHT)
        cls.addClassCleanup(cls.tmp.cleanup)

    def start(self, **kwargs):
        program = uitest.Program([self.image], self.env, **kwargs)
        self.addCleanup(program.stop)
        return program

    def wait_ready(self, program):
        program.wait_key_mode()
        if self.windowed:
            self.display.wait_window(uitest.WINDOW_TITLE, program=program)

    def assert_full_run(self, program):
        out, err = program.output()
        parts = uitest.split_output(out)
        self.assertIsNotNone(parts, out)
        self.assertEqual(parts[0], uitest.name_line('keys.bmp'))
        self.assertEqual(parts[1], uitest.size_line(WIDTH, HEIGHT))
        self.assertRegex(parts[2], uitest.COUNTER_LINE)
        self.assertEqual(parts[3], uitest.PROMPT)
        self.assertEqual(err, b'')

    def test_each_key_ends_the_run_and_is_taken_whole(self):
        for name, data in KEYS:
            with self.subTest(key=name):
                program = self.start()
                self.wait_ready(program)
                program.type(data)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.mode(), program.before, 'terminal mode not restored')
                self.assertEqual(program.leftover(), b'', 'bytes left for the next reader')
                self.assert_full_run(program)

    def test_key_typed_before_the_prompt_ends_the_run_at_once(self):
        for name, data in [('letter', b'q'), ('Enter', b'\r'), ('arrow', b'\x1b[B')]:
            with self.subTest(key=name):
                program = self.start(before=data)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.mode(), program.before)
                self.assertEqual(program.leftover(), b'')
                self.assert_full_run(program)

    def test_signals_restore_the_terminal(self):
        for name, data, sig in SIGNALS:
            with self.subTest(way=name):
                program = self.start()
                self.wait_ready(program)
                if data:
                    program.type(data)
                else:
                    program.proc.send_signal(sig)
                status = program.wait()
                self.assertEqual(status, -sig, uitest.signal_name(status))
                self.assertEqual(program.mode(), program.before, 'terminal mode not restored')
                self.assertEqual(program.leftover(), b'')

    def test_ignored_hangup_stays_ignored(self):
        # As under nohup: SIGHUP does not end the wait, a key still does.
        old = signal.signal(signal.SIGHUP, signal.SIG_IGN)
        try:
            program = self.start()
        finally:
            signal.signal(signal.SIGHUP, old)
        self.wait_ready(program)
        program.proc.send_signal(signal.SIGHUP)
        self.assertTrue(program.running_after(0.3))
        self.assertTrue(program.in_key_mode())
        program.type(b'x')
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.mode(), program.before)

    def test_stop_request_gives_the_terminal_back_and_waits_again(self):
        # Ctrl+Z: the mode is put back for the shell; once the process goes on
        # (here at once: its group has no job control) it waits for a key again.
        program = self.start()
        self.wait_ready(program)
        program.type(b'\x1a')
        time.sleep(0.2)
        program.proc.send_signal(signal.SIGCONT)
        program.wait_key_mode()
        self.assertTrue(program.running_after(0.2))
        program.type(b'\r')
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.mode(), program.before)
        self.assertEqual(program.leftover(), b'')

    def test_standard_input_is_not_the_keyboard(self):
        with tempfile.TemporaryFile() as keys:
            keys.write(b'\n\n\nabc\n')
            keys.seek(0)
            program = self.start(stdin=keys)
            self.wait_ready(program)
            self.assertTrue(program.running_after(0.5), 'standard input ended the run')
            program.type(b'\r')
            self.assertEqual(program.wait(), 0)

    def test_wait_does_not_spin(self):
        program = self.start()
        self.wait_ready(program)
        before = program.cpu_seconds()
        time.sleep(1.0)
        used = program.cpu_seconds() - before
        self.assertLess(used, 0.2, 'busy while waiting: %.2f s of processor in 1 s' % used)
        program.type(b'\r')
        self.assertEqual(program.wait(), 0)

    def test_terminal_hangup_without_window_ends_or_leaves_window(self):
        # The terminal disappears (its master side closes): no endless loop on
        # the dead descriptor. Without a window the run ends; with one, the
        # window is still there to end it.
        program = self.start()
        self.wait_ready(program)
        os.close(program.master)
        program.master = None
        if self.windowed:
            status = program.wait(5)
            if status is None:
                before = program.cpu_seconds()
                time.sleep(0.5)
                self.assertLess(program.cpu_seconds() - before, 0.2, 'spinning after hang-up')
                window = self.display.wait_window(uitest.WINDOW_TITLE, program=program)
                self.display.send_delete(window)
                status = program.wait()
            self.assertIn(status, (0, -signal.SIGHUP))
        else:
            self.assertIn(program.wait(), (0, -signal.SIGHUP))


class KeysWithWindow(KeyCases, unittest.TestCase):
    windowed = True

    @classmethod
    def setUpClass(cls):
        cls.display = uitest.Xvfb()
        cls.addClassCleanup(cls.display.stop)
        cls.env = cls.display.env
        cls.make_image()


class KeysWithoutDisplay(KeyCases, unittest.TestCase):
    windowed = False

    @classmethod
    def setUpClass(cls):
        cls.env = dict(os.environ)
        cls.env.pop('DISPLAY', None)
        cls.env.pop('WAYLAND_DISPLAY', None)
        cls.make_image()


if __name__ == '__main__':
    unittest.main()
