#!/usr/bin/env python3
"""The HTML site in a real browser: the sample units are imported into a table, the site is
written with `morvane-cli report --kind "HTML Site"`, and its index page is opened from
file:// in a headless Chromium driven over the DevTools protocol. Typing into the search box
must list exactly the table's declarations whose names hold the typed text (by prefix and by
substring, in any case), each linking to an anchor that exists; a result and a declaration
link are followed with mouse clicks; no script error may occur on the way.

    site_search_test.py --cli MORVANE_CLI --samples SAMPLES_DIR [--keep DIR]

Exit status 0: passed; 1: failed; 77: skipped because no browser is installed.
"""

import argparse
import collections
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

SKIP = 77
SITE_KIND = "HTML Site"
SETTLE_TIMEOUT = 10

# The result list as the page shows it: one entry per <li>, its link's text and target and
# the whole text of the item.
READ_RESULTS = """(() => {
  const list = document.getElementById('search-results');
  if (!list) return null;
  return [...list.querySelectorAll('li')].map(li => {
    const a = li.querySelector('a');
    return {name: a ? a.textContent : null, href: a ? a.getAttribute('href') : null,
            url: a ? a.href : null, links: li.querySelectorAll('a').length, text: li.textContent};
  });
})()"""

# Queries typed into the search box, each with names that must be among the results (seen in
# samples/*.pas). The full result set is checked against the table as well.
QUERIES = [
    # lower-case prefix of capitalised names
    ("tsh", {"TShape", "TShapeKind", "TShapeClass"}),
    # substring in the middle of a name, typed in lower case
    ("circle", {"TCircle"}),
    # upper-case typing finds mixed-case names, by prefix and inside them
    ("STOCK", {"TStockEvent", "SOutOfStock", "DoStockChange", "OnStockChange"}),
    # a member name that several classes declare
    ("create", {"Create", "CreateShape"}),
    # a unit, a function and a method of the same name, a class and an interface
    ("log", {"Logger", "Log", "TLogger", "TLogLevel", "ILogSink"}),
]
NO_MATCH = "qqzzxq"


class Failures:
    def __init__(self):
        self.items = []

    def check(self, condition, message):
        if not condition:
            self.items.append(message)
            print("FAIL: " + message, flush=True)
        return condition


def run(command, what):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if done.returncode != 0:
        raise SystemExit("%s failed (exit status %d):\n%s%s" % (
            what, done.returncode, done.stdout.decode("utf-8", "replace"),
            done.stderr.decode("utf-8", "replace")))
    return done.stdout.decode("utf-8")


def build_site(cli, samples, work):
    """Imports the sample units and writes the site; returns the site folder and the rows."""
    table = os.path.join(work, "T.DB")
    site = os.path.join(work, "site")
    units = sorted(glob.glob(os.path.join(samples, "*.pas")))
    if not units:
        raise SystemExit("no sample units in %s" % samples)
    run([cli, "import", "--db", table, "--ini", os.path.join(work, "none.ini"), *units], "import")
    # The report runs as in CI: no display.
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)
    done = subprocess.run([cli, "report", "--db", table, "--kind", SITE_KIND, "--out", site],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, env=env)
    if done.returncode != 0:
        raise SystemExit("report --kind %r failed (exit status %d): %s" % (
            SITE_KIND, done.returncode, done.stderr.decode("utf-8", "replace")))
    rows = [json.loads(line) for line in run([cli, "dump", "--db", table], "dump").splitlines()
            if line.strip()]
    return site, rows


def url_to_path(url):
    parsed = urllib.parse.urlparse(url)
    return urllib.parse.unquote(parsed.path), urllib.parse.unquote(parsed.fragment)


_ids = {}


def ids_of(path):
    """The id attributes of a page, read from the file."""
    if path not in _ids:
        with open(path, encoding="utf-8") as f:
            _ids[path] = set(re.findall(r'\sid\s*=\s*"([^"]*)"', f.read()))
    return _ids[path]


def indexed(rows):
    """The rows the search index holds: every row the default condition admits, which on the
    sample table is every row (no unit left out, every kind, nothing private stored)."""
    return rows


def expected_hits(rows, query):
    q = query.lower()
    return [r for r in indexed(rows) if q in r["NAME"].lower()]


