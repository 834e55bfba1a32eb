"""A private Xvfb for the window tests, and stopping what the tests start."""
import os
import random
import subprocess

from graytest_run import wait_until


def stop_process(proc, timeout=5):
    """Ends a process the tests started: terminate, then kill."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=timeout)


def start_xvfb(ready=None):
    """Starts Xvfb on a free display number from 100 up and gives (process,
    ':N'). ready(N) says when it serves; by default, once its socket exists."""
    if ready is None:
        def ready(number):
            return os.path.exists(f'/tmp/.X11-unix/X{number}')
    first = 100 + random.randrange(800)
    for number in range(first, first + 50):
        if os.path.exists(f'/tmp/.X{number}-lock') or os.path.exists(f'/tmp/.X11-unix/X{number}'):
            continue
        proc = subprocess.Popen(['Xvfb', f':{number}', '-screen', '0', '1280x1024x24',
                                 '-nolisten', 'tcp', '-noreset'],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        if wait_until(lambda: proc.poll() is not None or ready(number), 10) \
                and proc.poll() is None:
            return proc, f':{number}'
        stop_process(proc)
    raise RuntimeError('no free X display for Xvfb')
