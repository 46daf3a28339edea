// The results page: sorting the table, and the 3D view, spectrum and strongest lines of the
// selected minimum. Everything it shows is in #report-data; nothing is fetched.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const byNumber = new Map(data.minima.map((m) => [m.number, m]));
  const table = document.getElementById("minima");
  const body = table.tBodies[0];
  let viewer = null;
  let levels = [];

  function showStructure(m) {
    const top = clusminReport.showCluster(viewer, {symbol: m.symbol, name: "minimum " + m.number,
                                                   positions: m.positions, charges: m.charges, view: m.view});
    document.getElementById("charge-max").textContent = (100 * top).toFixed(1) + " %";
  }

  // Ticks at 1, 2 or 5 times a power of ten, about `count` of them over [low, high].
  function ticks(low, high, count) {
    const raw = (high - low) / count, power = Math.pow(10, Math.floor(Math.log10(raw)));
    const step = power * ([1, 2, 5, 10].find((f) => f * power >= raw) || 10);
    const digits = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    const out = [];
    for (let t = Math.ceil(low / step) * step; t <= high + 1e-9 * step; t += step) out.push([t, t.toFixed(digits)]);
    return out;
  }

  // The spectrum as SVG text: f as sticks and under Gaussians of full width fwhm (eV),
  // sum_n f_n exp(-(E - dE_n)^2 / (2 sigma^2)), against the transition energy.
  function spectrumSvg(spectrum, fwhm, number) {
    const sticks = spectrum.sticks;
    const W = 500, H = 280, left = 58, right = 14, top = 26, bottom = 40;
    const pad = 4 * fwhm, energies = sticks.map((s) => s[0]);
    let low = Math.min(...energies) - pad;
    const high = Math.max(...energies) + pad;
    if (spectrum.level === 1) low = Math.max(low, 0);
    const sigma = fwhm / (2 * Math.sqrt(2 * Math.log(2)));
    const curve = [];
    for (let k = 0; k <= 600; ++k) {
      const e = low + (high - low) * k / 600;
      curve.push([e, sticks.reduce((sum, [d, f]) => sum + f * Math.exp(-0.5 * ((e - d) / sigma) ** 2), 0)]);
    }
    const fmax = 1.08 * Math.max(1e-12, ...sticks.map((s) => s[1]), ...curve.map((c) => c[1]));
    const x = (e) => (left + (W - left - right) * (e - low) / (high - low)).toFixed(1);
    const y = (f) => (H - bottom - (H - top - bottom) * f / fmax).toFixed(1);
    const parts = [`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${W} ${H}" width="${W}" height="${H}" font-size="12">`,
                   `<text x="${W / 2}" y="14" text-anchor="middle">minimum ${number}: from level ${spectrum.level}</text>`,
                   `<rect x="${left}" y="${top}" width="${W - left - right}" height="${H - top - bottom}" fill="none" stroke="black" stroke-width="0.8"/>`];
    for (const [t, label] of ticks(low, high, 7)) {
      parts.push(`<line x1="${x(t)}" x2="${x(t)}" y1="${H - bottom}" y2="${H - bottom + 4}" stroke="black"/>`,
                 `<text x="${x(t)}" y="${H - bottom + 15}" text-anchor="middle">${label}</text>`);
    }
    for (const [t, label] of ticks(0, fmax, 5)) {
      parts.push(`<line x1="${left - 4}" x2="${left}" y1="${y(t)}" y2="${y(t)}" stroke="black"/>`,
                 `<text x="${left - 6}" y="${y(t)}" text-anchor="end" dominant-baseline="middle">${label}</text>`);
    }
    parts.push(`<text x="${(left + W - right) / 2}" y="${H - 6}" text-anchor="middle">transition energy ΔE (eV)</text>`,
               `<text transform="translate(13 ${(top + H - bottom) / 2}) rotate(-90)" text-anchor="middle">oscillator strength f</text>`,
               `<g class="sticks" stroke="#1f4e9c" stroke-width="1.2">` +
                 sticks.map(([d, f]) => `<line x1="${x(d)}" x2="${x(d)}" y1="${y(0)}" y2="${y(f)}"/>`).join("") + "</g>",
               `<polyline class="broadened" fill="none" stroke="#c0392b" stroke-width="1" points="` +
                 curve.map(([e, f]) => x(e) + "," + y(f)).join(" ") + `"/>`,
               `<g font-size="10"><line x1="${left + 10}" x2="${left + 28}" y1="${top + 12}" y2="${top + 12}" stroke="#1f4e9c" stroke-width="1.2"/>`,
               `<text x="${left + 33}" y="${top + 12}" dominant-baseline="middle">f</text>`,
               `<line x1="${left + 10}" x2="${left + 28}" y1="${top + 26}" y2="${top + 26}" stroke="#c0392b"/>`,
               `<text x="${left + 33}" y="${top + 26}" dominant-baseline="middle">Gaussian, FWHM ${fwhm} eV</text></g>`,
               "</svg>");
    return parts.join("");
  }

  function showSpectrum(m) {
    let shown = false;
    for (const plot of document.querySelectorAll(".spectrum-plot")) {
      plot.hidden = Number(plot.dataset.number) !== m.number;
      // Drawn when first shown: the page stays small and opens quickly with hundreds of minima.
      if (!plot.hidden && !plot.firstChild && m.spectrum) plot.innerHTML = spectrumSvg(m.spectrum, data.fwhm_ev, m.number);
      shown = shown || !plot.hidden;
    }
    document.getElementById("no-spectrum").hidden = shown;
    const lines = document.getElementById("lines");
    lines.replaceChildren();
    if (!m.spectrum) return;
    const caption = lines.createCaption();
    caption.textContent = "strongest lines from level " + m.spectrum.level + " (" + m.spectrum.source + ")";
    const head = lines.createTHead().insertRow();
    for (const label of ["ΔE (eV)", "λ (nm)", "f"]) head.appendChild(document.createElement("th")).textContent = label;
    const rows = lines.createTBody();
    for (const line of m.spectrum.lines) {
      const row = rows.insertRow();
      line.forEach((value) => { row.insertCell().textContent = value === null ? "–" : String(value); });
    }
  }

  function select(number) {
    const m = byNumber.get(number);
    if (!m) return;
    for (const row of body.rows) row.classList.toggle("selected", Number(row.dataset.number) === number);
    for (const level of levels) level.classList.toggle("selected", level.id === "level-" + number);
    document.getElementById("selected-title").textContent =
      "Minimum " + m.number + ": E0 = " + m.energy_ev.toFixed(6) + " eV, ΔE = " + m.delta_mev.toFixed(2) + " meV";
    showStructure(m);
    showSpectrum(m);
  }

  clusminReport.makeSortable(table);
  body.addEventListener("click", (event) => {
    const row = event.target.closest("tr");
    if (row) select(Number(row.dataset.number));
  });

  levels = Array.from(document.querySelectorAll('#levels g[id^="level-"]'));
  for (const level of levels) {
    level.addEventListener("click", () => select(Number(level.id.slice("level-".length))));
  }

  viewer = clusminReport.createViewer(document.getElementById("viewer"));
  if (data.minima.length) select(data.minima[0].number);
  document.body.dataset.ready = "true";
})();
