"""The open-file dialog of graytest.exe started without an argument, driven
through X: a typed path runs the program on that file, Escape cancels, and a
missing file keeps the dialog open."""
import dataclasses
import os
import re
import time
import unittest

from bmpgen import write_bmp
from texts import OPEN_FAILED, assert_full_run, assert_refused
from wine_session import SessionTest, wine_path


# Wine's own line, written by the dialog's drive listing when the volume of
# Z: (the Unix root) cannot be read; not the program's output.
WINE_VOLUME_NOTE = re.compile(rb'wine: Read access denied for device L"[^"\n]*", '
                              rb'FS volume label and serial are not available\.\n')


def program_result(result):
    """result without Wine's note."""
    return dataclasses.replace(result, stderr=WINE_VOLUME_NOTE.sub(b'', result.stderr, count=1))


class FileDialogTest(SessionTest):

    def open_dialog(self):
        run = self.session.run([], cwd=self.dir)
        dialog = self.display.wait_window(classname='graytest.exe')
        self.display.activate(dialog)
        return run, dialog

    def assert_cancelled(self, run):
        assert_refused(self, program_result(run.wait(timeout=30)), None, OPEN_FAILED)

    def test_typed_path_runs_the_program_on_it(self):
        path = write_bmp(self.dir, 'chosen.bmp', 128, 24)
        run, _ = self.open_dialog()
        self.display.type_text(wine_path(path))
        self.display.key('Return')
        self.display.close_window(self.session.display_window())
        assert_full_run(self, program_result(run.wait(timeout=30)), 'chosen.bmp', 128, 24)

    def test_escape_cancels(self):
        run, _ = self.open_dialog()
        self.display.key('Escape')
        self.assert_cancelled(run)

    def test_missing_file_keeps_the_dialog_open(self):
        run, dialog = self.open_dialog()
        self.display.type_text(wine_path(os.path.join(self.dir, 'missing.bmp')))
        self.display.key('Return')
        time.sleep(2)
        self.assertTrue(run.running(), 'the dialog accepted a missing file')
        self.assertIn(dialog, self.display.find_windows(classname='graytest.exe'))
        # Dismiss the warning, then cancel the dialog.
        self.display.key('Return')
        time.sleep(0.5)
        self.display.activate(dialog)
        self.display.key('Escape')
        self.assert_cancelled(run)


if __name__ == '__main__':
    unittest.main(verbosity=2)
