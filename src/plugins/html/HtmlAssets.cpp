// The style sheet and the search script written into every site.
#include "plugins/html/HtmlSite.h"

namespace htmlsite {

// A raw string literal, so the bytes between the delimiters reach style.css as they stand: the
// backslash in the chain arrow's content value is a CSS escape, not a C++ one. The selectors are
// tied to the ids and class names that the page code in HtmlSite.cpp emits, so a rename there has
// to be matched here. The :empty rules hide the result list and the status line while they hold
// nothing at all, so the markup must leave no blank between their tags. scroll-margin-top keeps a
// declaration reached by its anchor from ending up under the sticky header.
const char* const kStyleCss = R"CSS(/* Morvane HTML site */
:root { --fg: #1d1d1f; --muted: #5f6368; --line: #d9dce1; --code-bg: #f6f8fa; --link: #0b57d0;
        --kw: #8a1a9b; --cm: #2e7d32; --st: #b3261e; }
* { box-sizing: border-box; }
body { margin: 0; color: var(--fg); background: #fff; line-height: 1.6;
       font-family: "Hiragino Sans", "Noto Sans CJK JP", "Yu Gothic", Meiryo, sans-serif; }
a { color: var(--link); text-decoration: none; }
a:hover { text-decoration: underline; }
header.site { position: sticky; top: 0; z-index: 10; display: flex; flex-wrap: wrap; align-items: center;
              gap: .5em 1.5em; padding: .6em 1em; background: #f1f3f4; border-bottom: 1px solid var(--line); }
header.site .home { font-weight: bold; color: var(--fg); }
header.site nav a { margin-right: 1em; }
.search { position: relative; flex: 1 1 16em; max-width: 32em; }
#search { width: 100%; padding: .35em .6em; font-size: 1em; border: 1px solid #b0b4ba; border-radius: 4px; }
#search-results { position: absolute; left: 0; right: 0; margin: 2px 0 0; padding: 0; list-style: none;
                  background: #fff; border: 1px solid var(--line); border-radius: 4px;
                  box-shadow: 0 4px 12px rgba(0,0,0,.12); max-height: 70vh; overflow-y: auto; }
#search-results:empty { display: none; }
#search-results li { padding: .25em .6em; border-bottom: 1px solid #eef0f2; }
#search-results li .meta { color: var(--muted); font-size: .85em; margin-left: .6em; }
#search-status { margin: 0; font-size: .85em; color: var(--muted); }
#search-status:empty { display: none; }
main { max-width: 60em; margin: 0 auto; padding: 1em; }
h1 { font-size: 1.6em; margin: .4em 0; }
h2 { font-size: 1.3em; margin: 1.2em 0 .4em; border-bottom: 1px solid var(--line); }
h3 { font-size: 1.1em; margin: 1em 0 .3em; }
h4 { font-size: 1em; margin: .8em 0 .2em; }
.kind, .access { font-size: .75em; font-weight: normal; color: var(--muted); margin-left: .3em; }
section.decl { margin: .6em 0 1.2em; scroll-margin-top: 4em; }
section.decl:target { background: #fff8e1; }
a.self { color: var(--fg); }
pre.code { margin: .3em 0; padding: .6em .8em; background: var(--code-bg); border: 1px solid var(--line);
           border-radius: 4px; overflow-x: auto; white-space: pre-wrap; word-break: break-word;
           font-family: "Source Code Pro", Consolas, "Noto Sans Mono CJK JP", monospace; font-size: .9em; }
pre.code .kw { color: var(--kw); font-weight: bold; }
pre.code .cm { color: var(--cm); font-style: italic; }
pre.code .st { color: var(--st); }
pre.code a.id { text-decoration: underline dotted; }
.comment { margin: .3em 0 0 .2em; }
.comment p { margin: .2em 0; white-space: pre-wrap; }
.comment ul.bullets { margin: .2em 0; padding-left: 1.5em; }
.comment li { white-space: pre-wrap; }
.comment .tab { display: inline-block; }
.badge { display: inline-block; font-size: .7em; font-weight: bold; padding: 0 .5em; margin-left: .4em;
         border-radius: 1em; vertical-align: middle; line-height: 1.7; }
.badge.important { background: #fde7e9; color: #b3261e; border: 1px solid #f4b6bb; }
.badge.review { background: #fff4d6; color: #7a5200; border: 1px solid #f0d48a; }
.badge.undocumented { background: #eceff1; color: #5f6368; border: 1px solid #cfd4d9; }
table.units { border-collapse: collapse; width: 100%; }
table.units th, table.units td { border-bottom: 1px solid var(--line); padding: .3em .5em; text-align: left;
                                 vertical-align: top; }
table.units td.num { text-align: right; white-space: nowrap; }
.totals { color: var(--muted); }
ul.classes { padding-left: 1.2em; }
.summary { color: var(--muted); margin-left: .5em; }
nav.ancestors ol.chain { display: inline; margin: 0; padding: 0; list-style: none; }
nav.ancestors ol.chain li { display: inline; }
nav.ancestors ol.chain li + li::before { content: " \2190  "; color: var(--muted); }
.external { color: var(--muted); }
ul.tree, ul.tree ul { list-style: none; padding-left: 1.2em; border-left: 1px dotted var(--line); }
@media (max-width: 40em) {
  header.site { position: static; }
  main { padding: .6em; }
  h1 { font-size: 1.35em; }
  table.units { font-size: .9em; }
  table.units th, table.units td { padding-left: .25em; padding-right: .25em; }
  pre.code { font-size: .8em; }
}
@media print {
  header.site, .search, #search-results, #search-status { display: none; }
  body { font-size: 10.5pt; }
  main { max-width: none; padding: 0; }
  a, a.self { color: inherit; text-decoration: none; }
  pre.code { white-space: pre-wrap; background: none; border: 1px solid #999; }
  pre.code .kw, pre.code .cm, pre.code .st { color: inherit; }
  section.decl { break-inside: avoid; }
  .badge { border: 1px solid #000; background: none; color: #000; }
}
)CSS";

// Each entry is an array read by position: name, kind, class, unit, page, id, as SearchIndex
// writes it; class number 0 is falsy and means no class. The index arrives through a script
// element that calls the global morvaneSearch.setIndex, which also works for pages opened from
// disk, and setIndex reruns a query typed meanwhile. Names starting with the query come before
// names that merely contain it: with 70 matches, 10 of them at the start, the list shows those 10
// and 40 others, and the status reports the remaining 20. The text must not contain the literal's
// closing delimiter.
const char* const kSearchJs = R"JS(// Search by name over search-index.js, loaded when the search box is first used.
(function () {
  'use strict';
  var MAX = 50;
  var index = null, names = null, loading = false, box = null, list = null, status = null;

  window.morvaneSearch = {
    setIndex: function (data) {
      index = data;
      names = new Array(data.entries.length);
      for (var i = 0; i < data.entries.length; i++) names[i] = data.entries[i][0].toLowerCase();
      if (box) run();
    }
  };

  function load() {
    if (loading) return;
    loading = true;
    setStatus('索引を読み込んでいます...');
    var s = document.createElement('script');
    s.src = 'search-index.js';
    s.onerror = function () { setStatus('索引 search-index.js を読み込めません'); };
    document.head.appendChild(s);
  }

  function setStatus(text) { status.textContent = text; }

  function clear() { while (list.firstChild) list.removeChild(list.firstChild); }

  function item(e) {
    var li = document.createElement('li');
    var a = document.createElement('a');
    a.href = index.pages[e[4]] + '#d' + e[5];
    a.textContent = e[0];
    li.appendChild(a);
    var meta = document.createElement('span');
    meta.className = 'meta';
    var parts = [index.kinds[e[1]]];
    if (e[2]) parts.push(index.classes[e[2]]);
    parts.push(index.units[e[3]]);
    meta.textContent = ' ' + parts.join(' · ');
    li.appendChild(meta);
    return li;
  }

  function run() {
    var q = box.value.trim().toLowerCase();
    clear();
    if (!q) { setStatus(''); return; }
    if (!index) { load(); return; }
    var prefix = [], inner = [], total = 0;
    for (var i = 0; i < names.length; i++) {
      var at = names[i].indexOf(q);
      if (at < 0) continue;
      total++;
      if (at === 0) { if (prefix.length < MAX) prefix.push(i); }
      else if (inner.length < MAX) inner.push(i);
    }
    var hits = prefix.concat(inner).slice(0, MAX);
    var frag = document.createDocumentFragment();
    for (var k = 0; k < hits.length; k++) frag.appendChild(item(index.entries[hits[k]]));
    list.appendChild(frag);
    if (total === 0) setStatus('「' + box.value.trim() + '」に一致する名前はありません');
    else if (total > hits.length) setStatus(total + ' 件中 ' + hits.length + ' 件を表示 (ほか ' + (total - hits.length) + ' 件)');
    else setStatus(total + ' 件');
  }

  function init() {
    box = document.getElementById('search');
    list = document.getElementById('search-results');
    status = document.getElementById('search-status');
    if (!box || !list || !status) return;
    // The index is read as soon as the box is about to be used, so it is there by the first key.
    box.addEventListener('focus', load);
    box.addEventListener('pointerenter', load);
    box.addEventListener('touchstart', load, {passive: true});
    box.addEventListener('input', run);
    box.addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter' && list.firstChild) { window.location.href = list.firstChild.firstChild.href; }
      else if (ev.key === 'Escape') { box.value = ''; run(); }
    });
    if (box.value) run();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
)JS";

}  // namespace htmlsite
