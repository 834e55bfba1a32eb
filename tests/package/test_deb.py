"""The .deb: its fields (Depends from the libraries the program links, a
Japanese font recommended), the files it installs, and the packaged program
run from them on the packaged sample."""
import os
import re
import subprocess
import unittest

from cpack_package import VERSION, make_package
from graytest_run import Result, headless_env, temp_dir
from texts import assert_full_run


def dpkg_deb(*args):
    return subprocess.run(['dpkg-deb'] + list(args), check=True, capture_output=True,
                          text=True, timeout=60).stdout


class Deb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = make_package(cls, 'graytest_*.deb')

    def test_name_and_fields(self):
        self.assertEqual(os.path.basename(self.deb), 'graytest_%s_amd64.deb' % VERSION)
        info = dpkg_deb('-f', self.deb)
        fields = dict(re.findall(r'^(\S+): (.*)$', info, re.M))
        self.assertEqual((fields['Package'], fields['Version'], fields['Architecture']),
                         ('graytest', VERSION, 'amd64'))
        depends = {re.match(r'[^ (]+', d.strip()).group() for d in fields['Depends'].split(',')}
        for library in ('libc6', 'libstdc++6', 'libgcc-s1', 'libgtk-3-0', 'libglib2.0-0',
                        'libcairo2', 'libx11-6'):
            self.assertIn(library, depends)
        self.assertEqual(fields['Recommends'], 'fonts-vlgothic | fonts-japanese-gothic')

    def test_files_and_the_program_they_hold(self):
        files = set(re.findall(r' \./(\S+)$', dpkg_deb('-c', self.deb), re.M))
        for path in ('usr/bin/graytest', 'usr/share/graytest/sample.bmp',
                     'usr/share/doc/graytest/README.md', 'usr/share/doc/graytest/docs/linux.md',
                     'usr/share/doc/graytest/docs/window.png'):
            self.assertIn(path, files)
        root = temp_dir(self)
        dpkg_deb('-x', self.deb, root)
        program = os.path.join(root, 'usr', 'bin', 'graytest')
        self.assertEqual(subprocess.run(['file', '-b', program], capture_output=True,
                                        text=True).stdout.count('not stripped'), 0)
        # The packaged program on the packaged sample, with no display and
        # no terminal.
        sample = os.path.join(root, 'usr', 'share', 'graytest', 'sample.bmp')
        proc = subprocess.run([program, sample], env=headless_env(), stdin=subprocess.DEVNULL,
                              capture_output=True, start_new_session=True, timeout=60)
        result = Result(proc.returncode, proc.stdout, proc.stderr)
        assert_full_run(self, result, 'sample.bmp', 640, 480)


if __name__ == '__main__':
    unittest.main()
