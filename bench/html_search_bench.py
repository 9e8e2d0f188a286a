#!/usr/bin/env python3
"""Search latency of a written HTML site in a real headless browser.

    bench/html_search_bench.py SITE_DIR [--runs N] [--first QUERY] [QUERY ...]

Measured inside the page with performance.now(): from the input event (a capturing listener
on the window, which runs before the page's own handler) to the last change of the result
list (a MutationObserver on #search-results), once the list has stayed unchanged for 300 ms.
The first search is typed into a freshly opened index.html right after a click on the box,
so it includes reading search-index.js (also timed from the moment the pointer reached the
box, where the page may start reading it); each later query is typed at once (one input event) into the box of a page
whose index is loaded, after the box was cleared. Prints the median, minimum and maximum of
the runs, and the number of results. Fails on any script error, a result list that does not
fill, or a browser that cannot be started.
"""

import argparse
import os
import statistics
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import devtools  # noqa: E402

QUIET_MS = 300
WAIT_S = 60

PROBE = """(() => {
  const b = window.__searchBench = {touch: 0, start: 0, last: 0, changes: 0};
  const box = document.getElementById('search');
  for (const kind of ['pointerover', 'mouseover', 'focusin'])
    box.addEventListener(kind, () => { if (!b.touch) b.touch = performance.now(); }, true);
  window.addEventListener('input', () => { b.start = performance.now(); b.last = 0; b.changes = 0; }, true);
  new MutationObserver(() => { b.last = performance.now(); b.changes++; })
    .observe(document.getElementById('search-results'), {childList: true, subtree: true, characterData: true});
  return true;
})()"""

# Done when the list changed after the input and has not changed for QUIET_MS since; gives
# the time from the input to the last change, from the first time the pointer reached or the
# focus entered the box (where a page may start reading its index) to the last change, and
# the number of result links.
SETTLED = """(() => { const b = window.__searchBench; const now = performance.now();
  if (!b.changes || now - b.last < %d) return null;
  return [b.last - b.start, b.last - b.touch,
          document.querySelectorAll('#search-results li a').length,
          (document.getElementById('search-status') || {}).textContent || '']; })()""" % QUIET_MS


def measure(page, query):
    """Types `query` as one input; gives the ms from the input, the ms from the first touch,
    the number of results shown and the page's status line (when it has one)."""
    page.evaluate("window.__searchBench.changes = 0")
    page.call("Input.insertText", {"text": query})
    return page.wait_for(SETTLED, timeout=WAIT_S, interval=0.05)


def clear(page):
    page.clear_search()
    page.wait_for("document.getElementById('search').value === ''")
    time.sleep(QUIET_MS / 1000)  # let the emptied list settle before the next input


def open_index(page, url):
    page.navigate(url, timeout=WAIT_S)
    page.evaluate(PROBE)
    page.click("document.getElementById('search')")


def line(label, times, counts):
    if len(set(counts)) != 1:
        raise SystemExit("%s: the results changed between runs: %s" % (label, counts))
    count, status = counts[0]
    print("%-40s median %7.1f ms  (min %.1f, max %.1f, %d runs)  %d shown%s" % (
        label, statistics.median(times), min(times), max(times), len(times), count,
        " (%s)" % status if status else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--first", default="tsta", help="the query of the first search")
    parser.add_argument("queries", nargs="*", default=["tsta", "getlef", "cfo", "node"])
    args = parser.parse_intermixed_args()
    binary = devtools.find_browser()
    if not binary:
        raise SystemExit("no headless browser found (install chromium-headless-shell)")
    url = "file://" + urllib.parse.quote(os.path.abspath(os.path.join(args.site, "index.html")))
    with devtools.Browser(binary, timeout=WAIT_S) as browser:
        page = devtools.Page(browser)
        first, first_focus, first_counts = [], [], []
        for _ in range(args.runs):
            open_index(page, url)
            ms, from_focus, count, status = measure(page, args.first)
            if not count:
                raise SystemExit("first search %r found nothing" % args.first)
            first.append(ms)
            first_focus.append(from_focus)
            first_counts.append((count, status))
        line("first search %r, from the input" % args.first, first, first_counts)
        line("first search %r, from pointer on box" % args.first, first_focus, first_counts)
        results = {q: ([], []) for q in args.queries}
        for _ in range(args.runs):
            for query in args.queries:
                clear(page)
                ms, _, count, status = measure(page, query)
                results[query][0].append(ms)
                results[query][1].append((count, status))
        for query in args.queries:
            if not results[query][1][0][0]:
                raise SystemExit("search %r found nothing" % query)
            line("search %r, index loaded" % query, *results[query])
        errors = page.errors()
        if errors:
            raise SystemExit("script errors:\n" + "\n".join(errors))


if __name__ == "__main__":
    main()
