// What the page tests share: the browser (Debian's Chromium, found on PATH
// or named by CHROMIUM, driven by playwright-core, one for all the tests),
// the simulator serving the view on a free port, and its reference runs.
import { spawn, spawnSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

export const BOARDSIM = process.env.BOARDSIM;
export const FIRMWARE = process.env.TAMSEL_FIRMWARE_DIR;
const MODULES = process.env.VIEW_NODE_MODULES;
// The exit status CTest takes as "skipped" (SKIP_RETURN_CODE).
export const SKIPPED = 77;

function executable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function findChromium() {
  if (process.env.CHROMIUM) return executable(process.env.CHROMIUM) ? process.env.CHROMIUM : null;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (dir && executable(join(dir, name))) return join(dir, name);
    }
  }
  return null;
}

// Without a browser the tests cannot run: skipped with the reason, except
// under CI, where that is a failure, so they never stop running unseen.
function cannotRun(why) {
  if (process.env.CI === 'true') {
    console.error(`view browser tests: ${why} (a failure under CI=true)`);
    process.exit(1);
  }
  console.log(`view browser tests skipped: ${why}`);
  process.exit(SKIPPED);
}

export async function launchBrowser() {
  const major = Number(process.versions.node.split('.')[0]);
  if (major < 18) cannotRun(`Node.js ${process.versions.node}: playwright-core needs 18 or later`);
  const chromium = findChromium();
  if (!chromium && process.env.CHROMIUM) cannotRun(`CHROMIUM=${process.env.CHROMIUM} is not an executable`);
  if (!chromium) cannotRun('no Chromium on PATH (make deps installs Debian\'s chromium; or name one with CHROMIUM=)');
  const { chromium: driver } = await import(pathToFileURL(resolve(MODULES, 'playwright-core', 'index.mjs')).href);
  // Without these Chromium tries to reach the network at every start; a
  // fresh profile comes with each launch. The sandbox cannot start as root.
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
  return driver.launch({ executablePath: chromium, args, chromiumSandbox: process.getuid?.() !== 0 });
}

// boardsim --view on a free port: resolves once it says where it listens.
export function startSimulator(image, args = []) {
  const proc = spawn(BOARDSIM, ['--view=127.0.0.1:0', ...args, image], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the simulator said nothing in 30 s:\n${stderr}`)), 30000);
    proc.stderr.on('data', (chunk) => {
      stderr += chunk;
      const m = /view: (http:\/\/127\.0\.0\.1:\d+\/)/.exec(stderr);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    proc.on('exit', () => reject(new Error(`the simulator ended before it listened:\n${stderr}`)));
  });
  return {
    url,
    stderr: () => stderr,
    // Ctrl-C's way: the run ends with status 0.
    async stop() {
      proc.kill('SIGTERM');
      return exited;
    },
  };
}

// The simulator's own run without the view, for what the page must match.
export function reference(args) {
  const r = spawnSync(BOARDSIM, args, { encoding: 'latin1', maxBuffer: 64 << 20 });
  if (r.status !== 0) throw new Error(`boardsim ${args.join(' ')}: status ${r.status}\n${r.stderr}`);
  return r.stdout;
}

export function scratchDir() {
  const dir = mkdtempSync(join(tmpdir(), 'boardsim-view-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// A page on the view, with every console error and page error it shows.
export async function openPage(context, url) {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.goto(url);
  await page.waitForFunction(() => window.boardView && window.boardView.hello && window.boardView.state);
  return { page, problems };
}

// Waits until fn (run in the page) gives something true; its value.
export async function until(page, fn, arg, timeout = 30000) {
  const handle = await page.waitForFunction(fn, arg, { timeout, polling: 20 });
  return handle.jsonValue();
}
