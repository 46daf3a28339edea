"""The results pages in a real browser: headless Chromium opens report.html of a shipped catalog,
and table.html of a few global minima, from disk and must request nothing else. The table must hold the catalog, the 3D view must have
drawn the cluster (red for charge), sorting and selecting must work, and the console must stay
free of errors. The screenshot is kept in CLUSMIN_TEST_ARTEFACTS (ctest: the build tree's
python/artefacts) or in pytest's temporary folder."""

import io
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import clusmin
from conftest import DATA_DIR
from headless import Chromium, find_chromium


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    executable = find_chromium()
    if executable is None:
        pytest.skip("chromium is not installed (Debian: apt-get install chromium)")
    pytest.importorskip("PIL", reason="python3-pil reads the screenshots")
    chromium = Chromium(executable, tmp_path_factory.mktemp("chromium-profile"))
    yield chromium
    chromium.close()


def _artefact_dir(tmp_path):
    folder = os.environ.get("CLUSMIN_TEST_ARTEFACTS")
    if not folder:
        return tmp_path
    Path(folder).mkdir(parents=True, exist_ok=True)
    return Path(folder)


def _keep_screenshot(browser, tmp_path, name):
    artefact = _artefact_dir(tmp_path) / f"{name}.png"
    artefact.write_bytes(browser.screenshot())
    print(f"screenshot of the {name} page: {artefact}")


def _assert_viewer_drew_a_charged_cluster(browser):
    from PIL import Image

    rect = browser.evaluate("(() => { const r = document.querySelector('#viewer canvas').getBoundingClientRect();"
                            " return {x: r.x, y: r.y, width: r.width, height: r.height}; })()")
    assert rect["width"] > 100 and rect["height"] > 100
    canvas = Image.open(io.BytesIO(browser.screenshot(rect))).convert("RGB")
    pixels = list(canvas.getdata())
    drawn = sum(1 for p in pixels if p != (255, 255, 255))
    red = sum(1 for r, g, b in pixels if r > 150 and r > g + 80 and r > b + 80)
    assert drawn > 0.03 * len(pixels), f"the 3D view is blank ({drawn} of {len(pixels)} pixels drawn)"
    assert red > 0.002 * len(pixels), "no atom is coloured by charge"
    return pixels


