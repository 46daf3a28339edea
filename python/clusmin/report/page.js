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
                                                   positions: m.positions, charges: m.charges});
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
