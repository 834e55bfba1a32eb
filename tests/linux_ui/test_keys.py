"""The keyboard exit through a pseudo-terminal: which keys end the run, that
a whole key is taken and nothing is left for the next reader, and that the
terminal's mode comes back on every way out, signals included. Each case runs
with the window (on a private Xvfb) and without a display. Job control from a
real interactive shell: Ctrl+Z, bg, fg and &."""
import os
import re
import shlex
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from bmpgen import write_bmp
from graytest_run import EXE, Result, headless_env, new_session, temp_dir, wait_until
from pty_program import Program, drain, in_key_mode, signal_name
from texts import NAME_LINE, PROMPT, WINDOW_TITLE, assert_full_run, utf8, utf8_crlf
from xvfb import XvfbTest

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
# Every other signal whose default action ends the process. One path serves
# them all, so with the window (whose toolkit threads may take a signal) a
# few stand for the rest; without a display, where a run is cheap, all.
SIGNALS_ALSO = [
    ('SIGUSR1', None, signal.SIGUSR1),
    ('SIGUSR2', None, signal.SIGUSR2),
    ('SIGALRM', None, signal.SIGALRM),
    ('SIGVTALRM', None, signal.SIGVTALRM),
    ('SIGPROF', None, signal.SIGPROF),
    ('SIGXCPU', None, signal.SIGXCPU),
    ('SIGXFSZ', None, signal.SIGXFSZ),
    ('SIGPOLL', None, signal.SIGPOLL),
    ('SIGPWR', None, signal.SIGPWR),
    ('SIGSTKFLT', None, signal.SIGSTKFLT),
    ('SIGSYS', None, signal.SIGSYS),
    ('SIGTRAP', None, signal.SIGTRAP),
    ('SIGRTMIN', None, signal.SIGRTMIN),
    ('SIGRTMAX', None, signal.SIGRTMAX),
]
SIGNALS_ALSO_WITH_WINDOW = ['SIGUSR1', 'SIGALRM', 'SIGXCPU', 'SIGRTMIN']

# The terminal hangs up (its master side closes): (case, SIGHUP ignored by
# the caller). Delivered, SIGHUP ends the run; ignored, the run goes on
# without a terminal.
HANGUPS = [
    ('SIGHUP delivered', False),
    ('SIGHUP ignored by the caller, as under nohup', True),
]

# Signals that leave the wait going: (case, signal, ignored by the caller).
NOT_ENDING = [
    ('SIGHUP ignored by the caller, as under nohup', signal.SIGHUP, True),
    # Ignored by the run itself: a pipe whose reader is gone must not change
    # the status.
    ('SIGPIPE', signal.SIGPIPE, False),
]

WIDTH, HEIGHT = 24, 10
# Large enough that loading and measuring it leaves time to type a key.
BIG_WIDTH, BIG_HEIGHT = 2048, 2048


