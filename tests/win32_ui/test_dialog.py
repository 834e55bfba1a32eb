"""The open-file dialog of graytest.exe started without an argument, driven
through X: a typed path runs the program on that file, Escape cancels, and a
missing file keeps the dialog open."""
import os
import re
import time
import unittest

import wine_x
from bmpgen import bmp_bytes


# Wine's own line, written by the dialog's drive listing when the volume of
# Z: (the Unix root) cannot be read; not the program's output.
WINE_VOLUME_NOTE = re.compile(rb'wine: Read access denied for device L"[^"\n]*", '
                              rb'FS volume label and serial are not available\.\n')


def program_stderr(stderr):
    return WINE_VOLUME_NOTE.sub(b'', stderr, count=1)


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


class FileDialogTest(wine_x.SessionTest):

    def open_dialog(self):
        run = self.session.run([], cwd=self.dir.name)
        dialog = self.session.wait_window('--classname', 'graytest.exe')
        self.session.activate(dialog)
        return run, dialog

    def assert_cancelled(self, run):
        result = run.wait(timeout=30)
        self.assertEqual(result.status, 255)  # -1
        self.assertEqual(result.stdout, b'')
        self.assertEqual(program_stderr(result.stderr), wine_x.encode(wine_x.OPEN_FAILED))

    def test_typed_path_runs_the_program_on_it(self):
        path = os.path.join(self.dir.name, 'chosen.bmp')
        with open(path, 'wb') as f:
            f.write(bmp_bytes(128, 24))
        run, _ = self.open_dialog()
        self.session.type_text(wine_path(path))
        self.session.key('Return')
        self.session.display_window()
        self.assertEqual(self.session.close_window(), 0)
        result = run.wait(timeout=30)
        self.assertEqual(result.status, 0)
        self.assertRegex(result.stdout, wine_x.four_texts('chosen.bmp', 128, 24))
        self.assertEqual(program_stderr(result.stderr), b'')

    def test_escape_cancels(self):
        run, _ = self.open_dialog()
        self.session.key('Escape')
        self.assert_cancelled(run)

    def test_missing_file_keeps_the_dialog_open(self):
        run, dialog = self.open_dialog()
        self.session.type_text(wine_path(os.path.join(self.dir.name, 'missing.bmp')))
        self.session.key('Return')
        time.sleep(2)
        self.assertTrue(run.running(), 'the dialog accepted a missing file')
        self.assertIn(dialog, self.session.visible_windows('--classname', 'graytest.exe'))
        # Dismiss the warning, then cancel the dialog.
        self.session.key('Return')
        time.sleep(0.5)
        self.session.activate(dialog)
        self.session.key('Escape')
        self.assert_cancelled(run)


if __name__ == '__main__':
    unittest.main(verbosity=2)
