#!/usr/bin/env python3
"""Runs the code blocks of the README and the manual through the real host.

Every ```lua block and every ```json scene block of README.md and docs/*.md is run by
`tidewell run --dev` on a package source folder of its own, drawn headless; the run must exit 0 and
log no error. An HTML comment on the line before a block's fence says how to treat it:

    <!-- fragment -->          compile only (a piece of a larger script, or one needing a device)
    <!-- fails: TEXT -->       the run must fail, and its log must contain TEXT
    <!-- prints: TEXT -->      the log must contain TEXT (may be given more than once, with ';')

Several directives share one comment, separated by ';'.
    <!-- continues -->         the block runs after the page's previous Lua block, in one chunk
                               (an entry script of its own, not marked so, is skipped over)
    <!-- file: PATH -->        the block is also written to PATH in the package source of the
                               page's later blocks (a scene a later script loads)
    <!-- picture: NAME -->     with --pictures DIR, the last frame is saved as DIR/NAME.png
    <!-- screen: WxH -->       the screen size of the run (default 640x360)
    <!-- copy: PATH -->        the file or folder PATH of the source tree is copied into the package
                               source under its own name (the sounds of the demo, say)

A Lua block that defines `luaMain` is the entry script itself; any other runs inside
`luaMain:start()`, as the module `example` (errors name it). Runs give every frame 0.05 s
(`--fixed-dt 0.05 --uncapped`) and last 4 frames unless the block says otherwise. A scene block is instantiated under a
canvas. JSON blocks that are not scenes must at least parse.

With --compare DIR, every picture is also compared with DIR/NAME.png (the committed pictures), so a
picture that no longer shows what the manual's example draws fails.
"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

FENCE = re.compile(r'^(\s*)```(\w*)\s*$')
DIRECTIVE = re.compile(r'^\s*<!--(.*)-->\s*$')
# Directives in one comment are separated by ';' before the next directive's name, so that an
# expected text may hold a ';' of its own.
SEPARATOR = re.compile(r';\s*(?=(?:fragment|fails|prints|continues|file|picture|screen|frames|copy|walkthrough|server|expect|exit)\b)')


def blocks_of(path):
    """Yields (line, language, directives, code) for each fenced block of a Markdown file."""
    lines = open(path, encoding='utf-8').read().split('\n')
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, language, start = len(m.group(1)), m.group(2), i
        directives = {}
        j = i - 1
        while j >= 0 and DIRECTIVE.match(lines[j]):
            for part in SEPARATOR.split(DIRECTIVE.match(lines[j]).group(1)):
                key, _, value = part.strip().partition(':')
                if key:
                    directives.setdefault(key.strip(), []).append(value.strip())
            j -= 1
        i += 1
        code = []
        while i < len(lines) and not FENCE.match(lines[i]):
            code.append(lines[i][indent:] if lines[i][:indent].strip() == '' else lines[i])
            i += 1
        i += 1
        yield start + 1, language, directives, '\n'.join(code) + '\n'


ENTRY_FOR_MODULE = '''luaMain = {}
function luaMain:start()
  require "example"
end
'''

ENTRY_FOR_COMPILE = '''luaMain = {}
function luaMain:start()
  local chunk, err = loadfile(CFrameworkUtils.LuaPath .. "/example.lua")
  if not chunk then error(err, 0) end
  print("compiled example.lua")
end
'''

ENTRY_FOR_SCENE = '''luaMain = {}
function luaMain:start()
  local startup = SceneObject.Find("StartupCanvas")
  if startup then startup:SetActive(false) end
  local canvas = SceneObject.Create("ExampleCanvas")
  canvas:AddComponent("Canvas")
  local root = ObjectTemplate.Load(CFrameworkUtils.LuaPath .. "/example.json"):Instantiate(canvas)
  print("instantiated " .. root.name)
end
'''


def defines_entry(code):
    return re.search(r'^\s*(luaMain\s*=|function\s+luaMain[:.])', code, re.M) is not None


def run_host(binary, work, files, directives, frames_out, source_dir):
    """Writes a package source folder with FILES and runs it; returns (exit status, log)."""
    source = os.path.join(work, 'game')
    shutil.rmtree(work, ignore_errors=True)
    for name, text in files.items():
        path = os.path.join(source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
    for path in directives.get('copy', []):
        origin, target = os.path.join(source_dir, path), os.path.join(source, os.path.basename(path))
        if os.path.isdir(origin):
            shutil.copytree(origin, target)
        else:
            os.makedirs(source, exist_ok=True)
            shutil.copyfile(origin, target)
    screen = directives.get('screen', ['640x360'])[0]
    command = [binary, 'run', '--dev', source, '--persistent', os.path.join(work, 'persistent'),
               '--frames', directives.get('frames', ['4'])[0], '--fixed-dt', '0.05', '--uncapped',
               '--headless', '--screen', screen]
    if frames_out:
        command += ['--frames-out', frames_out]
    try:
        done = subprocess.run(command, cwd=work, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired as timeout:
        return None, 'timed out after 60 s\n' + str(timeout.stdout or '') + str(timeout.stderr or '')
    return done.returncode, done.stdout + done.stderr


def read_png(path):
    """Decodes an 8-bit RGB or RGBA PNG (as the host writes them) into (width, height, channels, rows)."""
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path + ' is not a PNG file'
    pos, idat = 8, b''
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], 'big')
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height = int.from_bytes(body[0:4], 'big'), int.from_bytes(body[4:8], 'big')
            depth, colour, interlace = body[8], body[9], body[12]
            assert depth == 8 and colour in (2, 6) and interlace == 0, path + ': unsupported PNG form'
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows


def picture_difference(a, b):
    """The mean absolute difference of the colour channels of two pictures, 0..255."""
    wa, ha, ca, ra = read_png(a)
    wb, hb, cb, rb = read_png(b)
    if (wa, ha) != (wb, hb):
        return 255.0
    total = 0
    for y in range(ha):
        for x in range(wa):
            for k in range(3):
                total += abs(ra[y][x * ca + k] - rb[y][x * cb + k])
    return total / (wa * ha * 3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('binary')
    parser.add_argument('source_dir')
    parser.add_argument('--pictures', help='save the pictures of the marked blocks into this folder')
    parser.add_argument('--compare', help='compare the pictures with the ones in this folder')
    parser.add_argument('--only', help='run only the pages whose path contains this text')
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)

    pages = [os.path.join(args.source_dir, 'README.md')] + sorted(
        glob.glob(os.path.join(args.source_dir, 'docs', '*.md')))
    failures, ran = [], 0
    work_root = tempfile.mkdtemp(prefix='tidewell-doc-examples-')
    picture_dir = args.pictures or (os.path.join(work_root, 'pictures') if args.compare else None)
    if picture_dir:
        os.makedirs(picture_dir, exist_ok=True)
    for page in pages:
        if args.only and args.only not in page:
            continue
        name = os.path.relpath(page, args.source_dir)
        extra_files, previous_lua = {}, ''
        for line, language, directives, code in blocks_of(page):
            where = '%s:%d' % (name, line)
            if language == 'json':
                try:
                    parsed = json.loads(code)
                except ValueError as error:
                    failures.append('%s: the JSON block does not parse: %s' % (where, error))
                    continue
                for path in directives.get('file', []):
                    extra_files['lua/' + path if not path.startswith('lua/') else path] = code
                if 'fragment' in directives or not (isinstance(parsed, dict) and 'objects' in parsed):
                    continue
                files = dict(extra_files)
                files['lua/example.json'] = code
                files['lua/framework/luaMain.lua'] = ENTRY_FOR_SCENE
            elif language == 'lua':
                chunk = (previous_lua + code) if 'continues' in directives else code
                # An entry script of its own stands apart: the page's later blocks go on from the
                # script pieces before it.
                if 'continues' in directives or not defines_entry(code):
                    previous_lua = chunk
                for path in directives.get('file', []):
                    extra_files['lua/' + path if not path.startswith('lua/') else path] = code
                files = dict(extra_files)
                if 'fragment' in directives:
                    files['lua/example.lua'] = chunk
                    files['lua/framework/luaMain.lua'] = ENTRY_FOR_COMPILE
                elif defines_entry(chunk):
                    prefix = '' if re.search(r'^\s*luaMain\s*=', chunk, re.M) else 'luaMain = {}\n'
                    files['lua/framework/luaMain.lua'] = prefix + chunk
                else:
                    files['lua/example.lua'] = chunk
                    files['lua/framework/luaMain.lua'] = ENTRY_FOR_MODULE
            else:
                continue
            ran += 1
            work = os.path.join(work_root, 'run')
            frames_out = os.path.join(work_root, 'frames') if picture_dir and 'picture' in directives else None
            if frames_out:
                shutil.rmtree(frames_out, ignore_errors=True)
            status, log = run_host(args.binary, work, files, directives, frames_out, args.source_dir)
            errors = [l for l in log.split('\n') if l.startswith('[error]')]
            expected_failure = directives.get('fails')
            if expected_failure:
                if status == 0 and not errors:
                    failures.append('%s: the block is marked to fail, but it ran:\n%s' % (where, log))
                for text in expected_failure:
                    if text not in log:
                        failures.append('%s: the failure does not mention "%s":\n%s' % (where, text, log))
            elif status != 0 or errors:
                failures.append('%s: the block failed (exit status %s):\n%s' % (where, status, log))
                continue
            for text in [t.replace("\\t", "\t") for t in directives.get("prints", [])]:
                if text not in log:
                    failures.append('%s: the log lacks "%s":\n%s' % (where, text, log))
            if frames_out:
                frames = sorted(glob.glob(os.path.join(frames_out, 'frame-*.png')))
                if not frames:
                    failures.append('%s: no frame was saved for the picture' % where)
                    continue
                for picture in directives['picture']:
                    target = os.path.join(picture_dir, picture + '.png')
                    shutil.copyfile(frames[-1], target)
                    if args.compare:
                        reference = os.path.join(args.compare, picture + '.png')
                        if not os.path.exists(reference):
                            failures.append('%s: %s is missing; run scripts/manual-pictures.sh' % (where, reference))
                        elif picture_difference(target, reference) > 8.0:
                            failures.append('%s: the picture %s no longer matches what the example draws; '
                                            'run scripts/manual-pictures.sh' % (where, reference))
    shutil.rmtree(work_root, ignore_errors=True)
    for failure in failures:
        print(failure, file=sys.stderr)
    print('%d blocks run, %d failures' % (ran, len(failures)))
    return 1 if failures or ran == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
