#!/usr/bin/python3
"""Drives the page of `dat-tool serve` in headless Chromium over the generated sample.

    serve_browser_test.py DAT_TOOL MAKE_SAMPLE SCREENSHOT_DIR

Starts `serve --port 0` on the sample's portal and cell files, walks through the views a user
clicks through (overview, type filter, texture, palette swap, sound, template, world map,
landblock, back and forward) and keeps a screenshot of every step in SCREENSHOT_DIR. Exits 1
with a message naming the step that failed; missing Chromium, chromedriver or selenium is a
failure too, never a skip.
"""
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
WAIT_SECONDS = 10


class Failure(Exception):
    pass


def require_browser():
    missing = [path for path in (CHROMIUM, CHROMEDRIVER) if not os.access(path, os.X_OK)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append('the selenium module of ' + sys.executable)
    if missing:
        raise Failure('the browser test needs ' + ', '.join(missing) +
                      ' (Debian: chromium chromium-driver python3-selenium; scripts/install-deps.sh installs them)')


def start_server(tool, files):
    server = subprocess.Popen([tool, 'serve', '--port', '0', *files],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    ready, _, _ = select.select([server.stdout], [], [], WAIT_SECONDS)
    line = server.stdout.readline().decode(errors='replace') if ready else ''
    match = re.fullmatch(r'Serving %d files at http://127\.0\.0\.1:(\d+)/\n' % len(files), line)
    if not match:
        server.kill()
        _, err = server.communicate()
        raise Failure('serve did not announce itself: first line %r, stderr %r' % (line, err.decode(errors='replace')))
    return server, 'http://127.0.0.1:%s/' % match[1]


def stop_server(server):
    server.send_signal(signal.SIGINT)
    try:
        status = server.wait(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        server.kill()
        raise Failure('serve did not stop within %d s of SIGINT' % WAIT_SECONDS)
    if status != 0:
        raise Failure('serve exited with status %d after SIGINT; stderr %r' % (status, server.stderr.read().decode(errors='replace')))


def get_json(base, path):
    with urllib.request.urlopen(base + path.lstrip('/'), timeout=WAIT_SECONDS) as response:
        return json.load(response)


def free_loopback_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Browser:
    """Headless Chromium and a chromedriver attached to it, both started by this test and both
    reached at 127.0.0.1: left to themselves, selenium reaches the driver and the driver reaches
    the browser by the name "localhost", which a minimal root (no /etc/hosts) cannot resolve."""

    def __init__(self):
        from selenium import webdriver
        self.profile = tempfile.mkdtemp(prefix='serve-browser-profile-')
        self.processes = []
        try:
            self.processes.append(subprocess.Popen(
                [CHROMIUM, '--headless=new', '--no-sandbox', '--disable-gpu',
                 '--disable-dev-shm-usage', '--window-size=1280,1400', '--mute-audio',
                 '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0',
                 '--user-data-dir=' + self.profile, 'about:blank'],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            active = os.path.join(self.profile, 'DevToolsActivePort')
            self.wait_for(lambda: os.path.exists(active) and open(active).readline().strip(),
                          'Chromium did not open its DevTools port')
            devtools = int(open(active).readline())
            port = free_loopback_port()
            self.processes.append(subprocess.Popen([CHROMEDRIVER, '--port=%d' % port],
                                                   stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL))
            self.wait_for(lambda: connectable(port), 'chromedriver did not start on port %d' % port)
            options = webdriver.ChromeOptions()
            options.debugger_address = '127.0.0.1:%d' % devtools
            options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
            self.driver = webdriver.Remote(command_executor='http://127.0.0.1:%d' % port,
                                           options=options)
        except BaseException:
            self.stop_processes()
            raise

    def wait_for(self, ready, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while not ready():
            if any(p.poll() is not None for p in self.processes) or time.monotonic() > deadline:
                raise Failure(what)
            time.sleep(0.05)

    def stop_processes(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            self.stop_processes()


def connectable(port):
    try:
        socket.create_connection(('127.0.0.1', port), timeout=1).close()
        return True
    except OSError:
        return False


class Walk:
    """The browser session, with the step bookkeeping: waits that say what they waited for,
    and a screenshot after each step (and of the page as it was when a step failed)."""

    def __init__(self, driver, base, shots):
        self.driver = driver
        self.base = base
        self.shots = shots
        self.count = 0
        self.step_name = 'start'

    def step(self, name):
        self.step_name = name

    def done(self):
        self.count += 1
        self.driver.save_screenshot(os.path.join(self.shots, '%02d-%s.png' % (self.count, self.step_name)))
        print('ok   %s' % self.step_name, flush=True)

    def open(self, fragment):
        self.driver.get(self.base + fragment)

    def wait(self, what, condition):
        from selenium.common.exceptions import TimeoutException
        from selenium.webdriver.support.ui import WebDriverWait
        try:
            return WebDriverWait(self.driver, WAIT_SECONDS, poll_frequency=0.05).until(lambda d: condition())
        except TimeoutException:
            raise Failure('timed out after %d s waiting for %s (page at %s; it shows: %r)' % (
                WAIT_SECONDS, what, self.hash(), self.text()[:400]))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def hash(self):
        return self.js('return location.hash')

    def text(self):
        return self.js('return document.getElementById("view").innerText')

    def css(self, selector):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def loaded_image(self, selector):
        """Waits until the image has decoded; returns its natural size."""
        size = self.wait('the image %s to load' % selector, lambda: self.js(
            'const i = document.querySelector(arguments[0]);'
            'return i && i.complete && i.naturalWidth > 0 ? [i.naturalWidth, i.naturalHeight, i.currentSrc] : null;',
            selector))
        return size[0], size[1], size[2]

    def expect(self, condition, message):
        if not condition:
            raise Failure(message)

    def js_errors(self):
        return [entry['message'] for entry in self.driver.get_log('browser') if entry['level'] == 'SEVERE']


def converts(base, texture, palette):
    try:
        with urllib.request.urlopen('%sapi/files/0/converted/%s?palette=%s' % (base, hex8(texture), palette), timeout=WAIT_SECONDS) as r:
            return r.status == 200 and r.headers.get_content_type() == 'image/png'
    except urllib.error.HTTPError:
        return False


def hex8(n):
    return '%08X' % n


def find_resources(base, tool, portal):
    """Picks the resources the walk opens from what the server reports about the sample."""
    textures = get_json(base, 'api/files/0/list?type=0x6')['entries']
    plain = paletted = None
    for entry in textures:
        res = get_json(base, 'api/files/0/resource/' + hex8(entry['id']))
        texture = res['texture']
        if res['preview_error'] or not texture:
            continue
        if texture['palette_id'] is None and plain is None:
            plain = (entry['id'], texture)
        if texture['palette_id'] is not None and paletted is None:
            paletted = (entry['id'], texture)
    sounds = get_json(base, 'api/files/0/list?type=0xA')['entries']
    # A template with a string or integer property, as `weenie --json` shows it.
    weenie = value = None
    for entry in get_json(base, 'api/files/0/list?type=0xE')['entries']:
        if get_json(base, 'api/files/0/resource/' + hex8(entry['id']))['kind'] != 'weenie':
            continue
        cli = subprocess.run([tool, 'weenie', portal, '0x' + hex8(entry['id']), '--json'], capture_output=True, check=True)
        properties = json.loads(cli.stdout).get('properties', {})
        values = list(properties.get('string', {}).values()) + [str(v) for v in properties.get('int', {}).values()]
        if values:
            weenie, value = entry['id'], values[0]
            break
    if not (plain and paletted and sounds and weenie):
        raise Failure('the sample lacks a resource the walk needs: plain texture %r, palette texture %r, sounds %r, weenie %r'
                      % (plain, paletted, sounds, weenie))
    return {
        'textures': len(textures), 'plain': plain, 'paletted': paletted,
        'sound': sounds[0]['id'], 'weenie': weenie, 'weenie_value': value,
        'landblock': landblock_with_buildings(base),
    }


def landblock_with_buildings(base):
    terrain = get_json(base, 'api/files/1/list?type=0xFE')['entries']
    for entry in terrain:
        info = get_json(base, 'api/files/1/landblock/' + hex8(entry['id']))['info']
        if info and info['buildings']:
            return entry['id']
    raise Failure('the sample cell file has no landblock with buildings: %r' % terrain)


def walk(w, want):
    w.step('overview')
    w.open('#/')
    w.wait('two file sections', lambda: len(w.css('section.file')) == 2)
    text = w.text()
    w.expect('portal.dat' in text and 'cell.dat' in text, 'the overview names neither file: %r' % text[:300])
    w.wait('the spell table link of the portal file', lambda: w.css('section.file[data-index="0"] a[href^="#/file/0/spells"]'))
    w.expect(w.css('section.file[data-index="1"] a[href^="#/file/1/map"]'), 'the cell file has no world map link')
    w.done()

    w.step('filter-textures')
    w.css('section.file[data-index="0"] h2 a')[0].click()
    w.wait('the resource table of file 0', lambda: w.css('table.resources tbody tr'))
    w.wait('the type counts', lambda: len(w.css('#type-filter option')) > 1)
    from selenium.webdriver.support.ui import Select
    Select(w.css('#type-filter')[0]).select_by_value('0x06')
    w.wait('the type in the URL', lambda: 'type=0x06' in w.hash())
    rows = w.wait('only textures listed', lambda: (lambda r: r if r and all(x.get_attribute('data-type') == '6' for x in r)
                                                        and len(r) == want['textures'] else None)(w.css('table.resources tbody tr')))
    count = w.css('.pager .count')[0].text
    w.expect(count == '1–%d of %d' % (want['textures'], want['textures']), 'the pager says %r' % count)
    w.done()

    w.step('texture')
    tid, texture = want['plain']
    w.css('table.resources tr[data-id="%s"] a' % hex8(tid))[0].click()
    w.wait('the texture page', lambda: w.hash().startswith('#/file/0/res/' + hex8(tid)))
    width, height, _ = w.loaded_image('#texture')
    w.expect((width, height) == (texture['width'], texture['height']),
             'texture %s decoded as %dx%d, the API says %dx%d' % (hex8(tid), width, height, texture['width'], texture['height']))
    w.wait('the hex view', lambda: w.css('#hex pre.hex'))
    w.done()

    w.step('palette')
    pid, texture = want['paletted']
    w.open('#/file/0/res/' + hex8(pid))
    first = w.loaded_image('#texture')
    choices = [o.get_attribute('value') for o in w.css('#palette option')]
    # Not every palette fits every texture (too few colours): take one the server can apply.
    other = next((c for c in choices if c != hex8(texture['palette_id']) and converts(w.base, pid, c)), None)
    w.expect(other, 'the palette chooser offers no other palette the texture converts with: %r' % choices)
    Select(w.css('#palette')[0]).select_by_value(other)
    w.wait('the palette in the URL', lambda: 'palette=' + other in w.hash())
    w.wait('the picture reloaded with the palette', lambda: w.js(
        'const i = document.querySelector("#texture"); return i && i.src.includes("palette=' + other + '") && i.complete && i.naturalWidth > 0'))
    second = w.loaded_image('#texture')
    w.expect(second[:2] == first[:2] == (texture['width'], texture['height']),
             'the swapped picture is %dx%d, before %dx%d' % (second[0], second[1], first[0], first[1]))
    w.done()

    w.step('sound')
    w.open('#/file/0/res/' + hex8(want['sound']))
    w.wait('the audio player', lambda: w.css('audio#sound'))
    answer = w.driver.execute_async_script(
        'const done = arguments[arguments.length - 1];'
        'fetch(document.querySelector("audio#sound").src).then(r => r.arrayBuffer().then(b => done([r.status, r.headers.get("content-type"), b.byteLength])),'
        ' e => done([0, String(e), 0]));')
    w.expect(answer[0] == 200 and (answer[1] or '').split(';')[0] == 'audio/wav' and answer[2] > 44,
             'the audio source answered status %r, Content-Type %r, %r bytes' % tuple(answer))
    w.done()

    w.step('weenie')
    w.open('#/file/0/res/' + hex8(want['weenie']))
    w.wait('the property table', lambda: w.css('table.properties td.value'))
    values = [cell.text for cell in w.css('table.properties td.value')]
    w.expect(want['weenie_value'] in values, 'the property value %r is not in the table: %r' % (want['weenie_value'], values))
    w.done()

    w.step('world-map')
    w.open('#/')
    w.wait('the world map link', lambda: w.css('section.file[data-index="1"] a[href^="#/file/1/map"]'))[0].click()
    natural = w.loaded_image('#world-map')
    w.expect(natural[:2] == (2049, 2049), 'the world map is %dx%d' % natural[:2])
    w.done()

    w.step('landblock')
    lb = want['landblock']
    x, y = lb >> 24, (lb >> 16) & 0xFF
    img = w.css('#world-map')[0]
    # The pointer goes to the middle of the landblock's 8x8 cell of the (scaled) picture.
    w.js('arguments[0].scrollIntoView({block: "start"}); window.scrollBy(0, arguments[1]);', img, (255 - y) * 4 - 300)
    box = w.js('const r = arguments[0].getBoundingClientRect(); return [r.width, r.height];', img)
    dx = (x * 8 + 4) * box[0] / 2049 - box[0] / 2
    dy = ((255 - y) * 8 + 4) * box[1] / 2049 - box[1] / 2
    from selenium.webdriver.common.action_chains import ActionChains
    ActionChains(w.driver).move_to_element_with_offset(img, round(dx), round(dy)).click().perform()
    target = '#/file/1/res/' + hex8(lb)
    w.wait('the landblock page ' + target, lambda: w.hash() == target)
    w.wait('the landblock view', lambda: w.css('#landblock[data-id="%s"]' % hex8(lb)))
    heights = w.loaded_image('#heights')
    w.expect(heights[:2] == (9, 9), 'the height map is %dx%d' % heights[:2])
    buildings = get_json(w.base, 'api/files/1/landblock/' + hex8(lb))['info']['buildings']
    w.wait('the %d buildings listed' % len(buildings), lambda: len(w.css('table.buildings tbody tr')) == len(buildings))
    w.done()

    w.step('back-forward')
    w.driver.back()
    w.wait('the world map again after back', lambda: w.hash() == '#/file/1/map' and w.css('#world-map'))
    w.loaded_image('#world-map')
    w.driver.forward()
    w.wait('the landblock again after forward', lambda: w.hash() == target and w.css('#landblock[data-id="%s"]' % hex8(lb)))
    w.done()

    errors = w.js_errors()
    w.expect(not errors, 'the page logged errors: %r' % errors)


def main():
    if len(sys.argv) != 4:
        print('usage: serve_browser_test.py DAT_TOOL MAKE_SAMPLE SCREENSHOT_DIR', file=sys.stderr)
        return 2
    tool, make_sample, shots = sys.argv[1:]
    started = time.monotonic()
    server = browser = driver = None
    walk_state = None
    try:
        require_browser()
        shutil.rmtree(shots, ignore_errors=True)
        os.makedirs(shots)
        with tempfile.TemporaryDirectory(prefix='serve-browser-') as sample:
            subprocess.run([make_sample, sample], check=True, capture_output=True)
            portal, cell = os.path.join(sample, 'portal.dat'), os.path.join(sample, 'cell.dat')
            server, base = start_server(tool, [portal, cell])
            want = find_resources(base, tool, portal)
            browser = Browser()
            driver = browser.driver
            walk_state = Walk(driver, base, shots)
            walk(walk_state, want)
            browser.quit()
            browser = driver = None
            stop_server(server)
            server = None
    except Exception as failure:
        where = ' in step %r' % walk_state.step_name if walk_state else ''
        if driver and walk_state:
            driver.save_screenshot(os.path.join(shots, 'failed-%s.png' % walk_state.step_name))
        kind = '' if isinstance(failure, Failure) else type(failure).__name__ + ': '
        print('FAIL%s: %s%s' % (where, kind, failure), file=sys.stderr)
        return 1
    finally:
        if browser:
            browser.quit()
        if server:
            server.kill()
            server.wait()
    print('passed in %.1f s; screenshots in %s' % (time.monotonic() - started, shots))
    return 0


if __name__ == '__main__':
    sys.exit(main())
