// The view's page in a real headless browser against boardsim --view on the
// real images: what the page shows must be what the simulator's own
// outputs say (its serial lines and pin log, its PNG of the panel), at the
// same simulated times. One browser for every test.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  FIRMWARE, launchBrowser, openPage, reference, scratchDir, startSimulator, until,
} from './harness.mjs';
import { readRgbPng } from './png.mjs';

const PELLORY = join(FIRMWARE, 'pellory.elf');
const TFT = join(FIRMWARE, 'examples/tft/tft.elf');
const BUTTON = join(FIRMWARE, 'examples/button/button.elf');
const TOUCH = join(FIRMWARE, 'examples/touch/touch.elf');
const TEMPLATE = process.env.TEMPLATE_IMAGE;

let browser;
let context;
let scratch;

before(async () => {
  browser = await launchBrowser();
  context = await browser.newContext({ viewport: { width: 1400, height: 1100 }, acceptDownloads: false });
  scratch = scratchDir();
});

after(async () => {
  await browser?.close();
  scratch?.remove();
});

// A simulator serving `image` for the length of body; it must end cleanly.
async function withSimulator(image, args, body) {
  const sim = startSimulator(image, args);
  const url = await sim.url;
  try {
    await body(url, sim);
  } finally {
    const end = await sim.stop();
    assert.equal(end.code, 0, `the simulator's exit (${JSON.stringify(end)}):\n${sim.stderr()}`);
  }
}

async function pausedAt(page, ms) {
  await until(page, (t) => {
    const s = window.boardView.state;
    return s && !s.running && s.time_ms >= t;
  }, ms, 120000);
  // The frame of the pause carries the state first and the rest after it.
  const frames = await page.evaluate(() => window.boardView.frames);
  await until(page, (n) => window.boardView.frames >= n + 2, frames);
}

// "[   500.604] C" lines of boardsim --timestamps, as [stamp, text]; the
// line still open at the end of the run is left out, as the page does.
function stampedLines(text) {
  const lines = text.split('\n');
  lines.pop();
  return lines.map((l) => {
    const m = /^\[ *([0-9.]+)\] ([\s\S]*?)\r?$/.exec(l);
    assert.ok(m, `not a stamped line: ${JSON.stringify(l)}`);
    return [m[1], m[2]];
  });
}

function pageLines(page, port) {
  return page.evaluate((p) => (window.boardView.lines[p] || []).map(([ms, text]) => [ms.toFixed(3), text]), port);
}

