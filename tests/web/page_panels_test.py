#!/usr/bin/env python3
"""The page of kalvo-web, panel by panel, as an engineer reads it: headless Chromium driven by
Selenium (as browser_test.py), one case per panel, each with a screenshot.

    page_panels_test.py KALVO-WEB OUTPUT-FOLDER KALVO-SWEEP

- before any input: a word on what to give, nothing marked red, no empty chart area;
- the inputs: units typeset (°C, µm, kg/m³), the O₂ contents in a group of the emission's own,
  headed by the library's step title with its formula set;
- the point with a flue-gas flow: the plant flows, which the dialog does not print, to 4
  significant digits; the emission's heading and unit (mg/Nm³ dry at reference O₂);
- a design target not reachable within its bracket: said so, no value, nothing offered to use;
- the tornado, of inputs named with and without bounds and of the plant's ranges: the table shows
  kalvo-sweep --sensitivity's digits for the same request, a bar per input; a request the library
  refuses gives its reason in one line, and no chart.
Writes the screenshots into OUTPUT-FOLDER/page-panels/ (CI keeps the folder). Without Chromium, its
driver or Selenium it says so in one line and exits 77 (skipped).
"""
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import WAIT, browser_or_skip, start_server  # noqa: E402

POINT = {"tgin": "150", "tgout": "70", "h2o": "10", "so2": "1000", "sr": "1.5", "frecir": "0.2", "diam": "50",
         "bsorb": "0.5"}


def significant_digits(text):
    digits = re.sub(r"[^0-9]", "", text).lstrip("0").rstrip("0")
    return len(digits)


