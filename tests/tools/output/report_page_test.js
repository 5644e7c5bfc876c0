// Opens a report page of ats-run in headless Chromium and checks that it works as a person uses it.
//
//   node report_page_test.js ATS_RUN WORKDIR run SCENARIO [SCREENSHOT.png]
//   node report_page_test.js ATS_RUN WORKDIR check SCENARIO [SCREENSHOT.png]
//
// A run page: it loads without a script error, its chart holds one point per
// frame of the run (the frame count of the summary), and a click on an event
// of the log moves the chart's view onto that event. A check page: no script
// error, one table row per point of the report, and a click on a row shows
// that point's runs. Exits 77 (skipped) with the reason when Chromium or the
// npm package playwright-core is missing.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const Chromium = '/usr/bin/chromium';
const Skip = 77;

function fail(message) {
  console.error('FAIL: ' + message);
  process.exit(1);
}

function skip(message) {
  console.log('SKIPPED: ' + message);
  process.exit(Skip);
}

let playwright;
try {
  playwright = require(path.join(__dirname, '../../../node_modules/playwright-core'));
} catch (e) {
  skip('the npm package playwright-core is not installed (scripts/setup.sh runs npm ci)');
}
if (!fs.existsSync(Chromium)) skip(Chromium + ' is missing (scripts/setup.sh installs the Debian package chromium)');

const [atsRun, workdir, kind, scenario, screenshot] = process.argv.slice(2);
fs.mkdirSync(workdir, { recursive: true });
const page = path.join(workdir, path.basename(scenario, '.toml') + '-' + kind + '.html');
const args = kind === 'check' ? ['check', scenario, '--report', page] : ['-q', scenario, '--report', page];
let printed;
try {
  printed = execFileSync(atsRun, args, { encoding: 'utf8' });
} catch (e) {
  // A check whose points fail exits 5 and still writes its page.
  if (kind !== 'check' || e.status !== 5) throw e;
  printed = e.stdout;
}

async function runPage(tab) {
  const frames = Number(/frames: (\d+) of/.exec(printed)[1]);
  const state = await tab.evaluate(() => ({ points: atsPage.points, min: atsPage.chart.scales.x.min, max: atsPage.chart.scales.x.max }));
  if (state.points !== frames) fail(`the chart holds ${state.points} points, the run ${frames} frames`);
  const events = tab.locator('.log .event');
  const count = await events.count();
  if (count < 2) fail('the event log shows ' + count + ' events');
  // An event halfway through the run: its frame's place must come into the
  // middle of the view.
  const chosen = Math.floor(count / 2);
  await events.nth(chosen).click();
  const after = await tab.evaluate((i) => {
    const u = atsPage.chart;
    const frame = JSON.parse(document.getElementById('ats-data').textContent).events[i].frame;
    return { min: u.scales.x.min, max: u.scales.x.max, x: u.data[0][frame] };
  }, chosen);
  if (after.min === state.min && after.max === state.max) fail('a click on an event left the view where it was');
  const middle = (after.min + after.max) / 2;
  if (Math.abs(middle - after.x) > (after.max - after.min) * 0.01) {
    fail(`a click on an event centred the view on ${middle}, the event is at ${after.x}`);
  }
  // The readout follows the pointer.
  const box = await tab.locator('.u-over').boundingBox();
  await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const readout = await tab.locator('.readout').innerText();
  if (!/position .* m/.test(readout) || !/speed .* km\/h/.test(readout)) fail('the readout shows: ' + readout);
}

async function checkPage(tab) {
  // The report's table: its head, then one line per point up to a blank line.
  const lines = printed.split('\n');
  const head = lines.findIndex((l) => /^\s+position\s+entry/.test(l));
  let points = 0;
  while (lines[head + 1 + points] && lines[head + 1 + points].trim()) points++;
  const rows = await tab.locator('table.check tbody tr').count();
  if (rows !== points) fail(`the page shows ${rows} rows, the report ${points} points`);
  const last = tab.locator('table.check tbody tr').nth(rows - 1);
  await last.click();
  const title = await tab.locator('.point h2').innerText();
  const position = (await last.locator('td').first().innerText()).trim();
  if (!title.startsWith(position)) fail(`a click on the row of ${position} shows "${title}"`);
  const runs = await tab.locator('table.runs tr.run').count();
  const series = await tab.evaluate(() => atsPage.chart.series.length);
  // Every run a series, besides the position and the permitted speed.
  if (series !== runs + 2) fail(`the point's chart has ${series} series for ${runs} runs`);
}

(async () => {
  const browser = await playwright.chromium.launch({
    executablePath: Chromium,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const tab = await browser.newPage({ viewport: { width: 1500, height: 1000 } });
    const errors = [];
    tab.on('pageerror', (e) => errors.push(e.message));
    tab.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    // Nothing may be fetched: the page is one file.
    tab.on('request', (r) => r.url().startsWith('file:') || errors.push('fetched ' + r.url()));
    await tab.goto('file://' + path.resolve(page));
    await tab.waitForFunction(() => window.atsPage && window.atsPage.ready, null, { timeout: 30000 });
    if (kind === 'check') await checkPage(tab);
    else await runPage(tab);
    if (errors.length) fail('script errors: ' + errors.join('; '));
    if (screenshot) await tab.screenshot({ path: screenshot, fullPage: true });
    console.log(`${kind} page of ${path.basename(scenario)}: ${fs.statSync(page).size} bytes, works`);
  } finally {
    await browser.close();
  }
})().catch((e) => fail(e.stack || String(e)));