def match_hits(hits, rows, failures, query):
    """Pairs each result with a distinct table row of the same name whose unit (and class,
    for a member) the result's text names; reports results that pair with none."""
    left = list(rows)
    for hit in hits:
        rest = hit["text"].replace(hit["name"] or "", "", 1)
        candidates = [r for r in left if r["NAME"] == hit["name"] and r["UNIT"] in rest
                      and r["TYPE"] in rest and (not r["CLASS"] or r["CLASS"] in rest)]
        # Prefer the row whose class the text names over a non-member of the same name.
        candidates.sort(key=lambda r: r["CLASS"] == "")
        if failures.check(candidates, "query %r: result %r (%r) matches no row of the table "
                          "by name, kind, unit and class" % (query, hit["name"], hit["text"])):
            left.remove(candidates[0])


def search(page, query, failures, want_some=True, quiet_polls=3):
    """Clears the search box with a key press, types `query` character by character and
    returns the result list once it has stopped changing."""
    page.clear_search()
    failures.check(page.evaluate("document.getElementById('search').value") == "",
                   "the search box is not empty after select all and Backspace")
    page.type_text(query)
    failures.check(page.evaluate("document.getElementById('search').value") == query,
                   "the search box does not hold the typed %r" % query)
    # The first search loads the index first; the list is read until it holds results (or,
    # for a query without any, holds no link) and stays the same for a few reads in a row.
    last, same = None, 0
    deadline = time.monotonic() + SETTLE_TIMEOUT
    while same < quiet_polls:
        if time.monotonic() > deadline:
            failures.check(False, "query %r: the result list did not settle within %d s: %r"
                           % (query, SETTLE_TIMEOUT, last))
            break
        time.sleep(0.02)
        now = page.evaluate(READ_RESULTS)
        ready = now is not None and (bool(now) if want_some else all(h["links"] == 0 for h in now))
        same = same + 1 if ready and now == last else 0
        last = now
    return last or []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--keep", help="write the table and the site here and leave them")
    args = parser.parse_args()

    binary = devtools.find_browser()
    if not binary:
        print("SKIPPED: no headless browser found (looked for $MORVANE_BROWSER, %s); install "
              "Debian's chromium-headless-shell to run this test" % ", ".join(devtools.BROWSER_NAMES))
        return SKIP

    work = args.keep or tempfile.mkdtemp(prefix="morvane-site-")
    os.makedirs(work, exist_ok=True)
    failures = Failures()
    try:
        site, rows = build_site(args.cli, args.samples, work)
        index = os.path.join(site, "index.html")
        if not os.path.isfile(index):
            raise SystemExit("the site has no index.html: %s" % site)
        browser = devtools.Browser(binary)
        try:
            try:
                page = devtools.Page(browser)
            except devtools.DevToolsError as error:
                raise SystemExit("the browser %s did not start: %s\n%s" % (binary, error, browser.log_tail()))
            check_site(page, site, rows, failures)
            for line in page.errors():
                failures.check(False, "script error on the site: " + line)
        finally:
            browser.close()
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failures.items:
        print("%d check(s) failed" % len(failures.items))
        return 1
    print("passed")
    return 0


