// The report page's script: decodes the page's data block and draws a run or a layout check with uPlot.
//
// The page works from a file with no network. window.atsPage is what the
// browser tests read: the page kind, its charts and how many points they hold.
(function () {
  'use strict';

  const data = JSON.parse(document.getElementById('ats-data').textContent);
  const app = document.getElementById('app');
  const page = (window.atsPage = { kind: data.page, ready: false });

  // ---- Decoding the columns ----

  function bytesOf(base64) {
    const text = atob(base64);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
    return out;
  }

  // A delta-coded column: its values in its unit (null for a negative value
  // when `negativeIsNull`).
  function deltaColumn(column, negativeIsNull) {
    const bytes = bytesOf(column.deltas);
    const view = new DataView(bytes.buffer);
    const width = { i8: 1, i16: 2, i32: 4 }[column.type];
    const n = bytes.length / width + 1;
    const out = new Array(n);
    let q = column.first;
    for (let k = 0; k < n; k++) {
      if (k > 0) {
        const at = (k - 1) * width;
        q += width === 1 ? view.getInt8(at) : width === 2 ? view.getInt16(at, true) : view.getInt32(at, true);
      }
      out[k] = negativeIsNull && q < 0 ? null : q * column.unit;
    }
    return out;
  }

  // A steps column: its value at every one of `n` frames.
  function stepsColumn(column, n) {
    const at = new DataView(bytesOf(column.at).buffer);
    const values = new DataView(bytesOf(column.values).buffer);
    const out = new Int32Array(n);
    const changes = at.byteLength / 4;
    for (let c = 0; c < changes; c++) {
      const from = at.getUint32(4 * c, true);
      const to = c + 1 < changes ? at.getUint32(4 * (c + 1), true) : n;
      out.fill(values.getInt32(4 * c, true), from, to);
    }
    return out;
  }

  // ---- Small helpers ----

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function clock(ms) {
    const t = Math.round(ms);
    const pad = (v, w) => String(v).padStart(w, '0');
    const h = Math.floor(t / 3600000), m = Math.floor(t / 60000) % 60, s = Math.floor(t / 1000) % 60;
    return pad(h, 2) + ':' + pad(m, 2) + ':' + pad(s, 2) + '.' + pad(t % 1000, 3);
  }

  const px = () => uPlot.pxRatio;

  // A vertical line across the plot at canvas x, dashed or not, with a label
  // in one of a few rows at the top.
  function verticalLine(u, x, color, dash, label, row) {
    const ctx = u.ctx, b = u.bbox;
    if (x < b.left || x > b.left + b.width) return;
    ctx.save();
    ctx.strokeStyle = color;
    ctx.lineWidth = px();
    ctx.setLineDash(dash.map((d) => d * px()));
    ctx.beginPath();
    ctx.moveTo(x, b.top);
    ctx.lineTo(x, b.top + b.height);
    ctx.stroke();
    if (label) {
      ctx.fillStyle = color;
      ctx.font = 10 * px() + 'px sans-serif';
      ctx.fillText(label, x + 2 * px(), b.top + (11 + 11 * (row || 0)) * px());
    }
    ctx.restore();
  }

  // Zoom with the wheel around the pointer, pan with shift and drag, never
  // narrower than `narrowest` across.
  function zoomAndPan(u, narrowest) {
    const over = u.over;
    over.addEventListener('wheel', (e) => {
      e.preventDefault();
      const { min, max } = u.scales.x;
      const at = u.posToVal(e.offsetX, 'x');
      const factor = e.deltaY < 0 ? 0.8 : 1.25;
      let width = Math.max((max - min) * factor, narrowest);
      const share = (at - min) / (max - min);
      u.setScale('x', { min: at - width * share, max: at + width * (1 - share) });
    }, { passive: false });
    let panFrom = null;
    over.addEventListener('mousedown', (e) => {
      if (!e.shiftKey) return;
      e.stopPropagation();
      e.preventDefault();
      panFrom = { x: e.clientX, min: u.scales.x.min, max: u.scales.x.max };
    }, true);
    window.addEventListener('mousemove', (e) => {
      if (!panFrom) return;
      const perPixel = (panFrom.max - panFrom.min) / (u.bbox.width / px());
      const shift = (panFrom.x - e.clientX) * perPixel;
      u.setScale('x', { min: panFrom.min + shift, max: panFrom.max + shift });
    });
    window.addEventListener('mouseup', () => (panFrom = null));
  }

  function chartWidth(container) {
    return Math.max(400, container.clientWidth - 4);
  }

  // ---- The run page ----

  function runPage() {
    const n = data.frameCount;
    const time = deltaColumn(data.time);
    const position = deltaColumn(data.position);
    const speed = deltaColumn(data.speed).map(Math.abs);
    const permitted = deltaColumn(data.permitted, true);
    const steps = {};
    for (const name of ['brakeCommand', 'powerCommand', 'reverserCommand', 'brake', 'power', 'reverser', 'lit']) {
      steps[name] = stepsColumn(data[name], n);
    }
    let forwardOnly = true;
    for (let k = 1; k < n && forwardOnly; k++) forwardOnly = position[k] >= position[k - 1];
    const seconds = time.map((t) => t / 1000);
    let byClock = !forwardOnly;

    app.appendChild(element('h1', null, data.title));
    const summary = element('pre', 'summary', data.summary);
    app.appendChild(summary);

    const controls = element('div', 'controls');
    const axis = element('button', null, '');
    const reset = element('button', null, 'whole run');
    controls.append(axis, reset, element('span', 'hint',
      'drag: zoom in · wheel: zoom at the pointer · shift+drag: pan · double-click: whole run · click an event: centre on it'));
    app.appendChild(controls);
    if (!forwardOnly) {
      controls.appendChild(element('span', 'note', 'the train moved backwards: shown against the clock only'));
    }

    const readout = element('div', 'readout', 'point at the chart to read every value of that frame');
    app.appendChild(readout);
    const main = element('div', 'main');
    const left = element('div', 'charts');
    const logBox = element('div', 'log');
    main.append(left, logBox);
    app.appendChild(main);
    const chartBox = element('div', 'chart');
    const strips = element('canvas', 'strips');
    left.append(chartBox, strips);

    const stripOutputs = data.outputs.filter((o) => o.strip);
    let chosenEvent = -1;

    // Where a frame lies across, and where a position does on the clock axis
    // (the first frame at or past it).
    const across = (k) => (byClock ? seconds[k] : position[k]);
    function acrossPosition(x) {
      if (!byClock) return x;
      for (let k = 0; k < n; k++) if (position[k] >= x) return seconds[k];
      return null;
    }

    function drawMarks(u) {
      const ctx = u.ctx, b = u.bbox;
      const X = (v) => u.valToPos(v, 'x', true);
      const Y = (v) => u.valToPos(v, 'y', true);
      ctx.save();
      ctx.beginPath();
      ctx.rect(b.left, b.top, b.width, b.height);
      ctx.clip();
      ctx.fillStyle = 'rgba(214,39,40,0.18)';
      for (const iv of data.interventions) {
        const a = byClock ? X(seconds[iv.from]) : X(iv.low);
        const z = byClock ? X(seconds[Math.min(iv.to, n - 1)]) : X(iv.high);
        ctx.fillRect(Math.min(a, z), b.top, Math.max(Math.abs(z - a), 3 * px()), b.height);
      }
      data.beacons.forEach((beacon, i) => {
        const x = acrossPosition(beacon.x);
        if (x !== null) verticalLine(u, X(x), '#777', [3, 2], beacon.label, i % 4);
      });
      if (!byClock) {
        ctx.strokeStyle = '#7a7a7a';
        ctx.lineWidth = 1.5 * px();
        ctx.beginPath();
        data.limits.forEach((l, i) => {
          const to = i + 1 < data.limits.length ? data.limits[i + 1].x : u.scales.x.max;
          if (l.speed > 0) {
            ctx.moveTo(X(l.x), Y(l.speed));
            ctx.lineTo(X(to), Y(l.speed));
          }
        });
        ctx.stroke();
        for (const st of data.stations) verticalLine(u, X(st.x), '#1f5fbf', [], st.label, 4);
        for (const sg of data.signals) {
          ctx.fillStyle = sg.label === '0' ? '#d62728' : '#2e9d3a';
          ctx.beginPath();
          ctx.arc(X(sg.x), b.top + b.height - 22 * px(), 4 * px(), 0, 2 * Math.PI);
          ctx.fill();
        }
        for (const x of data.stopAt) verticalLine(u, X(x), '#1b9e77', [6, 3], 'stop_at', 5);
        for (const x of data.stopBefore) verticalLine(u, X(x), '#b00', [], 'stop_before', 5);
      }
      ctx.fillStyle = '#222';
      for (const k of data.standstills) {
        const x = X(across(k)), y = Y(0);
        ctx.beginPath();
        ctx.moveTo(x, y - 2 * px());
        ctx.lineTo(x - 6 * px(), y - 12 * px());
        ctx.lineTo(x + 6 * px(), y - 12 * px());
        ctx.fill();
      }
      if (chosenEvent >= 0) {
        verticalLine(u, X(across(data.events[chosenEvent].frame)), '#9467bd', [], '', 0);
      }
      ctx.restore();
    }

    // The lamp and sound strips under the chart, on the chart's scale.
    const stripHeight = 16, stripGap = 4;
    function drawStrips(u) {
      const ratio = px();
      const width = u.over.parentElement.clientWidth;
      strips.width = width * ratio;
      strips.height = (stripOutputs.length * (stripHeight + stripGap) + 8) * ratio;
      strips.style.width = width + 'px';
      strips.style.height = strips.height / ratio + 'px';
      const ctx = strips.getContext('2d');
      ctx.scale(ratio, ratio);
      ctx.font = '11px sans-serif';
      const left = u.bbox.left / ratio, plotWidth = u.bbox.width / ratio;
      const { min, max } = u.scales.x;
      const X = (v) => left + ((v - min) / (max - min)) * plotWidth;
      const lit = steps.lit;
      stripOutputs.forEach((o, row) => {
        const y = 4 + row * (stripHeight + stripGap);
        ctx.fillStyle = '#333';
        ctx.textAlign = 'right';
        ctx.fillText(o.name, left - 6, y + 12);
        ctx.fillStyle = '#f2f2f2';
        ctx.fillRect(left, y, plotWidth, stripHeight);
        ctx.fillStyle = o.strip;
        const bit = 1 << o.bit;
        for (let k = 0; k < n; ) {
          if ((lit[k] & bit) === 0) {
            k++;
            continue;
          }
          let end = k;
          while (end + 1 < n && (lit[end + 1] & bit) !== 0) end++;
          const a = X(across(k)), z = X(across(Math.min(end + 1, n - 1)));
          const lo = Math.max(left, Math.min(a, z)), hi = Math.min(left + plotWidth, Math.max(a, z));
          if (hi >= left && lo <= left + plotWidth) ctx.fillRect(lo, y, Math.max(hi - lo, 1.5), stripHeight);
          k = end + 1;
        }
      });
    }

    function showReadout(u) {
      const k = u.cursor.idx;
      if (k === null || k === undefined) return;
      const on = data.outputs.filter((o) => (steps.lit[k] & (1 << o.bit)) !== 0).map((o) => o.name);
      const fields = [
        ['position', position[k].toFixed(2) + ' m'],
        ['clock', clock(time[k])],
        ['speed', speed[k].toFixed(2) + ' km/h'],
        ['permitted', permitted[k] === null ? '-' : permitted[k].toFixed(2) + ' km/h'],
        ['command', 'brake ' + steps.brakeCommand[k] + ', power ' + steps.powerCommand[k] + ', reverser ' + steps.reverserCommand[k]],
        ['handles', 'brake ' + steps.brake[k] + ', power ' + steps.power[k] + ', reverser ' + steps.reverser[k]],
        ['on', on.length ? on.join(', ') : 'nothing'],
        ['frame', String(k)],
      ];
      readout.replaceChildren(...fields.map(([name, value]) => {
        const f = element('span', 'field');
        f.append(element('b', null, name + ' '), document.createTextNode(value));
        return f;
      }));
    }

    let chart = null;
    function build() {
      if (chart) chart.destroy();
      axis.textContent = byClock ? 'against position' : 'against the clock';
      axis.disabled = !forwardOnly;
      const xs = byClock ? seconds : position;
      const top = Math.max(20, ...[speed, permitted].map((a) => a.reduce((m, v) => (v !== null && v > m ? v : m), 0))) * 1.1;
      const opts = {
        width: chartWidth(left),
        height: 380,
        legend: { show: false },
        cursor: { drag: { x: true, y: false }, points: { show: false } },
        scales: { x: { time: false }, y: { range: () => [0, top] } },
        series: [
          {},
          { label: 'speed', stroke: '#1f5fbf', width: 2 },
          { label: 'permitted speed', stroke: '#e07b00', width: 1.5, dash: [6, 3], show: data.psShown },
        ],
        axes: [
          {
            label: byClock ? 'clock' : 'position (m)',
            values: byClock ? (u, vals) => vals.map((v) => clock(v * 1000).slice(0, 8)) : undefined,
          },
          // Wide enough for the strips' names beside it.
          { label: 'speed (km/h)', size: 120 },
        ],
        hooks: { draw: [drawMarks, drawStrips], setCursor: [showReadout] },
      };
      chart = new uPlot(opts, [xs, speed, permitted], chartBox);
      page.chart = chart;
      page.points = chart.data[0].length;
      page.byClock = byClock;
      const frameWidth = Math.max(...[1, 2, 3].map((d) => (n > d ? Math.abs(xs[d] - xs[d - 1]) : 0)));
      zoomAndPan(chart, Math.max(frameWidth * 4, 1e-3));
    }

    // The event log beside the chart: a click centres the chart on the event.
    const logHead = element('div', 'log-head', data.events.length + ' events');
    logBox.appendChild(logHead);
    const list = element('div', 'log-list');
    logBox.appendChild(list);
    data.events.forEach((e, i) => {
      const row = element('div', 'event kind-' + e.kind, e.line);
      row.dataset.index = i;
      row.addEventListener('click', () => {
        chosenEvent = i;
        for (const other of list.querySelectorAll('.chosen')) other.classList.remove('chosen');
        row.classList.add('chosen');
        const x = across(e.frame);
        const { min, max } = chart.scales.x;
        let width = max - min;
        const whole = (byClock ? seconds[n - 1] - seconds[0] : position[n - 1] - position[0]) || 1;
        if (width >= whole * 0.999) width = whole / 10;
        chart.setScale('x', { min: x - width / 2, max: x + width / 2 });
      });
      list.appendChild(row);
    });

    axis.addEventListener('click', () => {
      byClock = !byClock;
      build();
    });
    reset.addEventListener('click', () => {
      const xs = chart.data[0];
      chart.setScale('x', { min: xs[0], max: xs[xs.length - 1] });
    });
    window.addEventListener('resize', () => chart.setSize({ width: chartWidth(left), height: 380 }));
    build();
  }

  // ---- The check page ----

  function checkPage() {
    app.appendChild(element('h1', null, data.title));
    const verdictLine = data.report.split('\n').filter((l) => l.startsWith('verdict:'))[0] || '';
    app.appendChild(element('p', 'verdict-line', verdictLine));

    const table = element('table', 'check');
    const head = element('tr');
    for (const h of data.head) head.appendChild(element('th', null, h));
    table.appendChild(element('thead')).appendChild(head);
    const body = table.appendChild(element('tbody'));
    app.appendChild(table);
    app.appendChild(element('p', 'hint', 'click a row to see its runs · drag: zoom in · wheel: zoom · shift+drag: pan · double-click: whole point'));
    const detail = element('div', 'point');
    app.appendChild(detail);
    const full = element('details', 'report');
    full.append(element('summary', null, 'the report as printed'), element('pre', null, data.report));
    app.appendChild(full);

    data.rows.forEach((row, i) => {
      const tr = element('tr', 'row verdict-' + row.verdict);
      row.cells.forEach((cell, c) => {
        const td = element('td', c === row.cells.length - 1 ? 'verdict' : null, cell);
        tr.appendChild(td);
      });
      tr.addEventListener('click', () => {
        for (const other of body.querySelectorAll('.chosen')) other.classList.remove('chosen');
        tr.classList.add('chosen');
        showPoint(row, i);
      });
      body.appendChild(tr);
    });
    page.rows = data.rows.length;

    let chart = null;
    function showPoint(row) {
      if (chart) chart.destroy();
      detail.replaceChildren();
      const c = row.cells;
      detail.appendChild(element('h2', null, c[0] + ': ' + c[2] + ' (' + c[3] + ') — ' + c[c.length - 1]));
      const bodyBox = element('div', 'point-body');
      const box = element('div', 'chart');
      const listBox = element('div', 'run-list');
      bodyBox.append(box, listBox);
      detail.appendChild(bodyBox);
      const runs = row.runs.map((r) => ({
        run: r,
        x: deltaColumn(r.x),
        v: deltaColumn(r.v),
        p: deltaColumn(r.p, true),
      }));
      // The permitted speed shown: the chosen run's, at first the fastest
      // careless run that fails, else the fastest careless run.
      const careless = runs.filter((r) => !r.run.careful);
      let chosen = careless.filter((r) => !r.run.holds).pop() || careless[careless.length - 1] || runs[0];
      const tables = runs.map((r) => [r.x, r.v]);
      const permittedTable = () => [chosen.x, chosen.p];
      function joined() {
        return uPlot.join(tables.concat([permittedTable()]));
      }
      const series = [{}];
      for (const r of runs) {
        const failing = !r.run.careful && !r.run.holds;
        series.push({
          label: (r.run.careful ? 'careful ' : 'careless ') + r.run.speed + ' km/h',
          stroke: r.run.careful ? (r.run.braked ? '#9467bd' : '#999') : failing ? '#d62728' : '#1f5fbf',
          width: failing || (r.run.careful && r.run.braked) ? 2 : 1,
          dash: r.run.careful ? [4, 3] : undefined,
          spanGaps: true,
        });
      }
      series.push({ label: 'permitted speed', stroke: '#e07b00', width: 1.5, dash: [6, 3], spanGaps: false });
      let top = 20;
      for (const r of runs) for (const v of r.v) top = Math.max(top, v);
      const X0 = row.entry, X1 = Math.max(...runs.map((r) => r.x[r.x.length - 1] || 0), row.position + 100);
      function drawPoint(u) {
        const ctx = u.ctx;
        row.beacons.forEach((b, i) => verticalLine(u, u.valToPos(b.x, 'x', true), '#777', [3, 2], b.label, i % 4));
        verticalLine(u, u.valToPos(row.position, 'x', true), '#b00', [], 'the point', 4);
        if (row.kind === 'limit') {
          ctx.save();
          ctx.strokeStyle = '#b00';
          ctx.setLineDash([6 * px(), 3 * px()]);
          ctx.lineWidth = px();
          ctx.beginPath();
          const y = u.valToPos(row.maxSpeed, 'y', true);
          ctx.moveTo(u.valToPos(row.position, 'x', true), y);
          ctx.lineTo(u.bbox.left + u.bbox.width, y);
          ctx.stroke();
          ctx.restore();
        }
      }
      chart = new uPlot({
        width: chartWidth(detail),
        height: 400,
        legend: { show: false },
        cursor: { drag: { x: true, y: false }, points: { show: false } },
        scales: { x: { time: false, range: () => [X0, X1] }, y: { range: () => [0, top * 1.1] } },
        series: series,
        axes: [{ label: 'position (m)' }, { label: 'speed (km/h)' }],
        hooks: { draw: [drawPoint] },
      }, joined(), box);
      page.chart = chart;
      zoomAndPan(chart, 5);

      // Every run: what it found, its cause and replay command where the
      // check gives them; a click shows that run's permitted speed.
      const list = element('table', 'runs');
      const h = element('tr');
      // From a start at rest the runs set off standing and power up to their speed.
      const speedHead = row.fromStart ? 'powered up to, from rest' : 'entry speed';
      for (const t of ['driver', speedHead, 'result', 'cause', 'replay']) h.appendChild(element('th', null, t));
      list.appendChild(h);
      runs.forEach((r) => {
        const failing = !r.run.careful && !r.run.holds;
        const tr = element('tr', failing ? 'run failing' : r.run.careful && r.run.braked ? 'run braked' : 'run');
        const result = r.run.careful ? (r.run.braked ? 'braked by the plug-in' : 'not braked') : r.run.holds ? 'holds' : 'fails';
        for (const t of [r.run.careful ? 'careful' : 'careless', r.run.speed + ' km/h', result]) {
          tr.appendChild(element('td', null, t));
        }
        // The plug-in's words and the command keep their lines and can be copied whole.
        tr.appendChild(element('td', 'said', r.run.cause || '—'));
        tr.appendChild(element('td', 'said', r.run.replay || '—'));
        if (r === chosen) tr.classList.add('chosen');
        tr.addEventListener('click', () => {
          chosen = r;
          for (const other of list.querySelectorAll('.chosen')) other.classList.remove('chosen');
          tr.classList.add('chosen');
          chart.setData(joined(), false);
        });
        list.appendChild(tr);
      });
      detail.insertBefore(element('p', 'legend',
        'blue: careless, holds · red: careless, fails · grey dashed: careful (purple: braked) · orange dashed: permitted speed of the chosen run, as the cab\'s pattern bar shows it · dashed grey lines: beacons (type:parameter)'), bodyBox);
      listBox.appendChild(list);
    }

    const firstBad = data.rows.findIndex((r) => r.verdict === 'fails' || r.verdict === 'restrictive');
    const start = firstBad >= 0 ? firstBad : 0;
    if (data.rows.length) body.children[start].click();
  }

  if (data.page === 'run') runPage();
  else checkPage();
  page.ready = true;
})();
