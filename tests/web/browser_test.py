#!/usr/bin/env python3
"""The page of kalvo-web in a real browser: headless Chromium driven by Selenium.

    browser_test.py KALVO-WEB KALVO-SWEEP OUTPUT-FOLDER PLANT-LOG

- the README's point typed into the page shows the dialog's 48.480 %, and its address reproduces it;
- a bad value shows kalvo-sweep's reason beside its field, and no result;
- each field shows the usual range of its input; a value outside it is computed and flagged in words
  beside the field, one outside the physical bounds is refused there with the library's message;
- a study draws a chart (the canvas has content), points that are not ok marked;
- the CSV downloaded equals kalvo-sweep's output for the same study;
- a design target finds the input and hands it to the point;
- a plant log pasted is calibrated: kalvo-sweep's summary, and the parity chart drawn.
Writes OUTPUT-FOLDER/kalvo-web-readme-point.png, the page with the README's point (CI keeps it).
Without Chromium, its driver or Selenium it says so in one line and exits 77 (skipped); CI makes
configure fail instead.
"""
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
README_POINT = {"tgin": "150", "tgout": "70", "h2o": "10", "so2": "1000", "sr": "1.5", "frecir": "0.2",
                "diam": "50", "bsorb": "0.5"}
# The README's worked study: the removal against the approach for three ratios.
STUDY_ARGS = ["--tgin", "150", "--h2o", "10", "--so2", "1000", "--frecir", "0.2", "--diam", "50", "--bsorb", "0.5",
              "--vary", "approach=8:20:13", "--vary", "sr=1.0,1.5,2.0"]
WAIT = 20  # seconds any one thing may take to show on a machine under load


def browser_or_skip():
    try:
        from selenium import webdriver  # noqa: F401
    except ImportError:
        print("browser tests skipped: Selenium for Python 3 is not installed (Debian: python3-selenium)")
        sys.exit(SKIP)
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        print("browser tests skipped: Chromium or its driver is not installed (Debian: chromium, chromium-driver)")
        sys.exit(SKIP)
    return chromium, driver