def check_site(page, site, rows, failures):
    index_url = "file://" + urllib.parse.quote(os.path.join(site, "index.html"))
    page.navigate(index_url)
    for element in ("input[type=search]#search", "ol#search-results"):
        failures.check(page.evaluate("!!document.querySelector(%s)" % json.dumps(element)),
                       "index.html has no %s" % element)
    failures.check(os.path.isfile(os.path.join(site, "search-index.js")), "the site has no search-index.js")
    pages = sorted(glob.glob(os.path.join(site, "**", "*.html"), recursive=True))
    for path in pages:
        failures.check({"search", "search-results"} <= ids_of(path),
                       "%s has no search box or result list" % os.path.relpath(path, site))
    # The index is read only once the search box is used (file:// pages have no resource
    # timing, so the script elements are looked at).
    loaded = "[...document.scripts].some(s => /(^|\\/)search-index\\.js$/.test(s.src))"
    failures.check(not page.evaluate(loaded), "search-index.js is loaded before the search box is used")

    # Focus the box as a user would, with a click.
    page.click("document.getElementById('search')")
    failures.check(page.evaluate("document.activeElement && document.activeElement.id") == "search",
                   "a click on the search box does not focus it")

    kept = {}
    for query, must in QUERIES:
        hits = search(page, query, failures)
        names = collections.Counter(str(h["name"]) for h in hits)
        want = collections.Counter(r["NAME"] for r in expected_hits(rows, query))
        print("query %r: %d results: %s" % (query, len(hits), ", ".join(sorted(names.elements()))))
        failures.check(must <= set(names), "query %r: missing %s" % (query, sorted(must - set(names))))
        failures.check(names == want, "query %r: results %s, the table's matching names %s" % (
            query, sorted(names.elements()), sorted(want.elements())))
        for hit in hits:
            failures.check(hit["links"] == 1, "query %r: item %r holds %d links" % (query, hit["text"], hit["links"]))
            if not hit["url"]:
                continue
            path, anchor = url_to_path(hit["url"])
            if failures.check(os.path.isfile(path) and path.startswith(site + os.sep),
                              "query %r: %r links to %s, no page of the site" % (query, hit["name"], hit["href"])):
                failures.check(anchor and anchor in ids_of(path),
                               "query %r: %r links to #%s, which %s lacks" % (query, hit["name"], anchor, path))
        match_hits(hits, expected_hits(rows, query), failures, query)
        kept[query] = hits

    hits = search(page, NO_MATCH, failures, want_some=False)
    failures.check(all(h["links"] == 0 for h in hits), "query %r lists results: %r" % (NO_MATCH, hits))

    # Follow a result: TCircle, found by a lower-case substring.
    search(page, "circle", failures)
    target = next((h for h in kept["circle"] if h["name"] == "TCircle"), None)
    if not failures.check(target, "no result TCircle to follow"):
        return
    page.click("[...document.querySelectorAll('#search-results a')].find(a => a.textContent === 'TCircle')")
    page.wait_for("location.href === %s && document.readyState === 'complete'" % json.dumps(target["url"]))
    anchor = url_to_path(target["url"])[1]
    landed = page.evaluate("""(() => { const e = document.getElementById(%s); if (!e) return null;
        const r = e.getBoundingClientRect(); return {top: r.top, bottom: r.bottom, height: innerHeight,
        text: e.textContent}; })()""" % json.dumps(anchor))
    print("followed TCircle to %s" % target["url"][len("file://" + site):])
    if failures.check(landed, "after following TCircle, %s has no element #%s" % (target["url"], anchor)):
        failures.check(landed["bottom"] > 0 and landed["top"] < landed["height"],
                       "the anchor #%s is not in view after following the result: %r" % (anchor, landed))
        failures.check("TCircle = class(TShape)" in " ".join(landed["text"].split()),
                       "the element #%s does not hold the declaration of TCircle" % anchor)

    # Follow a declaration link: TShape in the declaration of TCircle leads to TShape's page,
    # the page TShape's own search result (the class) names.
    shape = next((h for h in kept["tsh"] if h["name"] == "TShape"), None)
    link = """[...document.querySelectorAll('pre a, code a')].find(a => a.textContent === 'TShape'
        && (a.closest('pre, code').textContent.replace(/\\s+/g, ' ').includes('TCircle = class(TShape')))"""
    href = page.evaluate("(() => { const a = %s; return a ? a.href : null; })()" % link)
    if not failures.check(href, "no link TShape in the declaration block of TCircle on %s" % target["url"]):
        return
    page.click(link)
    page.wait_for("location.href === %s && document.readyState === 'complete'" % json.dumps(href))
    path, anchor = url_to_path(href)
    print("followed TShape in TCircle's declaration to %s" % href[len("file://" + site):])
    if shape:
        failures.check(path == url_to_path(shape["url"])[0],
                       "TShape in TCircle's declaration leads to %s, TShape's result to %s" % (href, shape["url"]))
    if anchor:
        failures.check(page.evaluate("!!document.getElementById(%s)" % json.dumps(anchor)),
                       "the declaration link's anchor #%s is not on %s" % (anchor, path))
    failures.check("TShape" in (page.evaluate("document.title") or ""),
                   "the page TShape's link leads to is titled %r" % page.evaluate("document.title"))

    # The search box works on a page below the index as well, with links relative to it.
    page.click("document.getElementById('search')")
    hits = search(page, "tsh", failures)
    for hit in hits:
        found = url_to_path(hit["url"])[0] if hit["url"] else ""
        failures.check(os.path.isfile(found), "on %s, result %r links to a missing page %s" % (path, hit["name"], hit["href"]))
    failures.check(sorted(h["name"] for h in hits) == sorted(h["name"] for h in kept["tsh"]),
                   "query 'tsh' gives other results on %s than on the index" % path)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except devtools.DevToolsError as error:
        print("FAIL: browser: %s" % error)
        sys.exit(1)
