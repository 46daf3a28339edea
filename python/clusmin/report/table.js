// The table page: filtering and sorting the cases, and the 3D view of the case selected in
// the table or on a plot. Everything it shows is in #report-data; nothing is fetched.
(function () {
  "use strict";
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const table = document.getElementById("cases");
  const body = table.tBodies[0];
  const gasFilter = document.getElementById("gas-filter");
  const modelFilter = document.getElementById("model-filter");
  let viewer = null;
  // The plots' markers, one group per case and plot (ids E-<case>, d2E-<case> and core-<case>).
  const points = Array.from(document.querySelectorAll('#plots g[id^="E-"], #plots g[id^="d2E-"], #plots g[id^="core-"]'));
  for (const point of points) {
    point.dataset.case = point.id.slice(point.id.indexOf("-") + 1);
    point.addEventListener("click", () => select(point.dataset.case));
  }

  function select(key) {
    const c = data.cases[key];
    if (!c) return;
    for (const row of body.rows) row.classList.toggle("selected", row.dataset.case === key);
    for (const point of points) point.classList.toggle("selected", point.dataset.case === key);
    document.getElementById("selected-title").textContent = c.title;
    const top = clusminReport.showCluster(viewer, c);
    document.getElementById("charge-max").textContent = (100 * top).toFixed(1) + " %";
  }

  function filter() {
    for (const row of body.rows) {
      row.hidden = (gasFilter.value !== "" && row.dataset.gas !== gasFilter.value) ||
                   (modelFilter.value !== "" && row.dataset.model !== modelFilter.value);
    }
  }

  clusminReport.makeSortable(table);
  gasFilter.addEventListener("change", filter);
  modelFilter.addEventListener("change", filter);
  body.addEventListener("click", (event) => {
    const row = event.target.closest("tr");
    if (row) select(row.dataset.case);
  });

  viewer = clusminReport.createViewer(document.getElementById("viewer"));
  if (body.rows.length) select(body.rows[0].dataset.case);
  document.body.dataset.ready = "true";
})();