@pytest.mark.parametrize("name, has_hopping", [("xe6_so_hopping", True), ("xe7_so", False)])
def test_report_page_shows_the_catalog_in_chromium(browser, tmp_path, name, has_hopping):
    folder = tmp_path / name
    shutil.copytree(DATA_DIR / name, folder)
    done = subprocess.run([sys.executable, "-m", "clusmin.report", str(folder)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    page = folder / "report.html"
    assert done.stdout.strip() == str(page)
    minima = clusmin.read_catalog(folder)

    browser.events.clear()
    browser.open(page.as_uri())
    browser.wait_until("document.body.dataset.ready === 'true'")

    energies = browser.evaluate("[...document.querySelectorAll('#minima tbody tr')]"
                                ".map(r => Number(r.cells[1].dataset.value))")
    assert energies == [m.energy_ev for m in minima]
    shown = browser.evaluate("[...document.querySelectorAll('#minima tbody tr')].map(r => r.cells[1].textContent)")
    assert shown == [f"{m.energy_ev:.6f}" for m in minima]
    assert browser.evaluate("document.getElementById('hopping') !== null") == has_hopping
    assert browser.evaluate("document.querySelectorAll('#levels svg').length") == 1
    # At the browser's 1400 px every column of the table is in view, without scrolling.
    assert browser.evaluate("(() => { const s = document.getElementById('catalog');"
                            " return s.scrollWidth <= s.clientWidth; })()")

    _keep_screenshot(browser, tmp_path, f"report_{name}")
    _assert_viewer_drew_a_charged_cluster(browser)

    # Sorting by E0 twice turns the order round; a click selects a minimum and its spectrum.
    browser.evaluate("document.querySelector('#minima th[data-key=E0]').click()")
    browser.evaluate("document.querySelector('#minima th[data-key=E0]').click()")
    numbers = browser.evaluate("[...document.querySelectorAll('#minima tbody tr')].map(r => Number(r.dataset.number))")
    assert numbers == [m.number for m in reversed(minima)]
    last = minima[-1].number
    browser.evaluate(f"document.querySelector('#minima tr[data-number=\"{last}\"] td').click()")
    assert browser.evaluate("document.querySelector('#minima tr.selected').dataset.number") == str(last)
    visible = browser.evaluate("[...document.querySelectorAll('.spectrum-plot')].filter(p => !p.hidden)"
                               ".map(p => Number(p.dataset.number))")
    assert visible == [last]
    # The page draws the selected spectrum: a stick per transition under the broadened curve.
    drawn = browser.evaluate(f"(() => {{ const p = document.querySelector('.spectrum-plot[data-number=\"{last}\"]');"
                             " return [p.querySelectorAll('g.sticks line').length,"
                             " p.querySelectorAll('polyline.broadened').length, p.textContent]; })()")
    sticks = browser.evaluate(f"JSON.parse(document.getElementById('report-data').textContent).minima"
                              f".find(m => m.number === {last}).spectrum.sticks.length")
    assert drawn[0] == sticks > 0 and drawn[1] == 1
    assert "transition energy ΔE (eV)" in drawn[2] and "FWHM 0.1 eV" in drawn[2]
    # The energy-level diagram selects too.
    first = minima[0].number
    browser.evaluate(f"document.getElementById('level-{first}').dispatchEvent(new MouseEvent('click'))")
    assert browser.evaluate("document.querySelector('#minima tr.selected').dataset.number") == str(first)
    assert browser.evaluate("[...document.querySelectorAll('#levels g.selected')].map(g => g.id)") == [f"level-{first}"]

    assert browser.errors() == []
    # Offline: the page asks for nothing but itself.
    assert [u for u in browser.requested_urls() if u != page.as_uri() and not u.startswith("data:")] == []


def test_table_page_of_the_global_minima_in_chromium(browser, tmp_path):
    from clusmin.report.table import load_table

    folder = tmp_path / "global-minima"
    shutil.copytree(DATA_DIR / "global_minima_small", folder)
    done = subprocess.run([sys.executable, "-m", "clusmin.report.table", str(folder), "--spectra-model", "dim_so"],
                          capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    page = tmp_path / "table.html"
    cases = load_table(folder).cases

    browser.events.clear()
    browser.open(page.as_uri())
    browser.wait_until("document.body.dataset.ready === 'true'")
    rows = "[...document.querySelectorAll('#cases tbody tr')]"
    assert browser.evaluate(f"{rows}.map(r => [r.dataset.case, Number(r.cells[3].dataset.value)])") == \
        [[c.key, c.energy_ev] for c in cases]
    assert browser.evaluate("document.querySelectorAll('#plots svg').length") == 3   # E, d2E, core size
    assert browser.evaluate("document.querySelectorAll('#spectra svg image').length") == 1
    assert browser.evaluate("document.getElementById('terms').textContent") == "Models: dim = DIM; dim_so = DIM + SO."

    # A click on a row other than the first shows that case, coloured by charge.
    browser.evaluate("document.querySelector('#cases tr[data-case=\"Ar04_dim\"] td').click()")
    assert browser.evaluate("document.querySelector('#cases tr.selected').dataset.case") == "Ar04_dim"
    assert browser.evaluate("document.getElementById('selected-title').textContent").startswith("Ar4+ (dim)")
    _keep_screenshot(browser, tmp_path, "table_global_minima")
    before = _assert_viewer_drew_a_charged_cluster(browser)
    browser.evaluate("document.querySelector('#cases tr[data-case=\"Xe06_dim_so\"] td').click()")
    assert _assert_viewer_drew_a_charged_cluster(browser) != before, "the 3D view did not change with the row"

    # A marker on a plot selects its case too; the ends of a series have no Δ₂E marker.
    browser.evaluate("document.getElementById('d2E-Xe05_dim_so').dispatchEvent(new MouseEvent('click'))")
    assert browser.evaluate("document.querySelector('#cases tr.selected').dataset.case") == "Xe05_dim_so"
    assert browser.evaluate("[...document.querySelectorAll('#plots g.selected')].map(g => g.id)") == \
        ["E-Xe05_dim_so", "d2E-Xe05_dim_so", "core-Xe05_dim_so"]
    assert browser.evaluate("document.getElementById('d2E-Xe06_dim_so')") is None
    browser.evaluate("document.getElementById('core-Kr05_dim').dispatchEvent(new MouseEvent('click'))")
    assert browser.evaluate("document.querySelector('#cases tr.selected').dataset.case") == "Kr05_dim"
    assert "core linear trimer" in browser.evaluate("document.getElementById('selected-title').textContent")

    # Filters hide the other rows; a header click sorts what is there.
    visible = f"{rows}.filter(r => !r.hidden).map(r => r.dataset.case)"
    browser.evaluate("(() => { const s = document.getElementById('model-filter'); s.value = 'dim';"
                     " s.dispatchEvent(new Event('change')); })()")
    assert browser.evaluate(visible) == [c.key for c in cases if c.model == "dim"]
    browser.evaluate("(() => { const s = document.getElementById('gas-filter'); s.value = 'Kr';"
                     " s.dispatchEvent(new Event('change')); })()")
    assert browser.evaluate(visible) == ["Kr03_dim", "Kr05_dim"]
    browser.evaluate("document.querySelector('#cases th[data-key=E]').click()")
    assert browser.evaluate(visible) == ["Kr05_dim", "Kr03_dim"]
    browser.evaluate("(() => { for (const id of ['gas-filter', 'model-filter']) { const s = document.getElementById(id);"
                     " s.value = ''; s.dispatchEvent(new Event('change')); } })()")
    assert browser.evaluate(visible) == [c.key for c in sorted(cases, key=lambda c: c.energy_ev)]

    assert browser.errors() == []
    assert [u for u in browser.requested_urls() if u != page.as_uri() and not u.startswith("data:")] == []