def start_server(exe):
    server = subprocess.Popen([exe, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not m:
        server.kill()
        sys.exit(f"kalvo-web printed no address: {line!r} {server.stderr.read()!r}")
    return server, f"http://127.0.0.1:{m.group(1)}"


def main():
    web, sweep, out, plant = sys.argv[1:5]
    chromium, driver_path = browser_or_skip()
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait

    os.makedirs(out, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="kalvo-web-chromium.")
    downloads = tempfile.mkdtemp(prefix="kalvo-web-downloads.")
    server, base = start_server(web)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    # This machine's network is closed: the browser is kept from reaching for it.
    for a in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              f"--user-data-dir={profile}", "--window-size=1280,1300"]:
        options.add_argument(a)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    browser = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    browser.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    failures = []
    try:
        # The page replaces what it shows as answers come: an element found may be gone a moment later.
        wait = WebDriverWait(browser, WAIT,
                             ignored_exceptions=[NoSuchElementException, StaleElementReferenceException])
        text_of = lambda id_: browser.find_element(By.ID, id_).text

        def field(key):
            return browser.find_element(By.ID, f"in-{key}")

        def case(name, check):
            try:
                check()
                print(f"ok: {name}")
            except Exception as e:  # every case runs; the failures are listed at the end
                failures.append(name)
                print(f"FAILED: {name}: {type(e).__name__}: {e}")

        def readme_point():
            browser.get(base + "/")
            wait.until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
            for key, value in README_POINT.items():
                field(key).send_keys(value)
            wait.until(lambda b: text_of("headline-value") == "48.480")
            assert text_of("q-so2_removal") == "48.480"
            assert text_of("q-drying_time") == "1.377"  # the dialog's drying time
            assert "tgin=150" in browser.current_url and "bsorb=0.5" in browser.current_url
            # The screenshot: the top of the page, the inputs beside the report.
            browser.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")
            browser.save_screenshot(os.path.join(out, "kalvo-web-readme-point.png"))
            # The address reproduces the point in a page of its own.
            address = browser.current_url
            browser.get(base + "/")
            browser.get(address)
            wait.until(lambda b: b.find_elements(By.ID, "headline-value") and text_of("headline-value") == "48.480")
            assert field("sr").get_attribute("value") == "1.5"

        def back_button():
            field("sr").clear()
            field("sr").send_keys("2")
            field("bsorb").click()  # leaves sr: the edit is done
            wait.until(lambda b: "sr=2" in b.current_url and text_of("headline-value") != "48.480")
            browser.back()
            wait.until(lambda b: "sr=1.5" in b.current_url)
            wait.until(lambda b: text_of("headline-value") == "48.480")
            assert field("sr").get_attribute("value") == "1.5"

        def bad_value():
            expected = subprocess.run([sweep, *sum(([f"--{k}", v] for k, v in README_POINT.items() if k != "sr"), []),
                                       "--sr", "abc"], capture_output=True, text=True).stderr.strip()
            prefix = "kalvo-sweep: option '--sr': "
            assert expected.startswith(prefix), expected
            field("sr").clear()
            field("sr").send_keys("abc")
            wait.until(lambda b: text_of("err-sr") == expected[len(prefix):])
            assert field("sr").get_attribute("aria-invalid") == "true"
            assert browser.find_elements(By.CSS_SELECTOR, "#report *") == []
            assert text_of("headline") == ""
            field("sr").clear()
            field("sr").send_keys("1.5")
            wait.until(lambda b: b.find_elements(By.ID, "headline-value") and text_of("headline-value") == "48.480")
            assert text_of("err-sr") == ""

        def usual_range():
            # The library's usual range beside the field; a value outside it is computed and flagged
            # beside the field in the library's words; one outside the physical bounds is refused there.
            assert "usual from 10 to 300 µm" in text_of("hint-diam"), text_of("hint-diam")
            field("diam").clear()
            field("diam").send_keys("500")
            wait.until(lambda b: text_of("flag-diam") == "Droplet diameter 500 micro m lies outside the range usual "
                       "in spray dryer absorbers (from 10 to 300 micro m): computed all the same.")
            wait.until(lambda b: b.find_elements(By.ID, "headline-value") and text_of("headline-value") != "48.480")
            assert "lies outside the range usual" in text_of("state"), text_of("state")
            expected = subprocess.run([sweep, *sum(([f"--{k}", v] for k, v in README_POINT.items() if k != "diam"), []),
                                       "--diam", "0"], capture_output=True, text=True).stderr.strip()
            prefix = "kalvo-sweep: option '--diam': "
            assert expected.startswith(prefix), expected
            field("diam").clear()
            field("diam").send_keys("0")
            wait.until(lambda b: text_of("err-diam") == expected[len(prefix):])
            assert text_of("flag-diam") == ""
            assert browser.find_elements(By.CSS_SELECTOR, "#report *") == []
            field("diam").clear()
            field("diam").send_keys("50")
            wait.until(lambda b: b.find_elements(By.ID, "headline-value") and text_of("headline-value") == "48.480")
            assert text_of("err-diam") == "" and text_of("flag-diam") == ""

        def study_chart():
            Select(browser.find_element(By.ID, "x-input")).select_by_value("approach")
            browser.find_element(By.ID, "x-values").send_keys("8:20:13")
            Select(browser.find_element(By.ID, "c-input")).select_by_value("sr")
            browser.find_element(By.ID, "c-values").send_keys("1.0,1.5,2.0")
            browser.find_element(By.CSS_SELECTOR, "#study button[type=submit]").click()
            wait.until(lambda b: text_of("study-note").startswith("39 points"))
            painted = browser.execute_script("""
                const c = document.getElementById('study-chart');
                const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                let n = 0;
                for (let k = 3; k < d.length; k += 4) if (d[k] > 0) n++;
                return n;""")
            assert painted > 5000, f"the chart has {painted} painted pixels"
            datasets = browser.execute_script(
                "return Chart.getChart('study-chart').data.datasets.map(d => d.data.length)")
            assert datasets == [13, 13, 13], datasets

        def csv_download():
            expected = subprocess.run([sweep, *STUDY_ARGS], capture_output=True, check=True).stdout
            browser.find_element(By.ID, "download-csv").click()
            path = os.path.join(downloads, "kalvo-study.csv")
            deadline = time.time() + WAIT
            while not os.path.exists(path) and time.time() < deadline:
                time.sleep(0.1)
            time.sleep(0.3)  # the file is renamed into place once complete
            with open(path, "rb") as f:
                got = f.read()
            assert got == expected, f"the CSV differs from kalvo-sweep's ({len(got)} and {len(expected)} bytes)"

        def not_ok_marked():
            x = browser.find_element(By.ID, "x-values")
            x.clear()
            # A recirculated fraction of 1.2 is replaced by 0 (recirculation_reset): drawn, and marked.
            Select(browser.find_element(By.ID, "x-input")).select_by_value("frecir")
            x.send_keys("0.2,0.5,1.2")
            Select(browser.find_element(By.ID, "c-input")).select_by_value("")
            browser.find_element(By.CSS_SELECTOR, "#study button[type=submit]").click()
            wait.until(lambda b: "1 not ok, marked with a cross" in text_of("study-note"))
            styles = browser.execute_script(
                "return Chart.getChart('study-chart').data.datasets[0].pointStyle")
            assert styles == ["circle", "circle", "crossRot"], styles

        def design_target():
            Select(browser.find_element(By.ID, "t-quantity")).select_by_value("so2_removal")
            browser.find_element(By.ID, "t-value").send_keys("70")
            Select(browser.find_element(By.ID, "t-input")).select_by_value("sr")
            browser.find_element(By.ID, "t-low").send_keys("0.5")
            browser.find_element(By.ID, "t-high").send_keys("6")
            browser.find_element(By.CSS_SELECTOR, "#target button[type=submit]").click()
            # The README's Python example: the ratio 3.37890625 for 70 % removal at this point.
            wait.until(lambda b: b.find_elements(By.ID, "target-value") and text_of("target-value") == "sr = 3.3789062")
            browser.find_element(By.ID, "target-use").click()
            wait.until(lambda b: field("sr").get_attribute("value") == "3.3789062")
            wait.until(lambda b: text_of("headline-value") == "70.008")

        def guarantee():
            # The ratio at which 90 % of 200 samples of b remove at least 70 %: kalvo-sweep's row.
            args = [*sum(([f"--{k}", v] for k, v in README_POINT.items() if k not in ("sr", "bsorb")), []),
                    "--uncertain", "bsorb=normal:0.5:0.05", "--samples", "200", "--target", "so2_removal>=70",
                    "--confidence", "0.9", "--solve", "sr=0.5:6"]
            rows = list(csv.reader(io.StringIO(subprocess.run([sweep, *args], capture_output=True,
                                                              text=True).stdout)))
            row = {c.split(" [")[0]: v for c, v in zip(rows[0], rows[1])}
            for key, value in (("t-value", "70"), ("t-low", "0.5"), ("t-high", "6"), ("t-confidence", "0.9"),
                               ("t-samples", "200"), ("t-uncertain", "bsorb=normal:0.5:0.05")):
                browser.find_element(By.ID, key).clear()
                browser.find_element(By.ID, key).send_keys(value)
            Select(browser.find_element(By.ID, "t-direction")).select_by_value(">=")
            browser.find_element(By.CSS_SELECTOR, "#target button[type=submit]").click()
            wait.until(lambda b: b.find_elements(By.ID, "target-nominal"))
            assert text_of("target-value") == "sr = " + row["sr"], (text_of("target-value"), row["sr"])
            assert f"probability {row['probability']} " in text_of("target-result"), text_of("target-result")
            assert f"sr = {row['nominal_sr']} " in text_of("target-nominal"), text_of("target-nominal")
            for key in ("t-confidence", "t-samples", "t-uncertain"):
                browser.find_element(By.ID, key).clear()
            Select(browser.find_element(By.ID, "t-direction")).select_by_value("=")

        def calibration():
            # The README's calibration of b: the made-up plant log pasted, the H2O content, the
            # droplets and the reference O2 from the fields above.
            args = ["--cases", plant, "--h2o", "10", "--diam", "50", "--o2-ref", "6", "--fit", "bsorb=0.05:1",
                    "--measured", "so2_removal=removal_measured"]
            summary = [line[len("kalvo-sweep: "):] for line in
                       subprocess.run([sweep, *args], capture_output=True, text=True).stderr.splitlines()]
            field("o2_ref").send_keys("6")
            with open(plant) as f:
                browser.execute_script("document.getElementById('fit-table').value = arguments[0]", f.read())
            Select(browser.find_element(By.ID, "fit-quantity")).select_by_value("so2_removal")
            browser.find_element(By.ID, "fit-column").send_keys("removal_measured")
            Select(browser.find_element(By.ID, "fit-input")).select_by_value("bsorb")
            browser.find_element(By.ID, "fit-low").send_keys("0.05")
            browser.find_element(By.ID, "fit-high").send_keys("1")
            browser.find_element(By.CSS_SELECTOR, "#fit button[type=submit]").click()
            wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, "#fit-summary li"))
            shown = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "#fit-summary li")]
            assert shown == summary, (shown, summary, text_of("fit-error"))
            points = browser.execute_script("return Chart.getChart('fit-chart').data.datasets[0].data.length")
            assert points == 23, points  # the rows measured; 09:00 measured nothing
            assert text_of("fit-note").startswith("23 of 24 rows drawn"), text_of("fit-note")
            residuals = browser.execute_script(
                "return Chart.getChart('fit-residuals-chart').data.datasets.map((d) => d.data.length)")
            assert residuals[:2] == [23, 0], residuals  # against the row: 23 used, none left out

        def historian_export():
            # The same log as a historian exports it: tags, °C, SO2 as mg/Nm³ dry, ';' and decimal
            # commas, the analyser calibrated at 09:00 to 09:40; kalvo-sweep's summary with the same b.
            export = os.path.join(os.path.dirname(plant), "plant_historian.csv")
            tags = ["tgin=FGD_TI101.PV", "tgout=FGD_TI102.PV", "so2=FGD_AI201.PV", "sr=FGD_FF301.SR",
                    "frecir=FGD_FF302.RECIRC", "o2=FGD_AI202.PV"]
            args = ["--cases", export, "--h2o", "10", "--diam", "50", "--o2-ref", "6", "--fit", "bsorb=0.05:1",
                    "--measured", "so2_removal=FGD_AI203.REMOVAL", "--where", "Analyser=OK", "--time", "Time"]
            for tag in tags:
                args += ["--map", tag]
            summary = [line[len("kalvo-sweep: "):] for line in
                       subprocess.run([sweep, *args], capture_output=True, text=True).stderr.splitlines()
                       if "gives so2 in" not in line]
            with open(export, encoding="utf-8") as f:
                browser.execute_script("document.getElementById('fit-table').value = arguments[0]", f.read())
            field("o2_ref").clear()
            field("o2_ref").send_keys("6")
            Select(browser.find_element(By.ID, "fit-input")).select_by_value("bsorb")
            for name, text in (("fit-column", "FGD_AI203.REMOVAL"), ("fit-map", "; ".join(tags)),
                               ("fit-time", "Time"), ("fit-where", "Analyser=OK"), ("fit-low", "0.05"),
                               ("fit-high", "1")):
                browser.find_element(By.ID, name).clear()
                browser.find_element(By.ID, name).send_keys(text)
            browser.find_element(By.CSS_SELECTOR, "#fit button[type=submit]").click()
            wait.until(lambda b: [e.text for e in b.find_elements(By.CSS_SELECTOR, "#fit-summary li")] == summary)
            residuals = browser.execute_script(
                "return Chart.getChart('fit-residuals-chart').data.datasets.map((d) => d.data.length)")
            assert residuals[:2] == [23, 0], residuals  # the calibration's readings far off: not drawn

        case("the README's point shows 48.480 and its address reproduces it", readme_point)
        case("the back button returns to the point before", back_button)
        case("a bad value shows its reason beside the field and no result", bad_value)
        case("the usual range beside a field; a value outside it flagged there, one not physical refused there",
             usual_range)
        case("a study draws a chart", study_chart)
        case("the CSV downloaded is kalvo-sweep's", csv_download)
        case("points that are not ok are marked", not_ok_marked)
        case("a design target finds the input", design_target)
        case("a design target met with a confidence: kalvo-sweep's value, probability and nominal value", guarantee)
        case("a pasted plant log is calibrated: kalvo-sweep's summary and the parity chart", calibration)
        case("a historian's export is calibrated to the same b, its residuals drawn", historian_export)
        # A refused request is logged by the browser as a failed load: only the page's own errors count.
        logs = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE" and e.get("source") != "network"]
        if logs:
            failures.append("console")
            print("FAILED: the browser's console has errors:", *logs, sep="\n  ")
    finally:
        browser.quit()
        server.terminate()
        status = server.wait(timeout=WAIT)
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(downloads, ignore_errors=True)
    if status != 0:
        failures.append(f"kalvo-web ended with status {status} on SIGTERM")
    if failures:
        sys.exit(f"{len(failures)} browser test(s) failed: {', '.join(failures)}")


if __name__ == "__main__":
    main()
