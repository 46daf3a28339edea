// Pieces both pages share: the 3D view of one cluster coloured by charge, and tables sorted
// by the data-value of their cells. Loaded after 3Dmol.js and before the page's own script.
window.clusminReport = (function () {
  "use strict";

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

  // A viewer in box, or null (with a message in the box) when the browser has no WebGL.
  function createViewer(box) {
    let viewer = null;
    try {
      viewer = $3Dmol.createViewer(box, {backgroundColor: "white"});
    } catch (error) {
      viewer = null;
    }
    if (!viewer) box.textContent = "The 3D view needs WebGL, which this browser does not offer.";
    return viewer;
  }

  // The positions about their centroid in the frame of view (rows e1, e2, e3): the viewer
  // looks down -z, so e1 is across the screen and e3 toward the viewer.
  function inView(positions, view) {
    if (!view) return positions;
    const c = [0, 1, 2].map((a) => positions.reduce((s, p) => s + p[a], 0) / positions.length);
    return positions.map((p) => view.map((e) => e.reduce((s, x, a) => s + x * (p[a] - c[a]), 0).toFixed(6)));
  }

  // cluster: {symbol, name, positions (ångström), charges (fractions of e), view (optional
  // rows of the rotation to show it in)}. Returns the largest charge, the red end of the
  // colour scale.
  function showCluster(viewer, cluster) {
    const top = Math.max(...cluster.charges);
    if (!viewer) return top;
    const xyz = [String(cluster.positions.length), cluster.name]
      .concat(inView(cluster.positions, cluster.view).map((p) => cluster.symbol + " " + p.join(" "))).join("\n");
    viewer.removeAllLabels();
    viewer.removeAllModels();
    viewer.addModel(xyz, "xyz");
    viewer.setStyle({}, {sphere: {radius: sphereRadius(cluster.positions),
                                  colorfunc: (atom) => chargeColour(cluster.charges[atom.index] / top)}});
    viewer.setHoverable({}, true, (atom, v) => {
      if (!atom.label) {
        atom.label = v.addLabel("atom " + (atom.index + 1) + ": " + (100 * cluster.charges[atom.index]).toFixed(1) + " %",
                                {position: atom, fontSize: 12, backgroundColor: "black", fontColor: "white"});
      }
    }, (atom, v) => {
      if (atom.label) { v.removeLabel(atom.label); delete atom.label; }
    });
    viewer.zoomTo();
    viewer.render();
    return top;
  }

  // A click on a header sorts the body by that column, ascending then descending. A cell
  // without a value (nothing to show) sorts last either way.
  function makeSortable(table) {
    const body = table.tBodies[0];
    const headers = Array.from(table.tHead.rows[0].cells);
    const sortBy = (column, ascending) => {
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
    };
    headers.forEach((th, column) => {
      th.addEventListener("click", () => {
        const ascending = th.dataset.order !== "ascending";
        headers.forEach((h) => delete h.dataset.order);
        th.dataset.order = ascending ? "ascending" : "descending";
        sortBy(column, ascending);
      });
    });
  }

  return {chargeColour, createViewer, showCluster, makeSortable};
})();