test('the page loads without an error and shows Pellory\'s lines and pins at their simulated times', async () => {
  const until_ms = 2600;
  await withSimulator(PELLORY, ['--until-ms', String(until_ms)], async (url) => {
    const { page, problems } = await openPage(context, url);
    await page.fill('#trace-pins', 'PC6,PC13');
    await page.click('#trace-apply');
    await pausedAt(page, until_ms);

    const pinsLog = join(scratch.dir, 'pellory-pins.txt');
    const serial = reference(['--until-ms', String(until_ms), '--timestamps', '--pins', 'PC6,PC13', '--pins-log',
      pinsLog, PELLORY]);
    const expectedLines = stampedLines(serial);
    assert.ok(expectedLines.length >= 6, 'Pellory prints three lines a pass');
    assert.deepEqual(await pageLines(page, 'USART1'), expectedLines);

    const expectedPins = stampedLines(readFileSync(pinsLog, 'latin1'));
    const shown = await page.evaluate(() => {
      const out = [];
      for (const [pin, list] of window.boardView.trace) {
        for (const [ns, level] of list.slice(1)) out.push([ns, `${pin}=${level}`]);
      }
      return out.sort((a, b) => a[0] - b[0] || (a[1] < b[1] ? -1 : 1)).map(([ns, t]) => [(ns / 1e6).toFixed(3), t]);
    });
    assert.ok(expectedPins.length >= 4, 'PC6 and PC13 change once a pass');
    assert.deepEqual(shown, expectedPins);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

test('the display paused at a simulated time is the panel\'s own picture at that time, pixel for pixel', async () => {
  // 812 ms is in the middle of the drawing of a page; 1250 ms shows one whole.
  const refPng = join(scratch.dir, 'tft.png');
  reference(['--until-ms', '1250', '--lcd', refPng, '--lcd-at', '812', TFT]);
  await withSimulator(TFT, ['--until-ms', '812'], async (url) => {
    const { page, problems } = await openPage(context, url);
    for (const [ms, png] of [[812, join(scratch.dir, 'tft-812.png')], [1250, refPng]]) {
      if (ms !== 812) {
        await page.fill('#pause-at', String(ms));
        await page.click('#run-to');
      }
      await pausedAt(page, ms);
      const { width, height, rgb } = readRgbPng(png);
      const shown = await page.evaluate(() => {
        const c = document.getElementById('display');
        return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
      });
      assert.equal(shown.length, width * height * 4);
      let differ = 0, first = -1;
      for (let p = 0; p < width * height; p++) {
        const same = shown[p * 4] === rgb[p * 3] && shown[p * 4 + 1] === rgb[p * 3 + 1] &&
          shown[p * 4 + 2] === rgb[p * 3 + 2] && shown[p * 4 + 3] === 255;
        if (!same && differ++ === 0) first = p;
      }
      assert.equal(differ, 0, `${differ} pixels differ at ${ms} ms, the first at (${first % width}, ${Math.floor(first / width)})`);
    }
    if (process.env.VIEW_SCREENSHOT) {
      await page.fill('#trace-pins', 'PB1,PA6,PA7');
      await page.click('#trace-apply');
      await page.waitForTimeout(300);
      await page.screenshot({ path: process.env.VIEW_SCREENSHOT });
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

test('pause holds the board and a step moves the core by one instruction', async () => {
  await withSimulator(PELLORY, [], async (url) => {
    const { page, problems } = await openPage(context, url);
    await until(page, () => window.boardView.state.time_ms > 50);
    await page.click('#pause');
    await until(page, () => !window.boardView.state.running);
    const held = await page.evaluate(() => window.boardView.state);
    await page.waitForTimeout(300);
    const later = await page.evaluate(() => window.boardView.state);
    assert.equal(later.instructions, held.instructions, 'a paused board runs nothing');
    assert.equal(later.time_ps, held.time_ps);
    let before = BigInt(held.instructions);
    for (let i = 0; i < 3; i++) {
      await page.click('#step');
      const after = await until(page, (n) => {
        const s = window.boardView.state;
        return BigInt(s.instructions) !== BigInt(n) && s;
      }, String(before));
      assert.equal(BigInt(after.instructions), before + 1n);
      assert.equal(after.running, false);
      before = BigInt(after.instructions);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

test('the template application: K0 and typing reach the firmware, the LED follows PA6, a second page watches', {
  skip: TEMPLATE ? false : 'TEMPLATE_IMAGE names no template application image',
}, async () => {
  await withSimulator(TEMPLATE, ['--realtime'], async (url) => {
    const { page, problems } = await openPage(context, url);
    await until(page, () => (window.boardView.lines.USART2 || []).some(([, t]) => t.startsWith('app-template:')));

    // Typed into its terminal, echoed by the firmware.
    await page.click('#terminal-USART2 .xterm');
    await page.keyboard.type('echo 1');
    await until(page, () => (window.boardView.serial.USART2 || '').includes('echo 1'));

    // K0 with the mouse, then with its keyboard shortcut, each held down
    // until the firmware has seen the press (its debouncing takes simulated
    // time, however slow the simulator runs).
    for (const [press, release] of [
      [async () => {
        await page.hover('#key-K0');
        await page.mouse.down();
      }, () => page.mouse.up()],
      [async () => {
        await page.click('header');
        await page.keyboard.down('0');
      }, () => page.keyboard.up('0')],
    ]) {
      const seen = await page.evaluate(() => (window.boardView.lines.USART2 || []).length);
      await press();
      await until(page, (n) => (window.boardView.lines.USART2 || []).slice(n).some(([, t]) => / s {2}press$/.test(t)), seen);
      await release();
      await until(page, (n) => (window.boardView.lines.USART2 || []).slice(n).some(([, t]) => / s {2}release$/.test(t)), seen);
    }

    // A second page watches: it gets what was shown before it came, and
    // what it asks for is refused.
    const watcher = await openPage(context, url);
    const banner = await until(watcher.page, () => (window.boardView.lines.USART2 || []).length > 0 &&
      window.boardView.lines.USART2[0][1]);
    assert.match(banner, /^app-template: core at 168\.0 MHz/);
    assert.equal(await watcher.page.evaluate(() => window.boardView.state.control), false);
    await watcher.page.evaluate(() => window.boardView.send({ type: 'key', key: 'K0', down: true }));
    await until(watcher.page, () => window.boardView.errors.some((e) => /watches/.test(e)));

    // The LED's brightness over each frame is PA6's low share over it.
    await page.click('#pause');
    await pausedAt(page, 0);
    const checked = await page.evaluate(() => {
      const pa6 = window.boardView.trace.get('PA6');
      const lowShare = (from, to) => {
        let low = 0, level = pa6[0][1], at = from;
        for (const [t, l] of pa6.slice(1)) {
          const ms = t / 1e6;
          if (ms <= from) { level = l; continue; }
          if (ms >= to) break;
          if (!level) low += ms - at;
          at = ms;
          level = l;
        }
        if (!level) low += to - at;
        return low / (to - from);
      };
      return window.boardView.states.filter((s) => s.leds_to_ms > s.leds_from_ms)
        .map((s) => [s.leds.D2, lowShare(s.leds_from_ms, s.leds_to_ms)]);
    });
    assert.ok(checked.length >= 10, 'frames while the LED blinks');
    for (const [shown, expected] of checked) assert.ok(Math.abs(shown - expected) < 1e-6, `${shown} vs ${expected}`);
    assert.ok(checked.some(([shown]) => shown > 0.99) && checked.some(([shown]) => shown < 0.01), 'lit and dark');

    // The controlling page leaves: the run goes on and the watcher takes over.
    await page.close();
    await until(watcher.page, () => window.boardView.state.control);
    await watcher.page.click('#run');
    const t0 = await watcher.page.evaluate(() => window.boardView.state.time_ms);
    await until(watcher.page, (t) => window.boardView.state.time_ms > t + 20, t0);
    assert.deepEqual(problems, []);
    assert.deepEqual(watcher.problems, []);
    await watcher.page.close();
  });
});

test('the button demo sees PA0 forced low and released from the pin list', async () => {
  await withSimulator(BUTTON, ['--realtime'], async (url) => {
    const { page, problems } = await openPage(context, url);
    await until(page, () => (window.boardView.lines.USART1 || []).some(([, t]) => t.startsWith('button demo')));
    await page.selectOption('#pin-list', 'PA0');
    await page.click('#pin-low');
    await until(page, () => window.boardView.state.forced.PA0 === 'low');
    const event = (re) => (window.boardView.lines.USART1 || []).some(([, x]) => new RegExp(re).test(x));
    await until(page, event, ' ms {2}press$');
    await page.click('#pin-release');
    await until(page, () => !window.boardView.state.forced.PA0);
    await until(page, event, ' ms {2}click$');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

test('a press on the display touches the touch demo\'s panel at that pixel', async () => {
  await withSimulator(TOUCH, ['--realtime'], async (url) => {
    const { page, problems } = await openPage(context, url);
    const line = (text) => (window.boardView.lines.USART1 || []).some(([, t]) => t === text);
    await until(page, line, 'touch demo ready');
    const box = await page.locator('#display').boundingBox();
    for (const [x, y] of [[60, 80], [200, 300]]) {
      await page.mouse.move(box.x + ((x + 0.5) * box.width) / 240, box.y + ((y + 0.5) * box.height) / 320);
      await page.mouse.down();
      await page.waitForTimeout(50);
      await page.mouse.up();
      await until(page, line, `touch ${x} ${y}`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

// Replays a recorded scenario with the command line's own inputs (--press
// and --rx at the recorded times): what the person saw must come again.
function replayWithOptions(yaml, image, dir) {
  const steps = yaml.split('\n').filter((l) => l.startsWith('  - ')).map((l) => l.slice(4));
  let at = '0';
  const down = {};
  const args = [];
  const rx = [];
  const keyPins = { K0: 'PE4', K1: 'PE3' };
  for (const s of steps) {
    let m;
    if ((m = /^wait-until: ([0-9.]+)ms$/.exec(s))) at = m[1];
    else if ((m = /^press: \{key: (K0|K1)\}$/.exec(s))) down[m[1]] = at;
    else if ((m = /^release: \{key: (K0|K1)\}$/.exec(s))) args.push('--press', `${keyPins[m[1]]}@${down[m[1]]}-${at}`);
    else if ((m = /^write-serial: \{port: USART2, text: (".*")\}$/.exec(s))) rx.push(`${at} ${m[1]}`);
    else assert.fail(`a step this replay does not know: ${s}`);
  }
  const rxFile = join(dir, 'replay-rx.txt');
  writeFileSync(rxFile, `${rx.join('\n')}\n`);
  return reference(['--until-ms', at, '--timestamps', '--serial', 'USART2=-', '--rx', `USART2=${rxFile}`, ...args,
    image]);
}

// The last recording and what the page showed while it was made.
let recorded = null;

test('a recorded session replays with the same result', {
  skip: TEMPLATE ? false : 'TEMPLATE_IMAGE names no template application image',
}, async () => {
  let yaml;
  let shown;
  await withSimulator(TEMPLATE, ['--realtime', '--seed', '7'], async (url) => {
    const { page, problems } = await openPage(context, url);
    await until(page, () => (window.boardView.lines.USART2 || []).length > 0);
    const generation = await page.evaluate(() => window.boardView.state.generation);
    await page.click('#record');
    await until(page, (g) => window.boardView.state.recording && window.boardView.state.generation > g, generation);
    await until(page, () => (window.boardView.lines.USART2 || []).length > 0);
    await page.click('#terminal-USART2 .xterm');
    await page.keyboard.type('hi\r');
    await until(page, () => (window.boardView.serial.USART2 || '').includes('hi\r'));
    await page.hover('#key-K0');
    await page.mouse.down();
    await until(page, () => (window.boardView.lines.USART2 || []).some(([, x]) => / s {2}press$/.test(x)));
    await page.mouse.up();
    await until(page, () => (window.boardView.lines.USART2 || []).some(([, x]) => / s {2}release$/.test(x)));
    await page.click('#pause');
    await pausedAt(page, 0);
    await page.click('#record');
    yaml = await until(page, () => window.boardView.lastScenario);
    shown = await pageLines(page, 'USART2');
    assert.deepEqual(problems, []);
    await page.close();
  });
  assert.match(yaml, /^name: /m);
  assert.match(yaml, /^board:\n {2}seed: "7"\nsteps:\n/m);
  assert.match(yaml, /press: \{key: K0\}/);
  const typed = [...yaml.matchAll(/write-serial: \{port: USART2, text: "(.*)"\}/g)].map((m) => m[1]).join('');
  assert.equal(typed, 'hi\\r', 'the typed keys, in steps at the times they arrived');
  const file = join(scratch.dir, 'recorded.yaml');
  writeFileSync(file, yaml);

  // The same inputs at the same times through the command line's options.
  assert.deepEqual(stampedLines(replayWithOptions(yaml, TEMPLATE, scratch.dir)), shown);
  recorded = file;
});

test('a recorded session replays through the scenario runner', async (t) => {
  if (!reference(['--help']).includes('--scenario')) {
    t.skip('boardsim has no --scenario yet (the scenario runner): the recording is replayed through the command '
      + 'line\'s inputs only, above');
    return;
  }
  assert.ok(recorded, 'the recording above was made');
  reference(['--scenario', recorded, TEMPLATE]);
});

