"""scripts/wine.sh as a person uses it: graytest.exe in a Wine console
window, whose screen shows the four texts and the key prompt, and a key
typed into that window (X key events from xdotool) ends the run."""
import os
import subprocess
import unittest

from bmpgen import write_bmp
from graytest_run import EXE, wait_until
from texts import WINDOW_TITLE, full_run
from wine_session import PREFIX, SessionTest
from xvfb import stop_process

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'wine.sh')


class WineConsoleTest(SessionTest):

    def start(self, name, display=True):
        """The script on the built program and the tests' prefix; its own
        output goes to files."""
        env = self.session.env(display)
        env['GRAYTEST_EXE'] = EXE
        env['GRAYTEST_WINEPREFIX'] = PREFIX
        self.out = os.path.join(self.dir, 'script.out')
        self.err = os.path.join(self.dir, 'script.err')
        with open(self.out, 'wb') as out, open(self.err, 'wb') as err:
            proc = subprocess.Popen(['sh', SCRIPT, name], cwd=self.dir, env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    start_new_session=True)
        self.addCleanup(stop_process, proc)
        return proc

    def finish(self, proc):
        status = proc.wait(timeout=30)
        with open(self.out, 'rb') as f, open(self.err, 'rb') as g:
            return status, f.read(), g.read()

    def image(self, name):
        write_bmp(self.dir, name, 128, 16)
        return name

    def test_texts_show_and_a_typed_key_ends_the_run(self):
        for key in ('q', 'Return'):
            with self.subTest(key):
                name = self.image('route.bmp')
                proc = self.start(name)
                console = self.display.wait_window(classname='conhost.exe')
                image_window = self.session.display_window()

                # The prompt is the last text: once it shows, all four do.
                screen = self.session.prompt_screen()
                self.assertIsNotNone(screen, 'the key prompt never showed in the console')
                columns, rows, text = screen
                self.assertRegex(text, full_run(name, 128, 16, form=str))

                # The image window has been moved off the rows that hold them.
                cx, cy, cw, ch = self.display.geometry(console)
                texts = (cx, cy, cx + cw * max(map(len, text.split('\n'))) // columns,
                         cy + ch * 4 // rows)

                def clear_of_texts():
                    x, y, w, h = self.display.geometry(image_window)
                    return x >= texts[2] or y >= texts[3] or x + w <= texts[0] \
                        or y + h <= texts[1]
                self.assertTrue(wait_until(clear_of_texts, 10), 'the image window hides the texts')

                self.display.activate(console)
                self.display.key(key)
                self.assertEqual(self.finish(proc), (0, b'', b''))
                self.assertEqual(self.display.find_windows(WINDOW_TITLE), [])

    def test_failed_run_says_so_in_the_terminal(self):
        status, out, err = self.finish(self.start('missing.bmp'))
        self.assertEqual((status, out), (255, b''))
        self.assertRegex(err.decode(), r'\Ascripts/wine\.sh: graytest\.exe ended with status 255'
                         r'[^\n]*\n\Z')

    def test_without_a_display_one_line(self):
        status, out, err = self.finish(self.start(self.image('nodisplay.bmp'), display=False))
        self.assertEqual((status, out), (1, b''))
        self.assertRegex(err.decode(), r'\Ascripts/wine\.sh: no X display[^\n]*\n\Z')


if __name__ == '__main__':
    unittest.main(verbosity=2)
