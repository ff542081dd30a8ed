// make figures-view: what a page costs the simulator, and how long a click
// takes to reach the firmware in host time (in simulated time it is none).
//
// Speed: the same run of an image to the same simulated time, once without
// the view (boardsim --stats: the host time of its run) and once with one
// page attached at 30 frames a second (the host time from the page's
// arrival to the pause the view logs), in interleaved rounds on the same
// simulator; the figure is the median of the rounds' ratios, with their
// spread. Latency: pointer down on K0 to the slice of the run that applies
// the press, over repeated clicks, both times from the same host clock.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';

import { BOARDSIM, FIRMWARE, launchBrowser, openPage, startSimulator, until } from './harness.mjs';

const ROUNDS = Number(process.env.VIEW_FIGURE_ROUNDS || 5);
const CLICKS = 20;

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

async function viewSeconds(context, image, ms) {
  const sim = startSimulator(image, ['--until-ms', String(ms)]);
  const { page } = await openPage(context, await sim.url);
  await until(page, () => window.boardView.state && !window.boardView.state.running &&
    window.boardView.state.time_ms > 0, undefined, 600000);
  await page.close();
  await sim.stop();
  const m = /paused at [0-9.]+ ms, ([0-9.]+) s of host time after the run started/.exec(sim.stderr());
  if (!m) throw new Error(`no pause line from the view:\n${sim.stderr()}`);
  return Number(m[1]);
}

async function speedFigure(context, name, image, ms) {
  const ratios = [];
  for (let i = 0; i < ROUNDS; i++) {
    const plain = plainRun(image, ms);
    const viewed = await viewSeconds(context, image, ms);
    ratios.push(plain / viewed);
  }
  const low = Math.min(...ratios).toFixed(3), high = Math.max(...ratios).toFixed(3);
  console.log(`figure: view speed ${name} = ${median(ratios).toFixed(3)} of the run without it `
    + `(${ROUNDS} rounds ${low}-${high}) (budget >= 0.9)`);
}

// boardsim --stats's host time of the run itself.
function plainRun(image, ms) {
  const r = spawnSync(BOARDSIM, ['--until-ms', String(ms), '--stats', '--serial', 'USART1=none', image],
    { encoding: 'latin1' });
  const m = /simulated [0-9.]+ ms, host ([0-9.]+) s/.exec(r.stderr);
  if (r.status !== 0 || !m) throw new Error(`boardsim --stats: status ${r.status}\n${r.stderr}`);
  return Number(m[1]);
}

async function latencyFigure(context) {
  const sim = startSimulator(join(FIRMWARE, 'examples/button/button.elf'), ['--realtime']);
  const { page } = await openPage(context, await sim.url);
  const delays = [];
  for (let i = 0; i < CLICKS; i++) {
    const before = await page.evaluate(() => window.boardView.state.input_applied_ms);
    await page.hover('#key-K0');
    await page.mouse.down();
    const applied = await until(page, (b) => window.boardView.state.input_applied_ms !== b &&
      window.boardView.state.input_applied_ms, before);
    const pressed = await page.evaluate(() => window.boardView.lastPressAt);
    delays.push(applied - pressed);
    await page.mouse.up();
    await page.waitForTimeout(50);
  }
  await page.close();
  await sim.stop();
  console.log(`figure: view click to firmware = ${median(delays).toFixed(2)} ms of host time (median of ${CLICKS}, `
    + `max ${Math.max(...delays).toFixed(2)}; in simulated time at the next microsecond)`);
}

const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
  await speedFigure(context, 'pellory', join(FIRMWARE, 'pellory.elf'), 3000);
  await speedFigure(context, 'tft demo', join(FIRMWARE, 'examples/tft/tft.elf'), 3900);
  await latencyFigure(context);
} finally {
  await browser.close();
}