def main():
    web, out, sweep = sys.argv[1:4]
    chromium, driver_path = browser_or_skip()
    from selenium import webdriver
    from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait

    shots = os.path.join(out, "page-panels")
    os.makedirs(shots, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="kalvo-web-chromium.")
    server, base = start_server(web)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for a in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              f"--user-data-dir={profile}", "--window-size=1280,1300"]:
        options.add_argument(a)
    browser = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    failures = []
    try:
        wait = WebDriverWait(browser, WAIT, ignored_exceptions=[NoSuchElementException, StaleElementReferenceException])
        text_of = lambda id_: browser.find_element(By.ID, id_).text

        def field(key):
            return browser.find_element(By.ID, f"in-{key}")

        def shot(name, element_id=None):
            browser.execute_script("document.activeElement.blur()")
            if element_id:
                browser.execute_script("document.getElementById(arguments[0]).scrollIntoView()", element_id)
            else:
                browser.execute_script("window.scrollTo(0, 0)")
            browser.save_screenshot(os.path.join(shots, name + ".png"))

        def case(name, check):
            try:
                check()
                print(f"ok: {name}")
            except Exception as e:  # every case runs; the failures are listed at the end
                failures.append(name)
                print(f"FAILED: {name}: {type(e).__name__}: {e}")

        def fresh():
            browser.get(base + "/")
            wait.until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")

        def before_any_input():
            fresh()
            assert text_of("state") == "Give the inputs marked required.", text_of("state")
            assert browser.find_element(By.ID, "state").get_attribute("class") == "waiting"
            red = browser.execute_script("""
                return [...document.querySelectorAll('.error, .invalid, .refused, [aria-invalid]')]
                  .filter(e => e.textContent.trim() !== '' || e.classList.contains('invalid')
                               || e.classList.contains('refused') || e.hasAttribute('aria-invalid'))
                  .map(e => e.id || e.className)""")
            assert red == [], red
            # No chart area shown before a study: the study's canvas takes no room.
            height = browser.execute_script("return document.getElementById('study-chart').getBoundingClientRect().height")
            assert height == 0, height
            assert not browser.find_element(By.ID, "tornado-figure").is_displayed()
            assert not browser.find_element(By.ID, "tornado-table").is_displayed()
            shot("start")

        def inputs_typeset_and_grouped():
            fresh()
            unit = lambda key: browser.execute_script(  # folded groups too
                "return document.querySelector(arguments[0]).textContent", f"#f-{key} .unit")
            assert (unit("tgin"), unit("diam"), unit("rhow"), unit("flow")) == ("°C", "µm", "kg/m³", "Nm³/h"), \
                (unit("tgin"), unit("diam"), unit("rhow"), unit("flow"))
            groups = browser.execute_script("""
                return [...document.querySelectorAll('#groups .group')].map(g =>
                  [(g.querySelector('legend, summary') || {}).textContent,
                   [...g.querySelectorAll('input[name]')].map(i => i.name)])""")
            emission = [g for g in groups if "o2" in g[1]]
            assert len(emission) == 1 and sorted(emission[0][1]) == ["o2", "o2_ref"], groups
            assert emission[0][0] == "Emission at the reference O₂", emission[0][0]
            assert all("o2" not in g[1] for g in groups if g[0] and g[0].startswith("Sorbent")), groups
            assert "SO₂" in browser.find_element(By.CSS_SELECTOR, "label[for=in-so2]").text
            assert text_of("hint-tgin") == "required; usual from 120 to 250 °C", text_of("hint-tgin")
            shot("inputs", "groups")

        def point_with_plant_and_emission():
            fresh()
            for key, value in {**POINT, "flow": "500000", "o2": "8", "o2_ref": "6"}.items():
                field(key).send_keys(value)
            wait.until(lambda b: b.find_elements(By.ID, "q-gas_out_flow") and text_of("q-gas_out_flow") != "")
            assert text_of("headline-value") == "48.480"  # the dialog's digits stay
            for key in ["gas_out_flow", "gas_out_flow_actual", "slurry_feed", "product", "so2_out_ref"]:
                shown = text_of(f"q-{key}")
                assert significant_digits(shown) <= 4, (key, shown)
            # 500 000 Nm³/h of inlet gas leaves as about 529 300 Nm³/h (water evaporated added).
            assert text_of("q-gas_out_flow") == "529300", text_of("q-gas_out_flow")
            step = browser.find_element(By.CSS_SELECTOR, "#step-emission caption").text
            assert step == "Emission at the reference O₂", step
            unit = browser.find_element(By.XPATH, "//td[@id='q-so2_out_ref']/following-sibling::td").text
            assert unit == "mg/Nm³ dry at reference O₂", unit
            shot("point", "report")

        def unreachable_target():
            fresh()
            for key, value in POINT.items():
                if key != "sr":
                    field(key).send_keys(value)
            browser.find_element(By.ID, "t-value").send_keys("99")
            Select(browser.find_element(By.ID, "t-input")).select_by_value("sr")
            browser.find_element(By.ID, "t-low").send_keys("0.5")
            browser.find_element(By.ID, "t-high").send_keys("6")
            browser.find_element(By.CSS_SELECTOR, "#target button[type=submit]").click()
            wait.until(lambda b: b.find_elements(By.ID, "target-value"))
            assert text_of("target-value") == "Not reachable within the bracket", text_of("target-value")
            assert not browser.find_element(By.ID, "target-use").is_displayed()
            assert "the closest point sampled is given" in text_of("target-result"), text_of("target-result")
            shot("target", "target-panel")

        def sweep_tornado(*sensitivity, y="so2_removal"):
            args = [sweep] + [f"--{k}={v}" for k, v in POINT.items()] + [f"--y={y}"]
            for s in sensitivity:
                args.append(f"--sensitivity={s}")
            done = subprocess.run(args, capture_output=True, text=True, timeout=WAIT)
            return done.returncode, done.stdout, done.stderr

        def run_tornado(range_, named="", quantity="so2_removal"):
            fresh()
            for key, value in POINT.items():
                field(key).send_keys(value)
            Select(browser.find_element(By.ID, "s-quantity")).select_by_value(quantity)
            Select(browser.find_element(By.ID, "s-range")).select_by_value(range_)
            if named:
                browser.find_element(By.ID, "s-inputs").send_keys(named)
            browser.find_element(By.CSS_SELECTOR, "#tornado button[type=submit]").click()
            wait.until(lambda b: text_of("tornado-error") != "" or b.find_element(By.ID, "tornado-table").is_displayed())

        def shown_tornado():
            return browser.execute_script("""
                return [...document.querySelectorAll('#tornado-table tbody tr')].map(r =>
                  [...r.children].map(c => c.textContent))""")

        def expected_tornado(stdout):
            # As the page's table has them: input, low, base, high, the quantity at low and high, the
            # change; the CSV's columns are input, meaning, unit, base, low, high, then the quantity's.
            rows = list(csv.reader(io.StringIO(stdout)))[1:]
            return [[r[0], r[4], r[3], r[5], r[6], r[8], r[9]] for r in rows]

        def tornado_named():
            code, stdout, stderr = sweep_tornado("bsorb", "sr=1.2:1.8")
            assert code == 0, stderr
            run_tornado("named", "bsorb; sr=1.2:1.8")
            shown = shown_tornado()
            # The page's table leaves the unit out of the comparison: typeset (kg/m³), the CSV's plain.
            assert [[r[0]] + r[2:] for r in shown] == expected_tornado(stdout), (shown, stdout)
            # sr from 1.2 to 1.8 moves the removal more than bsorb ±10 %: the largest effect first.
            assert [r[0] for r in shown] == ["sr", "bsorb"], shown
            assert text_of("tornado-caption").endswith("48.48017 at the point above (ok)"), text_of("tornado-caption")
            assert text_of("tornado-error") == ""
            bars = browser.execute_script(
                "const c = Chart.getChart('tornado-chart'); return c ? c.data.labels : null")
            assert bars == ["sr", "bsorb"], bars
            shot("tornado", "tornado-panel")

        def tornado_plant_of_another_quantity():
            code, stdout, stderr = sweep_tornado("plant", y="drying_time")
            assert code == 0, stderr
            run_tornado("plant", quantity="drying_time")
            shown = shown_tornado()
            assert [[r[0]] + r[2:] for r in shown] == expected_tornado(stdout), (shown, stdout)
            # The units typeset: the droplet's diameter in µm, the temperatures in °C.
            units = {r[0]: r[1] for r in shown}
            assert units["diam"] == "µm" and units["tgin"] == "°C", units

        def tornado_refused():
            code, _, stderr = sweep_tornado("sr", "sr")
            assert code == 2 and stderr.strip() == "kalvo-sweep: sr is varied twice", (code, stderr)
            run_tornado("named", "sr; sr")
            assert text_of("tornado-error") == "sensitivity: sr is varied twice", text_of("tornado-error")
            assert "\n" not in text_of("tornado-error")
            assert not browser.find_element(By.ID, "tornado-figure").is_displayed()
            assert not browser.find_element(By.ID, "tornado-table").is_displayed()

        case("before any input nothing is red and no chart area is empty", before_any_input)
        case("units typeset, the emission inputs in a group of their own", inputs_typeset_and_grouped)
        case("the plant flows to 4 significant digits, the emission's heading and unit", point_with_plant_and_emission)
        case("an unreachable target offers no value to use", unreachable_target)
        case("the tornado of inputs named shows kalvo-sweep's digits", tornado_named)
        case("the plant's tornado of another quantity shows kalvo-sweep's digits", tornado_plant_of_another_quantity)
        case("a tornado the library refuses gives its reason in one line and no chart", tornado_refused)
        logs = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE" and e.get("source") != "network"]
        if logs:
            failures.append("console")
            print("FAILED: the browser's console has errors:", *logs, sep="\n  ")
    finally:
        browser.quit()
        server.terminate()
        server.wait(timeout=WAIT)
        shutil.rmtree(profile, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} page test(s) failed: {', '.join(failures)}")


if __name__ == "__main__":
    main()
