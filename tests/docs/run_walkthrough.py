#!/usr/bin/env python3
"""Runs a manual page's shell walk-through, in order, against an update server on 127.0.0.1.

The ```sh blocks of the page that an HTML comment marks `walkthrough` run one after the other in
bash, each of them failing on its first failing command. They run as written, with their places
moved into a scratch folder so that the test leaves the machine alone: `/tmp/` and `~/` become
folders of the scratch folder, `build/` the build folder, `examples/` the source tree's, and port
8000 a free port. Directives in
the same comment:

    server          the block serves files; it is started in the background and left running
    expect: TEXT    the block's output must contain TEXT (';' separates several)
    exit: N         the block must end with exit status N (default 0)
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_examples import blocks_of  # noqa: E402


SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for_port(port, server, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if server.poll() is not None:
            return False
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def main():
    if len(sys.argv) != 3:
        print('usage: run_walkthrough.py BUILD_DIR PAGE.md', file=sys.stderr)
        return 2
    build_dir, page = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix='tidewell-walkthrough-')
    home = os.path.join(work, 'home')
    os.makedirs(home)
    port = free_port()
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, '.local', 'share'))

    def rebase(code):
        code = code.replace('/tmp/', work + '/')
        code = re.sub(r'(^|[\s"\'(])~/', lambda m: m.group(1) + home + '/', code)
        code = re.sub(r'(^|[\s"\'(])build/', lambda m: m.group(1) + build_dir + '/', code, flags=re.M)
        code = re.sub(r'(^|[\s"\'(])examples/', lambda m: m.group(1) + SOURCE_DIR + '/examples/', code, flags=re.M)
        return code.replace(':8000', ':%d' % port).replace(' 8000 ', ' %d ' % port)

    servers, failures, steps = [], [], 0
    try:
        for line, language, directives, code in blocks_of(page):
            if language != 'sh' or 'walkthrough' not in directives:
                continue
            steps += 1
            where = '%s:%d' % (page, line)
            script = rebase(code)
            if 'server' in directives:
                server = subprocess.Popen(['bash', '-c', script], env=env, cwd=work,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          start_new_session=True)
                servers.append(server)
                if not wait_for_port(port, server):
                    failures.append('%s: the server did not start listening on 127.0.0.1:%d' % (where, port))
                    break
                continue
            try:
                done = subprocess.run(['bash', '-e', '-o', 'pipefail', '-c', script], env=env, cwd=work,
                                      capture_output=True, text=True, timeout=120)
                status, output = done.returncode, done.stdout + done.stderr
            except subprocess.TimeoutExpired:
                failures.append('%s: the step did not end within 120 s' % where)
                break
            expected = int(directives.get('exit', ['0'])[0])
            if status != expected:
                failures.append('%s: exit status %d, expected %d:\n%s\n%s' % (where, status, expected, script, output))
                break
            for text in directives.get('expect', []):
                if text not in output:
                    failures.append('%s: the output lacks "%s":\n%s\n%s' % (where, text, script, output))
    finally:
        for server in servers:
            # The server runs in a session of its own: end the shell and what it started.
            try:
                os.killpg(server.pid, signal.SIGTERM)
                server.wait(timeout=10)
            except ProcessLookupError:
                pass
            except subprocess.TimeoutExpired:
                os.killpg(server.pid, signal.SIGKILL)
                server.wait()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure, file=sys.stderr)
    print('%d walk-through steps, %d failures' % (steps, len(failures)))
    return 1 if failures or steps == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
