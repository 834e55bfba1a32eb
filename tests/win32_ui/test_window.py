"""graytest.exe's display window under Wine on a virtual X display: found by
its title, client area of the image's size, the gray image upright for both
row orders, and closed through the window manager."""
import os
import unittest

import wine_x
from bmpgen import bmp_bytes, gray_pixels, pattern_pixels, top_down_rows


def screen_rgb(gray_bgrx):
    """The gray pixels as the screen shows them: R, G, B."""
    return b''.join(gray_bgrx[i:i + 1] * 3 for i in range(0, len(gray_bgrx), 4))


class DisplayWindowTest(wine_x.SessionTest):

    def test_window_shows_gray_image_upright_and_closes(self):
        # Wider than the smallest window Wine makes (112 across); an odd
        # height and a pattern that changes along both axes, so that
        # a flip, a shift or a cut shows.
        width, rows = 160, 61
        pixels = pattern_pixels(width, rows, seed=5)   # as stored, first row first
        for name, height, top_row_first in (('bottom_up.bmp', rows, False),
                                            ('top_down.bmp', -rows, True)):
            with self.subTest(name):
                with open(os.path.join(self.dir.name, name), 'wb') as f:
                    f.write(bmp_bytes(width, height, pixels))
                gray = gray_pixels(pixels)
                expected = screen_rgb(gray if top_row_first else top_down_rows(gray, width, rows))

                run = self.session.run([name], cwd=self.dir.name)
                window = self.session.display_window()
                self.assertEqual(self.session.window_size(window), (width, rows))
                # Painting follows the mapping: retry the screenshot a while.
                shot = wine_x.wait_until(
                    lambda: (lambda s: s if s == expected else None)(self.session.screenshot(window)),
                    15, step=0.3)
                if shot is None:
                    got = self.session.screenshot(window)
                    wrong = sum(1 for i in range(0, min(len(got), len(expected)), 3)
                                if got[i:i + 3] != expected[i:i + 3])
                    self.fail(f'screenshot differs: {len(got)} bytes, {wrong} of '
                              f'{width * rows} pixels wrong')
                self.assertTrue(run.running())

                self.assertEqual(self.session.close_window(), 0)
                result = run.wait(timeout=30)
                self.assertEqual(result.status, 0)
                self.assertRegex(result.stdout, wine_x.four_texts(name, width, height))
                self.assertEqual(result.stderr, b'')


if __name__ == '__main__':
    unittest.main(verbosity=2)