class KeyCases:
    """The cases; a subclass says whether a display is there."""
    env = None
    windowed = False

    @classmethod
    def make_image(cls):
        directory = temp_dir(cls, 'graytest-keys-')
        cls.big_image = write_bmp(directory, 'big.bmp', BIG_WIDTH, BIG_HEIGHT,
                                  pixels=bytes(BIG_WIDTH * BIG_HEIGHT * 4))
        cls.image = write_bmp(directory, 'keys.bmp', WIDTH, HEIGHT)

    def start(self, image=None, ignored=None, **kwargs):
        """ignored: a signal the caller ignores, as the program inherits it."""
        old = signal.signal(ignored, signal.SIG_IGN) if ignored else None
        try:
            program = Program([image or self.image], self.env, **kwargs)
        finally:
            if ignored:
                signal.signal(ignored, old)
        self.addCleanup(program.stop)
        return program

    def wait_ready(self, program):
        program.wait_key_mode()
        if self.windowed:
            self.display.wait_window(WINDOW_TITLE, pid=program.pid)
        # The key mode is taken at the start; the wait has begun once the
        # prompt is out.
        if not wait_until(lambda: program.written().endswith(utf8(PROMPT)), 15):
            self.fail('the prompt never reached the file: %r' % program.written())

    def assert_full_run(self, program, status=0):
        assert_full_run(self, program.result(), 'keys.bmp', WIDTH, HEIGHT, status=status)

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

    def test_signals_restore_the_terminal_and_keep_the_texts(self):
        # Standard output is a file: every text is in it, though the process
        # ends by the signal.
        also = [row for row in SIGNALS_ALSO
                if not self.windowed or row[0] in SIGNALS_ALSO_WITH_WINDOW]
        for name, data, sig in SIGNALS + also:
            with self.subTest(way=name):
                program = self.start()
                self.wait_ready(program)
                if data:
                    program.type(data)
                else:
                    program.proc.send_signal(sig)
                status = program.wait()
                self.assertEqual(status, -sig, signal_name(status))
                self.assertEqual(program.mode(), program.before, 'terminal mode not restored')
                self.assertEqual(program.leftover(), b'')
                self.assert_full_run(program, status=-sig)

    def test_signals_that_do_not_end_the_wait(self):
        # The wait goes on in key mode; a key still ends it.
        for name, sig, ignored in NOT_ENDING:
            with self.subTest(case=name):
                program = self.start(ignored=sig if ignored else None)
                self.wait_ready(program)
                program.proc.send_signal(sig)
                self.assertTrue(program.running_after(0.3))
                self.assertTrue(program.in_key_mode())
                program.type(b'x')
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.mode(), program.before)
                self.assert_full_run(program)

    def test_key_typed_during_the_run_is_not_echoed_and_ends_it(self):
        # Typed while the image loads and is measured, before the prompt: it
        # is not echoed among the texts, and it ends the run once the prompt
        # is out. Standard output is the terminal here, as for a user.
        program = self.start(self.big_image, on_terminal=True)
        name = utf8_crlf(NAME_LINE % 'big.bmp')
        self.assertTrue(wait_until(lambda: name in program.shown(), 15), program.shown())
        program.type(b'x')
        self.assertNotIn(b'counter', program.shown(), 'the key came too late to show anything')
        status = program.wait()
        self.assertEqual(program.mode(), program.before)
        self.assertEqual(program.leftover(), b'')
        assert_full_run(self, Result(status, program.shown(), program.output()[1]),
                        'big.bmp', BIG_WIDTH, BIG_HEIGHT, form=utf8_crlf)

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

    def test_terminal_hangup(self):
        # No endless loop on the dead terminal: its SIGHUP ends the run by
        # that signal; ignored, no key can come any more, so without a window
        # the run ends as one without a terminal does, and with one the window
        # still ends it. Every text is in the file either way.
        for name, ignored in HANGUPS:
            with self.subTest(case=name):
                program = self.start(ignored=signal.SIGHUP if ignored else None)
                self.wait_ready(program)
                os.close(program.master)
                program.master = None
                if ignored and self.windowed:
                    self.assertTrue(program.running_after(0.5), 'ended with the window shown')
                    before = program.cpu_seconds()
                    time.sleep(0.5)
                    self.assertLess(program.cpu_seconds() - before, 0.2, 'spinning after hang-up')
                    window = self.display.wait_window(WINDOW_TITLE, pid=program.pid)
                    self.display.send_delete(window)
                self.assert_full_run(program, status=0 if ignored else -signal.SIGHUP)
                # A hung-up terminal has no mode left to give back: nobody
                # can read or set it any more.
                self.assertRaises(termios.error, program.mode)


class KeysWithWindow(KeyCases, XvfbTest):
    windowed = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.env = cls.display.env
        cls.make_image()


class KeysWithoutDisplay(KeyCases, unittest.TestCase):
    windowed = False

    @classmethod
    def setUpClass(cls):
        cls.env = headless_env()
        cls.make_image()


# Job control from an interactive shell, step by step: 'run' starts the
# program in the foreground, 'run &' in the background; 'ctrl+z', 'bg' and
# 'fg' as a user types them; the run ends with a key or a closed window.
JOBS = [
    ('Ctrl+Z, fg, a key', ['run', 'ctrl+z', 'fg', 'key']),
    ('Ctrl+Z, bg, the window closed', ['run', 'ctrl+z', 'bg', 'close']),
    ('Ctrl+Z, bg, fg, a key', ['run', 'ctrl+z', 'bg', 'fg', 'key']),
    ('started with &, fg, a key', ['run &', 'fg', 'key']),
    ('started with &, the window closed', ['run &', 'close']),
]


