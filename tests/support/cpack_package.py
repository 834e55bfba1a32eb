"""The package of the build under test (GRAYTEST_CPACK_CONFIG), made by
CPack as scripts/package.sh makes it, in a temporary directory."""
import glob
import os
import subprocess

from graytest_run import temp_dir

CONFIG = os.environ.get('GRAYTEST_CPACK_CONFIG', '')
VERSION = os.environ.get('GRAYTEST_VERSION', '')


def make_package(test, pattern):
    """The one file matching pattern that cpack writes; the directory is
    removed after the test's class."""
    out = temp_dir(test, 'graytest-package-')
    proc = subprocess.run(['cpack', '--config', CONFIG, '-B', out], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=240)
    if proc.returncode != 0:
        raise AssertionError('cpack failed:\n' + proc.stdout.decode(errors='replace')
                             + proc.stderr.decode(errors='replace'))
    found = glob.glob(os.path.join(out, pattern))
    if len(found) != 1:
        raise AssertionError('cpack wrote %s, not one %s' % (os.listdir(out), pattern))
    return found[0]
