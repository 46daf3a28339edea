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

  // Light grey for a neutral atom to red for the atom holding the most charge.
  function chargeColour(fraction) {
    const f = Math.max(0, Math.min(1, fraction));
    const grey = [217, 217, 217], red = [215, 25, 28];
    const c = grey.map((g, i) => Math.round(g + (red[i] - g) * f));
    return (c[0] << 16) | (c[1] << 8) | c[2];
  }

  function sphereRadius(positions) {
    let shortest = Infinity;
    for (let i = 0; i < positions.length; ++i)
      for (let j = i + 1; j < positions.length; ++j) {
        const d = Math.hypot(...positions[i].map((x, a) => x - positions[j][a]));
        shortest = Math.min(shortest, d);
      }
    return Number.isFinite(shortest) ? 0.35 * shortest : 1.0;
  }

  function showStructure(m) {
    if (!viewer) return;
    const xyz = [String(m.positions.length), "minimum " + m.number]
      .concat(m.positions.map((p) => m.symbol + " " + p.join(" "))).join("\n");
    const top = Math.max(...m.charges);
    viewer.removeAllLabels();
    viewer.removeAllModels();
    viewer.addModel(xyz, "xyz");
    viewer.setStyle({}, {sphere: {radius: sphereRadius(m.positions),
                                  colorfunc: (atom) => chargeColour(m.charges[atom.index] / top)}});
    viewer.setHoverable({}, true, (atom, v) => {
      if (!atom.label) {
        atom.label = v.addLabel("atom " + (atom.index + 1) + ": " + (100 * m.charges[atom.index]).toFixed(1) + " %",
                                {position: atom, fontSize: 12, backgroundColor: "black", fontColor: "white"});
      }
    }, (atom, v) => {
      if (atom.label) { v.removeLabel(atom.label); delete atom.label; }
    });
    viewer.zoomTo();
    viewer.render();
    document.getElementById("charge-max").textContent = (100 * top).toFixed(1) + " %";
  }

  function showSpectrum(m) {
    let shown = false;
    for (const plot of document.querySelectorAll(".spectrum-plot")) {
      plot.hidden = Number(plot.dataset.number) !== m.number;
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

  // Cells carry their sort value; a cell without one (no Hessian) sorts last either way.
  function sortBy(column, ascending) {
    const key = (row) => {
      const v = row.cells[column].dataset.value;
      return v === undefined ? null : Number(v);
    };
    const rows = Array.from(body.rows);
    rows.sort((a, b) => {
      const x = key(a), y = key(b);
      if (x === null || y === null) return (x === null) - (y === null);
      return ascending ? x - y : y - x;
    });
    body.append(...rows);
  }

  const headers = Array.from(table.tHead.rows[0].cells);
  headers.forEach((th, column) => {
    th.addEventListener("click", () => {
      const ascending = th.dataset.order !== "ascending";
      headers.forEach((h) => delete h.dataset.order);
      th.dataset.order = ascending ? "ascending" : "descending";
      sortBy(column, ascending);
    });
  });
  body.addEventListener("click", (event) => {
    const row = event.target.closest("tr");
    if (row) select(Number(row.dataset.number));
  });

  levels = Array.from(document.querySelectorAll('#levels g[id^="level-"]'));
  for (const level of levels) {
    level.addEventListener("click", () => select(Number(level.id.slice("level-".length))));
  }

  const box = document.getElementById("viewer");
  try {
    viewer = $3Dmol.createViewer(box, {backgroundColor: "white"});
  } catch (error) {
    viewer = null;
  }
  if (!viewer) box.textContent = "The 3D view needs WebGL, which this browser does not offer.";
  if (data.minima.length) select(data.minima[0].number);
  document.body.dataset.ready = "true";
})();