class Shell:
    """bash -i on a pseudo-terminal that is its controlling terminal."""

    def __init__(self, env, directory):
        self.master, self.slave = os.openpty()
        self.screen = b''
        env = dict(env, PS1='$ ', TERM='dumb', HISTFILE=os.devnull, LC_MESSAGES='C')
        self.proc = subprocess.Popen(['bash', '--norc', '--noprofile', '--noediting', '-i'],
                                     env=env, cwd=directory, stdin=self.slave,
                                     stdout=self.slave, stderr=self.slave,
                                     preexec_fn=new_session(self.slave))
        self.expect(rb'\$ $')

    def read(self):
        self.screen += drain(self.master, 0.02)
        return self.screen

    def expect(self, pattern, timeout=10):
        start = len(self.screen)
        found = wait_until(lambda: re.search(pattern, self.read()[start:]), timeout)
        if not found:
            raise AssertionError('the shell never showed %r: %r' % (pattern, self.screen[start:]))

    def type(self, data):
        os.write(self.master, data)

    def mode(self):
        return termios.tcgetattr(self.slave)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)


class JobControl(XvfbTest):
    def setUp(self):
        self.dir = temp_dir(self, 'graytest-jobs-')
        self.image = write_bmp(self.dir, 'jobs.bmp', WIDTH, HEIGHT)

    def file(self, name):
        try:
            with open(os.path.join(self.dir, name), 'rb') as f:
                return f.read()
        except FileNotFoundError:
            return None

    def pids(self):
        """The sh around the program, and the program, while they run."""
        if not self.file('pid'):
            return []
        sh = int(self.file('pid'))
        try:
            with open('/proc/%d/task/%d/children' % (sh, sh)) as f:
                return [sh] + [int(p) for p in f.read().split()]
        except FileNotFoundError:
            return []

    def kill_job(self):
        for pid in reversed(self.pids()):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def test_stopped_continued_and_background_runs(self):
        for name, steps in JOBS:
            with self.subTest(case=name):
                for stale in ('pid', 'status', 'out', 'err'):
                    if self.file(stale) is not None:
                        os.remove(os.path.join(self.dir, stale))
                shell = Shell(self.display.env, self.dir)
                try:
                    self.run_steps(shell, steps)
                finally:
                    self.kill_job()
                    shell.stop()

    def run_steps(self, shell, steps):
        idle = shell.mode()
        window = None
        for step in steps:
            if step.startswith('run'):
                # The status comes from a sh around the program: the job is
                # both, in one process group.
                line = 'sh -c %s %s %s %s%s\n' % (
                    shlex.quote('echo $$ >pid; "$0" "$1" >out 2>err; echo $? >status'),
                    shlex.quote(EXE), shlex.quote(self.image), self.dir,
                    ' &' if step.endswith('&') else '')
                shell.type(line.encode())
                window = self.display.wait_window(WINDOW_TITLE)
                if step.endswith('&'):
                    # A background job leaves the terminal alone.
                    self.assertTrue(wait_until(lambda: self.file('pid'), 5))
                    time.sleep(0.2)
                    self.assertEqual(shell.mode(), idle, 'a background job took the terminal')
                else:
                    self.assertTrue(wait_until(lambda: in_key_mode(shell.slave), 10),
                                    'never in key mode')
            elif step == 'ctrl+z':
                shell.type(b'\x1a')
                shell.expect(rb'Stopped')
                self.assertEqual(shell.mode(), idle)
            elif step == 'bg':
                shell.type(b'bg\n')
                shell.expect(rb'&\r?\n')
                time.sleep(0.2)
                self.assertEqual(shell.mode(), idle, 'a background job took the terminal')
            elif step == 'fg':
                shell.type(b'fg\n')
                self.assertTrue(wait_until(lambda: in_key_mode(shell.slave), 10),
                                'in the foreground again, but not in key mode')
            elif step == 'key':
                shell.type(b'k')
            elif step == 'close':
                self.display.send_delete(window)
        status = wait_until(lambda: self.file('status'), 10)
        states = {pid: open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()[0]
                  for pid in self.pids()} if status is None else {}
        self.assertEqual(status, b'0\n', 'the run did not end; process states: %s' % states)
        self.assertEqual(shell.mode(), idle, 'terminal mode not restored')
        assert_full_run(self, Result(int(status), self.file('out'), self.file('err')),
                        'jobs.bmp', WIDTH, HEIGHT)
        # The key was the program's, not a command for the shell.
        self.assertNotIn(b'not found', shell.read())


if __name__ == '__main__':
    unittest.main()
