"""scripts/install-deps.sh on a system without apt-get or dpkg-query: one
line that names the system it was written for and the packages to find,
status 1, and nothing run."""
import os
import subprocess
import unittest

from graytest_run import temp_dir

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                      'install-deps.sh')


class InstallDeps(unittest.TestCase):
    def run_script(self, group, path):
        return subprocess.run(['/bin/sh', SCRIPT, group], env={'PATH': path},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=30)

    def test_without_apt_one_line_naming_the_packages(self):
        # A PATH with dpkg-query but no apt-get (another system's dpkg), and
        # one with neither. The stand-ins would add a line if the script got
        # as far as them.
        bin_dir = temp_dir(self)
        for name in ('dpkg-query', 'sudo', 'id'):
            with open(os.path.join(bin_dir, name), 'w') as f:
                f.write('#!/bin/sh\necho "%s ran" >&2\nexit 1\n' % name)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        for path in (bin_dir, '/nonexistent'):
            for group, some in (('run', 'libgtk-3-dev'), ('package', 'dpkg-dev'),
                                ('test', 'wine32:i386')):
                with self.subTest(path=path, group=group):
                    proc = self.run_script(group, path)
                    self.assertEqual((proc.returncode, proc.stdout), (1, ''))
                    line, = proc.stderr.splitlines()
                    self.assertRegex(line, r'^\S*install-deps\.sh: written for Debian 12 ')
                    self.assertIn(' ' + some, line)


if __name__ == '__main__':
    unittest.main()
