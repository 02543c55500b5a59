"""The manual's equations are typeset by its own copy of MathJax, offline: the chapter of the model,
opened from the disk in headless Chromium, shows every equation typeset and none in error, and no
page of the manual loads anything from the network.

    typeset_test.py HTML-FOLDER

Without Selenium, Chromium or its driver it says so in one line and ends with status 77 (skipped).
"""
import glob
import os
import re
import sys
import time


def main():
    html = os.path.abspath(sys.argv[1])
    remote = []
    for page in glob.glob(os.path.join(html, "*.html")):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        # what a page loads: scripts, style sheets, pictures (links to read elsewhere are fine)
        for m in re.finditer(r'<(?:script|img|link)\b[^>]*\b(?:src|href)="(https?:)?//[^"]*"', text):
            remote.append("%s: %s" % (os.path.basename(page), m.group(0)))
    if remote:
        print("pages of the manual load from the network:\n" + "\n".join(remote))
        return 1
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
    except ImportError:
        print("skipped: Selenium is not installed (Debian: python3-selenium)")
        return 77
    options = Options()
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--window-size=1200,1800"):
        options.add_argument(arg)
    try:
        browser = webdriver.Chrome(options=options)
    except Exception as e:  # no Chromium or no driver
        print("skipped: headless Chromium cannot be started (Debian: chromium, chromium-driver): %s" % e)
        return 77
    try:
        browser.get("file://" + os.path.join(html, "model.html"))
        wanted = len(browser.find_elements("css selector", ".math"))
        done = 0
        for _ in range(100):  # at most 20 s
            done = len(browser.find_elements("css selector", ".mjx-chtml"))
            if wanted and done >= wanted:
                break
            time.sleep(0.2)
        errors = browser.execute_script("return Array.from(document.querySelectorAll("
                                        "'.mjx-merror, .MathJax_Error')).map(e => e.textContent)")
    finally:
        browser.quit()
    if not wanted or done < wanted or errors:
        print("model.html: %d equations, %d typeset by MathJax; in error: %s" % (wanted, done, errors))
        return 1
    print("model.html: %d equations typeset by the manual's own MathJax" % wanted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
