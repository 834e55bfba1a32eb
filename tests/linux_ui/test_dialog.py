"""The file dialog of a run without an argument, driven with xdotool on a
private Xvfb: a typed existing path is taken and the run goes on with it;
Escape or closing the dialog ends with the open-failure line and status -1;
what is not an existing regular file keeps it open; a path too long for the
260-byte buffer is refused, one that just fits is taken. In the sanitizer
build, a leak of the program's own fails the run."""
import os
import time
import unittest

from bmpgen import write_bmp
from graytest_run import temp_dir, wait_until
from pty_program import Program
from texts import (DIALOG_TITLE, NOT_BMP, OPEN_FAILED, WINDOW_TITLE, assert_full_run,
                   assert_refused, full_run)
from xvfb import XvfbTest

WIDTH, HEIGHT = 16, 6
# The sanitizer build's program with its own frees undone.
FREES_SKIPPED = os.environ.get('GRAYTEST_FREES_SKIPPED_EXE')


def wait_until_gone(display, program, timeout):
    """True once the program's dialog is gone (or the program ended)."""
    return wait_until(
        lambda: program.proc.poll() is not None or
        not display.find_windows(DIALOG_TITLE, program.pid), timeout, step=0.05)


class DialogTest(XvfbTest):
    def setUp(self):
        self.dir = os.path.realpath(temp_dir(self, 'graytest-dialog-'))

    def start(self, env=None, argv=None):
        # No argument; the dialog opens in the working directory.
        program = Program([], env or self.display.env, cwd=self.dir, argv=argv)
        self.addCleanup(program.stop)
        dialog = self.display.wait_window(DIALOG_TITLE, pid=program.pid)
        time.sleep(0.3)  # let the chooser settle before keys go to it
        return program, dialog

    def keys(self, dialog, *keys):
        self.display.x('xdotool', 'windowfocus', '--sync', str(dialog))
        self.display.key('--clearmodifiers', *keys)

    def type_path(self, dialog, path, folder=None):
        """Ctrl+L opens the location entry; the whole text is replaced. The
        path is typed relative to the dialog's folder (this test's own, or
        the folder it went into): typed whole, it would have the entry's
        completion list /tmp, and GTK 3's file lists leak the cached texts of
        each file deleted from a folder they show (other processes churn
        /tmp), which LeakSanitizer reports at the exit as blocks from
        g_malloc."""
        self.keys(dialog, 'ctrl+l')
        self.display.key('--clearmodifiers', 'ctrl+a', 'BackSpace')
        self.display.type_text(os.path.relpath(path, folder or self.dir), delay_ms=2)
        # Return right after the last letter can go to the entry's pending
        # completion instead of the dialog.
        time.sleep(0.3)
        self.display.key('Return')

    def confirm(self, program, dialog):
        """Presses Return again while the dialog is still up (see type_path)."""
        for attempt in range(3):
            if wait_until_gone(self.display, program, 1.5):
                return
            self.display.key('Return')

    def tearDown(self):
        # On a failure, keep what the dialog showed, for the log.
        shots = os.environ.get('GRAYTEST_UI_SHOTS')
        if shots:
            for window in self.display.find_windows(DIALOG_TITLE):
                name = '%s-%d.png' % (self.id().rsplit('.', 1)[1], window)
                self.display.save_screenshot(window, os.path.join(shots, name))

    def assert_dialog_open(self, program):
        # Return again, in case the first one went to the entry's completion.
        for attempt in range(3):
            self.assertTrue(program.running_after(0.5), 'the dialog did not stay open')
            self.assertTrue(self.display.find_windows(DIALOG_TITLE, program.pid),
                            'the dialog did not stay open')
            self.assertFalse(self.display.find_windows(WINDOW_TITLE, program.pid))
            self.display.key('Return')

    def assert_ran_on(self, program, name):
        """The run went on with the chosen file: window, key, status 0."""
        self.display.wait_window(WINDOW_TITLE, pid=program.pid)
        self.assertFalse(self.display.find_windows(DIALOG_TITLE, program.pid),
                         'the dialog is still shown')
        program.wait_key_mode()
        program.type(b'\r')
        assert_full_run(self, program.result(), name, WIDTH, HEIGHT)

    def assert_open_failed(self, program):
        assert_refused(self, program.result(), None, OPEN_FAILED)

    def test_typed_existing_path_is_taken(self):
        # Any case of the extension; the filter only narrows the list.
        for name in ('pick.bmp', 'UPPER.BMP', 'Mixed.Bmp'):
            with self.subTest(name=name):
                path = write_bmp(self.dir, name, WIDTH, HEIGHT)
                program, dialog = self.start()
                try:
                    self.type_path(dialog, path)
                    self.confirm(program, dialog)
                    self.assert_ran_on(program, name)
                finally:
                    program.stop()

    def test_typed_file_of_another_kind_goes_to_the_reader(self):
        path = os.path.join(self.dir, 'notes.txt')
        with open(path, 'wb') as f:
            f.write(b'not an image at all, just some text\n' * 4)
        program, dialog = self.start()
        self.type_path(dialog, path)
        self.confirm(program, dialog)
        assert_refused(self, program.result(), 'notes.txt', NOT_BMP)

    def test_escape_cancels(self):
        write_bmp(self.dir, 'there.bmp', WIDTH, HEIGHT)
        program, dialog = self.start()
        self.keys(dialog, 'Escape')
        self.assert_open_failed(program)

    def test_without_session_bus_the_toolkit_writes_nothing(self):
        # No D-Bus session and no settings backend chosen, as on a bare
        # machine: standard error holds the program's own line alone.
        env = dict(self.display.env)
        env.pop('GSETTINGS_BACKEND')
        env.pop('DBUS_SESSION_BUS_ADDRESS', None)
        path = write_bmp(self.dir, 'bare.bmp', WIDTH, HEIGHT)
        for case in ('cancelled', 'chosen'):
            with self.subTest(case=case):
                program, dialog = self.start(env)
                try:
                    if case == 'cancelled':
                        self.keys(dialog, 'Escape')
                        self.assert_open_failed(program)
                    else:
                        self.type_path(dialog, path)
                        self.confirm(program, dialog)
                        self.assert_ran_on(program, 'bare.bmp')
                finally:
                    program.stop()

    def test_closing_the_dialog_cancels(self):
        program, dialog = self.start()
        self.display.send_delete(dialog)
        self.assert_open_failed(program)

    def test_what_is_not_an_existing_file_keeps_it_open(self):
        os.mkfifo(os.path.join(self.dir, 'queue.bmp'))
        os.mkdir(os.path.join(self.dir, 'folder.bmp'))
        good = write_bmp(self.dir, 'real.bmp', WIDTH, HEIGHT)
        for name in ('missing.bmp', 'queue.bmp', 'folder.bmp'):
            with self.subTest(name=name):
                program, dialog = self.start()
                try:
                    path = os.path.join(self.dir, name)
                    self.type_path(dialog, path)
                    self.assert_dialog_open(program)
                    # Still usable: an existing file is then taken. A folder
                    # was gone into.
                    self.type_path(dialog, good, path if os.path.isdir(path) else None)
                    self.confirm(program, dialog)
                    self.assert_ran_on(program, 'real.bmp')
                finally:
                    program.stop()

    @unittest.skipUnless(FREES_SKIPPED, 'the sanitizer build only')
    def test_a_leak_of_the_program_fails_the_leak_check(self):
        # The program with its own frees undone, through the dialog: the
        # names it got from the toolkit leak as blocks from g_malloc, which
        # with the usual short stacks look just like the toolkit's own, and
        # the leak check still fails the run. So no suppression may name
        # g_malloc, GLib or GTK as a whole.
        path = write_bmp(self.dir, 'leak.bmp', WIDTH, HEIGHT)
        program, dialog = self.start(argv=[FREES_SKIPPED])
        self.type_path(dialog, path)
        self.confirm(program, dialog)
        self.display.wait_window(WINDOW_TITLE, pid=program.pid)
        program.wait_key_mode()
        program.type(b'\r')
        result = program.result()
        self.assertEqual(result.status, 1, result.stderr[-3000:])
        self.assertRegex(result.stderr, rb'ERROR: LeakSanitizer: detected memory leaks\n')
        self.assertRegex(result.stderr, rb'Direct leak of \d+ byte\(s\) in \d+ object\(s\) '
                         rb'allocated from:\n +#0 [^\n]* in __interceptor_malloc [^\n]*\n'
                         rb' +#1 [^\n]* in g_malloc ')
        # The texts were out before the exit's report.
        self.assertRegex(result.stdout, full_run('leak.bmp', WIDTH, HEIGHT))

    def long_path(self, length):
        """An existing BMP whose absolute path is exactly `length` bytes."""
        directory = os.path.join(self.dir, 'd' * 120)
        os.makedirs(directory, exist_ok=True)
        name_length = length - len(directory) - 1
        self.assertTrue(5 <= name_length <= 255)
        name = 'n' * (name_length - 4) + '.bmp'
        path = write_bmp(directory, name, WIDTH, HEIGHT)
        self.assertEqual(len(path.encode()), length)
        return path, name

    def test_path_that_just_fits_is_taken(self):
        path, name = self.long_path(259)
        program, dialog = self.start()
        self.type_path(dialog, path)
        self.confirm(program, dialog)
        self.assert_ran_on(program, name)

    def test_path_too_long_for_the_buffer_is_refused(self):
        path, _ = self.long_path(260)
        program, dialog = self.start()
        self.type_path(dialog, path)
        self.confirm(program, dialog)
        self.assert_open_failed(program)


if __name__ == '__main__':
    unittest.main()
